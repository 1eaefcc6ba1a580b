// Events per second from a child process through EngineRun to a consumer on
// the main thread, beside the rate at which the same child writes the same
// lines to /dev/null. The launcher keeps pace when the two are close.
//
// Two producers: "engine" writes each event as the demo engine does
// (json.dumps and a flush per line, so the launcher sees it at once);
// "burst" writes ready-made lines in big buffered blocks, far faster than an
// engine needs, to show the headroom of the reading side.

#include <core/engine/engine_run.h>
#include <platform/event_loop.h>
#include <platform/process.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace Qt::StringLiterals;

constexpr int lineCount = 1'000'000;

const char producerScript[] = R"(import json, sys
n, mode = int(sys.argv[1]), sys.argv[2]
out = sys.stdout
steps = ["unpack", "product", "packs", "shaders", "c1", "overlay", "tables", "app", "warm"]
if mode == "engine":
    for i in range(n):
        step = steps[i % 9]
        if i % 100 == 0:
            event = {"event": "step", "step": step, "state": "start", "typical_s": 12.5}
        else:
            event = {"event": "progress", "step": step, "done": i, "total": n}
        out.write(json.dumps(event) + "\n")
        out.flush()
else:
    lines = [json.dumps({"event": "progress", "step": steps[i % 9], "done": i, "total": n}) + "\n"
             for i in range(1000)]
    block = "".join(lines)
    for _ in range(n // 1000):
        out.write(block)
)";

struct Fixture {
    QTemporaryDir dir;
    QString script;
    QString python;
    Fixture()
    {
        script = dir.filePath(u"producer.py"_s);
        QFile file(script);
        if (file.open(QIODevice::WriteOnly))
            file.write(producerScript);
        // The system's interpreter first: a version manager's shim on the
        // path starts a shell and its hooks before Python on every run,
        // some 200 ms that belong to neither side being compared.
        python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s});
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(u"python3"_s);
    }
    QStringList arguments(const char *mode) const
    {
        return {u"-I"_s, u"-B"_s, script, QString::number(lineCount), QString::fromLatin1(mode)};
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The child alone, its standard output on the null device.
void toNull(benchmark::State &state, const char *mode)
{
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        vh::platform::ChildProcess process;
        process.setExecutable(u"/bin/sh"_s);
        const QStringList shell {u"-c"_s, u"exec \"$0\" \"$@\" > /dev/null"_s, fixture().python};
        process.setArguments(shell + fixture().arguments(mode));
        process.setTerminationHandler([&](int) {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
        process.launch();
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
    }
    state.counters["events_per_second"]
        = benchmark::Counter(double(lineCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

QCoro::Task<qint64> consume(vh::EngineOutputStream &stream)
{
    qint64 events = 0;
    while (auto value = co_await stream.next()) {
        if (!value->isExit())
            ++events;
    }
    co_return events;
}

// The same child through EngineRun, consumed by a coroutine on this thread.
void throughEngineRun(benchmark::State &state, const char *mode)
{
    qint64 events = 0;
    for (auto _ : state) {
        auto process = std::make_unique<vh::platform::ChildProcess>();
        process->setExecutable(fixture().python);
        process->setArguments(fixture().arguments(mode));
        vh::EngineRun run(
            std::move(process), QUrl::fromLocalFile(fixture().dir.filePath(u"stderr.log"_s)), u"bench"_s);
        run.process().launch();
        QEventLoop loop;
        qint64 got = 0;
        // A named lambda: the coroutine reaches its captures through it, so
        // it must outlive the task.
        auto body = [&]() -> QCoro::Task<> {
            got = co_await consume(run.output());
            loop.quit();
        };
        auto task = body();
        if (got == 0)
            loop.exec();
        if (got != lineCount)
            state.SkipWithError("events were lost");
        events += got;
    }
    state.counters["events_per_second"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

// One event line through the parser alone (the reading thread's main cost).
void parseLine(benchmark::State &state)
{
    const QByteArray line = R"({"event": "progress", "step": "shaders", "done": 4224, "total": 6927})";
    for (auto _ : state)
        benchmark::DoNotOptimize(vh::EngineEvent::parseUtf8(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parseLine);

// A read's worth of lines through the block parser, as the reading thread
// meets them from a fast engine: the cost per line of the batched path.
void parseBlock(benchmark::State &state)
{
    const char *steps[] = {"unpack", "product", "packs", "shaders", "c1", "overlay", "tables", "app", "warm"};
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block += R"({"event": "progress", "step": ")" + QByteArray(steps[i % 9]) + R"(", "done": )"
            + QByteArray::number(i) + R"(, "total": 1000000})" + '\n';
    qint64 events = 0;
    for (auto _ : state)
        vh::EngineEvent::parseLines(block, [&](vh::EngineEvent &&event) {
            benchmark::DoNotOptimize(event);
            ++events;
        });
    if (events != 4096 * qint64(state.iterations()))
        state.SkipWithError("events were lost");
    state.SetItemsProcessed(events);
}
BENCHMARK(parseBlock);

BENCHMARK_CAPTURE(toNull, engine, "engine")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(throughEngineRun, engine, "engine")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(toNull, burst, "burst")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(throughEngineRun, burst, "burst")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop(); // as the launcher does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
