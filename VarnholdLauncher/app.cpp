#include "app.h"

#include "platform/event_loop.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VarnholdPlugin)

namespace vh {

using namespace Qt::StringLiterals;

QUrl VarnholdLauncherApp::mainWindowUrl()
{
    return QUrl(u"qrc:/qt/qml/Varnhold/Main.qml"_s);
}

bool VarnholdLauncherApp::loadWindow(QQmlApplicationEngine &engine)
{
    engine.load(mainWindowUrl());
    return !engine.rootObjects().isEmpty();
}

int VarnholdLauncherApp::run(int argc, char **argv)
{
    platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Varnhold Launcher"_s);
    QGuiApplication::setOrganizationName(u"Varnhold"_s);
    // Our own controls carry the whole look; the Basic style has no platform
    // decoration that would fight the dark palette.
    QQuickStyle::setStyle(u"Basic"_s);

    QQmlApplicationEngine engine;
    if (!loadWindow(engine))
        return 1;
    return QGuiApplication::exec();
}

} // namespace vh
