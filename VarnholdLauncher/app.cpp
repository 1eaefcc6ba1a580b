#include "app.h"

#include "VarnholdLauncher/app_delegate.h"
#include "VarnholdLauncher/desktop_feedback.h"
#include "VarnholdLauncher/graphics_backend.h"
#include "VarnholdLauncher/model/launcher_model.h"
#include "VarnholdLauncher/views/accessible_items.h"
#include "VarnholdLauncher/views/file_chooser.h"
#include "VarnholdLauncher/views/first_frame.h"
#include "core/feed/development_authority.h"
#include "platform/event_loop.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "platform/window_identity.h"

#include <vh/build_settings.h>

#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(VarnholdPlugin)

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// The launcher's icon from the files rendered at build time, each read when a
// size is asked for and not kept: an X window list takes every size once when
// the window appears, and offscreen or on Wayland none is asked for at all,
// so no decoded copy stays in memory (QIcon's own engine decodes every file
// as it is added and keeps it).
class RenderedIconEngine final : public QIconEngine {
public:
    static constexpr int sizes[] = {32, 64, 128, 256};

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = fitting(size);
        QPixmap rendered(u":/qt/qml/Varnhold/resources/icon-%1.png"_s.arg(side));
        if (rendered.isNull() || rendered.size() == size)
            return rendered;
        return rendered.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({fitting(size), size.width(), size.height()});
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> all;
        for (const int side : sizes)
            all.append(QSize(side, side));
        return all;
    }
    QIconEngine *clone() const override { return new RenderedIconEngine; }
    QString key() const override { return u"RenderedIconEngine"_s; }

private:
    // The smallest rendered size that covers `size`, else the largest.
    static int fitting(const QSize &size)
    {
        for (const int side : sizes)
            if (side >= size.width() && side >= size.height())
                return side;
        return std::end(sizes)[-1];
    }
};

} // namespace

QUrl VarnholdLauncherApp::mainWindowUrl()
{
    return QUrl(u"qrc:/qt/qml/Varnhold/Main.qml"_s);
}

bool VarnholdLauncherApp::loadWindow(
    QQmlApplicationEngine &engine, LauncherModel &model, AppDelegate *delegate)
{
    QVariantMap properties {{u"model"_s, QVariant::fromValue(&model)}};
    if (delegate)
        properties.insert(u"delegate"_s, QVariant::fromValue(static_cast<QObject *>(delegate)));
    engine.setInitialProperties(properties);
    FileChooser::setStore(model.defaults());
    installAccessibleItems();
    chooseGraphicsBackend();
    engine.load(mainWindowUrl());
    return !engine.rootObjects().isEmpty();
}

void VarnholdLauncherApp::setIdentity()
{
    // The desktop entry's name: the window's app id on Wayland and its class
    // on X11 name it, so docks group the window under the entry, show its
    // icon and put the taskbar progress on it.
    QGuiApplication::setDesktopFileName(settings::launcherBundleId());
    QGuiApplication::setWindowIcon(QIcon(new RenderedIconEngine));
}

bool VarnholdLauncherApp::loadWindow(QQmlApplicationEngine &engine)
{
    return loadWindow(engine, *new LauncherModel(&engine));
}

int VarnholdLauncherApp::run(int argc, char **argv, const std::function<void(QQuickWindow &)> &windowMade)
{
    platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Varnhold Launcher"_s);
    QGuiApplication::setOrganizationName(u"Varnhold"_s);
    setIdentity();
    if (const auto problem = LauncherModel::unusableRoot()) {
        QTextStream(stderr) << "Varnhold Launcher: " << *problem << '.' << Qt::endl;
        return 1;
    }
    // The demo run serves its release over HTTPS with a certificate of its
    // own, which only a development build may be told to trust. It is read
    // on a worker thread once the first frame is out, so the window waits
    // for nothing; requests to the host wait for it instead.
    QPromise<void> firstFrame;
    firstFrame.start();
    DevelopmentAuthority::trustFromEnvironment(firstFrame.future()).then(&app, [](const QString &problem) {
        if (!problem.isEmpty())
            qWarning().noquote() << u"Varnhold Launcher: not trusting the extra certificate:"_s << problem;
    });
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
    // An unattended run hands nothing over: its job would be lost in the
    // running window while its caller reads success.
    const bool unattended = qEnvironmentVariableIsSet("VH_LAUNCHER_AUTORUN");
    platform::SingleInstance instance(LauncherModel::makePaths().root().toLocalFile());
    switch (unattended ? instance.claim({}) : instance.claim(ownURLs, platform::startupActivationToken())) {
    case platform::SingleInstance::Role::forwarded:
        if (unattended) {
            QTextStream(stdout) << LauncherModel::anotherLauncherLine(
                qEnvironmentVariable("VH_LAUNCHER_AUTORUN"))
                                << Qt::endl;
            return 1;
        }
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
    // Long jobs report to the desktop too: taskbar progress, and a
    // notification when one ends while the user is elsewhere.
    DesktopFeedback feedback(
        model, [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        settings::launcherBundleId());

    // Every request to quit goes through the delegate: the window's close,
    // the Quit item, and the signals of a session or a terminal.
    AppDelegate delegate(&model);
    // Queued: a request that comes while the window is still being made
    // must not be lost before the event loop runs.
    QObject::connect(
        &delegate, &AppDelegate::terminate, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    platform::QuitSignals quitSignals;
    if (unattended) {
        // Whoever started an unattended run learns that a signal stopped it.
        QObject::connect(&quitSignals, &platform::QuitSignals::received, &model,
            [&model](int signalNumber) { model.stopUnattended(signalNumber); });
    } else {
        QObject::connect(
            &quitSignals, &platform::QuitSignals::received, &delegate, &AppDelegate::signalReceived);
    }

    // A URL handed over by a later launcher: "update" asks for a check.
    QObject::connect(&instance, &platform::SingleInstance::urlReceived, &model, [&model](const QUrl &url) {
        if (url.scheme().compare(settings::urlScheme(), Qt::CaseInsensitive) == 0
            && url.host() == QLatin1String("update"))
            model.checkForUpdates();
    });

    QQmlApplicationEngine engine;
    {
        const platform::WindowClassName className(settings::launcherBundleId());
        if (!loadWindow(engine, model, &delegate))
            return 1;
    }
    // A second start means the user wants to see the launcher.
    QObject::connect(
        &instance, &platform::SingleInstance::activationRequested, &engine, [&engine](const QString &token) {
            const QList<QObject *> roots = engine.rootObjects();
            if (!roots.isEmpty())
                platform::activateWindow(qobject_cast<QWindow *>(roots.constFirst()), token);
        });
    const auto drawn = [&firstFrame] {
        if (!firstFrame.future().isFinished())
            firstFrame.finish();
    };
    // A window the desktop never shows still lets the rest go on.
    QTimer::singleShot(FirstFrame::patienceMs, &app, drawn);
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst())) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, drawn, Qt::QueuedConnection);
        if (windowMade)
            windowMade(*window);
    }
    return leave(QGuiApplication::exec(), workerGrace);
}

int VarnholdLauncherApp::leave(int status, std::chrono::milliseconds grace)
{
    if (QThreadPool::globalInstance()->waitForDone(int(grace.count())))
        return status;
    qWarning().noquote()
        << u"Varnhold Launcher: leaving a worker behind that is still waiting on the system"_s;
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace vh
