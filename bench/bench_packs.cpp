// Pack work against the system tools that do the same job, side by side in
// one run on the same data:
//   hash      vhctl hash FILE            vs  openssl dgst -sha256 FILE
//   filelist  vhctl filelist DIR         vs  find | xargs -P<cores> -n256 openssl dgst -sha256
//   unpack    Packs::unpack              vs  bsdtar -xzf
// The data lives in /tmp/vh-bench-packs and is removed afterwards. Sizes
// follow the goals (2 GiB file, 20,000 files, 1 GB pack);
// VH_BENCH_SCALE (default 1.0) shrinks them for a quick run.

#include "core/packs/packs.h"
#include "platform/event_loop.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString dataRoot = u"/tmp/vh-bench-packs"_s;

double scale()
{
    bool ok = false;
    const double value = qEnvironmentVariable("VH_BENCH_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

qint64 scaled(qint64 bytes)
{
    return qint64(double(bytes) * scale());
}

int runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int runShell(const QString &script)
{
    return runProcess(u"/bin/sh"_s, {u"-c"_s, script});
}

void writeNoise(const QString &path, qint64 size, quint32 seed, int compressible = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, block.size());
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        // Runs of one byte make part of the data compress, as game libraries do.
        for (int i = 0; i < compressible; ++i)
            std::memset(block.data() + i * (block.size() / 8), 'v', size_t(block.size() / 8));
        out.write(block.constData(), n);
        left -= n;
    }
}

// --- hash ------------------------------------------------------------------

const QString &bigFile()
{
    static const QString path = [] {
        const QString file = dataRoot + u"/big.bin"_s;
        writeNoise(file, scaled(2LL << 30), 1);
        runProcess(u"cat"_s, {file}); // into the page cache
        return file;
    }();
    return path;
}

void hashVhctl(benchmark::State &state)
{
    const QString file = bigFile();
    for (auto _ : state)
        runProcess(QStringLiteral(VH_VHCTL), {u"hash"_s, file});
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

void hashOpenssl(benchmark::State &state)
{
    const QString file = bigFile();
    for (auto _ : state)
        runProcess(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, file});
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

// --- filelist --------------------------------------------------------------

qint64 treeBytes = 0;

const QString &tree()
{
    static const QString path = [] {
        const QString folder = dataRoot + u"/tree"_s;
        const int count = std::max(1, int(20000 * scale()));
        QRandomGenerator sizes(2);
        for (int i = 0; i < count; ++i) {
            // 4 KiB to 256 KiB, more small files than big ones.
            const qint64 size = qint64(4096.0 * std::pow(64.0, sizes.generateDouble()));
            writeNoise(folder + u"/d%1/f%2.bin"_s.arg(i % 97).arg(i), size, quint32(i + 10));
            treeBytes += size;
        }
        runShell(u"cat "_s + folder + u"/*/* > /dev/null"_s);
        return folder;
    }();
    return path;
}

void filelistVhctl(benchmark::State &state)
{
    const QString folder = tree();
    for (auto _ : state)
        runProcess(QStringLiteral(VH_VHCTL), {u"filelist"_s, folder});
    state.SetBytesProcessed(state.iterations() * treeBytes);
}

void filelistFindXargs(benchmark::State &state)
{
    const QString folder = tree();
    const QString script
        = u"find '%1' -type f -print0 | xargs -0 -P%2 -n256 openssl dgst -sha256 > /dev/null"_s.arg(
            folder, QString::number(QThread::idealThreadCount()));
    for (auto _ : state)
        runShell(script);
    state.SetBytesProcessed(state.iterations() * treeBytes);
}

// --- unpack ----------------------------------------------------------------

qint64 packContentBytes = 0;

const QString &packArchive()
{
    static const QString path = [] {
        const QString source = dataRoot + u"/pack-source"_s;
        const qint64 total = scaled(1'000'000'000);
        // A game host's pack: a few big libraries and many small files.
        for (int i = 0; packContentBytes < total; ++i) {
            const qint64 size = i % 10 == 0 ? 40'000'000 : 400'000;
            writeNoise(source + u"/lib/part%1.bin"_s.arg(i), std::min(size, total - packContentBytes),
                quint32(i), 3);
            packContentBytes += std::min(size, total - packContentBytes);
        }
        const QString archive = dataRoot + u"/pack.tar.gz"_s;
        runProcess(u"bsdtar"_s, {u"-czf"_s, archive, u"-C"_s, source, u"lib"_s});
        QDir(source).removeRecursively();
        runProcess(u"cat"_s, {archive});
        return archive;
    }();
    return path;
}

void unpackPacks(benchmark::State &state)
{
    const QString archive = packArchive();
    const vh::Packs packs(vh::Paths(QUrl::fromLocalFile(dataRoot + u"/launcher/"_s)), vh::Trust());
    const QUrl folder = QUrl::fromLocalFile(dataRoot + u"/launcher/releases/1/runtime/"_s);
    for (auto _ : state) {
        // The same start as bsdtar's below: no earlier copy to replace and no
        // dirty pages of the last run still being written back.
        state.PauseTiming();
        QDir(folder.toLocalFile()).removeRecursively();
        runProcess(u"sync"_s, {});
        state.ResumeTiming();
        vh::test::runTask(
            packs.unpack(QUrl::fromLocalFile(archive), folder, u"sha"_s), std::chrono::hours(1));
    }
    state.SetBytesProcessed(state.iterations() * packContentBytes);
}

void unpackBsdtar(benchmark::State &state)
{
    const QString archive = packArchive();
    const QString target = dataRoot + u"/bsdtar-out"_s;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        runProcess(u"sync"_s, {});
        state.ResumeTiming();
        runProcess(u"bsdtar"_s, {u"-xzf"_s, archive, u"-C"_s, target});
    }
    state.SetBytesProcessed(state.iterations() * packContentBytes);
}

} // namespace

BENCHMARK(hashVhctl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(hashOpenssl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(filelistVhctl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(filelistFindXargs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(unpackPacks)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(unpackBsdtar)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop(); // as the launcher does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QDir(dataRoot).removeRecursively();
    QDir().mkpath(dataRoot);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(dataRoot).removeRecursively();
    return 0;
}
