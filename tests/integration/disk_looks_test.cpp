// The model's looks at the disk (the installed state, a dropped path's kind,
// the logs folder) wait on the kernel off the main thread: each is held in a
// real open() of a named pipe the test controls, and the main thread's event
// loop keeps turning until the test lets it go.

#include "model_fixture.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vh::test {
namespace {

// Holds whoever calls hold() in open() of a named pipe until release().
class Gate {
public:
    Gate()
        : m_pipe(m_dir.filePath(u"gate"_s))
    {
        EXPECT_EQ(QProcess::execute(u"mkfifo"_s, {m_pipe}), 0);
    }
    void hold()
    {
        if (m_released)
            return;
        m_offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
        m_entered = true;
        // Held on the main thread, the test could only hang: the look goes
        // on, and the checks of its thread and of its end say what is wrong.
        if (!m_offMain)
            return;
        const int fd = ::open(QFile::encodeName(m_pipe).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    // Opens the writing end once the holder waits in open(); true when it did.
    bool release()
    {
        m_released = true;
        return QTest::qWaitFor(
            [&] {
                const int fd
                    = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    return false;
                ::close(fd);
                return true;
            },
            60'000);
    }
    bool entered() const { return m_entered; }
    bool offMain() const { return m_offMain; }

private:
    QTemporaryDir m_dir;
    QString m_pipe;
    std::atomic<bool> m_entered {false};
    std::atomic<bool> m_offMain {false};
    std::atomic<bool> m_released {false};
};

template<typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

QCoro::Task<> keep(QCoro::Task<> task, std::shared_ptr<bool> out)
{
    co_await std::move(task);
    *out = true;
}

struct Look {
    const char *name;
    // Lays what the look should find; starts it; says whether it ended and
    // whether what it found is the disk's.
    std::function<void(ModelRig &)> lay;
    std::function<std::function<bool()>(LauncherModel &)> start;
    std::function<bool(LauncherModel &, ModelRig &)> found;
};

TEST(DiskLooks, TheWindowKeepsAnsweringWhileALookWaitsOnTheKernel)
{
    const Look looks[] = {
        {"state read",
            [](ModelRig &rig) { QDir().mkpath(rig.rootPath() + u"build/previous.noindex/Varnhold.app"_s); },
            [](LauncherModel &model) {
                auto done = std::make_shared<bool>(false);
                keep(model.readState(), done);
                return std::function<bool()>([done] { return *done; });
            },
            [](LauncherModel &model, ModelRig &) { return model.canRevert(); }},
        {"dropped folder", [](ModelRig &rig) { QDir().mkpath(rig.rootPath() + u"extracted"_s); },
            [](LauncherModel &model) {
                const QUrl folder = QUrl::fromLocalFile(
                    QDir::cleanPath(model.paths().root().toLocalFile()) + u"/extracted"_s);
                model.drop({folder});
                return std::function<bool()>([&model] { return model.url(Slot::folder).has_value(); });
            },
            [](LauncherModel &model, ModelRig &rig) {
                return model.url(Slot::folder) == QUrl::fromLocalFile(rig.rootPath() + u"extracted"_s);
            }},
        {"logs listing",
            [](ModelRig &rig) {
                QDir().mkpath(rig.rootPath() + u"logs"_s);
                QFile log(rig.rootPath() + u"logs/install.log"_s);
                ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            },
            [](LauncherModel &model) {
                auto shown = std::make_shared<std::optional<std::optional<QString>>>();
                keep(model.logToShow(), shown);
                return std::function<bool()>([shown] { return shown->has_value(); });
            },
            [](LauncherModel &model, ModelRig &rig) {
                // The same answer again, now that nothing holds it.
                return runTask(model.logToShow()) == std::optional(rig.rootPath() + u"logs/install.log"_s);
            }},
    };
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        auto gate = std::make_shared<Gate>();
        ModelRig rig;
        LauncherModel::Options options;
        options.beforeDiskLook = [gate] { gate->hold(); };
        LauncherModel &model = rig.makeModel(options);
        look.lay(rig);

        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        const std::function<bool()> ended = look.start(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered(); }, 60'000));
        // The look waits in the kernel; the main thread goes on turning.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, 60'000)) << ticks;
        EXPECT_FALSE(ended());
        EXPECT_TRUE(gate->offMain());

        ASSERT_TRUE(gate->release());
        ASSERT_TRUE(QTest::qWaitFor(ended, 60'000));
        EXPECT_TRUE(look.found(model, rig));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isCheckingAny(); }, 60'000));
    }
}

TEST(DiskLooks, AStateReadThatDoesNotEndInTimeReadsAsNoState)
{
    auto gate = std::make_shared<Gate>();
    ModelRig rig;
    LauncherModel::Options options;
    options.stateReadLimit = 300ms;
    options.beforeDiskLook = [gate] { gate->hold(); };
    LauncherModel &model = rig.makeModel(options);
    const QString previous = rig.rootPath() + u"build/previous.noindex/Varnhold.app"_s;
    QDir().mkpath(previous);
    ASSERT_EQ(QDir::cleanPath(model.paths().previousApp().toLocalFile()), previous);

    // Held for good: the read gives up, and the model shows no state
    // rather than the window waiting for the disk.
    runTask(model.readState(), 60s);
    EXPECT_TRUE(gate->entered());
    EXPECT_FALSE(model.canRevert());
    EXPECT_FALSE(model.installed());
    EXPECT_FALSE(model.managedApp());

    // Once the disk answers, the next read finds what is there.
    ASSERT_TRUE(gate->release());
    runTask(model.readState());
    EXPECT_TRUE(model.canRevert());
}

} // namespace
} // namespace vh::test
