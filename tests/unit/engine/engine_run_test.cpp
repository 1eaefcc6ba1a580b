#include "engine_test_support.h"

#include <core/storage/errors.h>
#include <platform/process.h>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::drain;
using test::eventsOf;
using test::exitsOf;

class EngineRunTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QString log() const { return dir.file(u"logs/engine-stderr.log"_s); }
    void SetUp() override { dir.mkdir(u"logs"_s); }
};

TEST_F(EngineRunTest, EventLinesInOrderThenTheExitOnce)
{
    // CRLF events, a plain line, a line with a leading space and a last line
    // without a line feed.
    auto run = test::startShell(u"printf '{\"event\":\"a\"}\\r\\nnot json\\n {\"event\":\"skip\"}\\n"
                                u"{\"event\":\"progress\",\"step\":\"unpack\",\"done\":1,\"total\":2}\\n"
                                u"{\"event\":\"z\"}'; exit 7"_s,
        log());
    const QList<EngineOutput> outputs = drain(run->output());
    ASSERT_EQ(outputs.size(), 4);
    const QList<EngineEvent> events = eventsOf(outputs);
    EXPECT_EQ(events[0].event, u"a"_s);
    EXPECT_EQ(events[1].event, u"progress"_s);
    EXPECT_EQ(events[1].done, 1);
    EXPECT_EQ(events[2].event, u"z"_s);
    EXPECT_TRUE(outputs.last().isExit());
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {7});
    EXPECT_FALSE(run->isRunning());
}

TEST_F(EngineRunTest, FastAndSlowOutputKeepsEveryEventInOrder)
{
    // Bursts far larger than a read, parsed away from the pipe, between
    // single lines parsed as they come; lines cut by reads, plain lines in
    // between and a last line without a line feed. Nothing is lost or
    // reordered across the two ways, and the exit still comes last.
    const char script[] = "import sys, time\n"
                          "out = sys.stdout\n"
                          "i = 0\n"
                          "for burst in range(4):\n"
                          "    for _ in range(60000):\n"
                          "        out.write('{\"event\":\"progress\",\"done\":%d}\\n' % i)\n"
                          "        i += 1\n"
                          "        if i % 997 == 0:\n"
                          "            out.write('plain text\\n')\n"
                          "    for _ in range(3):\n"
                          "        out.write('{\"event\":\"progress\",\"done\":%d}\\n' % i)\n"
                          "        out.flush()\n"
                          "        i += 1\n"
                          "        time.sleep(0.01)\n"
                          "out.write('{\"event\":\"progress\",\"done\":%d}' % i)\n";
    QFile file(dir.file(u"burst.py"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    auto run = test::startShell(u"python3 -I -B '%1'; exit 5"_s.arg(file.fileName()), log());
    const QList<EngineOutput> outputs = drain(run->output());
    constexpr qint64 count = 4 * (60000 + 3) + 1;
    ASSERT_EQ(outputs.size(), count + 1);
    for (qint64 i = 0; i < count; ++i)
        ASSERT_EQ(outputs[i].event.done, i);
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {5});
    EXPECT_TRUE(outputs.last().isExit());
}

TEST_F(EngineRunTest, StandardErrorTailAndLog)
{
    // 25 lines, the 3rd empty and the 4th ending in CR: the tail keeps 6..25;
    // the log keeps every byte after its header.
    auto run = test::startShell(
        u"i=1; while [ $i -le 25 ]; do "
        u"if [ $i = 3 ]; then echo '' >&2; elif [ $i = 24 ]; then printf 'line 24\\r\\n' >&2; "
        u"else echo \"line $i\" >&2; fi; i=$((i+1)); done"_s,
        log(), u"install"_s);
    EXPECT_EQ(exitsOf(drain(run->output())), QList<qint32> {0});
    // The tail may lag the exit by the last reads of the other pipe.
    QStringList tail;
    for (int i = 0; i < 200 && tail.value(19) != u"line 25"_s; ++i) {
        test::spin(10ms);
        tail = run->stderrTail();
    }
    QStringList expected;
    for (int i = 6; i <= 25; ++i)
        expected.append(i == 24 ? u"line 24\r"_s : u"line %1"_s.arg(i));
    EXPECT_EQ(tail, expected);

    QString text;
    for (int i = 0; i < 200 && !text.endsWith(u"line 25\n"_s); ++i) {
        test::spin(10ms);
        text = test::readText(log());
    }
    QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 27);
    EXPECT_TRUE(
        QRegularExpression(u"^--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 install.py install$"_s)
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], u"line 1"_s);
    EXPECT_EQ(lines[3], u""_s);
    EXPECT_EQ(lines[24], u"line 24\r"_s);
    EXPECT_EQ(lines[25], u"line 25"_s);
}

