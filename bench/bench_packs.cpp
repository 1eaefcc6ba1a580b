// Pack work against the system tools that do the same job, side by side in
// one run on the same data:
//   hash      vhctl hash FILE            vs  openssl dgst -sha256 FILE
//   filelist  vhctl filelist DIR         vs  find | xargs -P<cores> -n256 openssl dgst -sha256
//             (20,000 files of 0.5 KiB to 8 MiB, and 20,000 empty files)
//   unpack    Packs::unpack (with its    vs  bsdtar -xzf
//             file list and marks), to ext4 and to tmpfs
// The data lives in /tmp/vh-bench-packs and is removed afterwards. Sizes
// follow the goals (2 GiB file, 20,000 files of 1.5 GB, a 971 MB pack);
// VH_BENCH_SCALE (default 1.0) shrinks them for a quick run.

#include "bench_support.h"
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

using vh::bench::runProcess;
using vh::bench::scale;
using vh::bench::scaled;

const QString dataRoot = u"/tmp/vh-bench-packs"_s;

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

struct Tree {
    QString folder;
    qint64 bytes = 0;
};

// 20,000 files of 0.5 KiB to 8 MiB, 1.5 GB in all: most are small, as in a
// game host's pack, and one in 250 is 8 MiB.
const Tree &mixedTree()
{
    static const Tree tree = [] {
        Tree made {dataRoot + u"/tree"_s, 0};
        const int count = std::max(1, int(20000 * scale()));
        QRandomGenerator sizes(2);
        for (int i = 0; i < count; ++i) {
            const qint64 size
                = i % 250 == 0 ? (8 << 20) : qint64(512.0 * std::pow(512.0, sizes.generateDouble()));
            writeNoise(made.folder + u"/d%1/f%2.bin"_s.arg(i % 97).arg(i), size, quint32(i + 10));
            made.bytes += size;
        }
        runShell(u"cat "_s + made.folder + u"/*/* > /dev/null"_s);
        return made;
    }();
    return tree;
}

// 20,000 empty files: what is left is the cost per file.
const Tree &emptyTree()
{
    static const Tree tree = [] {
        Tree made {dataRoot + u"/empty-tree"_s, 0};
        const int count = std::max(1, int(20000 * scale()));
        for (int i = 0; i < count; ++i) {
            const QString path = made.folder + u"/d%1/e%2"_s.arg(i % 97).arg(i);
            QDir().mkpath(QFileInfo(path).path());
            QFile(path).open(QIODevice::WriteOnly);
        }
        return made;
    }();
    return tree;
}

const Tree &treeFor(benchmark::State &state)
{
    return state.range(0) == 0 ? mixedTree() : emptyTree();
}

void filelistVhctl(benchmark::State &state)
{
    const Tree &tree = treeFor(state);
    for (auto _ : state)
        runProcess(QStringLiteral(VH_VHCTL), {u"filelist"_s, tree.folder});
    state.SetBytesProcessed(state.iterations() * tree.bytes);
}

void filelistFindXargs(benchmark::State &state)
{
    const Tree &tree = treeFor(state);
    const QString script
        = u"find '%1' -type f -print0 | xargs -0 -P%2 -n256 openssl dgst -sha256 > /dev/null"_s.arg(
            tree.folder, QString::number(QThread::idealThreadCount()));
    for (auto _ : state)
        runShell(script);
    state.SetBytesProcessed(state.iterations() * tree.bytes);
}

// --- unpack ----------------------------------------------------------------

qint64 packContentBytes = 0;

// A game host's pack of 971 MB in 351 files: 21 libraries of 40 MB and 330
// small files of 400 kB, each partly compressible.
const QString &packArchive()
{
    static const QString path = [] {
        const QString source = dataRoot + u"/pack-source"_s;
        const int files = std::max(1, int(351 * scale()));
        for (int i = 0; i < files; ++i) {
            const qint64 size = i % 17 == 0 ? 40'000'000 : 400'000;
            writeNoise(source + u"/lib/part%1.bin"_s.arg(i), size, quint32(i), 3);
            packContentBytes += size;
        }
        const QString archive = dataRoot + u"/pack.tar.gz"_s;
        runProcess(u"bsdtar"_s, {u"-czf"_s, archive, u"-C"_s, source, u"lib"_s});
        QDir(source).removeRecursively();
        runProcess(u"cat"_s, {archive});
        return archive;
    }();
    return path;
}

// The unpack targets: ext4 under /tmp, tmpfs under /dev/shm.
QString unpackRoot(benchmark::State &state)
{
    return state.range(0) == 0 ? dataRoot + u"/unpack"_s : u"/dev/shm/vh-bench-packs"_s;
}

void unpackPacks(benchmark::State &state)
{
    const QString archive = packArchive();
    const QString root = unpackRoot(state);
    const vh::Packs packs(vh::Paths(QUrl::fromLocalFile(root + u"/launcher/"_s)), vh::Trust());
    const QUrl folder = QUrl::fromLocalFile(root + u"/launcher/releases/1/runtime/"_s);
    for (auto _ : state) {
        // The same start as bsdtar's below: no earlier copy to replace and no
        // dirty pages of the last run still being written back.
        state.PauseTiming();
        QDir(root).removeRecursively();
        runProcess(u"sync"_s, {});
        state.ResumeTiming();
        vh::test::runTask(
            packs.unpack(QUrl::fromLocalFile(archive), folder, u"sha"_s), std::chrono::hours(1));
    }
    state.SetBytesProcessed(state.iterations() * packContentBytes);
    QDir(root).removeRecursively();
}

void unpackBsdtar(benchmark::State &state)
{
    const QString archive = packArchive();
    const QString target = unpackRoot(state) + u"/bsdtar-out"_s;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(unpackRoot(state)).removeRecursively();
        QDir().mkpath(target);
        runProcess(u"sync"_s, {});
        state.ResumeTiming();
        runProcess(u"bsdtar"_s, {u"-xzf"_s, archive, u"-C"_s, target});
    }
    state.SetBytesProcessed(state.iterations() * packContentBytes);
    QDir(unpackRoot(state)).removeRecursively();
}

} // namespace

BENCHMARK(hashVhctl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(hashOpenssl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Each pair runs side by side, one case after the other, so that both sides
// meet the same machine state. filelist argument 0: the mixed tree, 1: the
// empty files; unpack argument 0: to ext4, 1: to tmpfs.
BENCHMARK(filelistVhctl)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(filelistFindXargs)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(filelistVhctl)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(filelistFindXargs)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(unpackPacks)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(unpackBsdtar)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(unpackPacks)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(unpackBsdtar)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
