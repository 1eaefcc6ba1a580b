// Playing and quitting with real processes: the demo game the demo engine
// builds, the job held while it runs, and stopping a job before the
// launcher quits, through the model and through the application delegate.

#include "VarnholdLauncher/app_delegate.h"
#include "game_support.h"
#include "support/coro_test.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vh;
using namespace vh::test;

namespace {

// cleanPath() drops a slash at the end, so that callers can append "/Contents/..." to the result.
QString appPath(const LauncherModel &model)
{
    return QDir::cleanPath(model.currentAppLocation().toLocalFile());
}

// Makes a release whose engine is the test's own script, stored under the name install.py. Engine
// and release both lie inside `dir`, so `dir` has to outlive the rig that serves the release.
QString fakeEngineRelease(const QTemporaryDir &dir)
{
    const QString engine = dir.path() + u"/engine"_s;
    QDir().mkpath(engine);
    QFile::copy(QStringLiteral(VH_SOURCE_DIR "/tests/model/fake_engine.py"), engine + u"/install.py"_s);
    const QString release = dir.path() + u"/release"_s;
    makeRelease(release, {.engineDir = engine});
    return release;
}

// Interval times count bounds the wait for a game to quit: 100 ms and 50 polls give about 5
// seconds, 50 ms and 10 polls about half a second.
LauncherModel::Options polling(std::chrono::milliseconds every, int times)
{
    LauncherModel::Options options;
    options.gamePoll = every;
    options.gamePolls = times;
    return options;
}

// Sets how long an engine that was asked to stop may go on before it is ended.
LauncherModel::Options grace(std::chrono::milliseconds limit)
{
    LauncherModel::Options options;
    options.stopGrace = limit;
    return options;
}

} // namespace

// One group of tests holds a job behind a running game: the request raises the prompt, and the
// test answers it with cancelWaitingJob() or quitGameAndContinueTask(). Another group stops a job
// whose engine is at work. Those tests take their own shared pointer to the engine run first,
// because the model lets go of its own when the job ends and the test still has to ask whether the
// process is gone.
class ModelPlayTest : public QObject {
    Q_OBJECT

private slots:
    void heldJobWaitsForTheGameToQuit()
    {
        ModelRig rig;
        GameGuard guard({rig.rootPath()});
        LauncherModel &model = rig.makeModel(polling(100ms, 50));
        QVERIFY(installDemo(rig));
        // The game is started directly and not through play(), so the model has to find the
        // process by itself.
        auto game = startGame(appPath(model), model.installedBundleID());
        QVERIFY(game);
        QVERIFY(model.runningGame());

        // Held: the prompt shows and nothing else moves.
        QSignalSpy phases(&model, &LauncherModel::phaseChanged);
        model.repair();
        // The prompt appears only after the look for the running game, which needs the event loop
        // to turn.
        QTRY_VERIFY(model.quitGamePrompt());
        QVERIFY(model.hasWaitingJob());
        QVERIFY(!model.jobRunning());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(phases.count(), 0);

        model.cancelWaitingJob();
        QVERIFY(!model.quitGamePrompt());
        QVERIFY(!model.hasWaitingJob());
        // Dropping the held job leaves the game alone.
        QVERIFY(!game->isTerminated());

        model.repair();
        QTRY_VERIFY(model.quitGamePrompt());
        // The task ends once the game has quit and the held job has started, so jobKind() can be
        // compared right after it without jobStarted().
        runTask(model.quitGameAndContinueTask());
        QVERIFY(game->isTerminated());
        QVERIFY(!model.quitGamePrompt());
        QCOMPARE(model.jobKind(), std::optional(Job::repair));
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
    }

