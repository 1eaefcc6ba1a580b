// Install, update and repair through the model, end to end: the loopback
// release host, the demo release, the demo install engine and the demo
// game packages, in a launcher root of the test's own.

#include "core/engine/engine.h"
#include "core/engine/engine_run.h"
#include "game_support.h"
#include "model_fixture.h"
#include "platform/process.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

// Gives one "id=state" entry for each step, in step order. It serves as failure text, so that a
// failed check shows where every step stood and not just that one was unfinished.
QStringList states(const LauncherModel &model)
{
    QStringList list;
    for (const StepRow &row : model.stepRows())
        list.append(row.id + u'=' + StepRow::stateName(row.state));
    return list;
}

// Both done and kept count as finished, since a step whose earlier result is reused ends as kept.
// An empty list counts as unfinished, so a job that never laid out its steps cannot pass by having
// nothing to check.
bool allFinished(const LauncherModel &model)
{
    for (const StepRow &row : model.stepRows()) {
        if (row.state != StepRow::State::done && row.state != StepRow::State::kept)
            return false;
    }
    return !model.stepRows().isEmpty();
}

// Counts one exact state, where allFinished() lets done and kept pass alike. A first install uses
// this to show that every step really ran.
int countState(const LauncherModel &model, StepRow::State state)
{
    int count = 0;
    for (const StepRow &row : model.stepRows())
        count += row.state == state ? 1 : 0;
    return count;
}

// Loads the feed into the model and waits for it.
bool loadFeed(LauncherModel &model)
{
    // The wait ends on a manifest or on a feed error, so a failing feed gives false at once
    // instead of after 30 seconds. A manifest from an earlier load can satisfy the wait before the
    // new answer is in, so a true result does not prove that the manifest is new.
    model.refresh();
    return QTest::qWaitFor([&] { return model.latestManifest() || model.feedError(); }, 30'000)
        && model.latestManifest();
}

// Serves build 2 of the demo release from `releases` and waits until the
// model's feed names it.
bool offerBuildTwo(LauncherModel &model, const QString &releases)
{
    // The model must come from a rig that serves `releases`: the new release is written into that
    // same folder, and this is how the host comes to offer it.
    makeRelease(releases, {.version = u"2.0.2"_s, .build = 2});
    // loadFeed() may be content with the build 1 manifest from before, so a second wait asks for
    // the build number itself.
    return loadFeed(model)
        && QTest::qWaitFor([&] { return model.latestManifest() && model.latestManifest()->build == 2; });
}

} // namespace

