// The smallest Qt Quick window, started like the launcher: one Window with a
// Text. The window benchmark compares the launcher against it.

#include "platform/event_loop.h"
#include "window_probe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { visible: true; width: 900; height: 640; color: \"#111113\"\n"
                    "  Text { anchors.centerIn: parent; text: \"Varnhold\"; color: \"white\" } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    vh::bench::probe(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
    return QGuiApplication::exec();
}
