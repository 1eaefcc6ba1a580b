#include "VarnholdLauncher/app.h"
#include "platform/event_loop.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheDarkWindowAtItsMinimumSize()
    {
        QQmlApplicationEngine engine;
        QVERIFY(vh::VarnholdLauncherApp::loadWindow(engine));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QCOMPARE(window->title(), u"Varnhold Launcher"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QImage shot;
        // The first frames may still be in flight on the render thread.
        QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(), !shot.isNull() && shot.width() > 0), 5000);
        const QString dir = qEnvironmentVariable("VH_UI_SHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + u"/window.png"_s));

        const qreal scale = window->devicePixelRatio();
        QCOMPARE(shot.size(), (QSize(900, 580) * scale));
        QCOMPARE(window->minimumSize(), QSize(900, 580));

        // Middle of the right edge: below the top light and far from the glow,
        // so the backdrop there is within a few levels of the background.
        const QColor edge = shot.pixelColor(shot.width() - 2, shot.height() / 2);
        QVERIFY2(qAbs(edge.red() - 17) <= 8 && qAbs(edge.green() - 17) <= 6 && qAbs(edge.blue() - 19) <= 6,
            qPrintable(edge.name()));
        // The glow from below warms the bottom: red rises above green there.
        const QColor bottom = shot.pixelColor(int(shot.width() * 0.42), shot.height() - 2);
        QVERIFY2(bottom.red() > bottom.green() + 4, qPrintable(bottom.name()));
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
