/*
 * Starts real programs from app bundles and checks how they are launched, found and asked to quit.
 * The helpers build bundles under identifiers that contain the test's process id, so that a scan
 * of the whole system finds only what this run started. Starting a program and seeing it in the
 * process list are separate events, which is why the tests poll with eventually() instead of
 * looking once. Processes begun through QProcess end with their object, while an app opened by
 * openApplication() is detached and needs a Reaper.
 */
#include "platform/open_application.h"
#include "platform/property_list.h"
#include "platform/running_applications.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using vh::platform::RunningApplication;
using vh::platform::runningApplications;

namespace {

// Tests run side by side, each with bundles of its own identifier.
QString uniqueId(const char *name)
{
    // For example, uniqueId("game") in process 1234 gives "org.example.game-1234".
    return u"org.example.%1-%2"_s.arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

// Builds the demo game app with the demo engine's own code, so that what runs
// is exactly what an install produces.
QString makeDemoGame(const vh::test::TempDir &dir, const QString &relative, const QString &identifier)
{
    const QString app = dir.file(relative);
    const QString game = dir.mkdir(u"extracted"_s);
    QDir().mkpath(game + u"/ExeFS"_s);
    QDir().mkpath(game + u"/RomFS"_s);
    QDir().mkpath(QFileInfo(app).path());
    const QJsonObject info {{u"CFBundleIdentifier"_s, identifier}, {u"CFBundleExecutable"_s, u"Varnhold"_s},
        {u"VHLauncherManaged"_s, true}};
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself, so the engine folder is argv[1] and the app, the JSON
    // and the game folder follow as 2 to 4. Passing them as arguments spares any quoting inside
    // the Python code.
    python.start(u"python3"_s,
        {u"-c"_s,
            u"import json, sys; sys.path.insert(0, sys.argv[1]); import install; "
            "install.write_app(sys.argv[2], json.loads(sys.argv[3]), sys.argv[4])"_s,
            QStringLiteral(VH_ENGINE_DIR), app, QString::fromUtf8(QJsonDocument(info).toJson()), game});
    // EXPECT is used because the ASSERT macros contain a plain return, which does not compile in a
    // function that returns a value.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return app;
}

// The program name serves both as CFBundleExecutable and as the file's path below Contents/MacOS,
// so it may climb out: "../../../run" in Outside.app ends up as "run" beside the bundle.
QString makeBundle(const vh::test::TempDir &dir, const QString &relative, const QString &identifier,
    const QString &program, const QByteArray &contents, bool executable = true)
{
    dir.mkdir(relative + u"/Contents/MacOS"_s);
    vh::platform::writePropertyList(dir.file(relative + u"/Contents/Info.plist"_s),
        {{u"CFBundleIdentifier"_s, identifier}, {u"CFBundleExecutable"_s, program}});
    const QString path = dir.write(relative + u"/Contents/MacOS/"_s + program, contents);
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup);
    return dir.file(relative);
}

// Fields of /proc/PID/stat after the command name: 0 state, 1 parent, 3 session.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name may itself contain spaces and parentheses, so the split starts after the
    // last ")" and the space behind it. "12 (a b) S 1 12 12" gives "S" at index 0 and "1" at index
    // 1.
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// The predicate is tried before the deadline is looked at, so it runs at least once even with a
// zero limit. Callers also use it to fill a captured list, which then holds the result of the last
// try.
template<typename Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit = 10s)
{
    QDeadlineTimer deadline(limit);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        vh::test::spin(50ms);
    }
    return true;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Ends what a test left running, whatever happened in it.
struct Reaper {
    QList<qint64> pids;
    // Runs on an early return from a failed ASSERT too. KILL is sent because a process can neither
    // catch nor ignore it.
    ~Reaper()
    {
        for (const qint64 pid : pids)
            QProcess::execute(u"/bin/kill"_s, {u"-KILL"_s, QString::number(pid)});
    }
};

