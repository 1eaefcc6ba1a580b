/*
 * Runs the real engine as a child process on small demo packages and judges it by its event
 * stream, its exit code and the files it leaves under a temporary root. Most tests call runEngine,
 * which collects the output to its end, and then reduce the events to step states or error codes
 * for comparison with a whole expected list. Tests that must act in the middle of a run hold the
 * run object themselves and slow the steps through an environment variable. Several tests run the
 * engine repeatedly on one root, so the order of their runs matters: each starts from what the
 * last one left.
 */
#include "engine_test_support.h"

#include <fixtures/package_writer.h>
#include <platform/process.h>
#include <platform/property_list.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::drain;
using test::eventsOf;
using test::exitsOf;

// The order counts: stepStates keeps the order of the events, and the tests that change
// expected[0] rely on "unpack" being first.
const QStringList engineSteps {u"unpack"_s, u"product"_s, u"packs"_s, u"shaders"_s, u"c1"_s, u"overlay"_s,
    u"tables"_s, u"app"_s, u"warm"_s};

// The steps' last states, in the order they were first reported.
QList<std::pair<QString, QString>> stepStates(const QList<EngineEvent> &events)
{
    // A list of pairs keeps the order of first report, which a map sorted by key would lose.
    QList<std::pair<QString, QString>> states;
    for (const EngineEvent &e : events) {
        if (e.event != u"step"_s || !e.step || !e.state)
            continue;
        // A later state replaces the earlier one in place. For example, unpack start, unpack done,
        // product start gives (unpack, done), (product, start).
        auto it
            = std::find_if(states.begin(), states.end(), [&](const auto &s) { return s.first == *e.step; });
        if (it == states.end())
            states.append({*e.step, *e.state});
        else
            it->second = *e.state;
    }
    return states;
}

// Comparing this list with stepStates checks the states and their order, and also that no step is
// missing or extra.
QList<std::pair<QString, QString>> all(const QString &state)
{
    QList<std::pair<QString, QString>> states;
    for (const QString &step : engineSteps)
        states.append({step, state});
    return states;
}

// An error event without a code appears as "(none)", so it cannot be mistaken for a run without
// errors.
QStringList errorCodes(const QList<EngineEvent> &events)
{
    QStringList codes;
    for (const EngineEvent &e : events) {
        if (e.event == u"error"_s)
            codes.append(e.code.value_or(u"(none)"_s));
    }
    return codes;
}

// Text that is not a JSON object gives an empty object, so the lookups that follow return empty
// values and their comparisons fail without a crash.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(test::readText(path).toUtf8()).object();
}

// GoogleTest builds a new fixture object for each test, so every test begins with its own root and
// freshly written packages.
class DemoEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is set in the test process, before an engine is started. Tests that need a slower
        // run set their own value, and TearDown removes it so that it does not carry over to other
        // tests in the process.
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        packages = fixtures::writeDemoPackages(root.dir().file(u"user"_s));
    }
    void TearDown() override { qunsetenv("VH_ENGINE_STEP_DELAY"); }

    Engine::Input demoInput() const
    {
        return Engine::Input::fromPackages(
            {QUrl::fromLocalFile(packages.base), QUrl::fromLocalFile(packages.update),
                QUrl::fromLocalFile(packages.dlc)},
            QUrl::fromLocalFile(packages.keys));
    }
    // The object returned by start() is a temporary that lives until the end of the full
    // expression, so drain() has to stay in the same statement as start().
    QList<EngineOutput> runEngine(
        const QString &command, const Engine::Input &input, std::optional<QString> bundleID = std::nullopt)
    {
        return drain(root.engine(std::move(bundleID)).start(command, input)->output());
    }
    QString app() const { return root.dir().file(u"Game.noindex/Varnhold.app"_s); }
    // The two parts are joined without a separator, so gameFiles() has to end in a slash and the
    // relative path must not begin with one.
    QString gameFile(const QString &relative) const
    {
        return root.paths().gameFiles().toLocalFile() + relative;
    }

    test::EngineRoot root;
    fixtures::DemoPackages packages;
};

