// `vhctl packs ensure` and `vhctl unpack`: the launcher's own pack road and
// unpack, run from outside as a publisher would.

#include "core/packs/file_list.h"
#include "pack_fixture.h"
#include "support/release_host.h"
#include "support/temp_dir.h"
#include "support/vhctl_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

TEST(VhctlPacks, EnsureRunsThePackRoadFromTheLoopbackHost)
{
    ReleaseHost host(QStringLiteral(VH_BINARY_DIR "/demo-release"));
    TempDir root;
    const QStringList common {u"packs"_s, u"ensure"_s, host.download(u"manifest.json"_s).toString(),
        u"--root"_s, root.path(), u"--ca"_s, host.certificateFile()};

    // As a release build of the demo team: signed manifest, signed programs.
    const VhctlOutcome first = vhctl(common + QStringList {u"--team"_s, demoTeam()});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const QString runtime = root.path() + u"/releases/"_s;
    EXPECT_TRUE(first.out.startsWith(u"runtime "_s + runtime)) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(u"\ntools "_s + root.path() + u"/tools/"_s)) << first.out.toStdString();

    // In place: a verified second run fetches no pack.
    host.clearRequests();
    const VhctlOutcome again = vhctl(common + QStringList {u"--verify"_s, u"--team"_s, demoTeam()});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    for (const auto &request : host.requests())
        EXPECT_FALSE(request.path.endsWith(u".tar.gz"_s)) << request.path.toStdString();

    // Another team's launcher refuses the demo team's programs, with the text
    // the window would show.
    const VhctlOutcome other = vhctl(common + QStringList {u"--team"_s, u"OTHER00001"_s});
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.contains(u"Thornhost is not signed by the project; it was not used."_s))
        << other.err.toStdString();

    EXPECT_EQ(vhctl({u"packs"_s, u"ensure"_s}).status, 2);
}

TEST(VhctlPacks, UnpackWritesTheMarksOrSaysWhichEntryWasRefused)
{
    TempDir dir;
    writeTarGz(
        dir.file(u"good.tar.gz"_s), {fileEntry("bin/tool", "#!/bin/sh\n", 0755), fileEntry("a.txt", "a")});
    const VhctlOutcome good = vhctl({u"unpack"_s, dir.file(u"good.tar.gz"_s), dir.file(u"out"_s)});
    ASSERT_EQ(good.status, 0) << good.err.toStdString();
    QFile files(dir.file(u"out/.files"_s));
    ASSERT_TRUE(files.open(QIODevice::ReadOnly));
    EXPECT_EQ(files.readAll(), files::fileList(dir.file(u"out"_s)));
    QFile mark(dir.file(u"out/.unpacked"_s));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(mark.readAll()), files::sha256(dir.file(u"good.tar.gz"_s)));

    writeTarGz(dir.file(u"evil.tar.gz"_s),
        {fileEntry("a.txt", "a"), nodeEntry("dev/zero", TarEntry::Kind::characterDevice)});
    const VhctlOutcome evil = vhctl({u"unpack"_s, dir.file(u"evil.tar.gz"_s), dir.file(u"out"_s)});
    EXPECT_EQ(evil.status, 1);
    EXPECT_EQ(
        evil.err, u"vhctl unpack: evil.tar.gz could not be unpacked.\n  \"dev/zero\" is a device node\n"_s);
    // The folder in place is untouched by the refused archive.
    EXPECT_TRUE(QFile::exists(dir.file(u"out/bin/tool"_s)));
}

TEST(VhctlPacks, UnpackHoldsTheArchiveToAGivenDigest)
{
    TempDir dir;
    writeTarGz(dir.file(u"pack.tar.gz"_s), {fileEntry("a.txt", "a")});
    const QString digest = files::sha256(dir.file(u"pack.tar.gz"_s));

    // A digest that is not the archive's is refused before anything is
    // unpacked, with the text the window shows for a damaged download.
    for (const QString &wrong : {u"0000"_s, QString(digest).replace(0, 1, digest[0] == u'0' ? u'1' : u'0')}) {
        const VhctlOutcome refused
            = vhctl({u"unpack"_s, dir.file(u"pack.tar.gz"_s), dir.file(u"out"_s), u"--sha"_s, wrong});
        EXPECT_EQ(refused.status, 1) << wrong.toStdString();
        EXPECT_TRUE(refused.err.startsWith(
            u"vhctl unpack: pack.tar.gz was damaged on the way (checksum mismatch). Try again.\n"_s))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(digest)) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"out"_s)));
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"out.part"_s)));
    }

    // The archive's own digest, in either case, is accepted and recorded as
    // the launcher writes it.
    const VhctlOutcome good
        = vhctl({u"unpack"_s, dir.file(u"pack.tar.gz"_s), dir.file(u"out"_s), u"--sha"_s, digest.toUpper()});
    ASSERT_EQ(good.status, 0) << good.err.toStdString();
    QFile mark(dir.file(u"out/.unpacked"_s));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(mark.readAll()), digest);
}

} // namespace
} // namespace vh::test