// Sets a variable for the lifetime of the object and then restores the earlier state. m_had is
// needed because qgetenv() returns an empty array both for an unset variable and for one set to
// nothing. The old value is saved in the initializers, before the constructor body overwrites it.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the string literals used
    // here do.
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

TEST(OpenApplication, DemoGameRunsOnItsOwnWithTheGivenEnvironmentUntilAskedToQuit)
{
    const QString gameId = uniqueId("game");
    const EnvironmentVariable root("VH_LAUNCHER_ROOT", "/elsewhere");
    const EnvironmentVariable feed("VH_LAUNCHER_FEED", "file:///feed.json");
    const EnvironmentVariable other("VH_OTHER", "inherited");
    // The same name is also given to openApplication() with the value 1, and the app's record must
    // show that value, not this 0.
    const EnvironmentVariable overridden("VH_FROM_LAUNCHER", "0");
    vh::test::TempDir dir;
    const QString app = makeDemoGame(dir, u"Game.noindex/Varnhold.app"_s, gameId);
    const QString record = dir.file(u"environment.txt"_s);

    const auto error = vh::test::runTask(vh::platform::openApplication(
        app, {{u"VH_FROM_LAUNCHER"_s, u"1"_s}, {u"VH_DEMO_GAME_RECORD"_s, record}}));
    ASSERT_EQ(error, std::nullopt) << error->toStdString();

    // The launch can return before the app has written its record, so the file is waited for.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(record); }));
    // No "VH_" variable is inherited: the app sees exactly the given pairs.
    EXPECT_EQ(readLines(record), QStringList({u"VH_DEMO_GAME_RECORD="_s + record, u"VH_FROM_LAUNCHER=1"_s}));

    QList<RunningApplication> running;
    ASSERT_TRUE(eventually([&] { return !(running = runningApplications(gameId)).isEmpty(); }));
    // Set up before the size check, so that the game is ended even if that ASSERT returns early.
    Reaper reaper {{running[0].processId()}};
    ASSERT_EQ(running.size(), 1);
    const RunningApplication &game = running[0];
    // The scan reports paths with links resolved, so the expected path is made canonical as well.
    EXPECT_EQ(game.bundlePath(), QFileInfo(app).canonicalFilePath());
    EXPECT_EQ(game.bundleIdentifier(), gameId);
    EXPECT_TRUE(runningApplications(uniqueId("other")).isEmpty());

    // Detached: a session of its own, not our child, streams on the null device.
    const QList<QByteArray> stat = statFields(game.processId());
    // The session is read at index 3, so four fields are required; a process that has already gone
    // yields an empty list.
    ASSERT_GE(stat.size(), 4);
    const QList<QByteArray> ours = statFields(QCoreApplication::applicationPid());
    ASSERT_GE(ours.size(), 4);
    EXPECT_NE(stat[3], ours[3]);
    EXPECT_NE(stat[1].toLongLong(), QCoreApplication::applicationPid());
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(QFile::symLinkTarget(u"/proc/%1/fd/%2"_s.arg(game.processId()).arg(fd)), u"/dev/null"_s)
            << fd;

    EXPECT_FALSE(game.isTerminated());
    EXPECT_TRUE(game.terminate());
    // terminate() only delivers the request, so the end has to be awaited. Once the process has
    // gone, a further request returns false.
    EXPECT_TRUE(eventually([&] { return game.isTerminated(); }));
    EXPECT_TRUE(runningApplications(gameId).isEmpty());
    EXPECT_FALSE(game.terminate());
}

