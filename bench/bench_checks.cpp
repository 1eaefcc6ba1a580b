// Judging the user's files must feel instant whatever their size: a package
// is judged from its table of contents alone, a key file by one read.

#include "core/checks/game_file_check.h"
#include "core/notes/release_notes.h"
#include "fixtures/package_writer.h"
#include "unit/checks/counting_device.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Qt::StringLiterals;
namespace check = vh::GameFileCheck;
namespace fx = vh::fixtures;

namespace {

// Created on first use and shared by both fixture files; as a function-local static it lives until
// the process exits, when its destructor removes the directory and the files in it.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// 4,095 entries (one ticket, the rest content archives) over 8 GiB, nearly
// all of it holes.
const QString &bigPackage()
{
    // The lambda runs once, on the first call, so repeated benchmark runs reuse the same file.
    static const QString path = [] {
        QList<fx::PackageEntry> entries;
        entries.append({fx::ticketName(fx::baseTitle), "ticket", -1});
        // Counts from 1 because the ticket is already entry 0: 1 to 4094 gives 4,094 archives,
        // 4,095 entries in all. The number, padded to 32 hex digits, keeps each name distinct.
        for (int i = 1; i < 4095; ++i)
            entries.append({u"%1.nca"_s.arg(i, 32, 16, QLatin1Char('0')), "x", -1});
        entries.last().size = 8LL << 30;
        const QString file = scratch().filePath(u"big.nsp"_s);
        fx::writePfs0(file, entries);
        return file;
    }();
    return path;
}

const QString &keyFile()
{
    static const QString path = [] {
        QByteArray text = "header_key = " + QByteArray(64, 'a') + "\n";
        text += "master_key_00 = " + QByteArray(32, 'b') + "\n";
        // 2 to 411 adds 410 lines to the two above, making the 412 entries that
        // BM_KeysCheck412Entries expects in the verdict's text. Values are 64 digits long when i
        // is a multiple of 3, otherwise 32.
        for (int i = 2; i < 412; ++i)
            text += "key_" + QByteArray::number(i) + " = " + QByteArray(i % 3 ? 32 : 64, 'c') + "\n";
        const QString file = scratch().filePath(u"prod.keys"_s);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            std::abort();
        return file;
    }();
    return path;
}

void BM_PackageCheck8GiB(benchmark::State &state)
{
    // Fetched before the loop, so that writing the package is not timed.
    const QString &path = bigPackage();
    const QUrl url = QUrl::fromLocalFile(path);
    for (auto _ : state) {
        const check::Verdict verdict = check::package(url, vh::PackageKind::base);
        benchmark::DoNotOptimize(verdict);
        if (verdict.kind() != check::Verdict::Kind::ok)
            state.SkipWithError("the package was not accepted");
    }
    // One more check through a counting device reports the bytes it reads.
    vh::test::CountingDevice device(path);
    if (!device.open(QIODevice::ReadOnly))
        state.SkipWithError("cannot open the package");
    // Runs after the timed loop, so the counting adds nothing to the measured time.
    check::package(device, u"big.nsp"_s, vh::PackageKind::base);
    state.counters["bytes_read_per_check"] = double(device.bytesRead());
    // The file's apparent size, holes included, not the disk space it takes.
    state.counters["package_bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_PackageCheck8GiB)->Unit(benchmark::kMicrosecond);

void BM_KeysCheck412Entries(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(keyFile());
    for (auto _ : state) {
        const check::Verdict verdict = check::keys(url);
        benchmark::DoNotOptimize(verdict);
        // Compares the text as well as the kind, so a change to the entry count in keyFile() must
        // be made here too.
        if (verdict != check::Verdict::ok(u"Console keys, 412 entries"_s))
            state.SkipWithError(qPrintable(verdict.text()));
    }
    state.counters["file_bytes"] = double(QFile(keyFile()).size());
}
BENCHMARK(BM_KeysCheck412Entries)->Unit(benchmark::kMicrosecond);

void BM_ReleaseNotes(benchmark::State &state)
{
    QString notes = u"# What's new\n\nInstalls are **faster** and [safer](https://example.org).\n\n"_s;
    // Each pass adds a top-level item and a nested one, 40 list lines in all.
    for (int i = 0; i < 20; ++i)
        notes += u"- Fixed issue %1 with `code` and *style*\n  - nested detail\n"_s.arg(i);
    notes
        += u"\n| Pack | Size |\n|---|---|\n| runtime | 120 MB |\n| tools | 40 MB |\n\n```\nvhctl check\n```\n"_s;
    for (auto _ : state) {
        const QList<vh::NotesBlock> blocks = vh::ReleaseNotes::blocks(notes);
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_ReleaseNotes)->Unit(benchmark::kMicrosecond);

} // namespace

// No QCoreApplication is created here, so a benchmark added to this file cannot count on one.
BENCHMARK_MAIN();