TEST_F(EngineRunTest, TwoRunsAppendTwoHeaders)
{
    for (const QString &command : {u"install"_s, u"revert"_s}) {
        drain(test::startShell(u"echo run >&2"_s, log(), command)->output());
        // Standard error may reach the log just after the exit; the next run
        // starts once it did, as a user's next job would.
        EXPECT_TRUE(test::waitForLogEnd(log(), u"\nrun\n"_s));
    }
    const QStringList lines = test::readText(log()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(u"--- "_s) && lines[0].endsWith(u" install.py install"_s));
    EXPECT_EQ(lines[1], u"run"_s);
    EXPECT_TRUE(lines[2].startsWith(u"--- "_s) && lines[2].endsWith(u" install.py revert"_s));
}

TEST_F(EngineRunTest, ExitWaitsForOutputThatOutlivesTheProcess)
{
    // The process ends at once; a child it left behind still holds standard
    // output and writes later. Every event comes before the exit.
    auto run = test::startShell(
        u"(sleep 0.3; echo '{\"event\":\"late\"}'; echo '{\"event\":\"later\"}') & exit 3"_s, log());
    const QList<EngineOutput> outputs = drain(run->output());
    ASSERT_EQ(outputs.size(), 3);
    EXPECT_EQ(outputs[0].event.event, u"late"_s);
    EXPECT_EQ(outputs[1].event.event, u"later"_s);
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {3});
    EXPECT_TRUE(outputs.last().isExit());
}

TEST_F(EngineRunTest, ExitComesWhenTheProcessEndsAfterItsOutputClosed)
{
    const QString go = dir.file(u"go"_s);
    auto run = test::startShell(
        u"echo '{\"event\":\"only\"}'; exec >&-; while [ ! -e '%1' ]; do sleep 0.02; done; exit 4"_s.arg(go),
        log());
    const auto first = test::drainUntil(run->output(), [](const EngineOutput &) { return true; });
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].event.event, u"only"_s);
    EXPECT_TRUE(test::silentFor(run->output(), 300ms)) << "no exit while the process still runs";
    EXPECT_TRUE(run->isRunning());
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_EQ(exitsOf(drain(run->output())), QList<qint32> {4});
}

TEST_F(EngineRunTest, InterruptAndTerminateSignalTheRunningProcessOnly)
{
    auto interrupted = test::startShell(
        u"trap 'echo \"{\\\"event\\\":\\\"int\\\"}\"; exit 20' INT; echo '{\"event\":\"ready\"}'; "
        u"while :; do sleep 0.05; done"_s,
        log());
    test::drainUntil(
        interrupted->output(), [](const EngineOutput &o) { return o.event.event == u"ready"_s; });
    interrupted->interrupt();
    const auto outputs = drain(interrupted->output());
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].event.event, u"int"_s);
    EXPECT_EQ(outputs[1].code, 20);
    interrupted->interrupt(); // ended: nothing happens
    interrupted->terminate();

    auto terminated = test::startShell(u"echo '{\"event\":\"ready\"}'; exec sleep 30"_s, log());
    test::drainUntil(terminated->output(), [](const EngineOutput &o) { return o.event.event == u"ready"_s; });
    terminated->terminate();
    // A process ended by a signal reports the signal's number.
    EXPECT_EQ(exitsOf(drain(terminated->output())), QList<qint32> {15});
}