    void aGameThatWillNotQuitKeepsTheJobHeld()
    {
        ModelRig rig;
        GameGuard guard({rig.rootPath()});
        // Short polling lets the test reach the point of giving up after about half a second.
        LauncherModel &model = rig.makeModel(polling(50ms, 10));
        QVERIFY(installDemo(rig));
        auto game
            = startGame(appPath(model), model.installedBundleID(), {{u"VH_DEMO_GAME_IGNORE_TERM"_s, u"1"_s}});
        QVERIFY(game);
        model.revert(); // nothing to go back to yet: no prompt
        QVERIFY(!model.quitGamePrompt());
        model.repair();
        QTRY_VERIFY(model.quitGamePrompt());
        QSignalSpy prompts(&model, &LauncherModel::quitGamePromptChanged);
        // The call already runs the first part of the task. The task is kept and not yet waited
        // for, so that the moment between the answer and its outcome can be checked.
        auto quitting = model.quitGameAndContinueTask();
        // The answer hides the prompt at once, while the game is asked.
        QVERIFY(!model.quitGamePrompt());
        runTask(std::move(quitting));
        QVERIFY(!game->isTerminated());
        // The failure page does not drop the held job; it is still waiting although nothing runs.
        QVERIFY(model.hasWaitingJob());
        QVERIFY(!model.jobRunning());
        QCOMPARE(model.phase(), Phase::failed(LauncherModel::gameWouldNotQuitText()));
        QVERIFY(!model.quitGamePrompt());
        // The spy was made while the prompt was showing, so the single change is its hiding.
        // Giving up must not raise it again.
        QCOMPARE(prompts.count(), 1);

        // Every later request shows the prompt again, and is answered again.
        model.dismissFailure();
        QTRY_COMPARE(model.phase(), Phase::home());
        model.repair();
        QTRY_VERIFY(model.quitGamePrompt());
        model.cancelWaitingJob();
        QVERIFY(!model.quitGamePrompt());
        QVERIFY(!model.hasWaitingJob());
        model.repair();
        QTRY_VERIFY(model.quitGamePrompt());

        // Once it has gone after all, the held job starts at once.
        QVERIFY(sendSignal(game->processId(), 9));
        // Signal 9 cannot be ignored, unlike the polite request this game was told to disregard.
        // The prompt is answered only after the process is seen to be gone, so the task has
        // nothing left to wait for.
        QTRY_VERIFY(game->isTerminated());
        runTask(model.quitGameAndContinueTask());
        QVERIFY(!model.hasWaitingJob());
        QCOMPARE(model.jobKind(), std::optional(Job::repair));
        QVERIFY(rig.waitForJob());
    }

    void theRunningGameIsTheCurrentAppOrAnyAppInsideTheRoot()
    {
        ModelRig rig;
        QTemporaryDir outside;
        GameGuard guard({rig.rootPath(), outside.path()});
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(!model.runningGame());

        const QString elsewhere = outside.path() + u"/Varnhold.app"_s;
        QVERIFY(copyApp(appPath(model), elsewhere));
        auto stray = startGame(elsewhere, model.installedBundleID());
        QVERIFY(stray);
        // The bundle ID matches, but the copy lies outside the root and is not the current app, so
        // it is not taken for this launcher's game.
        QVERIFY(!model.runningGame());

        const QString inside = rig.rootPath() + u"Other/Varnhold.app"_s;
        QVERIFY(copyApp(appPath(model), inside));
        auto copy = startGame(inside, model.installedBundleID());
        QVERIFY(copy);
        const auto found = model.runningGame();
        QVERIFY(found);
        // The stray with the same bundle ID is still running, so only the process ID shows that
        // the copy inside the root was the one found.
        QCOMPARE(found->processId(), copy->processId());
    }

