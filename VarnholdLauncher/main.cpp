#include "VarnholdLauncher/app.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdio>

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
    if (!hasSomewhereToShow(argc, argv)) {
        std::fputs("Varnhold Launcher: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "unset; set QT_QPA_PLATFORM=offscreen to run without one)\n",
            stderr);
        return 1;
    }
    return vh::VarnholdLauncherApp::run(argc, argv);
}
