// The launcher's own window, made as the launcher makes it (its event loop,
// style, model and engine), with the benchmark's probe attached. The model
// reads its mode from the environment as usual.

#include "VarnholdLauncher/app.h"
#include "VarnholdLauncher/model/launcher_model.h"
#include "platform/event_loop.h"
#include "window_probe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    vh::LauncherModel model;
    QQmlApplicationEngine engine;
    if (!vh::VarnholdLauncherApp::loadWindow(engine, model))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    vh::bench::probe(window);
    if (QObject *content = window->findChild<QObject *>(QStringLiteral("content")))
        vh::bench::probeContent(window, content);
    return QGuiApplication::exec();
}