// Each test makes its own ModelRig, so no installed game carries over from one test to the next.
// The usual path is to choose files or install the demo, ask for a job, wait with jobStarted(),
// look at the running job, wait with waitForJob(), and then check the page and what is on disk.
// The wait for the start matters because a request first looks for a running game and the job does
// not exist until that look is over.
class ModelJobsTest : public QObject {
    Q_OBJECT

private slots:
    void firstInstallThenReuse()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        // The state has to be read to its end before installed() says anything about the disk. A
        // fresh root holds no game, so the answer must be empty.
        runTask(model.readState());
        QCOMPARE(model.installed(), std::nullopt);
        QVERIFY(chooseDemoFiles(model));
        // The spy is made after the files are chosen, so it counts only the page changes that the
        // job itself causes.
        QSignalSpy phases(&model, &LauncherModel::phaseChanged);
        model.install();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::install));
        QCOMPARE(model.working(), u"Installing"_s);
        QCOMPARE(model.phase(), Phase::working());
        QVERIFY(rig.waitForJob());

        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.stepRows().size(), 10);
        // Ten of ten are done and none is kept, because a fresh root has nothing to reuse.
        QCOMPARE(countState(model, StepRow::State::done), 10);
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.1"_s, 1}));
        // A finished install forgets the chosen files and their verdicts, but the extracted game
        // files stay. The second install below depends on both: it runs with nothing chosen.
        QVERIFY(model.nothingChosen());
        QVERIFY(model.verdictsValue().isEmpty());
        QVERIFY(model.hasGameFiles());
        QVERIFY(model.logPath().has_value());
        QVERIFY(QFile::exists(*model.logPath()));
        QCOMPARE(model.overallProgress(), 1.0);
        QCOMPARE(model.etaText(), std::nullopt);
        QVERIFY(!model.jobRunning());
        QCOMPARE(phases.count(), 2); // working, then home

        // Nothing chosen and intact extracted files: the engine reuses them.
        model.install();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::install));
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY2(allFinished(model), qPrintable(states(model).join(u' ')));
        // The id is checked before the state, so that a change in the order of steps fails here
        // and does not quietly test another step.
        QCOMPARE(model.stepRows()[1].id, u"unpack"_s);
        QCOMPARE(model.stepRows()[1].state, StepRow::State::kept);
    }

    void oneJobAtATime()
    {
        // The step delay keeps the job running long enough for the second round of requests to
        // reach it while it is still at work.
        ModelRig rig(demoRelease, 0.02);
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        // Asked again while it looks for the running game, and once it runs.
        model.install();
        model.update();
        model.repair();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::install));
        // The kind alone could not tell this job from a second install that had replaced it. The
        // stop token belongs to one job, so comparing tokens shows that the same job is still
        // running.
        const auto first = model.job();
        QVERIFY(first);
        model.install();
        model.update();
        model.repair();
        // Lets the event loop turn, so that a job wrongly queued by the three calls would have
        // time to show itself.
        QTest::qWait(50);
        QCOMPARE(model.jobKind(), std::optional(Job::install));
        QVERIFY(model.job()->stopToken() == first->stopToken());
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
    }

    void updateToANewerReleaseAndNeverToAReplayedOlderOne()
    {
        QTemporaryDir releases;
        // The release goes into a folder of the test's own because it is rewritten twice below:
        // first with build 2, then with build 1 again.
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QCOMPARE(model.installed()->build, 1);

        QVERIFY(offerBuildTwo(model, releases.path()));
        QVERIFY(model.updateAvailable());
        QVERIFY(model.upgrade().offerUpdate);
        // The extracted game files from the install are still in the root, so the update can run
        // without asking for them.
        QVERIFY(!model.upgrade().needsFiles);
        model.update();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::update));
        QCOMPARE(model.working(), u"Updating"_s);
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.2"_s, 2}));
        QVERIFY(!model.updateAvailable());

        // A correctly signed but older release served again is never offered.
        makeRelease(releases.path(), {.version = u"2.0.1"_s, .build = 1});
        model.refresh();
        // Waits until the older manifest has really arrived. Without this the checks below would
        // pass on the build 2 manifest still held, which offers no update over an installed build
        // 2 either.
        QTRY_COMPARE(model.latestManifest()->build, 1);
        // Cleared after the refresh, so that any request found below comes from update(). The 200
        // ms wait gives a late one time to appear.
        rig.host.clearRequests();
        QVERIFY(!model.updateAvailable());
        model.update();
        QVERIFY(!model.jobRunning());
        QTest::qWait(200);
        QVERIFY(rig.host.requests().isEmpty());
        QCOMPARE(model.installed()->build, 2);
    }

    // Whether the game files are still there is asked when the update is:
    // once they are gone the setup page asks for them and nothing runs.
    void anUpdateAsksForGameFilesThatWentSinceTheStart()
    {
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(offerBuildTwo(model, releases.path()));
        QVERIFY(model.hasGameFiles());
        // One missing file is enough. It is removed without the model being told, just after
        // hasGameFiles() answered true, so update() has to look at the disk again to notice.
        QVERIFY(QFile::remove(rig.paths().gameFiles().toLocalFile() + u"ExeFS/main"_s));
        rig.host.clearRequests();

        model.update();
        // No job is expected here. waitForJob() also waits out the look for the running game, and
        // the request is settled once that is over.
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::welcome());
        QVERIFY(!model.hasGameFiles());
        QVERIFY(model.upgrade().needsFiles);
        QVERIFY(!model.jobKind());
        QVERIFY(rig.host.requests().isEmpty());
        QCOMPARE(model.installed()->build, 1);
    }

    // Whatever unusable lies where the previous app belongs counts as no
    // previous app: nothing to go back to, and no obstacle to an update.
    void anUnusablePreviousCopyIsNone_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addRow("a file as the app") << u"file"_s;
        QTest::addRow("a file as its folder") << u"folder"_s;
        QTest::addRow("a dangling link as the app") << u"link"_s;
    }
    void anUnusablePreviousCopyIsNone()
    {
        QFETCH(QString, what);
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        const QString previous = QDir::cleanPath(rig.paths().previousApp().toLocalFile());
        // The "folder" row puts the file where the parent folder of the previous app belongs; the
        // other two rows use the path of the app itself.
        const QString blocker = what == u"folder"_s ? QFileInfo(previous).path() : previous;
        // Clears whatever is at the path and makes its parent, so that the file or link below can
        // be created there.
        QDir(blocker).removeRecursively();
        QDir().mkpath(QFileInfo(blocker).path());
        if (what == u"link"_s) {
            // Nothing in this test creates "nowhere", so the link has no target.
            QVERIFY(QFile::link(rig.rootPath() + u"nowhere"_s, blocker));
        } else {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an app");
        }
        // The blocker was placed after the install, so the state is read again before canRevert()
        // is asked.
        runTask(model.readState());
        QVERIFY(!model.canRevert());

        QVERIFY(offerBuildTwo(model, releases.path()));
        model.update();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.2"_s, 2}));
        // The update has put a real app bundle where the blocker was, and with it there is a
        // version to go back to.
        QVERIFY(QFileInfo(previous + u"/Contents/Info.plist"_s).isFile());
        QVERIFY(model.canRevert());
        QVERIFY(!QFileInfo::exists(rig.rootPath() + u"build/app.part"_s));
    }

    void repairFromTheInstalledPacksAndFromTheFeed()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(loadFeed(model));

        runTask(model.startRepair());
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::repair));
        QCOMPARE(model.working(), u"Repairing"_s);
        // One step fewer than an install: with the installed packs intact there is nothing to
        // download. The damaged pack below brings the count back to ten.
        QCOMPARE(model.stepRows().size(), 9);
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(allFinished(model));

        // A damaged installed pack: the feed's packs, checked file by file.
        const QString runtime = model.packFolders()->runtime.toLocalFile();
        // No file of the pack is changed or removed. A single extra file is enough for the folder
        // to count as damaged.
        QFile stray(runtime + u"stray.txt"_s);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("not part of the pack");
        stray.close();
        rig.host.clearRequests();
        runTask(model.startRepair());
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.stepRows().size(), 10);
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        // The extra file is gone, so the repair does more than write the pack's files over the old
        // folder.
        QVERIFY(!QFile::exists(runtime + u"stray.txt"_s));
        bool fetchedRuntime = false;
        for (const auto &request : rig.host.requests())
            fetchedRuntime |= request.method == u"GET"_s && request.path.contains(u"runtime-"_s);
        QVERIFY(fetchedRuntime);
    }

    void repairFetchesAgainAPackFolderThatIsGoneOrHalfThere_data()
    {
        // Entries in "removed" are relative to the pack's folder, and an empty entry stands for
        // the folder as a whole.
        QTest::addColumn<QString>("pack");
        QTest::addColumn<QStringList>("removed");
        QTest::addRow("tools folder gone") << u"tools"_s << QStringList {u""_s};
        QTest::addRow("runtime folder gone") << u"runtime"_s << QStringList {u""_s};
        // Without its file list nothing else would tell the script is missing.
        QTest::addRow("engine script gone")
            << u"runtime"_s << QStringList {u"repo/vh/tools/install.py"_s, u".files"_s};
        QTest::addRow("interpreter gone") << u"tools"_s << QStringList {u"python/bin/python3"_s, u".files"_s};
        // All of the pack's own files stay in this row. Only the mark is missing, and without it
        // the folder must not count as unpacked.
        QTest::addRow("unpack never marked") << u"runtime"_s << QStringList {u".unpacked"_s};
    }
    void repairFetchesAgainAPackFolderThatIsGoneOrHalfThere()
    {
        QFETCH(QString, pack);
        QFETCH(QStringList, removed);
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(loadFeed(model));
        const QUrl folder = pack == u"tools"_s ? model.packFolders()->tools : model.packFolders()->runtime;
        for (const QString &entry : removed) {
            // An empty entry gives the folder's path with a slash at its end; cleanPath() drops
            // it, so the removal below acts on the folder itself.
            const QString target = QDir::cleanPath(folder.toLocalFile() + u'/' + entry);
            if (entry.isEmpty())
                QVERIFY(QDir(target).removeRecursively());
            else
                QVERIFY(QFile::remove(target));
        }
        // Makes sure that the damage is one packsInPlace() notices. The same check must pass again
        // after the repair.
        QVERIFY(!LauncherModel::packsInPlace(*model.packFolders()));

        rig.host.clearRequests();
        runTask(model.startRepair());
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::repair));
        QCOMPARE(model.stepRows().size(), 10);
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(allFinished(model));
        QVERIFY(LauncherModel::packsInPlace(*model.packFolders()));
        // The pack's name with a dash is looked for in the request path, so the "tools" rows need
        // a GET for "tools-" and the "runtime" rows one for "runtime-". Fetching only the other
        // pack would fail.
        bool fetched = false;
        for (const auto &request : rig.host.requests())
            fetched |= request.method == u"GET"_s && request.path.contains(pack + u'-');
        QVERIFY(fetched);
    }

    void repairRefusedWithoutPacksOfTheInstalledBuild()
    {
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // Takes away the local source of build 1. The next line moves the feed on to build 2, so
        // neither place can supply the files of the installed build.
        QDir(model.packFolders()->runtime.toLocalFile()).removeRecursively();
        QVERIFY(offerBuildTwo(model, releases.path()));
        runTask(model.startRepair());
        QVERIFY(!model.jobRunning());
        // The text names 2.0.1, the installed version, and not the 2.0.2 that the feed now offers.
        QCOMPARE(model.phase(),
            Phase::failed(
                u"Repair needs the files of version 2.0.1, and they are no longer on this computer or on "
                u"GitHub. Update to the latest version instead, or remove the game and install it "
                u"again."_s));
    }

    void stopDuringTheDownloadThenResume()
    {
        QTemporaryDir releases;
        // 12 << 20 is 12,582,912 bytes of filler that does not compress, which together with the
        // slowed transfer below leaves time to stop in the middle of the download.
        makeRelease(releases.path(), {.bulk = 12 << 20});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        rig.host.setFault(u"trickle"_s, u"runtime-"_s);
        model.install();
        QVERIFY(rig.jobStarted());
        // Some progress must be there before the stop, so that the next run has a partial download
        // to carry on from.
        QTRY_VERIFY_WITH_TIMEOUT(model.stepRows()[0].done >= 2, 30'000);
        QCOMPARE(model.runningStep()->id, u"download"_s);
        // Shows that the stop lands in the download, before any engine exists.
        QVERIFY(!model.engineRun());
        model.cancel();
        // cancel() only asks. stopping() stays true until the job has ended, and is false again
        // after waitForJob() below.
        QVERIFY(model.stopping());
        model.cancel(); // a second stop changes nothing
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::failed(LauncherModel::stoppedText()));
        QVERIFY(!model.stopping());
        QVERIFY(!model.nothingChosen()); // the choices survive a stop

        // The fault is lifted and the request list emptied, so a range header found below can only
        // come from the second run.
        rig.host.setFault({});
        rig.host.clearRequests();
        model.install();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        bool resumed = false;
        for (const auto &request : rig.host.requests())
            resumed |= request.path.contains(u"runtime-"_s) && request.headers.contains(u"range"_s);
        QVERIFY(resumed);
    }

    void stopDuringTheEngineThenContinue()
    {
        ModelRig rig(demoRelease, 0.01);
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        model.install();
        // Waits for the third step to be done with the engine still there, so the stop comes after
        // the steps that the next run is expected to keep.
        QTRY_VERIFY_WITH_TIMEOUT(
            model.engineRun() && model.stepRows()[2].state == StepRow::State::done, 60'000);
        model.cancel();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::failed(LauncherModel::stoppedText()));
        QVERIFY(!model.engineRun());

        model.install();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.stepRows()[1].state, StepRow::State::kept);
        QCOMPARE(model.stepRows()[2].state, StepRow::State::kept);
    }

    // The new build only counts once its job finished: a run stopped or
    // killed during the last step leaves the old build installed, and the
    // next run finishes from the app already assembled.
    void aRunEndedDuringTheLastStepLeavesTheOldBuildAndTheNextFinishes_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::addRow("stopped") << false;
        QTest::addRow("killed") << true;
    }
    void aRunEndedDuringTheLastStepLeavesTheOldBuildAndTheNextFinishes()
    {
        QFETCH(bool, kill);
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(offerBuildTwo(model, releases.path()));

        // Slow enough that the stop lands inside "warm".
        qputenv("VH_ENGINE_STEP_DELAY", "0.5");
        model.update();
        QVERIFY(rig.jobStarted());
        // "warm" is the last row, so its index is the size less one: 9 when there are ten steps.
        // The id check guards that assumption.
        const int warm = int(model.stepRows().size()) - 1;
        QCOMPARE(model.stepRows()[warm].id, u"warm"_s);
        // The engine reads the delay when it starts, after the download.
        QTRY_VERIFY_WITH_TIMEOUT(model.engineRun(), 60'000);
        // Affects only engines started from now on. The running one has its own copy of the
        // environment and keeps the 0.5, while the second update below runs at full speed.
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        QTRY_VERIFY_WITH_TIMEOUT(model.stepRows()[warm].state == StepRow::State::running, 60'000);
        QVERIFY(model.engineRun());
        // The kill goes past the model, which must notice by itself that its engine died; cancel()
        // goes through it. The two may word the failure differently, so only the failed page is
        // checked.
        if (kill)
            model.engineRun()->process().kill();
        else
            model.cancel();
        QVERIFY(rig.waitForJob());
        QVERIFY(model.phase().isFailed());
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.1"_s, 1}));
        QVERIFY(model.updateAvailable());

        model.update();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::update));
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.2"_s, 2}));
        // The step before "warm" is kept and "warm" itself is done: the second run picks up the
        // assembled app and only finishes the job.
        QCOMPARE(model.stepRows()[warm - 1].state, StepRow::State::kept);
        QCOMPARE(model.stepRows()[warm].state, StepRow::State::done);
        QVERIFY(model.canRevert());
        QVERIFY(!QFileInfo::exists(rig.rootPath() + u"build/app.part"_s));
    }

    void cancelWithoutAJobDoesNothing()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        // Catches a flag that goes up and down again within cancel(), which stopping() alone would
        // not show.
        QSignalSpy stopping(&model, &LauncherModel::stoppingChanged);
        model.cancel();
        QVERIFY(!model.stopping());
        QCOMPARE(stopping.count(), 0);
    }

    // The main thread keeps turning while a large pack downloads, unpacks,
    // and while the engine runs.
    void theEventLoopTurnsThroughoutAJob()
    {
        QTemporaryDir releases;
        // 256 << 20 is 268,435,456 bytes, enough for the download and the unpacking each to last
        // for several ticks of 5 ms.
        makeRelease(releases.path(), {.bulk = qint64(256) << 20});
        ModelRig rig(releases.path(), 0.005);
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        int downloading = 0;
        int unpacking = 0;
        int engine = 0;
        QTimer ticker;
        ticker.setInterval(5);
        // The timer fires only when the main thread's event loop turns, so a part of the job that
        // blocked the thread would leave its counter at 0. Unpacking belongs to the "download"
        // step and is told apart by done having reached total. The test for total > 0 keeps the
        // time before the size is known, when 0 of 0 would look complete, among the downloading
        // ticks.
        connect(&ticker, &QTimer::timeout, this, [&] {
            const auto step = model.runningStep();
            if (!step)
                return;
            if (step->id != u"download"_s)
                ++engine;
            else if (step->total > 0 && step->done == step->total)
                ++unpacking;
            else
                ++downloading;
        });
        ticker.start();
        model.install();
        // The large pack and the step delay need more than the usual limit of two minutes.
        QVERIFY(rig.waitForJob(300'000));
        ticker.stop();
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY2(downloading > 0, "no tick while the pack downloaded");
        QVERIFY2(unpacking > 0, "no tick while the pack unpacked");
        QVERIFY2(engine > 0, "no tick while the engine ran");
    }
};

// The macro supplies main(). The .moc include after it is needed because a Q_OBJECT class defined
// in a source file must have its generated code compiled in that same file.
VH_MODEL_TEST_MAIN(ModelJobsTest)
#include "model_jobs_test.moc"