TEST(OpenApplication, DemoGameCanBeMadeToIgnoreTheQuitRequest)
{
    const QString gameId = uniqueId("stubborn");
    vh::test::TempDir dir;
    const QString app = makeDemoGame(dir, u"Varnhold.app"_s, gameId);
    // Started directly rather than through openApplication(), because the test has to read the
    // game's output and kill it at the end.
    QProcess game;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VH_DEMO_GAME_IGNORE_TERM"_s, u"1"_s);
    game.setProcessEnvironment(environment);
    game.start(app + u"/Contents/MacOS/Varnhold"_s);
    // Waiting for the first output ensures that the game is up before it is asked to quit.
    ASSERT_TRUE(game.waitForReadyRead(10000));
    ASSERT_TRUE(game.readAll().startsWith("Varnhold: running"));

    const QList<RunningApplication> running = runningApplications(gameId);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0].processId(), game.processId());
    EXPECT_TRUE(running[0].terminate());
    ASSERT_TRUE(game.waitForReadyRead(10000));
    EXPECT_TRUE(game.readAll().contains("staying up"));
    EXPECT_FALSE(running[0].isTerminated());

    game.kill();
    // Waiting also reaps the child, so no zombie is left under this process id when isTerminated()
    // is asked.
    ASSERT_TRUE(game.waitForFinished(10000));
    EXPECT_TRUE(running[0].isTerminated());
}

TEST(OpenApplication, SaysWhyAnAppCannotStart)
{
    vh::test::TempDir dir;
    dir.mkdir(u"Empty.app/Contents/MacOS"_s);
    const QString outside = makeBundle(dir, u"Outside.app"_s, u"org.example.x"_s, u"../../../run"_s, "");
    const QString missing = makeBundle(dir, u"Missing.app"_s, u"org.example.x"_s, u"Game"_s, "");
    // Removed only after the bundle was built, so Info.plist still names a program that is no
    // longer there.
    QFile::remove(missing + u"/Contents/MacOS/Game"_s);
    const QString plain
        = makeBundle(dir, u"Plain.app"_s, u"org.example.x"_s, u"Game"_s, "#!/bin/sh\nexit 0\n", false);
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF"
    // the E would become part of the number.
    const QString binary = makeBundle(dir, u"Binary.app"_s, u"org.example.x"_s, u"Game"_s,
        "\x7f"
        "ELF garbage");
    const struct {
        QString app;
        QString reason;
    } cases[] = {
        {dir.file(u"Empty.app"_s), u"the app has no readable Contents/Info.plist"_s},
        {outside, u"the app's Info.plist names no program (CFBundleExecutable)"_s},
        {missing, u"cannot start Contents/MacOS/Game: no such file or directory"_s},
        {plain, u"cannot start Contents/MacOS/Game: permission denied"_s},
        {binary, u"cannot start Contents/MacOS/Game: exec format error"_s},
    };
    for (const auto &c : cases) {
        const auto error = vh::test::runTask(vh::platform::openApplication(c.app, {}));
        // An unexpected success turns into "(opened)", which matches none of the reasons and so
        // fails with a readable message.
        EXPECT_EQ(error.value_or(u"(opened)"_s), c.reason) << c.app.toStdString();
    }
}

