// Two real launcher processes on one root: the second, started with the
// launcher's "update" URL, hands it to the first and ends with status 0
// while the first runs on. A launcher on another root is not affected.

#include "platform/event_loop.h"
#include "platform/single_instance.h"
#include "support/release_host.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vh/build_settings.h>

using namespace Qt::StringLiterals;

namespace {

QProcessEnvironment launcherEnvironment(
    const QString &root, const QString &runtime, const QUrl &feed, const QString &certificate)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"VH_LAUNCHER_ROOT"_s, root);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"XDG_CONFIG_HOME"_s, runtime + u"/config"_s);
    env.insert(u"VH_LAUNCHER_FEED"_s, feed.toString());
    // The loopback host's own certificate is the one to trust.
    env.insert(u"VH_LAUNCHER_CA_FILE"_s, certificate);
    env.remove(u"VH_LAUNCHER_PREVIEW"_s);
    env.remove(u"VH_LAUNCHER_AUTORUN"_s);
    return env;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondLauncherHandsOverTheUpdateURL()
    {
        vh::test::ReleaseHost host(QStringLiteral(VH_BINARY_DIR "/demo-release"));
        QTemporaryDir root;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QUrl feed = host.download(u"manifest.json"_s);

        QProcess first;
        first.setProcessEnvironment(
            launcherEnvironment(root.path(), runtime.path(), feed, host.certificateFile()));
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(VH_LAUNCHER), {});
        QVERIFY(first.waitForStarted());
        // The first launcher has claimed the root once its socket is there.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString socket = vh::platform::SingleInstance::serverName(root.path());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20'000);
        const auto manifestRequests = [&host] {
            qsizetype count = 0;
            for (const auto &request : host.requests())
                count += request.path.endsWith(u"/manifest.json"_s);
            return count;
        };
        // The check made at start has been answered before the URL comes.
        QTRY_VERIFY_WITH_TIMEOUT(manifestRequests() >= 1, 20'000);
        QTest::qWait(1000);
        const qsizetype atStart = manifestRequests();

        const QString update = vh::settings::urlScheme() + u"://update"_s;
        QProcess second;
        second.setProcessEnvironment(
            launcherEnvironment(root.path(), runtime.path(), feed, host.certificateFile()));
        second.start(QStringLiteral(VH_LAUNCHER), {update});
        QVERIFY(second.waitForFinished(15'000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);
        // The first launcher checks for updates again.
        QTRY_COMPARE_WITH_TIMEOUT(manifestRequests(), atStart + 1, 20'000);

        // A URL of another kind is handed over and ignored the same way.
        QProcess third;
        third.setProcessEnvironment(
            launcherEnvironment(root.path(), runtime.path(), feed, host.certificateFile()));
        third.start(QStringLiteral(VH_LAUNCHER), {vh::settings::urlScheme() + u"://elsewhere"_s});
        QVERIFY(third.waitForFinished(15'000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QTest::qWait(1000);
        QCOMPARE(manifestRequests(), atStart + 1);

        // Another root has a launcher of its own: it keeps running.
        QTemporaryDir otherRoot;
        QProcess other;
        other.setProcessEnvironment(
            launcherEnvironment(otherRoot.path(), runtime.path(), feed, host.certificateFile()));
        other.start(QStringLiteral(VH_LAUNCHER), {update});
        QVERIFY(other.waitForStarted());
        QVERIFY(!other.waitForFinished(1500));
        QCOMPARE(other.state(), QProcess::Running);

        for (QProcess *process : {&other, &first}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
