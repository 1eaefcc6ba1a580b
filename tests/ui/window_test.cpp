#include "VarnholdLauncher/app.h"
#include "VarnholdLauncher/graphics_backend.h"
#include "VarnholdLauncher/views/window_placement.h"
#include "platform/event_loop.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheDarkWindowAtItsDefaultPlace()
    {
        // A page of preview mode on a root of its own: the user's folder and
        // the network stay untouched.
        QTemporaryDir root;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "current");
        QQmlApplicationEngine engine;
        QVERIFY(vh::VarnholdLauncherApp::loadWindow(engine));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QCOMPARE(window->title(), u"Varnhold Launcher"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Xvfb has no GPU: its OpenGL is Mesa's software rasteriser (or
        // none), where the window draws with Qt Quick's software backend.
        if (qEnvironmentVariableIsSet("VH_EXPECT_SOFTWARE_BACKEND"))
            QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);

        // The content comes after the first frame; the picture is of the page.
        QObject *content = window->findChild<QObject *>(u"content"_s);
        QVERIFY(content);
        QTRY_COMPARE(content->property("status").toInt(), 1 /* Loader.Ready */);
        QImage shot;
        // The backdrop is painted a frame or two after the window first shows:
        // wait until its glow warms the bottom (red above green there).
        const auto warmBottom = [&] {
            shot = window->grabWindow();
            if (shot.isNull())
                return false;
            const QColor bottom = shot.pixelColor(int(shot.width() * 0.42), shot.height() - 2);
            return bottom.red() > bottom.green() + 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(warmBottom(), 5000);
        const QString dir = qEnvironmentVariable("VH_UI_SHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + u"/window.png"_s));
        QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());

        // Middle of the right edge: below the top light and far from the glow,
        // so the backdrop there is within a few levels of the background.
        const QColor edge = shot.pixelColor(shot.width() - 2, shot.height() / 2);
        QVERIFY2(qAbs(edge.red() - 17) <= 8 && qAbs(edge.green() - 17) <= 6 && qAbs(edge.blue() - 19) <= 6,
            qPrintable(edge.name()));
        qunsetenv("VH_LAUNCHER_PREVIEW");
        qunsetenv("VH_LAUNCHER_ROOT");
    }

    void softwareRenderers_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::addRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::addRow("softpipe") << QByteArray("softpipe") << true;
        QTest::addRow("swrast") << QByteArray("Software Rasterizer") << true;
        QTest::addRow("intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::addRow("amd") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)") << false;
        QTest::addRow("nvidia") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
        QTest::addRow("virgl") << QByteArray("virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))") << true;
        QTest::addRow("virgl on a GPU") << QByteArray("virgl (AMD Radeon RX 6600)") << false;
    }
    void softwareRenderers()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(vh::drawsInSoftware(renderer), software);
        // No context at all: only the software backend can draw.
        QVERIFY(vh::drawsInSoftware(std::nullopt));
    }

    void firstSizeFitsTheScreen()
    {
        QTemporaryDir root;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "current");
        QQmlApplicationEngine engine;
        QVERIFY(vh::VarnholdLauncherApp::loadWindow(engine));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The default size follows the screen, never below the minimum, and
        // the minimum gives way to a screen smaller than it: at any scale
        // factor the window fits the screen's usable area.
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QSizeF placed = vh::defaultWindowSize(available.toSizeF());
        const QSize minimum(qMin(900, available.width()), qMin(580, available.height()));
        const QSize expected(
            qMax(minimum.width(), int(placed.width())), qMax(minimum.height(), int(placed.height())));
        QCOMPARE(window->size(), expected);
        QCOMPARE(window->minimumSize(), minimum);
        QVERIFY2(window->width() <= available.width() && window->height() <= available.height(),
            qPrintable(u"%1x%2 on %3x%4"_s.arg(window->width())
                           .arg(window->height())
                           .arg(available.width())
                           .arg(available.height())));

        qunsetenv("VH_LAUNCHER_PREVIEW");
        qunsetenv("VH_LAUNCHER_ROOT");
    }

    void menusCarryTheirShortcutsAndFollowTheModel()
    {
        // A fresh model on an empty root: nothing installed, no job, no log.
        QTemporaryDir root;
        qputenv("VH_LAUNCHER_ROOT", QDir(root.path()).filePath(u"root"_s).toUtf8());
        QQmlApplicationEngine engine;
        QVERIFY(vh::VarnholdLauncherApp::loadWindow(engine));
        QObject *window = engine.rootObjects().constFirst();
        // The menus are made once the first frame is out.
        QTRY_VERIFY(window->findChild<QObject *>(u"quitAction"_s));
        struct Item {
            const char *name;
            QString text;
            QString shortcut;
        };
        const QList<Item> items = {
            {"aboutAction", u"About Varnhold Launcher"_s, {}},
            {"checkForUpdatesAction", u"Check for Updates…"_s, {}},
            {"quitAction", u"Quit"_s, u"Ctrl+Q"_s},
            {"playAction", u"Play"_s, u"Ctrl+P"_s},
            {"showGameAction", u"Show Game in File Manager"_s, {}},
            {"showLogAction", u"Show Log"_s, u"Ctrl+L"_s},
            {"stopAction", u"Stop"_s, u"Ctrl+."_s},
        };
        for (const Item &item : items) {
            QObject *action = window->findChild<QObject *>(QString::fromLatin1(item.name));
            QVERIFY2(action, item.name);
            QCOMPARE(action->property("text").toString(), item.text);
            QCOMPARE(action->property("shortcut").value<QKeySequence>(), QKeySequence(item.shortcut));
            // With nothing installed and no job, only the launcher's own items work.
            const bool enabled = item.text == u"Quit"_s || item.text.startsWith(u"About"_s)
                || item.text.startsWith(u"Check"_s);
            QCOMPARE(action->property("enabled").toBool(), enabled);
        }

        // About opens its dialog in the window; OK closes it again.
        QVERIFY(QMetaObject::invokeMethod(window->findChild<QObject *>(u"aboutAction"_s), "trigger"));
        const auto about = [&] { return window->findChild<QObject *>(u"aboutDialog"_s); };
        QTRY_VERIFY(about() && about()->property("visible").toBool());
        QCOMPARE(about()->property("title").toString(), u"Varnhold Launcher"_s);
        QVERIFY(about()->property("message").toString().startsWith(u"Version "_s));
        QVERIFY(QMetaObject::invokeMethod(about(), "accept"));
        QTRY_VERIFY(!about());

        // The shortcuts reach their items from anywhere in the window: Ctrl+Q
        // closes it (with nothing running, nothing is asked).
        auto *shown = qobject_cast<QQuickWindow *>(window);
        QVERIFY(shown && shown->isVisible());
        shown->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!shown->isVisible());
        qunsetenv("VH_LAUNCHER_ROOT");
    }
};

// The window runs on the event loop the launcher chooses.
int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "window_test.moc"
