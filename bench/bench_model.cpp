// The workflow model under load, each pair side by side in one run:
//  - ModelEventFlood: a child printing 1,000,000 step and progress lines,
//    consumed by LauncherModel::drive with the step list observed through
//    QAbstractItemModel, against the same child writing to /dev/null; a 5 ms
//    timer on the main thread records its gaps meanwhile.
//  - ModelDemoInstall: a whole install through the model (a large runtime
//    pack from the loopback host, its unpacking, the demo engine), with the
//    same timer.
// Counters: seconds, the longest gap between two ticks and the 99th
// percentile of the gaps (milliseconds); the flood also reports the ratio
// of the bare child's time to the model's (goal: at least 0.9).

#include "VarnholdLauncher/model/launcher_model.h"
#include "model/model_fixture.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vh;

namespace {

constexpr int floodLines = 1'000'000;

const char *floodScript = R"py(import sys
steps = ["unpack", "product", "packs", "shaders", "c1", "overlay", "tables", "app", "warm"]
n = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 1000000
out = []
per = n // len(steps)
for s in steps:
    out.append('{"event":"step","step":"%s","state":"start"}\n' % s)
    for i in range(per - 2):
        out.append('{"event":"progress","step":"%s","done":%d,"total":%d}\n' % (s, i, per))
        if len(out) >= 4096:
            sys.stdout.write("".join(out)); out = []
    out.append('{"event":"step","step":"%s","state":"done","seconds":1.0}\n' % s)
sys.stdout.write("".join(out))
sys.stdout.flush()
)py";

// Records the gaps between the ticks of a 5 ms timer on the main thread.
struct GapWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    std::vector<double> gaps;
    // What was running when the longest gap ended (a step id, or "").
    std::function<QString()> label;
    QString longestAt;

    GapWatch()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = double(now - last) / 1e6;
            if (label && (gaps.empty() || gap > *std::max_element(gaps.begin(), gaps.end())))
                longestAt = label();
            gaps.push_back(gap);
            last = now;
        });
    }
    void start()
    {
        gaps.clear();
        clock.start();
        last = 0;
        timer.start();
    }
    void stop() { timer.stop(); }
    double longest() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }
    double percentile99() const
    {
        if (gaps.empty())
            return 0;
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    }
};

void ModelEventFlood(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/root/"_s;
    const QString runtime = dir.path() + u"/runtime/"_s;
    const QString tools = dir.path() + u"/tools/"_s;
    QDir().mkpath(root);
    QDir().mkpath(runtime + u"repo/vh/tools"_s);
    QDir().mkpath(tools + u"python/bin"_s);
    QFile script(runtime + u"repo/vh/tools/install.py"_s);
    script.open(QIODevice::WriteOnly);
    script.write(floodScript);
    script.close();
    QFile::link(u"/usr/bin/python3"_s, tools + u"python/bin/python3"_s);

    qputenv("VH_LAUNCHER_ROOT", root.toUtf8());
    LauncherModel model;
    int repaints = 0;
    QObject::connect(model.steps(), &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    const Engine engine(model.paths(), QUrl::fromLocalFile(runtime), QUrl::fromLocalFile(tools),
        model.paths().gameApps(), std::nullopt);
    GapWatch watch;
    double bare = 0;
    double driven = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess plain;
        plain.setStandardOutputFile(QProcess::nullDevice());
        plain.start(u"/usr/bin/python3"_s, {script.fileName(), QString::number(floodLines)});
        plain.waitForFinished(-1);
        bare += double(clock.nsecsElapsed()) / 1e9;

        model.steps()->setRows(Steps::engine());
        watch.start();
        clock.restart();
        test::runTask(model.drive(engine, u"install"_s, Engine::Input::nothing()), std::chrono::minutes(5));
        driven += double(clock.nsecsElapsed()) / 1e9;
        watch.stop();
    }
    state.counters["bare_s"] = bare / double(state.iterations());
    state.counters["model_s"] = driven / double(state.iterations());
    state.counters["ratio"] = bare / driven;
    state.counters["gap_max_ms"] = watch.longest();
    state.counters["gap_p99_ms"] = watch.percentile99();
    state.counters["repaints"] = repaints;
}
BENCHMARK(ModelEventFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ModelDemoInstall(benchmark::State &state)
{
    QTemporaryDir releases;
    test::makeRelease(releases.path(), {.bulk = qint64(512) << 20});
    GapWatch watch;
    double seconds = 0;
    for (auto _ : state) {
        test::ModelRig rig(releases.path(), 0.002);
        LauncherModel &model = rig.makeModel();
        model.choose(test::demoBase(), Slot::base);
        model.choose(test::demoUpdate(), Slot::update);
        model.choose(test::demoKeys(), Slot::keys);
        if (!QTest::qWaitFor([&] { return !model.isCheckingAny(); }, 30'000) || !model.gameInputReady()) {
            state.SkipWithError("the demo files were not accepted");
            break;
        }
        // As in the application, the feed was fetched at startup, before
        // the user can start an install.
        model.refresh();
        if (!QTest::qWaitFor([&] { return model.latestManifest().has_value(); }, 30'000)) {
            state.SkipWithError("the feed did not answer");
            break;
        }
        watch.label = [&model] {
            const auto step = model.runningStep();
            return step ? step->id + u' ' + QString::number(step->done) + u'/' + QString::number(step->total)
                        : u"-"_s;
        };
        watch.start();
        QElapsedTimer clock;
        clock.start();
        model.install();
        const bool ended = rig.waitForJob(600'000);
        seconds += double(clock.nsecsElapsed()) / 1e9;
        watch.stop();
        if (!ended || model.phase() != Phase::home())
            state.SkipWithError(qPrintable(u"the install failed: "_s + model.phase().text()));
    }
    state.counters["install_s"] = seconds / double(state.iterations());
    state.SetLabel(("longest gap ended during: " + watch.longestAt).toStdString());
    state.counters["gap_max_ms"] = watch.longest();
    state.counters["gap_p99_ms"] = watch.percentile99();
}
BENCHMARK(ModelDemoInstall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
