#include "app.h"

#include "core/feed/development_authority.h"
#include "platform/event_loop.h"

#include <QDebug>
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
    // Before any request: the demo run serves its release over HTTPS with a
    // certificate of its own, which only a development build may be told to trust.
    if (const QString problem = DevelopmentAuthority::trustFromEnvironment(); !problem.isEmpty())
        qWarning().noquote() << u"Varnhold Launcher: not trusting the extra certificate:"_s << problem;
    // Our own controls carry the whole look; the Basic style has no platform
    // decoration that would fight the dark palette.
    QQuickStyle::setStyle(u"Basic"_s);

    QQmlApplicationEngine engine;
    if (!loadWindow(engine))
        return 1;
    return QGuiApplication::exec();
}

} // namespace vh