TEST_F(DemoEngineTest, InstallFromPackagesBuildsTheManagedApp)
{
    const QList<EngineOutput> outputs = runEngine(u"install"_s, demoInput(), u"org.example.varnhold"_s);
    const QList<EngineEvent> events = eventsOf(outputs);
    // An ASSERT is used because later lines read events.first(), and the codes are printed so that
    // a failed install names its reason.
    ASSERT_EQ(exitsOf(outputs), QList<qint32> {0}) << errorCodes(events).join(u',').toStdString();
    EXPECT_EQ(stepStates(events), all(u"done"_s));
    for (const EngineEvent &e : events) {
        if (e.event == u"step"_s && e.state == u"done"_s) {
            EXPECT_TRUE(e.seconds.has_value()) << e.step->toStdString();
        }
    }
    // The engine names its own log under "logs".
    ASSERT_TRUE(events.first().log);
    EXPECT_TRUE(events.first().log->startsWith(root.dir().file(u"logs/"_s)));
    EXPECT_TRUE(QFile::exists(*events.first().log));

    // The update's program lies over the base's; the DLC adds its content.
    for (const auto &[relative, bytes] : fixtures::demoGameFiles().asKeyValueRange())
        EXPECT_EQ(test::readText(gameFile(relative)).toUtf8(), bytes) << relative.toStdString();
    EXPECT_TRUE(QFile::exists(gameFile(u"RomFS/dlc/gravewind.bin"_s)));
    EXPECT_TRUE(root.paths().hasGameFiles());

    const auto info = platform::readPropertyList(app() + u"/Contents/Info.plist"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(u"CFBundleIdentifier"_s).toString(), u"org.example.varnhold"_s);
    EXPECT_EQ(info->value(u"CFBundleShortVersionString"_s).toString(), u"1.0.1"_s);
    // Build 101 is what the default runtime gives; the revert test tells it apart from build 102.
    EXPECT_EQ(info->value(u"CFBundleVersion"_s).toString(), u"101"_s);
    EXPECT_EQ(info->value(u"VHLauncherManaged"_s), QVariant(true));
    const QString program = app() + u"/Contents/MacOS/"_s + info->value(u"CFBundleExecutable"_s).toString();

    const QJsonObject state = readJson(root.dir().file(u"build/state.json"_s));
    EXPECT_EQ(state.value(u"app"_s).toString(), app());
    EXPECT_EQ(state.value(u"bundle_id"_s).toString(), u"org.example.varnhold"_s);
    // The state file records pack paths without the final slash that the URLs carry, so one is
    // added before comparing.
    EXPECT_EQ(state.value(u"packs"_s).toObject().value(u"runtime"_s).toString() + u'/',
        root.runtime().toLocalFile());
    EXPECT_EQ(
        state.value(u"packs"_s).toObject().value(u"tools"_s).toString() + u'/', root.tools().toLocalFile());
    EXPECT_FALSE(state.contains(u"reverted_from"_s));

    // The game program stays up until it is asked to quit.
    QProcess game;
    game.start(program, {});
    ASSERT_TRUE(game.waitForStarted());
    // The wait is expected to time out, which shows that the program is still running after 300
    // milliseconds.
    EXPECT_FALSE(game.waitForFinished(300));
    game.terminate();
    ASSERT_TRUE(game.waitForFinished(5000));
    // On Unix, terminate() sends SIGTERM. A program killed by the signal would be reported as
    // CrashExit, so a normal exit with code 0 means that it handled the request and ended by
    // itself.
    EXPECT_EQ(game.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(game.exitCode(), 0);

    // The same command again keeps everything.
    EXPECT_EQ(stepStates(eventsOf(runEngine(u"install"_s, demoInput(), u"org.example.varnhold"_s))),
        all(u"kept"_s));
}

TEST_F(DemoEngineTest, PackagesInAFolderWhoseNameIsNotUtf8AreReadByTheirBytes)
{
    // The same packages in a folder named with the bytes FF FE, which no
    // QString holds: a small wrapper puts them into the engine's command
    // line in place of a marker.
    const QString user = root.dir().file(u"user"_s);
    const QString marker = u"@ODD@"_s;
    // The engine's usual arguments are taken as they are and only the user folder in them is
    // swapped for the marker, so the command line stays the one that Engine builds.
    QStringList arguments = root.engine().arguments(u"install"_s, demoInput());
    for (QString &argument : arguments)
        argument.replace(user, marker);
    // Three packages and the key file make four arguments; without this check a failed replacement
    // would let the test pass on the ordinary folder.
    ASSERT_GE(arguments.filter(marker).size(), 4);
    // With -c, sys.argv[1] is the folder, sys.argv[2] the engine's executable and the rest its
    // arguments. The folder is copied to its own name plus a hyphen and the two bytes. execv then
    // replaces the wrapper, so the output and exit code read below are the engine's own.
    const QString wrapper = u"import os, shutil, sys\n"
                            u"odd = os.fsencode(sys.argv[1]) + b'-\\xff\\xfe'\n"
                            u"shutil.copytree(os.fsencode(sys.argv[1]), odd)\n"
                            u"args = [os.fsencode(a).replace(b'@ODD@', odd) for a in sys.argv[3:]]\n"
                            u"os.execv(sys.argv[2], [os.fsencode(sys.argv[2])] + args)\n"_s;
    QProcess engine;
    engine.start(u"python3"_s, QStringList {u"-c"_s, wrapper, user, root.engine().executable()} + arguments);
    ASSERT_TRUE(engine.waitForFinished(120'000));
    const QByteArray errors = engine.readAllStandardError();
    EXPECT_FALSE(errors.contains("Traceback")) << errors.toStdString();
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0) << errors.toStdString();
    // Every event line is still UTF-8 JSON.
    for (const QByteArray &line : engine.readAllStandardOutput().split('\n')) {
        // Splitting at newlines leaves an empty last part after the final one.
        if (!line.isEmpty()) {
            EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
        }
    }
    EXPECT_TRUE(root.paths().hasGameFiles());
    EXPECT_TRUE(QFile::exists(gameFile(u"RomFS/dlc/gravewind.bin"_s)));
}

TEST_F(DemoEngineTest, InterruptedRunContinuesWhereItStopped)
{
    // The delay gives the interrupt time to arrive while "product" is still at work.
    qputenv("VH_ENGINE_STEP_DELAY", "0.3");
    auto run = root.engine().start(u"install"_s, demoInput());
    // Stop as soon as "product" started: "unpack" is finished by then.
    const auto before = test::drainUntil(run->output(),
        [](const EngineOutput &o) { return o.event.step == u"product"_s && o.event.state == u"start"_s; });
    run->interrupt();
    const auto rest = drain(run->output());
    // Output read before and after the interrupt is joined, so the check below covers the errors
    // of the whole run.
    const auto events = eventsOf(before + rest);
    EXPECT_EQ(errorCodes(events), QStringList {u"interrupted"_s});
    ASSERT_EQ(exitsOf(rest).size(), 1);
    EXPECT_NE(exitsOf(rest).first(), 0);
    EXPECT_FALSE(QFile::exists(app()));

    qputenv("VH_ENGINE_STEP_DELAY", "0");
    const auto again = runEngine(u"install"_s, demoInput());
    EXPECT_EQ(exitsOf(again), QList<qint32> {0});
    // Only "unpack" had finished, so it alone is kept. "product" had started but not ended, and
    // therefore runs again with all the steps after it.
    auto expected = all(u"done"_s);
    expected[0].second = u"kept"_s;
    EXPECT_EQ(stepStates(eventsOf(again)), expected);
    EXPECT_TRUE(QFile::exists(app() + u"/Contents/Info.plist"_s));
}

TEST_F(DemoEngineTest, SecondRunOnTheSameRootIsBusy)
{
    // The delay keeps the first run alive while the second one tries the same root.
    qputenv("VH_ENGINE_STEP_DELAY", "1");
    auto first = root.engine().start(u"install"_s, demoInput());
    // Waiting for the first started step makes sure that the first run is under way; otherwise the
    // second could get in ahead of it.
    test::drainUntil(first->output(), [](const EngineOutput &o) { return o.event.state == u"start"_s; });

    const auto second = runEngine(u"install"_s, demoInput());
    EXPECT_EQ(errorCodes(eventsOf(second)), QStringList {u"busy"_s});
    ASSERT_EQ(exitsOf(second).size(), 1);
    EXPECT_NE(exitsOf(second).first(), 0);

    // terminate() leads to the same "interrupted" error that interrupt() gives in the test above.
    first->terminate();
    const auto rest = drain(first->output());
    EXPECT_EQ(errorCodes(eventsOf(rest)), QStringList {u"interrupted"_s});
    // The lock went with the process that held it.
    qputenv("VH_ENGINE_STEP_DELAY", "0");
    EXPECT_EQ(exitsOf(runEngine(u"install"_s, demoInput())), QList<qint32> {0});
}

TEST_F(DemoEngineTest, DamagedOrMissingGameFilesWithoutInput)
{
    // Nothing extracted yet, then a damaged program, then a missing file.
    EXPECT_EQ(errorCodes(eventsOf(runEngine(u"install"_s, Engine::Input::nothing()))),
        QStringList {u"game_damaged"_s});
    ASSERT_EQ(exitsOf(runEngine(u"install"_s, demoInput())), QList<qint32> {0});
    // With the extracted files intact, a repair needs no packages.
    EXPECT_EQ(exitsOf(runEngine(u"repair"_s, Engine::Input::nothing())), QList<qint32> {0});

    QFile main(gameFile(u"ExeFS/main"_s));
    // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file, so the write
    // at offset 5 changes a single byte and leaves the rest as it was.
    ASSERT_TRUE(main.open(QIODevice::ReadWrite));
    main.seek(5);
    main.write("X");
    main.close();
    for (const QString &command : {u"install"_s, u"repair"_s}) {
        const auto outputs = runEngine(command, Engine::Input::nothing());
        EXPECT_EQ(errorCodes(eventsOf(outputs)), QStringList {u"game_damaged"_s});
        // value(0) gives 0 for an empty list, so a run that reports no exit fails here as well.
        EXPECT_NE(exitsOf(outputs).value(0), 0);
    }
    ASSERT_TRUE(QFile::remove(gameFile(u"ExeFS/sdk"_s)));
    const auto events = eventsOf(runEngine(u"install"_s, Engine::Input::nothing()));
    // This has to hold before events.last() is read, since a run without events would leave
    // nothing to read.
    ASSERT_EQ(errorCodes(events), QStringList {u"game_damaged"_s});
    EXPECT_TRUE(events.last().msg->contains(u"ExeFS/sdk"_s));

    // New packages mend it.
    EXPECT_EQ(exitsOf(runEngine(u"install"_s, demoInput())), QList<qint32> {0});
    EXPECT_TRUE(root.paths().hasGameFiles());

    // A record of the extracted files that cannot be read vouches for nothing.
    root.dir().write(
        u"data/switch/3.4.95035/Update/.extracted.json"_s, R"({"source": "x", "files": {"ExeFS/main": 5}})");
    EXPECT_EQ(errorCodes(eventsOf(runEngine(u"install"_s, Engine::Input::nothing()))),
        QStringList {u"game_damaged"_s});
}

TEST_F(DemoEngineTest, UnusableRootIsAnErrorEventBeforeTheExit)
{
    // A root that is a plain file: the engine can make neither its folders
    // nor its log, and still says why before it exits.
    const QString file = root.dir().write(u"not-a-folder"_s, "x");
    // The root and the app folder both lead through the plain file, so no folder can be made under
    // either; the runtime and tools stay valid, which leaves the root as the only cause of
    // failure.
    const Engine engine(Paths(QUrl::fromLocalFile(file + u'/')), root.runtime(), root.tools(),
        QUrl::fromLocalFile(file + u"/Game.noindex/"_s), std::nullopt);
    const auto outputs = drain(engine.start(u"install"_s, demoInput())->output());
    EXPECT_EQ(errorCodes(eventsOf(outputs)), QStringList {u"io"_s});
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {1});
}

TEST_F(DemoEngineTest, DamagedOrHostilePackagesAreGameDamaged)
{
    const QString dir = root.dir().file(u"user"_s);
    const QString truncated = dir + u"/cut.nsp"_s;
    QFile::copy(packages.update, truncated);
    QFile(truncated).resize(QFileInfo(truncated).size() - 10);
    const QString hostile = dir + u"/hostile.nsp"_s;
    // The first ".." only leaves exefs; the other two would climb two folders above the place of
    // unpacking.
    fixtures::writePfs0(
        hostile, {{u"exefs/../../../escape"_s, "x"}, {fixtures::ticketName(fixtures::updateTitle), "t"}});
    // An empty path component, and a path nested 2,000 deep (which a walk
    // by recursion or the path length limit would turn into another error).
    const QString emptyPart = dir + u"/empty-part.nsp"_s;
    fixtures::writePfs0(emptyPart, {{u"exefs/"_s, "x"}, {fixtures::ticketName(fixtures::updateTitle), "t"}});
    const QString deep = dir + u"/deep.nsp"_s;
    // With romfs/ this makes 2,000 folders and a path of 6 + 3,998 + 1 = 4,005 characters.
    fixtures::writePfs0(deep,
        {{u"romfs/"_s + u"a/"_s.repeated(1999) + u"x"_s, "x"},
            {fixtures::ticketName(fixtures::updateTitle), "t"}});
    const QString notPackage = dir + u"/text.nsp"_s;
    QFile text(notPackage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(64, 'x'));
    // Closing writes out the buffered bytes. The engine is another process and could otherwise
    // find the file empty, because the QFile object lives on to the end of the test.
    text.close();

    for (const QString &bad : {truncated, hostile, emptyPart, deep, notPackage}) {
        // Each bad package is paired with the good base and keys, so the error can only come from
        // the bad one.
        const auto input
            = Engine::Input::fromPackages({QUrl::fromLocalFile(packages.base), QUrl::fromLocalFile(bad)},
                QUrl::fromLocalFile(packages.keys));
        EXPECT_EQ(errorCodes(eventsOf(runEngine(u"install"_s, input))), QStringList {u"game_damaged"_s})
            << bad.toStdString();
    }
    // Checked after all the runs: the climbing path must not have left a file at either place.
    EXPECT_FALSE(QFile::exists(root.dir().file(u"escape"_s)));
    EXPECT_FALSE(QFile::exists(root.dir().file(u"data/escape"_s)));
}

TEST_F(DemoEngineTest, FolderNestedTooDeepIsGameDamaged)
{
    const QString folder = root.dir().file(u"user/deep-game"_s);
    const QString source = QStringLiteral(VH_TOOLS_DIR "/fixtures/demo-game");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // mid() keeps the slash after the source folder, so ExeFS/main in the fixture becomes
        // deep-game/ExeFS/main. The tree is copied because the test adds a file to it and the
        // shared fixture must stay unchanged.
        const QString copy = folder + file.mid(source.size());
        // QFile::copy does not create folders, so the parent has to exist first.
        QDir().mkpath(QFileInfo(copy).path());
        ASSERT_TRUE(QFile::copy(file, copy));
    }
    // The 100 nested folders add only 201 characters to the path, so it is the depth that is
    // tested here and not a path length limit.
    root.dir().write(u"user/deep-game/RomFS/"_s + u"d/"_s.repeated(100) + u"x"_s, "x");
    const auto outputs = runEngine(u"install"_s, Engine::Input::fromFolder(QUrl::fromLocalFile(folder)));
    EXPECT_EQ(errorCodes(eventsOf(outputs)), QStringList {u"game_damaged"_s});
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {1});
}