    void playOpensTheGameWithItsEnvironmentThenQuits()
    {
        ModelRig rig;
        GameGuard guard({rig.rootPath()});
        qputenv("VH_LAUNCHER_BUNDLE_ID", "org.varnhold.game");
        // Names the game reads, in the launcher's own environment: the game
        // gets only what play hands it, never these.
        qputenv("VH_FROM_LAUNCHER", "0");
        qputenv("VH_APP_SUPPORT", "/elsewhere");
        qputenv("VH_OTHER", "inherited");
        // The model reads the environment when it is made, so the variables are set before this
        // line. They stay set until the game is up, since play() is the call that must not pass
        // them on.
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QSignalSpy quits(&model, &LauncherModel::quitRequested);

        model.play();
        std::optional<platform::RunningApplication> game;
        QTRY_VERIFY_WITH_TIMEOUT((game = model.runningGame()).has_value(), 15'000);
        qunsetenv("VH_LAUNCHER_BUNDLE_ID");
        qunsetenv("VH_FROM_LAUNCHER");
        qunsetenv("VH_APP_SUPPORT");
        qunsetenv("VH_OTHER");
        // This file holds the environment the process was started with, as entries separated by
        // zero bytes. Their order is not fixed, so the list is sorted before it is compared.
        QFile environment(u"/proc/"_s + QString::number(game->processId()) + u"/environ"_s);
        QVERIFY(environment.open(QIODevice::ReadOnly));
        QStringList got;
        for (const QByteArray &pair : environment.readAll().split('\0')) {
            if (pair.startsWith("VH_"))
                got.append(QString::fromUtf8(pair));
        }
        got.sort();
        // Exactly two names may be there: the support folder is the rig's and not "/elsewhere",
        // the launcher flag is 1 and not 0, and VH_OTHER did not get through.
        QCOMPARE(got,
            QStringList({u"VH_APP_SUPPORT="_s + rig.rootPath() + u"TestSupport"_s, u"VH_FROM_LAUNCHER=1"_s}));
        QTRY_COMPARE(quits.count(), 1);
        QVERIFY(model.quitting());

        // With the game running, play brings it forward and opens nothing.
        model.play();
        // Nothing is supposed to happen, so there is no signal to wait for; the loop just turns
        // for half a second to let a second game or a second quit request appear.
        spin(500ms);
        // The temporary folder may be reached through a link, so its real path is used for the
        // comparison. The slash at the end keeps a folder whose name merely begins the same from
        // matching.
        const QString root = QFileInfo(rig.rootPath()).canonicalFilePath() + u'/';
        int ours = 0;
        for (const auto &app : platform::runningApplications(model.installedBundleID()))
            ours += app.bundlePath().startsWith(root) ? 1 : 0;
        QCOMPARE(ours, 1);
        QCOMPARE(quits.count(), 1);
    }

    void aGameThatCannotOpenIsAFailurePage()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // Only the executable goes; the rest of the bundle stays, so the failure comes from
        // opening the game.
        QFile::remove(appPath(model) + u"/Contents/MacOS/Varnhold"_s);
        QSignalSpy quits(&model, &LauncherModel::quitRequested);
        model.play();
        QTRY_COMPARE(model.phase().kind(), Phase::Kind::failed);
        QVERIFY2(
            model.phase().text().startsWith(u"Varnhold did not open: "_s), qPrintable(model.phase().text()));
        // The launcher must stay open to show the failure page, so no quit may be requested.
        QCOMPARE(quits.count(), 0);
        QVERIFY(!model.quitting());
    }

