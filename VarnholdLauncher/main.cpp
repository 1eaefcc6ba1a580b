#include "VarnholdLauncher/app.h"
#include "VarnholdLauncher/command_line.h"
#include "core/selfupdate/put_back.h"

#include <QByteArrayView>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <string>

namespace {

// Without a display Qt's platform plugin aborts the process with a page of
// advice about plugins; a launcher started from a plain terminal or a
// service should say what is missing in one line and exit like any program.
bool hasSomewhereToShow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArrayView(argv[i]) == "-platform")
            return true;
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before anything else: no display is needed for them, and no
    // running launcher hears of them.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const vh::CommandLine line = vh::CommandLine::parse(arguments);
    switch (line.action) {
    case vh::CommandLine::Action::help:
        std::fputs(vh::CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    case vh::CommandLine::Action::version:
        std::fputs((vh::CommandLine::versionLine() + u'\n').toLocal8Bit().constData(), stdout);
        return 0;
    case vh::CommandLine::Action::refuse:
        std::fputs((QStringLiteral("varnhold-launcher: ") + line.problem + u'\n' + vh::CommandLine::usage())
                       .toLocal8Bit()
                       .constData(),
            stderr);
        return 2;
    case vh::CommandLine::Action::watch: {
        // No window: the watcher only waits, and puts the previous copy back
        // when the new one does not start.
        const auto watch = vh::RelaunchWatch::parse(line.watchOrders);
        if (!watch)
            return 2;
        QString why;
        switch (watch->run(&why)) {
        case vh::RelaunchWatch::Outcome::started:
            return 0;
        case vh::RelaunchWatch::Outcome::putBack:
            return 1;
        case vh::RelaunchWatch::Outcome::failed:
            std::fputs(("varnhold-launcher: " + why.toStdString() + '\n').c_str(), stderr);
            return 2;
        }
        return 2;
    }
    case vh::CommandLine::Action::run:
        break;
    }

    if (!hasSomewhereToShow(argc, argv)) {
        std::fputs("Varnhold Launcher: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "unset; set QT_QPA_PLATFORM=offscreen to run without one)\n",
            stderr);
        return 1;
    }
    return vh::VarnholdLauncherApp::run(argc, argv);
}
