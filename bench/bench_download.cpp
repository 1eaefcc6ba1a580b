// A 2 GiB download over loopback HTTPS, the launcher's against curl's, whole
// process against whole process, from the same server and to the same disk:
//   vhctl download URL --to DIR --stack qt|curl    vs   curl -o FILE URL
// the launcher on both of its HTTP stacks (Qt's network stack and libcurl),
// interleaved with curl run by run, to ext4 (/tmp) and to tmpfs (/dev/shm),
// and once more through a writer throttled below the network's speed, where
// only memory is of interest.
// Each run is a child measured by bench/measure_child.py (wait4): wall time,
// CPU (user + system) and peak RSS, reported as counters.
//
// The server is nginx when it is installed (it serves far faster than either
// client reads), else the tests' loopback release host. VH_BENCH_SCALE
// (default 1.0) shrinks the file for a quick run.

#include "bench_support.h"
#include "core/packs/file_list.h"
#include "nginx.h"
#include "platform/event_loop.h"

// The loopback release host of the tests, compiled in here so that the
// benchmark needs no library of the test tree.
#include "support/release_host.cpp"
#include "support/trusting_session.cpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using vh::bench::Nginx;
using vh::bench::runProcess;
using vh::bench::scale;
using vh::bench::scaled;

const QString served = u"/tmp/vh-bench-download"_s;
const QString ext4Target = u"/tmp/vh-bench-download-out"_s;
const QString tmpfsTarget = u"/dev/shm/vh-bench-download-out"_s;
const QString fileName = u"download.bin"_s;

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

struct Served {
    std::unique_ptr<vh::test::ReleaseHost> host; // also makes the certificate
    std::unique_ptr<Nginx> nginx;
    QUrl url;
    QString server;
    QString sha;
    qint64 size = 0;
};

std::unique_ptr<Served> servedData;

Served &servedFile()
{
    if (servedData)
        return *servedData;
    servedData = std::make_unique<Served>();
    Served &s = *servedData;
    QDir().mkpath(served);
    const QString path = served + u'/' + fileName;
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QRandomGenerator random(3);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = qint64(double(2LL << 30) * scale()); left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            out.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }
    s.sha = vh::files::sha256(path);
    s.size = QFileInfo(path).size();
    s.host = std::make_unique<vh::test::ReleaseHost>(served);
    if (!QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/bin"_s}).isEmpty()) {
        // The release host's certificate and key, for nginx as well.
        const QString certificate = s.host->certificateFile();
        const QString key = QFileInfo(certificate).path() + u"/key.pem"_s;
        s.nginx = std::make_unique<Nginx>(served, certificate, key);
        s.url = s.nginx->url(fileName);
        s.server = u"nginx"_s;
    } else {
        s.url = s.host->download(fileName);
        s.server = u"release host"_s;
    }
    // Both sides start with the served file's pages written back and cached.
    runProcess(u"sync"_s, {});
    runProcess(u"cat"_s, {path});
    return s;
}

// One side of a comparison: curl, or vhctl on one of its two HTTP stacks.
enum class Side { curl, qt, libcurl };