TEST_F(EngineRunTest, AStopAskedBeforeTheEngineSpeaksIsAskedAgainWhenItDoes)
{
    // The engine's interpreter is started by a shell that catches SIGINT and
    // then execs it: a stop that lands in the shell dies with it.
    const QString armed = dir.file(u"armed"_s);
    const QString go = dir.file(u"go"_s);
    auto run = test::startShell(u"trap : INT; : > '"_s + armed + u"'; while [ ! -e '"_s + go
            + u"' ]; do sleep 0.02; done; trap 'echo \"{\\\"event\\\":\\\"int\\\"}\"; exit 20' INT; "
              u"echo '{\"event\":\"begin\"}'; while :; do sleep 0.05; done"_s,
        log());
    for (int i = 0; i < 2000 && !QFile::exists(armed); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(QFile::exists(armed));
    run->interrupt();
    QFile(go).open(QIODevice::WriteOnly);
    const auto outputs = drain(run->output());
    ASSERT_EQ(outputs.size(), 3);
    EXPECT_EQ(outputs[0].event.event, u"begin"_s);
    EXPECT_EQ(outputs[1].event.event, u"int"_s);
    EXPECT_EQ(outputs[2].code, 20);
}

TEST_F(EngineRunTest, MissingInterpreterIsALaunchError)
{
    test::EngineRoot root;
    Engine engine(root.paths(), root.runtime(), QUrl::fromLocalFile(dir.file(u"no-tools/"_s)),
        root.paths().gameApps(), std::nullopt);
    try {
        engine.start(u"install"_s, Engine::Input::nothing());
        FAIL() << "started without an interpreter";
    } catch (const LauncherError &error) {
        EXPECT_EQ(error.kind(), LauncherError::Kind::engine);
        EXPECT_EQ(error.text(), u"The install engine did not start: No such file or directory"_s);
    }
    // run() carries the same failure as the stream's error.
    EngineStream stream = engine.run(u"install"_s, Engine::Input::nothing());
    EXPECT_THROW(test::runTask(stream.next()), LauncherError);
    EXPECT_FALSE(test::runTask(stream.next())) << "a stream that failed has ended";
}

TEST_F(EngineRunTest, StartPassesTheCommandLineAndLogsStandardError)
{
    // An engine script that reports its own arguments and standard input.
    const QString script = dir.write(u"echo_engine.py"_s,
        "import json, sys\n"
        "print(json.dumps({'event': 'args', 'msg': '\\x1f'.join(sys.argv[1:])}))\n"
        "print(json.dumps({'event': 'stdin', 'msg': sys.stdin.read()}))\n"
        "print('to the log', file=sys.stderr)\n"
        "sys.exit(5)\n");
    test::EngineRoot root(script);
    const Engine engine = root.engine(u"org.example.game"_s);
    const auto input = Engine::Input::fromPackages(
        {QUrl::fromLocalFile(u"/u/base.nsp"_s)}, QUrl::fromLocalFile(u"/u/prod.keys"_s));
    auto run = engine.start(u"install"_s, input);
    const auto outputs = drain(run->output());
    const auto events = eventsOf(outputs);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].msg->split(u'\x1f'), engine.arguments(u"install"_s, input).mid(3));
    EXPECT_EQ(events[1].msg, u""_s) << "standard input is the null device";
    EXPECT_EQ(exitsOf(outputs), QList<qint32> {5});
    EXPECT_TRUE(
        test::waitForLogEnd(root.dir().file(u"logs/engine-stderr.log"_s), u"install\nto the log\n"_s));
}

TEST_F(EngineRunTest, DroppingTheStreamEarlyInterruptsTheEngine)
{
    const QString script = dir.write(u"slow_engine.py"_s,
        "import signal, sys, time, json\n"
        "signal.signal(signal.SIGINT, lambda *a: sys.exit(9))\n"
        "print(json.dumps({'event': 'ready'}), flush=True)\n"
        "time.sleep(30)\n");
    test::EngineRoot root(script);
    std::shared_ptr<EngineRun> run;
    {
        EngineStream stream = root.engine().run(u"install"_s, Engine::Input::nothing());
        run = stream.engineRun();
        const auto first = test::runTask(stream.next());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->event.event, u"ready"_s);
    }
    EXPECT_EQ(exitsOf(drain(run->output())), QList<qint32> {9});
}

} // namespace
} // namespace vh