TEST(RunningApplications, FindsProgramsAndScriptsUnderTheBundleOnly)
{
    const QString gameId = uniqueId("scan");
    vh::test::TempDir dir;
    // A copied binary runs from inside the bundle, so its executable path leads there. For the
    // scripts the executable is the shell, and only the command line points to the bundle.
    QFile sleepProgram(u"/bin/sleep"_s);
    ASSERT_TRUE(sleepProgram.open(QIODevice::ReadOnly));
    const QByteArray sleepBytes = sleepProgram.readAll();
    const QByteArray waitingScript = "#!/bin/sh\n/bin/sleep 30\n";
    // A program of the bundle itself, a script deeper in MacOS/, a script run
    // by a relative name, one reached through a link, and look-alikes.
    makeBundle(dir, u"real/Compiled.app"_s, gameId, u"sleeper"_s, sleepBytes);
    // The program named in Info.plist is "Deep", but what runs is bin/game.sh, so a match cannot
    // depend on CFBundleExecutable.
    makeBundle(dir, u"real/Deep.app"_s, gameId, u"Deep"_s, "");
    const QString deepScript = dir.write(u"real/Deep.app/Contents/MacOS/bin/game.sh"_s, waitingScript);
    QFile::setPermissions(deepScript, QFile::permissions(deepScript) | QFile::ExeOwner);
    makeBundle(dir, u"real/Relative.app"_s, gameId, u"Relative"_s, waitingScript);
    // A script that forks itself: its child shell is the same app (and ends
    // by itself, as the test ends only the script's own process).
    makeBundle(dir, u"real/Forking.app"_s, gameId, u"Forking"_s,
        "#!/bin/sh\n( /bin/sleep 30; : ) &\n/bin/sleep 30\n");
    // This bundle differs in its identifier only, and the next folder has no Info.plist at all;
    // neither may be found.
    makeBundle(dir, u"real/Other.app"_s, uniqueId("other"), u"Other"_s, waitingScript);
    dir.write(u"real/NotABundle/Contents/MacOS/game.sh"_s, waitingScript);
    dir.mkdir(u"real/Data.app/Contents/MacOS"_s);
    dir.write(u"real/Data.app/Contents/MacOS/notes.txt"_s, "plain text");
    dir.write(u"real/Data.app/Contents/Info.plist"_s,
        vh::platform::xmlPropertyList({{u"CFBundleIdentifier"_s, gameId}}));
    ASSERT_TRUE(QFile::link(dir.file(u"real"_s), dir.file(u"link"_s)));

    // Owns the processes until the test returns, when each QProcess destructor kills its program.
    std::vector<std::unique_ptr<QProcess>> processes;
    auto start = [&](const QString &program, const QStringList &arguments, const QString &cwd = {}) {
        auto process = std::make_unique<QProcess>();
        if (!cwd.isEmpty())
            process->setWorkingDirectory(cwd);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000)) << program.toStdString();
        const qint64 pid = process->processId();
        processes.push_back(std::move(process));
        return pid;
    };
    const qint64 compiled = start(dir.file(u"real/Compiled.app/Contents/MacOS/sleeper"_s), {u"30"_s});
    // The script comes after an option and is reached through the link, yet it must be reported
    // under the real path.
    const qint64 deep
        = start(u"/bin/sh"_s, {u"-e"_s, dir.file(u"link/Deep.app/Contents/MacOS/bin/game.sh"_s)});
    // "./Relative" leads to the bundle only when resolved against the working directory of that
    // process.
    const qint64 relative
        = start(u"/bin/sh"_s, {u"./Relative"_s}, dir.file(u"real/Relative.app/Contents/MacOS"_s));
    // The background subshell shares this script's command line, and its trailing ":" keeps the
    // shell from replacing itself with sleep. Still, only the first process is expected in the
    // result.
    const qint64 forking = start(dir.file(u"real/Forking.app/Contents/MacOS/Forking"_s), {});
    start(dir.file(u"real/Other.app/Contents/MacOS/Other"_s), {});
    start(u"/bin/sh"_s, {dir.file(u"real/NotABundle/Contents/MacOS/game.sh"_s)});
    // Names a file of a bundle, but the file is no program: a reader, not the app.
    start(u"/usr/bin/tail"_s, {u"-f"_s, dir.file(u"real/Data.app/Contents/MacOS/notes.txt"_s)});

    QList<RunningApplication> found;
    // A process only shows its program once it has executed it.
    ASSERT_TRUE(eventually([&] { return (found = runningApplications(gameId)).size() >= 4; }));
    // Reaching four matches does not show that there is no fifth. The pause gives a wrong match
    // time to appear before the final scan.
    vh::test::spin(200ms);
    found = runningApplications(gameId);

    const QString real = QFileInfo(dir.file(u"real"_s)).canonicalFilePath();
    QStringList seen;
    for (const RunningApplication &app : found)
        seen.append(u"%1 %2"_s.arg(app.processId()).arg(app.bundlePath()));
    QList<QPair<qint64, QString>> expected {{compiled, real + u"/Compiled.app"_s},
        {deep, real + u"/Deep.app"_s}, {relative, real + u"/Relative.app"_s},
        {forking, real + u"/Forking.app"_s}};
    // Only the expected list is sorted, by process id, so the comparison also requires the scan to
    // return its results in that order.
    std::sort(expected.begin(), expected.end());
    QStringList wanted;
    for (const auto &[pid, bundle] : expected)
        wanted.append(u"%1 %2"_s.arg(pid).arg(bundle));
    EXPECT_EQ(seen, wanted);
}