TEST_F(DemoEngineTest, BadCommandLinesAreUsageErrorsBeforeAnythingIsCreated)
{
    // The script is called directly through a shell, since Engine always adds the root and could
    // not produce several of these command lines.
    const QString engine = root.runtime().toLocalFile() + u"repo/vh/tools/install.py"_s;
    const QString fresh = root.dir().file(u"fresh-root"_s);
    const QString log = root.dir().file(u"stderr.log"_s);
    // Arguments as the shell reads them; printf writes the byte that is no UTF-8.
    const QString common = u" --root '"_s + fresh + u"' --json"_s;
    const QString full = common + u" --runtime /r --tools /t --app-dir /a"_s;
    // Command names are case-sensitive, so "Install" is as unknown as "bogus". The doubled
    // backslash leaves \377 for printf, which is octal for the byte FF.
    const QString cases[] = {
        u"bogus"_s + full, u"Install"_s + full, u"\"$(printf 'inst\\377all')\""_s + full,
        u"install --no-such-option"_s + full,
        u"install --json"_s,              // no root
        u"install"_s + common,            // no packs or app folder
        u"revert"_s + common,             // no app folder
        u"install --game a.nsp"_s + full, // packages without keys
    };
    for (const QString &arguments : cases) {
        // exec puts Python in the shell's place, so the exit code comes straight from the engine.
        const auto outputs = drain(
            test::startShell(u"exec python3 -I -B '"_s + engine + u"' "_s + arguments, log)->output());
        const auto events = eventsOf(outputs);
        ASSERT_EQ(errorCodes(events), QStringList {u"usage"_s}) << arguments.toStdString();
        EXPECT_FALSE(events.first().msg.value_or(QString()).isEmpty());
        // Usage errors exit with 2, while the failures of a run checked in other tests exit with
        // 1.
        EXPECT_EQ(exitsOf(outputs), QList<qint32> {2}) << arguments.toStdString();
        // The fresh root must still be absent after each case, which shows that the arguments are
        // refused before any folder is made.
        EXPECT_FALSE(QFileInfo::exists(fresh)) << arguments.toStdString();
    }
}