    void stopForQuitInterruptsTheEngineAndWaitsForIt()
    {
        ModelRig rig(demoRelease, 0.3);
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        model.install();
        QTRY_VERIFY_WITH_TIMEOUT(model.engineRun(), 60'000);
        const std::shared_ptr<EngineRun> run = model.engineRun();
        QVERIFY2(run->isRunning(), "the engine ended before the stop was asked");
        // The task ends only when the stop is complete, so the checks after it need no further
        // wait.
        runTask(model.stopForQuit());
        QVERIFY(!run->isRunning());
        QVERIFY(!model.jobRunning());
        QVERIFY2(
            model.phase().isFailed(), qPrintable(model.phase().kindName() + u" after the steps "_s + [&] {
                QStringList states;
                for (const StepRow &row : model.stepRows())
                    states.append(row.id + u'=' + StepRow::stateName(row.state));
                return states.join(u' ');
            }()));
        QCOMPARE(model.phase().text(), LauncherModel::stoppedText());
        QCOMPARE(model.phase(), Phase::failed(LauncherModel::stoppedText()));
    }

    void anEngineThatIgnoresTheStopIsEndedAfterTheGrace()
    {
        QTemporaryDir dir;
        const QString release = fakeEngineRelease(dir);
        // The fake engine gets its mode through the environment, so the variable stays set until
        // the stop is over.
        qputenv("VH_TEST_ENGINE_MODE", "deaf");
        ModelRig rig(release);
        LauncherModel &model = rig.makeModel(grace(1500ms));
        QVERIFY(chooseDemoFiles(model));
        model.install();
        // Waits for a step to be running and not merely for the engine run to exist, so the script
        // is known to be at work when the stop arrives.
        QTRY_VERIFY_WITH_TIMEOUT(
            !model.stepRows().isEmpty() && model.stepRows()[1].state == StepRow::State::running, 60'000);
        const std::shared_ptr<EngineRun> run = model.engineRun();
        QVERIFY(run);

        bool runningAfterTheStop = false;
        // The look at 700 ms falls inside the grace of 1500 ms. It fires while runTask() below
        // turns the event loop, and catches the engine still running after it was asked to stop.
        QTimer::singleShot(700ms, [&] { runningAfterTheStop = run->isRunning() && model.jobRunning(); });
        runTask(model.stopForQuit());
        qunsetenv("VH_TEST_ENGINE_MODE");
        QVERIFY2(runningAfterTheStop, "the engine ignored the stop, so it should still run within the grace");
        QVERIFY(!run->isRunning());
        QVERIFY(!model.jobRunning());
        QVERIFY(model.stopping() == false);
    }

    void theDelegateAsksAboutARunningJobAndQuitsAfterTheStop()
    {
        ModelRig rig(demoRelease, 0.3);
        LauncherModel &model = rig.makeModel();
        AppDelegate delegate(&model);
        QSignalSpy ends(&delegate, &AppDelegate::terminate);

        // No job: quitting needs no question.
        QVERIFY(delegate.requestQuit());
        QVERIFY(!delegate.askStopAndQuit());

        QVERIFY(chooseDemoFiles(model));
        model.install();
        QTRY_VERIFY_WITH_TIMEOUT(model.engineRun(), 60'000);

        // requestQuit() answers whether quitting may go ahead now. With a job running it says no
        // and raises the question instead.
        QVERIFY(!delegate.requestQuit());
        QVERIFY(delegate.askStopAndQuit());
        QCOMPARE(delegate.stopAndQuitText(),
            u"Installing is still running. If you quit, it stops now and continues where it left off the "
            u"next "
            "time you open the launcher."_s);
        delegate.cancelQuit();
        QVERIFY(!delegate.askStopAndQuit());
        // Gives a stop that was wrongly begun time to show before the job is checked.
        spin(300ms);
        QVERIFY(model.jobRunning());
        QVERIFY(!model.quitting());
        QCOMPARE(ends.count(), 0);

        QVERIFY(!delegate.requestQuit());
        QVERIFY(delegate.askStopAndQuit());
        const std::shared_ptr<EngineRun> run = model.engineRun();
        bool engineEndedFirst = false;
        // Records the state at the very moment terminate is emitted. A check made after the signal
        // could not tell whether the engine ended before it.
        connect(&delegate, &AppDelegate::terminate, this,
            [&] { engineEndedFirst = !run->isRunning() && !model.jobRunning(); });
        delegate.stopAndQuit();
        QVERIFY(!delegate.askStopAndQuit());
        QVERIFY(model.quitting());
        // A second request while stopping neither asks nor ends early.
        QVERIFY(!delegate.requestQuit());
        QVERIFY(!delegate.askStopAndQuit());
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30'000);
        QVERIFY(engineEndedFirst);
        // The quit was requested again during the stop, so this waits for a second terminate that
        // must not come.
        spin(200ms);
        QCOMPARE(ends.count(), 1);
    }

    void aSignalStopsTheJobWithoutAsking()
    {
        ModelRig rig(demoRelease, 0.3);
        LauncherModel &model = rig.makeModel();
        AppDelegate delegate(&model);
        QSignalSpy ends(&delegate, &AppDelegate::terminate);
        bool asked = false;
        // The flag latches, so even a question shown for a moment and withdrawn again is noticed.
        connect(&delegate, &AppDelegate::askStopAndQuitChanged, this,
            [&] { asked |= delegate.askStopAndQuit(); });

        // Signal 15 is SIGTERM. Without a job the delegate ends within this call, so the count is
        // compared without a wait.
        delegate.signalReceived(15);
        QCOMPARE(ends.count(), 1);

        QVERIFY(chooseDemoFiles(model));
        model.install();
        QTRY_VERIFY_WITH_TIMEOUT(model.engineRun(), 60'000);
        const std::shared_ptr<EngineRun> run = model.engineRun();
        delegate.signalReceived(15);
        // The count reaches 2 because the first signal, sent before any job, already gave one.
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 2, 30'000);
        QVERIFY(!run->isRunning());
        QVERIFY(!model.jobRunning());
        QVERIFY(!asked);
    }

    void showLogPicksTheJobLogElseTheNewestLog()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QCOMPARE(runTask(model.logToShow()), std::nullopt);
        const QString logs = rig.rootPath() + u"logs/"_s;
        QDir().mkpath(logs);
        // The modification times are set by hand, so which log is newest does not depend on how
        // fast the files are written.
        const auto write = [&](const QString &name, const QDateTime &when) {
            QFile file(logs + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.setFileTime(when, QFileDevice::FileModificationTime);
        };
        const QDateTime now = QDateTime::currentDateTime();
        write(u"old.log"_s, now.addDays(-2));
        write(u"new.log"_s, now.addDays(-1));
        // The newest file of all, but not a .log, so it must be passed over for new.log.
        write(u"newest.txt"_s, now);
        QCOMPARE(runTask(model.logToShow()), std::optional(logs + u"new.log"_s));
        QVERIFY(installDemo(rig));
        QVERIFY(model.logPath());
        // Once a job has written a log, that log is chosen.
        QCOMPARE(runTask(model.logToShow()), model.logPath());
    }
};

// The tests run one after another in a single process, so an environment variable set in one stays
// for the next unless it is unset.
VH_MODEL_TEST_MAIN(ModelPlayTest)
#include "model_play_test.moc"
