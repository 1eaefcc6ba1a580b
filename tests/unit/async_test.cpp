/*
 * Drives real coroutines from the test thread to pin down how cancellation, results, timed waits
 * and channels behave. The tests start a task or build a coroutine lambda and hand it to runTask,
 * which has to keep the Qt event loop turning until the coroutine ends; the timers and worker
 * threads that set events, push items or cancel do their part meanwhile. Events, flags and
 * counters are captured by reference, so they are shared with the coroutine and must outlive it.
 */
#include "core/async/async.h"
#include "support/coro_test.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using vh::test::runTask;

TEST(TaskHandle, CancellationReachesTheAwaitingCoroutineAsCancelled)
{
    bool sawCancelled = false;
    auto handle = vh::TaskHandle<int>::start([&](std::stop_token stop) -> QCoro::Task<int> {
        try {
            co_await vh::sleep(30s, stop);
        } catch (const vh::Cancelled &) {
            sawCancelled = true;
            // Rethrowing passes the cancellation on to the handle. Swallowed here, it would run on
            // to co_return 1 and the awaiter would get a value instead of Cancelled.
            throw;
        }
        co_return 1;
    });
    QTimer::singleShot(20ms, [&] { handle.cancel(); });
    // The 5 s limit lies far below the 30 s sleep, so a sleep that merely ran out cannot pass for
    // a cancellation.
    EXPECT_THROW(runTask(handle.result(), 5s), vh::Cancelled);
    EXPECT_TRUE(sawCancelled);
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(handle.isFinished());
}

TEST(TaskHandle, CancelFromAnotherThreadResumesOnTheMainThread)
{
    QThread *main = QThread::currentThread();
    QThread *resumedOn = nullptr;
    auto handle = vh::TaskHandle<>::start([&](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await vh::sleep(30s, stop);
        } catch (const vh::Cancelled &) {
            resumedOn = QThread::currentThread();
            throw;
        }
    });
    // The 20 ms pause lets the test thread get into runTask first, so the cancel normally arrives
    // while the coroutine is suspended.
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        handle.cancel();
    });
    EXPECT_THROW(runTask(handle.result(), 5s), vh::Cancelled);
    // A std::thread that is still joinable when destroyed ends the program, and the canceller uses
    // handle by reference, so it is joined before either goes out of scope.
    canceller.join();
    EXPECT_EQ(resumedOn, main);
}

TEST(TaskHandle, ResultAndErrorsReachEveryAwaiter)
{
    vh::Event go;
    auto handle = vh::TaskHandle<int>::start([&](std::stop_token) -> QCoro::Task<int> {
        co_await go.wait();
        co_return 42;
    });
    // Nothing has set go yet, so the task cannot be past its first await.
    EXPECT_FALSE(handle.isFinished());
    QTimer::singleShot(10ms, [&] { go.set(); });
    EXPECT_EQ(runTask(handle.result()), 42);
    // The second await meets a task that has already ended, so the value must be kept and not
    // moved out to the first awaiter.
    EXPECT_EQ(runTask(handle.result()), 42);

    auto failing = vh::TaskHandle<>::start([](std::stop_token) -> QCoro::Task<> {
        co_await vh::sleep(1ms);
        throw vh::LauncherError::offline();
    });
    EXPECT_THROW(runTask(failing.result()), vh::LauncherError);
}

TEST(TaskHandle, WaitForReportsWhetherTheTaskEndedInTime)
{
    vh::Event go;
    auto handle = vh::TaskHandle<>::start([&](std::stop_token) -> QCoro::Task<> { co_await go.wait(); });
    // Running out of time must leave the task alive: the same handle is awaited again below and
    // ends once go is set.
    EXPECT_FALSE(runTask(handle.waitFor(30ms)));
    QTimer::singleShot(10ms, [&] { go.set(); });
    EXPECT_TRUE(runTask(handle.waitFor(5s)));
    // Even a zero limit reports true for a task that has already ended.
    EXPECT_TRUE(runTask(handle.waitFor(0ms)));
}

