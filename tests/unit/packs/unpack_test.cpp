// Packs::unpack on hand-made archives: what it refuses, and what the files it
// writes look like.

#include "core/packs/file_list.h"
#include "core/packs/packs.h"
#include "pack_fixture.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <filesystem>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;
using Kind = TarEntry::Kind;

// Archive and target folder are siblings in one temporary folder, so the staging folder
// "pack.part" and anything that climbs one level with ".." would show up in that same folder.
class Unpack : public ::testing::Test {
protected:
    // Unpacks `entries` into "<dir>/pack"; returns the failure's detail, or
    // nullopt when it succeeded.
    std::optional<QString> unpack(const QList<TarEntry> &entries)
    {
        const QString archive = dir.file(u"pack.tar.gz"_s);
        // Tests call this helper repeatedly under one archive name; each call starts without the
        // previous archive.
        QFile::remove(archive);
        writeTarGz(archive, entries);
        try {
            runTask(packs.unpack(QUrl::fromLocalFile(archive), QUrl::fromLocalFile(folder()), u"sha"_s));
            return std::nullopt;
        } catch (const UnpackFailure &failure) {
            // The failure compares equal to the plain error that names just the archive; the
            // offending entry is found in detail() alone. An exception of another type is not
            // caught here and fails the test.
            EXPECT_EQ(failure, LauncherError::unpack(u"pack.tar.gz"_s));
            return failure.detail();
        }
    }
    QString folder() const { return dir.file(u"pack"_s); }

    TempDir dir;
    Packs packs {Paths(dir.url()), Trust()};
};

TEST_F(Unpack, RefusesEachUnsafeEntryKindAndWritesNothingOutside)
{
    // A second temporary folder, unrelated to the unpack target, gives the absolute name and the
    // absolute link a real place where a wrong write would be visible.
    TempDir outside;
    const QByteArray away = outside.path().toUtf8();
    // Each reason is matched as a substring, so a case may leave out the part of the message that
    // varies, such as the temporary path in "absolute name". In the inner dot-dot case "a/.."
    // cancels out and the second ".." is what leaves the folder. The FIFO case puts a harmless
    // file first, so the refusal comes after an acceptable entry and that file must not remain
    // either.
    const struct {
        const char *what;
        QList<TarEntry> entries;
        QString reason;
    } cases[] = {
        {"character device", {nodeEntry("dev/zero", Kind::characterDevice)},
            u"\"dev/zero\" is a device node"_s},
        {"block device", {nodeEntry("disk", Kind::blockDevice)}, u"\"disk\" is a device node"_s},
        {"FIFO", {fileEntry("ok.txt", "fine"), nodeEntry("pipe", Kind::fifo)}, u"\"pipe\" is a FIFO"_s},
        {"hard link", {fileEntry("a", "a"), linkEntry("b", "a", Kind::hardlink)}, u"\"b\" is a hard link"_s},
        {"absolute name", {fileEntry(away + "/abs.txt", "x")}, u"has an absolute name"_s},
        {"dot-dot", {fileEntry("../escape.txt", "x")}, u"\"../escape.txt\" leads out of the folder"_s},
        {"inner dot-dot", {fileEntry("a/../../escape.txt", "x")}, u"leads out of the folder"_s},
        {"through an absolute link", {linkEntry("link", away), fileEntry("link/evil.txt", "x")},
            u"\"link/evil.txt\" leads through a symbolic link or a file"_s},
        {"through a relative link", {linkEntry("up", "../.."), fileEntry("up/evil.txt", "x")},
            u"leads through a symbolic link"_s},
        {"through a file", {fileEntry("f", "x"), fileEntry("f/evil.txt", "x")},
            u"leads through a symbolic link or a file"_s},
        {"folder replaced by a file", {fileEntry("d/x", "x"), fileEntry("d", "y")},
            u"\"d\" would replace a folder"_s},
    };
    for (const auto &c : cases) {
        const auto reason = unpack(c.entries);
        ASSERT_TRUE(reason) << c.what;
        EXPECT_TRUE(reason->contains(c.reason)) << c.what << ": " << reason->toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder() + u".part"_s)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(folder())) << c.what;
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList())
            << c.what;
        // "../escape.txt" taken from "pack" or from "pack.part" would land here, next to the
        // target folder.
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"escape.txt"_s))) << c.what;
    }
    // The archive program itself failing is an unpack failure too.
    dir.write(u"pack.tar.gz"_s, "not gzip at all");
    // Called directly because the unpack helper would overwrite the broken archive with one of its
    // own.
    EXPECT_THROW(runTask(packs.unpack(QUrl::fromLocalFile(dir.file(u"pack.tar.gz"_s)),
                     QUrl::fromLocalFile(folder()), u"sha"_s)),
        UnpackFailure);
}

