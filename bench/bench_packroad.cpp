// The whole pack road, whole process against whole process, from nginx over
// loopback HTTPS to ext4 under /tmp:
//   vhctl packs ensure MANIFEST --root ROOT   (fetch and verify both packs,
//                                              unpack them with their marks)
//   vs  curl -o each pack, then bsdtar -xzf each into its folder
// with a release whose runtime pack carries 1 GiB of incompressible filler
// (VH_BENCH_SCALE shrinks it). The two run in turn, A B A B, each measured by
// bench/measure_child.py (wait4: wall time, CPU of the process and all it
// waited for, the largest peak RSS).
//
// VH_BENCH_WRAP (a command, split at spaces) runs our side under a profiler
// or a tracer, to see where its time goes.

#include "bench_support.h"
#include "model/model_fixture.h"
#include "nginx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Cost {
    int status = -1;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};

Cost measure(const QStringList &command)
{
    QProcess process;
    process.start(u"python3"_s,
        QStringList {QStringLiteral(VH_SOURCE_DIR "/bench/measure_child.py"), u"--"_s} + command);
    process.waitForFinished(-1);
    const QJsonObject line = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return {line.value(u"status"_s).toInt(-1), line.value(u"wall"_s).toDouble(),
        line.value(u"user"_s).toDouble() + line.value(u"sys"_s).toDouble(),
        line.value(u"maxrss_kib"_s).toDouble() / 1024};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void packRoad(benchmark::State &state)
{
    if (!vh::bench::haveNginx()) {
        state.SkipWithError("no nginx on this machine");
        return;
    }
    const QString base = u"/tmp/vh-bench-packroad"_s;
    QDir(base).removeRecursively();
    const QString release = base + u"/release"_s;
    vh::test::makeRelease(release, {.bulk = vh::bench::scaled(qint64(1) << 30), .signedPacks = false});
    // The host only makes the certificate; nginx serves.
    vh::test::ReleaseHost host(release);
    const QString certificate = host.certificateFile();
    vh::bench::Nginx nginx(release, certificate, QFileInfo(certificate).path() + u"/key.pem"_s);
    const QString runtime = u"runtime-2.0.1.tar.gz"_s;
    const QString tools = u"tools-2.0.1.tar.gz"_s;
    const qint64 packBytes
        = QFileInfo(release + u'/' + runtime).size() + QFileInfo(release + u'/' + tools).size();

    const QString root = base + u"/root"_s;
    const QString out = base + u"/curl"_s;
    // VH_BENCH_WRAP puts a program before ours (a profiler, a tracer) to see
    // where its time goes; its figures then include the wrapper.
    QStringList ours = qEnvironmentVariable("VH_BENCH_WRAP").split(u' ', Qt::SkipEmptyParts);
    ours += {QStringLiteral(VH_VHCTL), u"packs"_s, u"ensure"_s, nginx.url(u"manifest.json"_s).toString(),
        u"--root"_s, root, u"--ca"_s, certificate};
    const QString peerScript = u"set -e; mkdir -p \"$1/runtime\" \"$1/tools\"; "
                               u"curl -s -f --cacert \"$2\" -o \"$1/runtime.tar.gz\" \"$3\"; "
                               u"curl -s -f --cacert \"$2\" -o \"$1/tools.tar.gz\" \"$4\"; "
                               u"bsdtar -xzf \"$1/runtime.tar.gz\" -C \"$1/runtime\"; bsdtar -xzf "
                               u"\"$1/tools.tar.gz\" -C \"$1/tools\"; "
                               u"rm \"$1/runtime.tar.gz\" \"$1/tools.tar.gz\""_s;
    const QStringList peer {u"sh"_s, u"-c"_s, peerScript, u"sh"_s, out, certificate,
        nginx.url(runtime).toString(), nginx.url(tools).toString()};

    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<Cost> a;
    std::vector<Cost> b;
    for (auto _ : state) {
        QDir(root).removeRecursively();
        QDir(out).removeRecursively();
        vh::bench::runProcess(u"sync"_s, {});
        const Cost launcher = measure(ours);
        QDir(root).removeRecursively();
        vh::bench::runProcess(u"sync"_s, {});
        const Cost curl = measure(peer);
        QDir(out).removeRecursively();
        if (launcher.status != 0 || curl.status != 0) {
            state.SkipWithError("a side failed");
            break;
        }
        a.push_back(launcher);
        b.push_back(curl);
        ratios.push_back(curl.wall / launcher.wall);
        cpuRatios.push_back(launcher.cpu / curl.cpu);
        state.SetIterationTime(launcher.wall);
    }
    QDir(base).removeRecursively();
    if (a.empty())
        return;
    const auto each = [](const std::vector<Cost> &runs, double Cost::*field) {
        std::vector<double> values;
        for (const Cost &run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    state.counters["wall_s"] = each(a, &Cost::wall);
    state.counters["peer_wall_s"] = each(b, &Cost::wall);
    state.counters["speed_ratio"] = median(ratios);
    state.counters["cpu_s"] = each(a, &Cost::cpu);
    state.counters["peer_cpu_s"] = each(b, &Cost::cpu);
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["peak_rss_MiB"] = each(a, &Cost::peakMiB);
    state.counters["peer_peak_rss_MiB"] = each(b, &Cost::peakMiB);
    state.counters["pack_MB"] = double(packBytes) / 1e6;
}

} // namespace

BENCHMARK(packRoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