TEST_F(DemoEngineTest, InstallFromAnExtractedFolder)
{
    const auto outputs = runEngine(
        u"install"_s, Engine::Input::fromFolder(QUrl::fromLocalFile(VH_TOOLS_DIR "/fixtures/demo-game/")));
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {0});
    EXPECT_EQ(
        test::readText(gameFile(u"ExeFS/main"_s)).toUtf8(), fixtures::demoGameFiles().value(u"ExeFS/main"_s));
}

TEST_F(DemoEngineTest, RevertSwapsTheAppsAndRecordsTheBuild)
{
    // A first install replaces no app, so there is nothing yet to go back to and the revert is
    // refused.
    ASSERT_EQ(exitsOf(runEngine(u"install"_s, demoInput())), QList<qint32> {0});
    EXPECT_EQ(
        errorCodes(eventsOf(drain(root.engine().start(u"revert"_s, Engine::Input::nothing())->output()))),
        QStringList {u"no_previous"_s});

    const QUrl newer = root.addRuntime(u"1.0.2"_s, 102);
    // No packages are given: the game files of the first install are still there, so "unpack" is
    // kept while the new runtime makes all the other steps run again.
    const auto update = drain(root.engineWith(newer).start(u"install"_s, Engine::Input::nothing())->output());
    ASSERT_EQ(exitsOf(update), QList<qint32> {0});
    auto expected = all(u"done"_s);
    expected[0].second = u"kept"_s;
    EXPECT_EQ(stepStates(eventsOf(update)), expected);
    // The app that an install replaces is moved here, and a revert exchanges it with the current
    // one. Build 101 therefore sits here after the update, and build 102 after the revert.
    const QString previous = root.dir().file(u"build/previous.noindex/Varnhold.app/Contents/Info.plist"_s);
    EXPECT_EQ(platform::readPropertyList(previous)->value(u"CFBundleVersion"_s).toString(), u"101"_s);

    ASSERT_EQ(exitsOf(drain(root.engineWith(newer).start(u"revert"_s, Engine::Input::nothing())->output())),
        QList<qint32> {0});
    const auto current = platform::readPropertyList(app() + u"/Contents/Info.plist"_s);
    EXPECT_EQ(current->value(u"CFBundleVersion"_s).toString(), u"101"_s);
    EXPECT_EQ(platform::readPropertyList(previous)->value(u"CFBundleVersion"_s).toString(), u"102"_s);
    const QJsonObject state = readJson(root.dir().file(u"build/state.json"_s));
    // The build that was left is recorded, here 102, and not the one that came back.
    EXPECT_EQ(state.value(u"reverted_from"_s).toInt(), 102);
    EXPECT_EQ(state.value(u"app"_s).toString(), app());
    // The revert was run by the engine with the newer runtime, so the older path has to come from
    // what was recorded for the app and not from the engine in use.
    EXPECT_EQ(state.value(u"packs"_s).toObject().value(u"runtime"_s).toString() + u'/',
        root.runtime().toLocalFile())
        << "the packs that built the app now in place";

    // Installing that build again ends the record of having gone back from it.
    ASSERT_EQ(exitsOf(drain(root.engineWith(newer).start(u"install"_s, Engine::Input::nothing())->output())),
        QList<qint32> {0});
    EXPECT_FALSE(readJson(root.dir().file(u"build/state.json"_s)).contains(u"reverted_from"_s));
}

} // namespace
} // namespace vh
