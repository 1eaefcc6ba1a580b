// Ending an engine when the launcher has to quit: SIGTERM first, and SIGKILL
// for one that is still there after the grace, even when nobody holds the run
// any more.

#include "engine_test_support.h"

#include <platform/process.h>

#include <QFileInfo>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::drain;
using test::exitsOf;

bool isReady(const EngineOutput &output)
{
    return output.event.event == u"ready"_s;
}

class EngineTerminateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QString log() const { return dir.file(u"logs/engine-stderr.log"_s); }
    void SetUp() override { dir.mkdir(u"logs"_s); }
};

TEST_F(EngineTerminateTest, OnlyAnEngineThatSurvivesTheRequestIsKilled)
{
    struct Row {
        const char *name;
        QString script;
        qint32 status;
    };
    const Row rows[] = {
        // Leaves on SIGTERM at once: ended by that signal, never by SIGKILL.
        {"obeys", u"echo '{\"event\":\"ready\"}'; exec sleep 30"_s, 15},
        // Cleans up for a moment, well inside the grace, and exits by itself.
        {"tidies up",
            u"trap 'sleep 0.2; exit 3' TERM; echo '{\"event\":\"ready\"}'; "
            u"while :; do sleep 0.05; done"_s,
            3},
        // Ignores SIGTERM: killed once the grace is over.
        {"ignores", u"trap '' TERM; echo '{\"event\":\"ready\"}'; while :; do sleep 0.05; done"_s, 9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto run = test::startShell(row.script, log());
        test::drainUntil(run->output(), isReady);
        run->terminate(1500ms);
        EXPECT_EQ(exitsOf(drain(run->output(), 20s)), QList<qint32> {row.status});
        EXPECT_FALSE(run->isRunning());
    }
}

TEST_F(EngineTerminateTest, TheKillComesAlsoAfterTheRunWasDropped)
{
    auto run = test::startShell(
        u"trap '' TERM; echo '{\"event\":\"ready\"}'; while :; do sleep 0.05; done"_s, log());
    test::drainUntil(run->output(), isReady);
    const qint64 pid = run->process().processId();
    ASSERT_GT(pid, 0);
    run->terminate(300ms);
    run.reset();
    const QString proc = u"/proc/%1"_s.arg(pid);
    for (int i = 0; i < 500 && QFileInfo::exists(proc); ++i)
        test::spin(20ms);
    EXPECT_FALSE(QFileInfo::exists(proc)) << "the engine outlived its run";
}

} // namespace
} // namespace vh
