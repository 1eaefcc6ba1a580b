// The real launcher program, run unattended and offscreen in a root of the
// test's own: its result line and exit status, a quit signal in the middle
// of a job, and the hand-over to a new copy after it updated itself.

#include "core/selfupdate/put_back.h"
#include "core/selfupdate/self_update.h"
#include "game_support.h"
#include "launcher_bundle.h"
#include "platform/property_list.h"
#include "platform/running_applications.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vh;
using namespace vh::test;

namespace {

const QString launcherProgram = QStringLiteral(VH_BINARY_DIR "/VarnholdLauncher/VarnholdLauncher");
const QString launcherBundle = QStringLiteral(VH_BINARY_DIR "/bundle/Varnhold Launcher.app");

QString fileFeed(const QString &release)
{
    return QUrl::fromLocalFile(release + u"/manifest.json"_s).toString();
}

// One launcher process with the unattended job `job`, in `root`, reading
// the feed at `feed`; everything it would write elsewhere goes to `home`.
class Launcher {
public:
    Launcher(const QString &root, const QString &feed, const QString &job,
        const QString &program = launcherProgram)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"VH_LAUNCHER_ROOT"_s, root);
        env.insert(u"VH_LAUNCHER_FEED"_s, feed);
        env.insert(u"VH_LAUNCHER_AUTORUN"_s, job);
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"VH_TEST_PID_FILE"_s, m_home.filePath(u"pid"_s));
        env.insert(u"VH_TEST_RECORD"_s, m_home.filePath(u"record"_s));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, {});
        if (m_process.waitForStarted(10'000)) {
            QFile pid(m_home.filePath(u"pid"_s));
            if (pid.open(QIODevice::WriteOnly))
                pid.write(QByteArray::number(m_process.processId()));
        }
    }
    ~Launcher()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }

    bool finish(int milliseconds = 120'000)
    {
        return m_process.waitForFinished(milliseconds) && m_process.exitStatus() == QProcess::NormalExit;
    }
    int status() const { return m_process.exitCode(); }
    // The result lines it printed.
    QStringList lines()
    {
        QStringList found;
        for (const QString &line : QString::fromUtf8(m_process.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(u"LAUNCHER-AUTORUN "_s))
                found.append(line);
        }
        return found;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    QProcess &process() { return m_process; }
    QString homeFile(const QString &name) const { return m_home.filePath(name); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

// The processes of the demo engine working on `root`.
QList<qint64> enginesIn(const QString &root)
{
    QList<qint64> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.contains("install.py") && text.contains(root.toUtf8()))
            found.append(pid);
    }
    return found;
}

// Gone, or ended and waiting only to be collected.
bool ended(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace

class ModelAutorunTest : public QObject {
    Q_OBJECT

private slots:
    void anUpdateAtTheLatestBuildIsOK()
    {
        ModelRig rig;
        rig.makeModel();
        QVERIFY(installDemo(rig));
        Launcher launcher(rig.rootPath(), fileFeed(demoRelease), u"update"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(),
            QStringList {u"LAUNCHER-AUTORUN OK job=update installed=2.0.1 (1) latest=2.0.1 (1)"_s});
        QCOMPARE(launcher.status(), 0);
    }

    void anUpdateHeldBehindTheRunningGameIsRed()
    {
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        GameGuard guard({rig.rootPath()});
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        makeRelease(releases.path(), {.version = u"2.0.2"_s, .build = 2});
        auto game
            = startGame(QDir::cleanPath(model.currentAppLocation().toLocalFile()), model.installedBundleID());
        QVERIFY(game);

        Launcher launcher(rig.rootPath(), fileFeed(releases.path()), u"update"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(),
            QStringList {
                u"LAUNCHER-AUTORUN RED job=update installed=2.0.1 (1) latest=2.0.2 (2) error=the game is running"_s});
        QCOMPARE(launcher.status(), 1);
        QVERIFY(!game->isTerminated());
    }

    void anEngineFailureDuringARepairCarriesItsTextAndTheFeedErrorComesLast()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // The installed runtime's engine now fails; without its file list
        // the pack is not judged damaged, so the repair runs it.
        const QString runtime = QDir::cleanPath(model.packFolders()->runtime.toLocalFile());
        const QString script = runtime + u"/repo/vh/tools/install.py"_s;
        QVERIFY(QFile::remove(script));
        QVERIFY(QFile::copy(QStringLiteral(VH_SOURCE_DIR "/tests/model/fake_engine.py"), script));
        QFile::remove(runtime + u"/.files"_s);

        Launcher launcher(rig.rootPath(), fileFeed(rig.rootPath() + u"nowhere"_s), u"repair"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        const QStringList lines = launcher.lines();
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        const QString start
            = u"LAUNCHER-AUTORUN RED job=repair installed=2.0.1 (1) latest=- error=The disk is full Unknown error feed="_s;
        QVERIFY2(line.startsWith(start), qPrintable(line));
        QVERIFY2(line.size() > start.size(), qPrintable(line));
        QCOMPARE(launcher.status(), 1);
    }

    void anyOtherJobIsUnknown_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addRow("install") << u"install"_s;
        QTest::addRow("empty") << QString();
        QTest::addRow("near miss") << u"Update"_s;
    }
    void anyOtherJobIsUnknown()
    {
        QFETCH(QString, job);
        QTemporaryDir root;
        Launcher launcher(root.path(), fileFeed(demoRelease), job);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(), QStringList {u"LAUNCHER-AUTORUN RED unknown job "_s + job});
        QCOMPARE(launcher.status(), 2);
    }

    void aQuitSignalDuringAJobEndsTheEngineFirstAndIsRed_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addRow("SIGTERM") << 15 << u"SIGTERM"_s;
        QTest::addRow("SIGINT") << 2 << u"SIGINT"_s;
        QTest::addRow("SIGHUP") << 1 << u"SIGHUP"_s;
    }
    void aQuitSignalDuringAJobEndsTheEngineFirstAndIsRed()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        ModelRig rig;
        rig.makeModel();
        QVERIFY(installDemo(rig));
        qputenv("VH_ENGINE_STEP_DELAY", "1");
        Launcher launcher(rig.rootPath(), fileFeed(demoRelease), u"repair"_s);
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        QList<qint64> engines;
        QVERIFY(QTest::qWaitFor(
            [&] {
                engines = enginesIn(rig.rootPath());
                return !engines.isEmpty();
            },
            60'000));
        QVERIFY(!ended(engines.first()));
        QVERIFY(sendSignal(launcher.process().processId(), number));
        QVERIFY2(launcher.finish(60'000), qPrintable(launcher.errors()));
        // The launcher went only after its engine had, and said why.
        QVERIFY(ended(engines.first()));
        QCOMPARE(launcher.lines(),
            QStringList {
                u"LAUNCHER-AUTORUN RED job=repair installed=2.0.1 (1) latest=2.0.1 (1) error=stopped by "_s
                + name});
        QCOMPARE(launcher.status(), 128 + number);
    }

    // A launcher killed outright takes its engine with it: the engine is told
    // as by SIGTERM, stops at once and leaves its work to be continued.
    void aKilledLauncherEndsItsEngine()
    {
        ModelRig rig;
        rig.makeModel();
        QVERIFY(installDemo(rig));
        qputenv("VH_ENGINE_STEP_DELAY", "1");
        Launcher launcher(rig.rootPath(), fileFeed(demoRelease), u"repair"_s);
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        QList<qint64> engines;
        QVERIFY(QTest::qWaitFor(
            [&] {
                engines = enginesIn(rig.rootPath());
                return !engines.isEmpty();
            },
            60'000));
        const auto repairLogs = [&] {
            QByteArray logs;
            for (const QFileInfo &log :
                QDir(rig.rootPath() + u"logs"_s).entryInfoList({u"install-repair-*.log"_s})) {
                QFile file(log.filePath());
                if (file.open(QIODevice::ReadOnly))
                    logs += file.readAll();
            }
            return logs;
        };
        // Killed once the engine is at work (not while it is still starting).
        QVERIFY(QTest::qWaitFor([&] { return repairLogs().contains(R"("step")"); }, 60'000));
        QVERIFY(sendSignal(launcher.process().processId(), 9));
        QVERIFY(launcher.process().waitForFinished(30'000));
        QVERIFY(QTest::qWaitFor([&] { return ended(engines.first()); }, 10'000));
        QVERIFY2(repairLogs().contains("stopped by SIGTERM"), repairLogs().constData());

        // The next launcher finds no engine in its way.
        Launcher next(rig.rootPath(), fileFeed(demoRelease), u"repair"_s);
        QVERIFY2(next.finish(), qPrintable(next.errors()));
        QCOMPARE(next.lines(),
            QStringList {u"LAUNCHER-AUTORUN OK job=repair installed=2.0.1 (1) latest=2.0.1 (1)"_s});
    }

    void anUnattendedRunIsNeverHandedToARunningLauncher()
    {
        ModelRig rig;
        rig.makeModel();
        QVERIFY(installDemo(rig));
        // The first one is held up by a slow repair, and stays up meanwhile.
        qputenv("VH_ENGINE_STEP_DELAY", "1");
        Launcher first(rig.rootPath(), fileFeed(demoRelease), u"repair"_s);
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        QVERIFY(QTest::qWaitFor([&] { return !enginesIn(rig.rootPath()).isEmpty(); }, 60'000));
        Launcher second(rig.rootPath(), fileFeed(demoRelease), u"update"_s);
        QVERIFY2(second.finish(30'000), qPrintable(second.errors()));
        QCOMPARE(second.lines(),
            QStringList {
                u"LAUNCHER-AUTORUN RED job=update error=another launcher is running for this launcher folder"_s});
        QCOMPARE(second.status(), 1);
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void selfUpdateHandsOverToTheNewCopyAfterThisOneEnded()
    {
        QTemporaryDir releases;
        // The new copy records whether the old process still ran when it
        // started, and the environment it got.
        const QByteArray program
            = "#!/bin/sh\n"
              "old=$(cat \"$VH_TEST_PID_FILE\")\n"
              "if [ -d \"/proc/$old\" ] && ! grep -q '^State:.*Z' \"/proc/$old/status\"; then\n"
              "  state=alive; else state=gone; fi\n"
              "env | grep '^VH_' | LC_ALL=C sort > \"$VH_TEST_RECORD.env\"\n"
              // Started as a window would: the watcher keeps this copy.
              "[ \"$VH_LAUNCHER_WATCHED\" = 1 ] && echo $$ > \"$VH_LAUNCHER_ROOT/build/launcher-started\"\n"
              "echo \"$state\" > \"$VH_TEST_RECORD.part\" && mv \"$VH_TEST_RECORD.part\" "
              "\"$VH_TEST_RECORD\"\n";
        makeLauncherRelease(releases.path(), {.build = 900, .program = program});
        QTemporaryDir apps;
        const QString bundle = apps.path() + u"/Varnhold Launcher.app"_s;
        QVERIFY(copyApp(launcherBundle, bundle));
        const QString plist = bundle + u"/Contents/Info.plist"_s;
        auto info = platform::readPropertyList(plist);
        QVERIFY(info);
        info->insert(u"CFBundleVersion"_s, u"5"_s);
        platform::writePropertyList(plist, *info);

        QTemporaryDir root;
        Launcher launcher(root.path(), fileFeed(releases.path()), u"selfupdate"_s,
            bundle + u"/Contents/MacOS/VarnholdLauncher"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(), QStringList {u"LAUNCHER-AUTORUN OK job=selfupdate from=5 to=900"_s});
        QCOMPARE(launcher.status(), 0);

        const QString record = launcher.homeFile(u"record"_s);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(record); }, 15'000));
        QFile state(record);
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll().trimmed(), QByteArray("gone"));
        QFile env(record + u".env"_s);
        QVERIFY(env.open(QIODevice::ReadOnly));
        const QByteArray got = env.readAll();
        QVERIFY(got.contains("VH_LAUNCHER_ROOT=" + root.path().toUtf8() + "\n"));
        QVERIFY(!got.contains("VH_LAUNCHER_AUTORUN"));
        // Started by the watcher that runs from the kept previous copy.
        QVERIFY(got.contains("VH_LAUNCHER_WATCHED=1\n"));
        QCOMPARE(SelfUpdate::build(QUrl::fromLocalFile(bundle)), 900);
    }

    // The whole road when the new copy cannot start: the update succeeds, the
    // watcher sees the new program end at once, puts this copy back and
    // starts it, and that copy learns of it (and tells the user once).
    void aNewCopyThatDoesNotStartIsPutBackAndTheOldOneRunsAgain()
    {
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {.build = 900, .program = "#!/bin/sh\nexit 1\n"});
        QTemporaryDir apps;
        const QString bundle = apps.path() + u"/Varnhold Launcher.app"_s;
        QVERIFY(copyApp(launcherBundle, bundle));
        const QString plist = bundle + u"/Contents/Info.plist"_s;
        auto info = platform::readPropertyList(plist);
        QVERIFY(info);
        info->insert(u"CFBundleVersion"_s, u"5"_s);
        platform::writePropertyList(plist, *info);

        QTemporaryDir root;
        const Paths paths(QUrl::fromLocalFile(root.path() + u'/'));
        Launcher launcher(root.path(), fileFeed(releases.path()), u"selfupdate"_s,
            bundle + u"/Contents/MacOS/VarnholdLauncher"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(), QStringList {u"LAUNCHER-AUTORUN OK job=selfupdate from=5 to=900"_s});

        // The restored copy runs (a window, offscreen) and has told the user.
        const auto ours = [&bundle](const QString &path) {
            return QFileInfo(path).canonicalFilePath() == QFileInfo(bundle).canonicalFilePath();
        };
        const auto stop = qScopeGuard([&] {
            for (const auto &running : platform::runningApplications(SelfUpdate::bundleID(), ours))
                running.terminate();
        });
        QVERIFY(QTest::qWaitFor([&] { return PutBack::read(paths).value_or(PutBack {}).noticed; }, 90'000));
        QCOMPARE(PutBack::read(paths), (PutBack {u"2.2.0"_s, 900, true}));
        QCOMPARE(SelfUpdate::build(QUrl::fromLocalFile(bundle)), 5);
        const QString kept = root.path() + u"/build/launcher-previous.noindex/Varnhold Launcher.app"_s;
        QCOMPARE(SelfUpdate::build(QUrl::fromLocalFile(kept)), 900);
        QCOMPARE(platform::runningApplications(SelfUpdate::bundleID(), ours).size(), 1);
    }

    void selfUpdateWithoutAnOfferIsRed()
    {
        QTemporaryDir root;
        Launcher launcher(root.path(), fileFeed(demoRelease), u"selfupdate"_s);
        QVERIFY2(launcher.finish(), qPrintable(launcher.errors()));
        QCOMPARE(launcher.lines(),
            QStringList {u"LAUNCHER-AUTORUN RED job=selfupdate no newer launcher in the feed"_s});
        QCOMPARE(launcher.status(), 1);
    }
};

VH_MODEL_TEST_MAIN(ModelAutorunTest)
#include "model_autorun_test.moc"
