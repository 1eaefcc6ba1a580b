// The release host misbehaving during an install started from the window:
// each fault ends on the failure page with its exact text in the error card,
// and the action bar offers the way back.

#include "integration/host_fault_cases.h"
#include "launcher_window.h"
#include "model/model_fixture.h"

#include "platform/event_loop.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vh;
using namespace vh::test;

namespace {

// "pack 403, limit left" -> "pack-403-limit-left"
QString slug(const char *name)
{
    return QString::fromUtf8(name).toLower().replace(QRegularExpression(u"[^a-z0-9]+"_s), u"-"_s);
}

} // namespace

class HostFaultPagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settings;
    QString settingsFile() const { return m_settings.filePath(u"defaults.ini"_s); }

private slots:
    void eachFaultShowsItsTextOnTheFailurePage_data()
    {
        QTest::addColumn<int>("row");
        const std::vector<HostFaultCase> cases = hostFaultCases();
        for (int i = 0; i < int(cases.size()); ++i)
            QTest::newRow(cases[size_t(i)].name) << i;
    }

    void eachFaultShowsItsTextOnTheFailurePage()
    {
        QFETCH(int, row);
        const HostFaultCase fault = hostFaultCases()[size_t(row)];
        ModelRig rig; // the root, the host and the environment; the window makes the model
        rig.host.setFault(fault.fault, fault.target());
        LauncherModel::Options options;
        // The stall is judged by our idle watch; a short one keeps the row quick.
        options.transferIdleLimit = 1500ms;
        if (fault.where == HostFaultCase::Where::latest) {
            qunsetenv("VH_LAUNCHER_FEED");
            options.releaseHost = rig.host.base();
        }

        QmlWarnings warnings;
        LauncherWindow shown(settingsFile(), {}, std::move(options));
        QVERIFY(shown.ready());
        LauncherModel &model = shown.model();
        // Startup's own look at the feed ends before the files are chosen.
        QTRY_VERIFY_WITH_TIMEOUT(model.phase() != Phase::loading(), 30'000);
        QCOMPARE(model.phase(), Phase::welcome());
        QVERIFY(chooseDemoFiles(model));
        // With the feed already refused at startup the page offers another
        // look instead of Install; the install then meets the fault itself.
        const bool feedRefused = fault.where != HostFaultCase::Where::runtime;
        QCOMPARE(shown.text(u"primaryButton"_s), feedRefused ? u"Try Again"_s : u"Install"_s);
        if (feedRefused) {
            model.install();
        } else {
            QQuickItem *install = shown.item(u"primaryButton"_s);
            QVERIFY(install);
            QTest::mouseClick(shown.window(), Qt::LeftButton, {},
                install->mapToScene(QPointF(install->width() / 2, install->height() / 2)).toPoint());
        }
        QVERIFY(QTest::qWaitFor([&] { return model.jobRunning(); }, 30'000));
        QVERIFY(QTest::qWaitFor([&] { return !model.jobRunning(); }, 120'000));

        const QString expected = fault.text(rig.host);
        QVERIFY2(model.phase() == Phase::failed(expected), qPrintable(model.phase().text()));
        QTRY_VERIFY(shown.shown(u"errorCard"_s));
        QCOMPARE(shown.text(u"errorText"_s), expected);
        QCOMPARE(shown.text(u"primaryButton"_s), u"Back"_s);
        shown.shoot(u"fault-"_s + slug(fault.name));
        // The bar's texts stand beside its button, not over it.
        const QQuickItem *button = shown.item(u"primaryButton"_s);
        const QQuickItem *title = shown.item(u"actionTitle"_s);
        QVERIFY(button && title);
        const QRectF buttonRect = button->mapRectToScene(button->boundingRect());
        const QRectF titleRect = title->mapRectToScene(title->boundingRect());
        QVERIFY2(titleRect.left() >= buttonRect.right(),
            qPrintable(
                u"title at x %1, button ends at x %2"_s.arg(titleRect.left()).arg(buttonRect.right())));
        QVERIFY(!model.installed());
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    HostFaultPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_fault_pages_test.moc"