struct Runs {
    std::vector<Cost> costs;
    std::vector<double> speedRatios; // curl's wall time / this side's, pair by pair
    std::vector<double> cpuRatios;   // this side's CPU / curl's, pair by pair
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Downloads the served file into `target` once; the cost, with status -1
// when the file did not arrive whole.
Cost downloadOnce(Side side, const QString &target, double writeRateMiB = 0)
{
    Served &s = servedFile();
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    runProcess(u"sync"_s, {});
    QStringList command;
    if (side == Side::curl) {
        command = {u"curl"_s, u"-s"_s, u"-f"_s, u"--cacert"_s, s.host->certificateFile(), u"-o"_s,
            target + u'/' + fileName, s.url.toString()};
    } else {
        command = {QStringLiteral(VH_VHCTL), u"download"_s, s.url.toString(), u"--to"_s, target,
            u"--sha256"_s, s.sha, u"--size"_s, QString::number(s.size), u"--ca"_s, s.host->certificateFile(),
            u"--stack"_s, side == Side::qt ? u"qt"_s : u"curl"_s};
        if (writeRateMiB > 0)
            command << u"--write-rate"_s << QString::number(writeRateMiB);
    }
    Cost cost = measure(command);
    if (QFileInfo(target + u'/' + fileName).size() != s.size)
        cost.status = -1;
    QDir(target).removeRecursively();
    return cost;
}

// curl, vhctl on Qt's stack and vhctl on libcurl, one after the other in
// each iteration (the order turning from one iteration to the next), so that
// a change in the machine's load reaches all three alike; each vhctl run is
// compared with the curl run of its own iteration, and the figures are
// medians.
void compare(benchmark::State &state, const QString &target)
{
    Served &s = servedFile();
    state.SetLabel(s.server.toStdString());
    std::map<Side, Runs> runs;
    int round = 0;
    for (auto _ : state) {
        std::map<Side, Cost> costs;
        for (int i = 0; i < 3; ++i) {
            const auto side = Side((round + i) % 3);
            costs[side] = downloadOnce(side, target);
            if (costs[side].status != 0) {
                state.SkipWithError("a download failed");
                return;
            }
        }
        ++round;
        const Cost &curl = costs[Side::curl];
        for (const auto &[side, cost] : costs) {
            runs[side].costs.push_back(cost);
            runs[side].speedRatios.push_back(curl.wall / cost.wall);
            runs[side].cpuRatios.push_back(cost.cpu / curl.cpu);
        }
        state.SetIterationTime(costs[Side::libcurl].wall);
    }
    const auto each = [](const Runs &r, double Cost::*field) {
        std::vector<double> values;
        for (const Cost &cost : r.costs)
            values.push_back(cost.*field);
        return median(values);
    };
    const std::pair<Side, std::string> names[]
        = {{Side::curl, "curl"}, {Side::qt, "qt"}, {Side::libcurl, "libcurl"}};
    for (const auto &[side, name] : names) {
        const Runs &r = runs[side];
        const double wall = each(r, &Cost::wall);
        state.counters[name + "_wall_s"] = wall;
        state.counters[name + "_MBps"] = wall > 0 ? double(s.size) / wall / 1e6 : 0;
        state.counters[name + "_cpu_s"] = each(r, &Cost::cpu);
        double peak = 0;
        for (const Cost &cost : r.costs)
            peak = std::max(peak, cost.peakMiB);
        state.counters[name + "_peak_rss_MiB"] = peak;
        if (side != Side::curl) {
            state.counters[name + "_speed_ratio"] = median(r.speedRatios);
            state.counters[name + "_cpu_ratio"] = median(r.cpuRatios);
        }
    }
    state.counters["size_GiB"] = double(s.size) / double(1LL << 30);
}

void downloadExt4(benchmark::State &state)
{
    compare(state, ext4Target);
}
void downloadTmpfs(benchmark::State &state)
{
    compare(state, tmpfsTarget);
}
// A disk that takes 200 MiB/s, well below what the network delivers: what
// the launcher holds in memory must not grow with the backlog. Argument 0 is
// Qt's stack, 1 libcurl.
void downloadSlowDisk(benchmark::State &state)
{
    const Side side = state.range(0) == 0 ? Side::qt : Side::libcurl;
    state.SetLabel(side == Side::qt ? "qt" : "libcurl");
    double peak = 0;
    for (auto _ : state) {
        const Cost cost = downloadOnce(side, tmpfsTarget, 200);
        if (cost.status != 0) {
            state.SkipWithError("the download failed");
            return;
        }
        state.SetIterationTime(cost.wall);
        peak = std::max(peak, cost.peakMiB);
    }
    state.counters["peak_rss_MiB"] = peak;
}

} // namespace

BENCHMARK(downloadExt4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(downloadTmpfs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(downloadSlowDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop(); // as the launcher does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    servedData.reset();
    QDir(served).removeRecursively();
    return 0;
}