// A promised wait never ends early. Qt makes timers of 2 s and more coarse
// by default, rounding their end to a boundary up to 5 % either side; waits
// started at staggered moments would then end early for about half of them.
TEST(Event, TimedWaitsNeverEndEarly)
{
    // Above the 2 s threshold at which default timers turn coarse; 5 % of 2100 ms is 105 ms, far
    // more than the 1 ms tolerated below.
    constexpr auto limit = 2100ms;
    constexpr int waits = 8;
    // Sized up front so that each coroutine writes its own slot and nothing reallocates while they
    // run.
    std::vector<std::chrono::steady_clock::duration> took(waits);
    auto one = [&](int index) -> QCoro::Task<> {
        co_await vh::sleep(std::chrono::milliseconds(13 * index));
        const auto start = std::chrono::steady_clock::now();
        co_await vh::sleep(limit);
        took[size_t(index)] = std::chrono::steady_clock::now() - start;
    };
    auto all = [&]() -> QCoro::Task<> {
        // A QCoro task starts running as soon as it is called, so all eight waits overlap,
        // starting about 0, 13, ... 91 ms in, and the awaits below only collect them.
        std::vector<QCoro::Task<>> running;
        for (int i = 0; i < waits; ++i)
            running.push_back(one(i));
        for (auto &task : running)
            co_await task;
    };
    runTask(all());
    for (int i = 0; i < waits; ++i) {
        EXPECT_GE(took[size_t(i)], limit - 1ms)
            << "wait " << i << " ended after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took[size_t(i)]).count() << " ms";
    }
}

TEST(Event, StopBeforeSetThrowsAndSetBeforeAwaitDoesNotSuspend)
{
    vh::Event event;
    std::stop_source stop;
    stop.request_stop();
    auto waitStopped = [&]() -> QCoro::Task<> { co_await event.wait(stop.get_token()); };
    EXPECT_THROW(runTask(waitStopped()), vh::Cancelled);

    event.set();
    auto waitSet = [&]() -> QCoro::Task<bool> { co_return co_await event.waitFor(10s); };
    EXPECT_TRUE(runTask(waitSet()));
}

TEST(Channel, KeepsOrderUnderFourProducerThreads)
{
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    vh::Channel<std::pair<int, int>> channel;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                channel.push({p, i});
        });
    }
    // Joining the producers first guarantees that the final item is pushed after all 80,000
    // values. A separate thread does it so that the test thread can consume meanwhile.
    std::thread closer([&] {
        for (auto &t : threads)
            t.join();
        channel.pushFinal({-1, -1});
    });
    auto consume = [&]() -> QCoro::Task<std::vector<int>> {
        // Holds the value expected next from each producer: after {2, 5} arrives, next[2] is 6.
        // Only the order within one producer is checked, as the threads may interleave freely.
        std::vector<int> next(producers, 0);
        int total = 0;
        bool sawFinal = false;
        while (auto item = co_await channel.next()) {
            if (item->first == -1) {
                sawFinal = true;
                // Reading goes on after the final item, so a late value would be noticed and the
                // channel has to end the loop itself with an empty result.
                continue;
            }
            EXPECT_FALSE(sawFinal) << "a value arrived after the final one";
            EXPECT_EQ(item->second, next[item->first]) << "producer " << item->first;
            next[item->first] = item->second + 1;
            ++total;
        }
        EXPECT_TRUE(sawFinal);
        EXPECT_EQ(total, producers * perProducer);
        co_return next;
    };
    const auto counts = runTask(consume(), 30s);
    closer.join();
    for (int count : counts)
        EXPECT_EQ(count, perProducer);
}

TEST(Channel, ValuesAfterTheFinalOneAreDroppedAndNextCanBeCancelled)
{
    vh::Channel<int> channel;
    channel.push(1);
    channel.pushFinal(2);
    channel.push(3);
    auto drain = [&]() -> QCoro::Task<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await channel.next())
            got.push_back(*v);
        co_return got;
    };
    EXPECT_EQ(runTask(drain()), (std::vector<int> {1, 2}));

    // Nothing is ever pushed here, so only the stop request can end the wait.
    vh::Channel<int> idle;
    std::stop_source stop;
    QTimer::singleShot(20ms, [&] { stop.request_stop(); });
    auto wait = [&]() -> QCoro::Task<> { co_await idle.next(stop.get_token()); };
    EXPECT_THROW(runTask(wait(), 5s), vh::Cancelled);
}

// The window never freezes: while a coroutine awaits work on another thread,
// the main event loop keeps delivering its timers.
TEST(EventLoop, KeepsRunningWhileACoroutineAwaitsBackgroundWork)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10ms);
    auto job = [&]() -> QCoro::Task<int> {
        // The blocking sleep runs on a thread pool thread; on the main thread it would hold up the
        // ticker as well.
        const int value = co_await QtConcurrent::run([] {
            std::this_thread::sleep_for(400ms);
            return 7;
        });
        co_return value;
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runTask(job()), 7);
    EXPECT_GE(clock.elapsed(), 400);
    // A blocked loop would deliver at most one coalesced tick.
    EXPECT_GE(ticks, 10);
}
