#include "app.h"

#include "VarnholdLauncher/model/launcher_model.h"
#include "platform/event_loop.h"
#include "platform/single_instance.h"

#include <vh/build_settings.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VarnholdPlugin)

namespace vh {

using namespace Qt::StringLiterals;

QUrl VarnholdLauncherApp::mainWindowUrl()
{
    return QUrl(u"qrc:/qt/qml/Varnhold/Main.qml"_s);
}

bool VarnholdLauncherApp::loadWindow(QQmlApplicationEngine &engine, LauncherModel &model)
{
    engine.setInitialProperties({{u"model"_s, QVariant::fromValue(&model)}});
    engine.load(mainWindowUrl());
    return !engine.rootObjects().isEmpty();
}

bool VarnholdLauncherApp::loadWindow(QQmlApplicationEngine &engine)
{
    return loadWindow(engine, *new LauncherModel(&engine));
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

    // One launcher per user and root: a later one (the desktop opening one of
    // our URLs) hands its URLs to the running one and ends. Without the local
    // socket the launcher still runs, only alone.
    QStringList ownURLs;
    for (const QString &argument : QGuiApplication::arguments().mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(settings::urlScheme(), Qt::CaseInsensitive) == 0)
            ownURLs.append(argument);
    }
    platform::SingleInstance instance(LauncherModel::makePaths().root().toLocalFile());
    switch (instance.claim(ownURLs)) {
    case platform::SingleInstance::Role::forwarded:
        return 0;
    case platform::SingleInstance::Role::failed:
        QTextStream(stderr) << "Varnhold Launcher: running without the single-instance socket: "
                            << instance.errorString() << Qt::endl;
        break;
    case platform::SingleInstance::Role::primary:
        break;
    }

    // The one model lives as long as the application; the engine (and with
    // it the window) goes first.
    LauncherModel model;
    QObject::connect(&instance, &platform::SingleInstance::urlReceived, &model, [&model](const QUrl &url) {
        if (url.scheme().compare(settings::urlScheme(), Qt::CaseInsensitive) == 0
            && url.host() == QLatin1String("update"))
            model.checkForUpdates();
    });
    QQmlApplicationEngine engine;
    if (!loadWindow(engine, model))
        return 1;
    return QGuiApplication::exec();
}

} // namespace vh
