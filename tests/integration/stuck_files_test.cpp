// Nothing a user runs or keeps can hold the launcher: programs that wait on
// a named pipe named on their command line while every job starts; the
// launcher's own files as named pipes and as links to /dev/zero; a look for
// the game that never ends; a worker caught in the kernel while the launcher
// quits. Real processes, real pipes, the real launcher where the user meets it.

#include "faults_support.h"
#include "game_support.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vh::test {
namespace {

void makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    ASSERT_EQ(QProcess::execute(u"mkfifo"_s, {path}), 0) << path.toStdString();
}

void makeZeroLink(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path)) << path.toStdString();
}

enum class Kind { fifo, zero };

void lay(const QString &path, Kind kind)
{
    if (kind == Kind::fifo)
        makeFifo(path);
    else
        makeZeroLink(path);
}

// Programs of the user that wait in open() on a named pipe named by their
// first argument, one pipe inside a bundle under the root, one outside.
class PipeReaders {
public:
    explicit PipeReaders(const QString &root)
    {
        const QString inside = root + u"Other/Pipe.app/Contents/MacOS/pipe"_s;
        const QString outside = m_outside.filePath(u"pipe"_s);
        for (const QString &pipe : {inside, outside}) {
            makeFifo(pipe);
            start(u"/bin/cat"_s, {pipe});
            start(u"python3"_s, {pipe});
            start(u"/usr/bin/tail"_s, {u"-f"_s, pipe});
        }
    }

private:
    void start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10'000)) << program.toStdString();
        m_processes.push_back(std::move(process));
    }
    QTemporaryDir m_outside;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