TEST_F(Unpack, FilesBelongToTheUserWithoutSetIdBitsAndTheListMatchesTheDisk)
{
    // A file the test writes itself supplies the owner and group that unpacked files must have, in
    // place of the 4242 stored for bin/tool.
    const QString mine = dir.write(u"mine"_s, "");
    const uint me = QFileInfo(mine).ownerId();
    // Order matters in this list. "ro" comes before the file inside it, so its read-only mode must
    // not stop that later write; the second "twice.txt" must win over the first; and the file
    // after "link-then-file" must take the link's place, not write through it to /etc/passwd.
    const auto reason = unpack({
        folderEntry("./", 0700),
        fileEntry("bin/tool", "#!/bin/sh\n", 04755, 4242),
        folderEntry("ro", 02555),
        fileEntry("ro/inner.txt", "read only, in a read-only folder", 0444),
        fileEntry("lib/libx.so.1", "library"),
        linkEntry("lib/libx.so", "libx.so.1"),
        fileEntry("empty", {}),
        fileEntry("twice.txt", "first"),
        fileEntry("twice.txt", "second"),
        linkEntry("link-then-file", "/etc/passwd"),
        fileEntry("link-then-file", "replaced the link, did not follow it"),
        fileEntry("\xc3\xa9t\xc3\xa9/\xc3\xbc.txt", "non-ASCII"),
        fileEntry("deep/er/still/file", "parents made as needed", 0600),
    });
    ASSERT_FALSE(reason) << reason->toStdString();

    const QFileInfo tool(folder() + u"/bin/tool"_s);
    EXPECT_EQ(tool.ownerId(), me);
    EXPECT_EQ(tool.groupId(), QFileInfo(mine).groupId());
    EXPECT_TRUE(tool.permissions() & QFile::ExeOwner);
    EXPECT_TRUE(tool.permissions() & QFile::ExeOther);
    // No set-ID bits survive: the file system reports them only through stat.
    EXPECT_EQ(std::filesystem::status(tool.filePath().toStdString()).permissions()
            & (std::filesystem::perms::set_uid | std::filesystem::perms::set_gid),
        std::filesystem::perms::none);
    // The entry asked for 02555: the set-group-ID bit has to go, while the missing owner write
    // permission has to stay missing.
    const auto ro
        = std::filesystem::status(QFile::encodeName(folder() + u"/ro"_s).toStdString()).permissions();
    EXPECT_EQ(ro & (std::filesystem::perms::set_gid | std::filesystem::perms::owner_write),
        std::filesystem::perms::none);
    EXPECT_EQ(readFile(folder() + u"/ro/inner.txt"_s), "read only, in a read-only folder");
    // The archive stores the relative target "libx.so.1"; symLinkTarget resolves it against the
    // link's folder, hence the absolute path expected here.
    EXPECT_EQ(QFileInfo(folder() + u"/lib/libx.so"_s).symLinkTarget(), folder() + u"/lib/libx.so.1"_s);
    EXPECT_EQ(readFile(folder() + u"/twice.txt"_s), "second");
    EXPECT_FALSE(QFileInfo(folder() + u"/link-then-file"_s).isSymLink());
    EXPECT_EQ(QFileInfo(folder() + u"/empty"_s).size(), 0);
    // A fixed time in the past shows that the file does not simply carry the moment of unpacking.
    EXPECT_EQ(QFileInfo(folder() + u"/bin/tool"_s).lastModified().toSecsSinceEpoch(), 1'700'000'000);
    // The top folder keeps its own permissions, whatever "./" said.
    EXPECT_TRUE(QFileInfo(folder()).permissions() & QFile::WriteOwner);

    // The list made while unpacking equals one read back from the disk, and
    // the marks are in place.
    const QByteArray list = readFile(folder() + u"/.files"_s);
    EXPECT_EQ(list, files::fileList(folder()));
    // One line per regular file: bin/tool, ro/inner.txt, lib/libx.so.1, empty, twice.txt,
    // link-then-file, the non-ASCII name and deep/er/still/file make 8. The folders and the link
    // lib/libx.so have no line, and twice.txt counts once.
    EXPECT_EQ(list.count('\n'), 8) << list.constData();
    // A path follows two spaces, runs to the end of its line and is written as raw UTF-8 bytes,
    // without escapes.
    EXPECT_TRUE(list.contains("  \xc3\xa9t\xc3\xa9/\xc3\xbc.txt\n"));
    // The mark holds the third argument of unpack exactly as the helper passed it.
    EXPECT_EQ(readFile(folder() + u"/.unpacked"_s), "sha");
    // An ordinary user cannot delete entries from a folder without write permission, so the
    // fixture's cleanup needs it back.
    QFile::setPermissions(folder() + u"/ro"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Unpack, ReplacesAFolderWithReadOnlyPartsAndClearsAStaleStagingFolder)
{
    // Puts a read-only folder with a file in place first, which the second unpack then has to
    // clear away although its permissions forbid deleting from it.
    ASSERT_FALSE(unpack({folderEntry("ro", 0555), fileEntry("ro/old.txt", "old", 0444)}));
    // What an interrupted earlier attempt may leave in the staging folder.
    dir.write(u"pack.part/blocked/file"_s, "stale");
    // With no permissions at all, an ordinary user can neither list nor enter the folder, so
    // removing the stale staging folder takes a permission change first. Root is not held back by
    // this.
    QFile::setPermissions(dir.file(u"pack.part/blocked"_s), {});

    ASSERT_FALSE(unpack({folderEntry("ro", 0555), fileEntry("ro/new.txt", "new", 0444)}));
    EXPECT_EQ(readFile(folder() + u"/ro/new.txt"_s), "new");
    // The new pack replaces the folder as a whole; files of the old one are not merged into it.
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/ro/old.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(folder() + u".part"_s));
    EXPECT_FALSE(QFileInfo::exists(folder() + u".old"_s));
    EXPECT_EQ(readFile(folder() + u"/.files"_s), files::fileList(folder()));
    // Leave the tree removable for the fixture.
    QFile::setPermissions(folder() + u"/ro"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Uses a real, tiny file system so that the write error comes from the kernel and not from a
// simulated fault.
TEST(UnpackOnAFullDisk, FailsWithTheWriteErrorAndLeavesNoStaging)
{
    TempDir dir;
    const QString disk = dir.mkdir(u"disk"_s);
    if (QFileInfo(disk).ownerId() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs this as root)";
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, disk}) != 0)
        GTEST_SKIP() << "this system does not let root mount a tmpfs here";
    // Declared after dir, so it runs before dir's destructor: the file system is unmounted before
    // its mount point is removed. It is created once the mount has succeeded, so a skipped test
    // unmounts nothing.
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {disk}); });

    const QString archive = dir.file(u"big.tar.gz"_s);
    // The archive lies outside the mount and does not use up its space. Unpacked, big.bin needs 3
    // << 20 = 3,145,728 bytes against the 1,048,576 of the tmpfs, while small.txt before it fits,
    // so the error has to name big.bin.
    writeTarGz(archive, {fileEntry("small.txt", "fits"), fileEntry("big.bin", QByteArray(3 << 20, 'v'))});
    const Packs packs(Paths(QUrl::fromLocalFile(disk + u'/')), Trust());
    try {
        runTask(packs.unpack(QUrl::fromLocalFile(archive), QUrl::fromLocalFile(disk + u"/pack"_s), u"sha"_s));
        ADD_FAILURE() << "the unpack succeeded on a full disk";
    } catch (const UnpackFailure &failure) {
        EXPECT_EQ(failure.detail(), u"\"big.bin\" could not be written (no space left on device)"_s);
    }
    // Hidden entries count too: neither the staging folder nor the small.txt that did fit may stay
    // behind.
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

} // namespace
} // namespace vh::test
