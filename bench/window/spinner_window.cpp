// The smallest Qt Quick window that shows one spinner, started like the
// launcher: the busy-window benchmark compares the launcher during a job
// against it. The spinner turns the way a Qt Quick spinner usually does, with
// an animator on every frame.

#include "busy_probe.h"
#include "platform/event_loop.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    vh::bench::countRenderedFrames();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 900; height: 640; color: \"#111113\"\n"
                    "  Item { id: spinner; anchors.centerIn: parent; width: 14; height: 14\n"
                    "    Rectangle { anchors.fill: parent; radius: 7; color: \"transparent\"\n"
                    "      border.width: 2; border.color: \"#40ffffff\" }\n"
                    "    Rectangle { x: 5.5; width: 3; height: 3; radius: 1.5; color: \"white\" }\n"
                    "    RotationAnimator on rotation { from: 0; to: 360; duration: 900;\n"
                    "      loops: Animation.Infinite } } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    const int settle = qEnvironmentVariableIntValue("VH_BENCH_SETTLE_MS");
    const int measure = qEnvironmentVariableIntValue("VH_BENCH_MEASURE_MS");
    vh::bench::probeBusy(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()), settle, measure);
    return QGuiApplication::exec();
}