bool pageWithin(LauncherModel &model, Phase page, int milliseconds = 120'000)
{
    return QTest::qWaitFor([&] { return !model.lookingForGame() && !model.jobRunning(); }, milliseconds)
        && model.phase() == page;
}

TEST(StuckFiles, EveryJobStartsWhileProgramsWaitOnNamedPipes)
{
    QTemporaryDir releases;
    makeRelease(releases.path(), {});
    ModelRig rig(releases.path());
    GameGuard guard({rig.rootPath()});
    const PipeReaders readers(rig.rootPath());
    LauncherModel &model = rig.makeModel();
    runTask(model.readState());

    ASSERT_TRUE(chooseDemoFiles(model));
    model.install();
    ASSERT_TRUE(rig.jobStarted(5'000)) << model.phase().text().toStdString();
    ASSERT_TRUE(pageWithin(model, Phase::home())) << model.phase().text().toStdString();

    makeRelease(releases.path(), {.version = u"2.0.2"_s, .build = 2});
    runTask(model.refreshFeed(std::nullopt));
    ASSERT_TRUE(model.updateAvailable());
    const struct {
        const char *name;
        std::function<void()> start;
    } jobs[] = {
        {"update", [&] { model.update(); }},
        {"repair", [&] { runTask(model.startRepair()); }},
        {"revert", [&] { model.revert(); }},
    };
    for (const auto &job : jobs) {
        SCOPED_TRACE(job.name);
        job.start();
        EXPECT_TRUE(rig.jobStarted(5'000)) << model.phase().text().toStdString();
        EXPECT_TRUE(pageWithin(model, Phase::home())) << model.phase().text().toStdString();
    }

    QSignalSpy quits(&model, &LauncherModel::quitRequested);
    model.play();
    EXPECT_TRUE(quits.wait(10'000)) << model.phase().text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.runningGame().has_value(); }, 10'000));
    EXPECT_TRUE(model.runningGame()->terminate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.runningGame(); }, 10'000));
}

// The launcher's own files as named pipes and as links to /dev/zero: each
// job still ends in its page.
TEST(StuckFiles, JobsEndInTheirPagesWhenTheirFilesAreNoRegularFiles)
{
    for (const Kind kind : {Kind::fifo, Kind::zero}) {
        SCOPED_TRACE(kind == Kind::fifo ? "named pipes" : "links to /dev/zero");
        ModelRig rig;
        const QString downloads = rig.paths().downloads().toLocalFile() + u'/';
        for (const QString &pack : QDir(demoRelease).entryList({u"*.tar.gz"_s}))
            lay(downloads + pack + u".resume"_s, kind);
        LauncherModel &model = rig.makeModel();
        ASSERT_EQ(installAndWait(rig), Phase::home()) << "with resume data that is no file";
        runTask(model.refreshFeed(std::nullopt));
        ASSERT_TRUE(model.latestManifest());

        for (const QString &name : {u".files"_s, u"manifest.json"_s}) {
            SCOPED_TRACE(name.toStdString());
            lay(model.packFolders()->runtime.toLocalFile() + name, kind);
            rig.host.clearRequests();
            runTask(model.startRepair());
            EXPECT_TRUE(rig.jobStarted(10'000)) << model.phase().text().toStdString();
            EXPECT_TRUE(pageWithin(model, Phase::home())) << model.phase().text().toStdString();
            // Judged damaged, so the packs came from the feed again.
            bool fetched = false;
            for (const auto &request : rig.host.requests())
                fetched |= request.method == u"GET"_s && request.path.contains(u"runtime-"_s);
            EXPECT_TRUE(fetched);
        }
    }
}

// A look for the game that does not end (a mount that stopped answering):
// the user is told, and nothing is said to be not running.
TEST(StuckFiles, ALookForTheGameThatDoesNotEndSaysSo)
{
    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
    };
    auto hold = std::make_shared<Hold>();
    ModelRig rig;
    LauncherModel::Options options;
    options.gameScanLimit = 300ms;
    options.beforeGameScan = [hold] {
        std::unique_lock lock(hold->mutex);
        hold->released.wait(lock, [&] { return hold->open; });
    };
    LauncherModel &model = rig.makeModel(options);
    runTask(model.readState());
    ASSERT_TRUE(chooseDemoFiles(model));
    const QString text = LauncherModel::gameUnknownText();

    const struct {
        const char *name;
        std::function<void()> start;
    } asks[] = {
        {"install", [&] { model.install(); }},
        {"play", [&] { model.play(); }},
        {"remove", [&] { model.removeGameData(); }},
    };
    for (const auto &ask : asks) {
        SCOPED_TRACE(ask.name);
        model.setPhase(Phase::welcome());
        ask.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.phase() == Phase::failed(text); }, 5'000))
            << model.phase().text().toStdString();
        EXPECT_FALSE(model.jobRunning());
        EXPECT_FALSE(model.lookingForGame());
        EXPECT_FALSE(model.quitGamePrompt());
    }
    {
        std::lock_guard lock(hold->mutex);
        hold->open = true;
    }
    hold->released.notify_all();
}

// The real launcher, offscreen, with its state file or the game's property
// list as a named pipe or a link to /dev/zero: it starts, keeps answering,
// and ends on SIGTERM.
TEST(StuckFiles, TheLauncherAnswersWhateverItsStoredFilesAre)
{
    const struct {
        const char *name;
        QString file;
        Kind kind;
    } rows[] = {
        {"state file as a named pipe", u"build/state.json"_s, Kind::fifo},
        {"state file as a link to /dev/zero", u"build/state.json"_s, Kind::zero},
        {"Info.plist as a named pipe", u"Game.noindex/Varnhold.app/Contents/Info.plist"_s, Kind::fifo},
        {"Info.plist as a link to /dev/zero", u"Game.noindex/Varnhold.app/Contents/Info.plist"_s, Kind::zero},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString root = home.path() + u"/root/"_s;
        lay(root + row.file, row.kind);

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"VH_LAUNCHER_ROOT"_s, root);
        env.insert(
            u"VH_LAUNCHER_FEED"_s, QUrl::fromLocalFile(home.path() + u"/none/manifest.json"_s).toString());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        env.insert(u"VH_LAUNCHER_AUTORUN"_s, u"update"_s);
        env.remove(u"VH_LAUNCHER_PREVIEW"_s);
        launcher.setProcessEnvironment(env);

        // Unattended: its one result line comes, and it ends by itself.
        launcher.start(QStringLiteral(VH_LAUNCHER_BINARY), {});
        ASSERT_TRUE(launcher.waitForStarted(10'000));
        const bool ended = launcher.waitForFinished(30'000);
        if (!ended)
            launcher.kill();
        launcher.waitForFinished(5'000);
        EXPECT_TRUE(ended) << "no end within 30 s";
        EXPECT_TRUE(launcher.readAllStandardOutput().startsWith("LAUNCHER-AUTORUN "));

        // With its window: up, answering, and gone on SIGTERM.
        env.remove(u"VH_LAUNCHER_AUTORUN"_s);
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral(VH_LAUNCHER_BINARY), {});
        ASSERT_TRUE(launcher.waitForStarted(10'000));
        EXPECT_FALSE(launcher.waitForFinished(3'000))
            << "the launcher ended: " << launcher.readAllStandardError().toStdString();
        launcher.terminate();
        const bool terminated = launcher.waitForFinished(10'000);
        if (!terminated) {
            launcher.kill();
            launcher.waitForFinished(5'000);
        }
        EXPECT_TRUE(terminated) << "SIGTERM did not end it";
    }
}

// The process ends although a worker of the pool waits in open() on a
// named pipe that nobody writes.
TEST(StuckFiles, QuittingDoesNotWaitForAWorkerCaughtInTheKernel)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"pipe"_s);
    makeFifo(pipe);
    QProcess driver;
    driver.start(QStringLiteral(VH_QUIT_DRIVER), {pipe});
    ASSERT_TRUE(driver.waitForStarted(10'000));
    const bool ended = driver.waitForFinished(15'000);
    if (!ended) {
        driver.kill();
        driver.waitForFinished(5'000);
    }
    ASSERT_TRUE(ended) << "the process waited for its worker";
    EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(driver.exitCode(), 3);
}

} // namespace
} // namespace vh::test
