// How true the time-left estimate is: whole installs through the workflow
// model (the demo release from the loopback host, the demo engine paced by
// VH_ENGINE_STEP_DELAY at 0.2, 1 and 5 times its default of 0.4 s), each
// speed twice: the first run on a computer that has measured nothing, the
// second on a fresh root that has the first run's step record. Every 20 ms,
// and at every change the model announces, the estimate the model would show
// is compared, once the job is over, with the time that was really left.
//
// Counters per run (only estimates shown after the first 10 % of the job):
// err_max (the largest |estimate - left| / left), err_p90, within_25 and
// within_50 (the share of estimates within 25 % and 50 %), within (that of
// the run's goal: 25 % on the second run, 50 % on the first), shown (how
// many), shown_share (the share of the job's time after its first 10 % with
// an estimate), hidden_s (the seconds without), err_max_95 (the largest error
// before the last 5 % of the job, where a few milliseconds of the launcher's
// own ending are a large share of what is left), text_within and
// text_shown_share (the same for the window's rounded text, judged as below)
// and job_s. The job ends when the model clears its record. Goal: err_max
// within the goal. VH_BENCH_TRACE=1 prints every sample (time, running step,
// estimate, time really left).

#include "VarnholdLauncher/model/launcher_model.h"
#include "VarnholdLauncher/model/step_times.h"
#include "model/model_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vh;

