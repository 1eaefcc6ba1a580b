// Varnhold (demo build): a window that says which build it is and stays up
// until it is asked to quit.
//
//   VH_DEMO_GAME_RECORD=FILE     write the VH_* environment to FILE at start,
//                                one NAME=value a line, sorted, all at once
//   VH_DEMO_GAME_IGNORE_TERM=1   stay up on SIGTERM (a game that will not
//                                quit); SIGINT still ends it
//   --version                    print the runtime pack's manifest.json when
//                                run from the pack, else the app's build

#include "game_window.h"
#include "platform/bundle.h"
#include "platform/event_loop.h"
#include "platform/property_list.h"
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

void say(const QString &text)
{
    std::fputs(("Varnhold: "_ba + text.toUtf8() + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Written before anything else can fail, so a test that starts the game
// learns what it was given even when no window can be shown. The file
// appears whole or not at all.
void recordEnvironment()
{
    const QString target = qEnvironmentVariable("VH_DEMO_GAME_RECORD");
    if (target.isEmpty())
        return;
    QList<QByteArray> lines;
    for (const QString &pair : QProcessEnvironment::systemEnvironment().toStringList()) {
        if (pair.startsWith(u"VH_"_s))
            lines.append(pair.toLocal8Bit());
    }
    // Byte order, as the C locale sorts.
    std::sort(lines.begin(), lines.end());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join('\n') + (lines.isEmpty() ? "" : "\n")) < 0
        || !file.commit())
        say(u"cannot write "_s + target);
}

QString executablePath(const char *argv0)
{
    // The kernel's record first: argv[0] may be a bare name found on PATH.
    const QString self = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    return self.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : self;
}

// "Version 2.0.1, build 7" from the Info.plist of the bundle that holds this
// program; empty when it does not lie in a bundle with a readable one.
QString bundleBuild(const QString &executable)
{
    const auto bundle = vh::platform::bundleOfExecutable(executable);
    if (!bundle)
        return {};
    const auto info = vh::platform::readPropertyList(*bundle + u"/Contents/Info.plist"_s);
    if (!info)
        return {};
    const QString version = info->value(u"CFBundleShortVersionString"_s).toString();
    const QString build = info->value(u"CFBundleVersion"_s).toString();
    if (version.isEmpty() && build.isEmpty())
        return {};
    return u"Version %1, build %2"_s.arg(
        version.isEmpty() ? u"?"_s : version, build.isEmpty() ? u"?"_s : build);
}

int printVersion(const QString &executable)
{
    // In the runtime pack the program lies in host/, beside the pack's manifest.
    QFile manifest(QFileInfo(executable).dir().filePath(u"../manifest.json"_s));
    if (!vh::platform::bundleOfExecutable(executable) && manifest.open(QIODevice::ReadOnly)) {
        const QByteArray text = manifest.readAll();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    const QString build = bundleBuild(executable);
    std::fputs(("Varnhold "_ba + (build.isEmpty() ? "(no build information)"_ba : build.toUtf8()) + '\n')
                   .constData(),
        stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    recordEnvironment();
    const QString executable = executablePath(argv[0]);
    if (argc == 2 && qstrcmp(argv[1], "--version") == 0)
        return printVersion(executable);

    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Varnhold"_s);
    QString build = bundleBuild(executable);
    if (build.isEmpty())
        build = u"Build unknown: not started from its app"_s;

    const bool ignoreTerm = qEnvironmentVariable("VH_DEMO_GAME_IGNORE_TERM") == u"1"_s;
    std::unique_ptr<vh::platform::QuitSignals> quitSignals;
    try {
        quitSignals = std::make_unique<vh::platform::QuitSignals>();
    } catch (const std::exception &error) {
        say(u"cannot watch for quit signals: "_s + QString::fromUtf8(error.what()));
        return 1;
    }
    QObject::connect(quitSignals.get(), &vh::platform::QuitSignals::received, &app, [ignoreTerm](int number) {
        if (number == SIGTERM && ignoreTerm) {
            say(u"asked to quit, staying up"_s);
            return;
        }
        say(u"quitting"_s);
        QCoreApplication::quit();
    });

    vh::demo::GameWindow window(build);
    window.show();
    say(u"running, %1 (pid %2)"_s.arg(build).arg(QCoreApplication::applicationPid()));
    return QGuiApplication::exec();
}