// Programs that read a named pipe given on their command line wait in open()
// until a writer comes; a scan that opened what they name would wait with
// them. Here they wait on pipes inside a bundle of the identifier and outside
// any bundle, and the scan still ends at once and finds only the real app.
TEST(RunningApplications, NeverOpensWhatAnotherProgramNames)
{
    const QString gameId = uniqueId("fifo");
    vh::test::TempDir dir;
    makeBundle(dir, u"Game.app"_s, gameId, u"Game"_s, "#!/bin/sh\n/bin/sleep 30\n");
    makeBundle(dir, u"Pipe.app"_s, gameId, u"Pipe"_s, "");
    const QString insidePipe = dir.file(u"Pipe.app/Contents/MacOS/pipe"_s);
    const QString outsidePipe = dir.file(u"pipe"_s);
    for (const QString &pipe : {insidePipe, outsidePipe})
        ASSERT_EQ(QProcess::execute(u"mkfifo"_s, {pipe}), 0);

    std::vector<std::unique_ptr<QProcess>> processes;
    auto start = [&](const QString &program, const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000)) << program.toStdString();
        const qint64 pid = process->processId();
        processes.push_back(std::move(process));
        return pid;
    };
    // Six readers in all, three for each pipe. python3 is given the pipe where an interpreter
    // expects its script, which makes it look most like a running app.
    for (const QString &pipe : {insidePipe, outsidePipe}) {
        start(u"/bin/cat"_s, {pipe});
        start(u"python3"_s, {pipe});
        start(u"/usr/bin/tail"_s, {u"-f"_s, pipe});
    }
    const qint64 game = start(dir.file(u"Game.app/Contents/MacOS/Game"_s), {});
    ASSERT_TRUE(eventually([&] { return runningApplications(gameId).size() == 1; }))
        << "the game was not found, or the scan found more";

    // The scan on a thread of its own, so that a scan caught in an open()
    // fails the test instead of holding it.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<QList<qint64>> pids;
    };
    // The detached thread may outlive this test, so it shares ownership of the outcome and copies
    // the identifier instead of referring to locals.
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, gameId] {
        QList<qint64> pids;
        for (const RunningApplication &app : runningApplications(gameId))
            pids.append(app.processId());
        // The lock is taken only after the scan, so a scan that hangs does not hold the mutex the
        // test needs for its timed wait.
        std::lock_guard lock(outcome->mutex);
        outcome->pids = pids;
        outcome->ended.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    // The predicate covers a scan that finished before the wait began. The result is false only if
    // the list is still unset after 10 seconds.
    const bool ended = outcome->ended.wait_for(lock, 10s, [&] { return outcome->pids.has_value(); });
    // Released before the pipes are opened, since a scan set free there needs the mutex to store
    // its result.
    lock.unlock();
    if (!ended) {
        // Lets a scan stuck in open() go, so the process can end.
        for (const QString &pipe : {insidePipe, outsidePipe})
            QFile(pipe).open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        FAIL() << "the scan waited on a named pipe";
    }
    EXPECT_EQ(*outcome->pids, QList<qint64> {game});
}

} // namespace