namespace {

constexpr double defaultDelay = 0.4;

struct Sample {
    double at = 0;
    std::optional<double> left;
    QString step;
};

// One install; returns the samples and the job's length, or an error text.
std::optional<QString> install(test::ModelRig &rig, std::vector<Sample> &samples, double &length)
{
    LauncherModel &model = rig.makeModel();
    if (!test::chooseDemoFiles(model))
        return u"the demo files were not accepted"_s;
    model.refresh();
    if (!QTest::qWaitFor([&] { return model.latestManifest().has_value(); }, 30'000))
        return u"the feed did not answer"_s;
    QElapsedTimer clock;
    const auto look = [&] {
        if (model.jobRunning())
            samples.push_back({double(clock.nsecsElapsed()) / 1e9, model.remainingSeconds(),
                model.runningStep() ? model.runningStep()->id : QString()});
    };
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, look);
    const QMetaObject::Connection changes = QObject::connect(&model, &LauncherModel::derivedChanged, look);
    // The job ends when the model says so, not when a poll next looks.
    std::optional<double> end;
    bool began = false;
    const QMetaObject::Connection ending = QObject::connect(&model, &LauncherModel::jobChanged, [&] {
        began = began || model.jobRunning();
        if (began && !model.jobRunning() && !end)
            end = double(clock.nsecsElapsed()) / 1e9;
    });
    clock.start();
    model.install();
    ticks.start();
    const bool ended = rig.waitForJob(600'000);
    length = end.value_or(double(clock.nsecsElapsed()) / 1e9);
    ticks.stop();
    QObject::disconnect(changes);
    QObject::disconnect(ending);
    if (!ended || model.phase() != Phase::home())
        return u"the install failed: "_s + model.phase().text();
    return std::nullopt;
}

// The text the window shows for a figure is rounded to whole minutes and
// absent below one, and the demo's jobs last seconds. So the text is judged
// on the same job stretched to the length of a typical install (the fixed
// list's typical times, 755 s): every estimate and every time left times
// 755 / the job's length. A shown "About N min left" is within the goal when
// N minutes are within it of the time really left, or when that time itself
// rounds to N minutes: then no estimate could have shown a truer text.
constexpr double typicalJob = 755;

bool textWithin(double estimate, double truth, double goal)
{
    const auto minutes = std::round(estimate / 60);
    return std::abs(minutes * 60 - truth) <= goal * truth || minutes == std::round(truth / 60);
}

void report(benchmark::State &state, const std::vector<Sample> &samples, double length, double goal)
{
    std::vector<double> errors;
    double beforeEnd = 0;
    double shownTime = 0;
    double textTime = 0;
    double textShown = 0;
    double textIn = 0;
    const double from = 0.1 * length;
    const double stretch = typicalJob / length;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample &sample = samples[i];
        if (sample.at < from)
            continue;
        // Each sample stands for the time until the next one.
        const double until = i + 1 < samples.size() ? samples[i + 1].at : length;
        const double span = std::max(0.0, until - sample.at);
        const double truth = length - sample.at;
        if (!sample.left || !(truth > 0))
            continue;
        shownTime += span;
        const double error = std::abs(*sample.left - truth) / truth;
        errors.push_back(error);
        if (sample.at < 0.95 * length)
            beforeEnd = std::max(beforeEnd, error);
        if (Steps::etaText(*sample.left * stretch)) {
            textTime += span;
            ++textShown;
            textIn += textWithin(*sample.left * stretch, truth * stretch, goal) ? 1 : 0;
        }
    }
    if (qEnvironmentVariableIsSet("VH_BENCH_TRACE")) {
        for (const Sample &sample : samples)
            qInfo("%.3f %s left %.3f truth %.3f", sample.at, qPrintable(sample.step),
                sample.left.value_or(-1), length - sample.at);
    }
    std::sort(errors.begin(), errors.end());
    const auto share = [&](double bound) {
        const auto in
            = std::count_if(errors.cbegin(), errors.cend(), [bound](double e) { return e <= bound; });
        return errors.empty() ? 0.0 : double(in) / double(errors.size());
    };
    const double judged = length - from;
    state.counters["job_s"] = length;
    state.counters["shown"] = double(errors.size());
    state.counters["shown_share"] = judged > 0 ? shownTime / judged : 0;
    state.counters["hidden_s"] = std::max(0.0, judged - shownTime);
    state.counters["err_max"] = errors.empty() ? 0 : errors.back();
    state.counters["err_max_95"] = beforeEnd;
    state.counters["err_p90"]
        = errors.empty() ? 0 : errors[std::min(errors.size() - 1, errors.size() * 9 / 10)];
    state.counters["within_25"] = share(0.25);
    state.counters["within_50"] = share(0.5);
    state.counters["within"] = share(goal);
    state.counters["goal"] = goal;
    state.counters["text_within"] = textShown > 0 ? textIn / textShown : 0;
    state.counters["text_shown_share"] = judged > 0 ? textTime / judged : 0;
}

// args: the pace as a percentage of the default delay; the run (1 or 2).
void EstimateTruth(benchmark::State &state)
{
    const double delay = defaultDelay * double(state.range(0)) / 100.0;
    const bool second = state.range(1) == 2;
    for (auto _ : state) {
        QTemporaryDir keep;
        const QString record = keep.filePath(u"step_times.json"_s);
        std::vector<Sample> samples;
        double length = 0;
        {
            // The first run always happens: the second needs its record.
            test::ModelRig rig(test::demoRelease, delay);
            std::vector<Sample> first;
            if (const auto failure = install(rig, first, length)) {
                state.SkipWithError(qPrintable(*failure));
                return;
            }
            QFile::copy(rig.paths().stepTimes().toLocalFile(), record);
            samples = std::move(first);
        }
        if (second) {
            test::ModelRig rig(test::demoRelease, delay);
            QDir().mkpath(rig.rootPath() + u"build"_s);
            QFile::copy(record, rig.paths().stepTimes().toLocalFile());
            samples.clear();
            if (const auto failure = install(rig, samples, length)) {
                state.SkipWithError(qPrintable(*failure));
                return;
            }
        }
        report(state, samples, length, second ? 0.25 : 0.5);
    }
}
BENCHMARK(EstimateTruth)
    ->ArgNames({"pace_pct", "run"})
    ->ArgsProduct({{20, 100, 500}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
