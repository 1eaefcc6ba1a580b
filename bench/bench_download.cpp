// A 2 GiB download over loopback HTTPS, the launcher's against curl's, whole
// process against whole process, from the same server and to the same disk:
//   vhctl download URL --to DIR    vs   curl -o FILE URL
// to ext4 (/tmp) and to tmpfs (/dev/shm), and once more through a writer
// throttled below the network's speed, where only memory is of interest.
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

#include <memory>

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

void run(benchmark::State &state, const QString &target, bool launcher, double writeRateMiB = 0)
{
    Served &s = servedFile();
    state.SetLabel(s.server.toStdString());
    Cost total;
    for (auto _ : state) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        runProcess(u"sync"_s, {});
        QStringList command;
        if (launcher) {
            command = {QStringLiteral(VH_VHCTL), u"download"_s, s.url.toString(), u"--to"_s, target,
                u"--sha256"_s, s.sha, u"--size"_s, QString::number(s.size), u"--ca"_s,
                s.host->certificateFile()};
            if (writeRateMiB > 0)
                command << u"--write-rate"_s << QString::number(writeRateMiB);
        } else {
            command = {u"curl"_s, u"-s"_s, u"-f"_s, u"--cacert"_s, s.host->certificateFile(), u"-o"_s,
                target + u'/' + fileName, s.url.toString()};
        }
        const Cost cost = measure(command);
        if (cost.status != 0 || QFileInfo(target + u'/' + fileName).size() != s.size) {
            state.SkipWithError("the download failed");
            break;
        }
        state.SetIterationTime(cost.wall);
        total.cpu += cost.cpu;
        total.peakMiB = std::max(total.peakMiB, cost.peakMiB);
    }
    QDir(target).removeRecursively();
    state.SetBytesProcessed(state.iterations() * s.size);
    state.counters["cpu_s"]
        = benchmark::Counter(total.cpu / double(std::max<int64_t>(1, state.iterations())));
    state.counters["peak_rss_MiB"] = total.peakMiB;
}

void downloadVhctlExt4(benchmark::State &state)
{
    run(state, ext4Target, true);
}
void downloadCurlExt4(benchmark::State &state)
{
    run(state, ext4Target, false);
}
void downloadVhctlTmpfs(benchmark::State &state)
{
    run(state, tmpfsTarget, true);
}
void downloadCurlTmpfs(benchmark::State &state)
{
    run(state, tmpfsTarget, false);
}
// A disk that takes 200 MiB/s, well below what the network delivers: what the
// launcher holds in memory must not grow with the backlog.
void downloadVhctlSlowDisk(benchmark::State &state)
{
    run(state, tmpfsTarget, true, 200);
}

} // namespace

BENCHMARK(downloadVhctlExt4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(downloadCurlExt4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(downloadVhctlTmpfs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(downloadCurlTmpfs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(downloadVhctlSlowDisk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
