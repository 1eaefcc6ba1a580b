// The launcher's own start, with the benchmark's probe attached: the whole
// application entry (the extra certificate, the single-instance socket, the
// model, the delegate, the window) as the installed launcher runs it. The
// model reads its mode from the environment as usual: preview mode, or a
// normal start against the host the benchmark serves.

#include "VarnholdLauncher/app.h"
#include "window_probe.h"

#include <QQuickWindow>

int main(int argc, char **argv)
{
    return vh::VarnholdLauncherApp::run(argc, argv, [](QQuickWindow &window) {
        vh::bench::probe(&window);
        if (QObject *content = window.findChild<QObject *>(QStringLiteral("content")))
            vh::bench::probeContent(&window, content);
    });
}
