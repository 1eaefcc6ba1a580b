/*
 * Checks the digests and file lists by which an unpacked pack is recognised as unchanged. Small
 * trees are written to a temporary folder and listed through Packs or vh::files, and the results
 * are compared with fixed expectations or with a plain sequential listing made here. The same list
 * is then stored as .files inside the folder, and contentsIntact is asked whether the folder still
 * matches it after edits.
 */
#include "core/packs/file_list.h"
#include "core/packs/packs.h"
#include "core/storage/errors.h"
#include "platform/crypto.h"
#include "support/temp_dir.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using vh::Packs;
using vh::test::TempDir;

namespace {

// Gives the lower-case form in which digests appear in the lists.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(vh::platform::Sha256::hash(bytes).toHex());
}

// The list as defined, one file at a time: the oracle for the parallel one.
QString referenceList(const QString &folder)
{
    QStringList lines;
    // Hidden brings in dot files and System brings in broken links, which the loop then skips
    // itself. Without FollowSymlinks the iterator does not descend into linked folders.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            continue;
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        // Compares the whole relative path, so only the two marks at the top are left out;
        // sub/.files is listed like other files.
        if (relative == u".files"_s || relative == u".unpacked"_s)
            continue;
        QFile file(it.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        lines.append(hex(file.readAll()) + u"  "_s + relative);
    }
    // UTF-8 byte order is Unicode scalar order.
    std::sort(lines.begin(), lines.end(),
        [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    // The closing line break is added even when there are no lines, so an empty folder gives a
    // single line break and not an empty string.
    return lines.join(u'\n') + u'\n';
}

} // namespace

TEST(PackDigest, Sha256ReadsWholeFilesAcrossChunksInLowerCase)
{
    TempDir dir;
    // One byte past three chunks, so the last read is short.
    QByteArray big(3 * 1048576 + 1, '\0');
    // The first term repeats every 256 bytes; the second shifts the pattern by one for each 4 KiB
    // block, so exchanging neighbouring blocks would change the digest.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {{"empty", {}}, {"abc", "abc"}, {"big", big}};
    for (const auto &c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.content);
        EXPECT_EQ(Packs::sha256(QUrl::fromLocalFile(path)), hex(c.content)) << c.name;
    }
    // The loop compares against the project's own Sha256 class; this literal is the well-known
    // digest of "abc" and would expose an error shared by both sides. It reads the file the loop
    // wrote.
    EXPECT_EQ(Packs::sha256(QUrl::fromLocalFile(dir.file(u"abc"_s))),
        u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    EXPECT_THROW(Packs::sha256(QUrl::fromLocalFile(dir.file(u"missing"_s))), vh::FileError);
}

TEST(PackFileList, ListsRegularFilesSortedWithTheExactFormat)
{
    TempDir dir;
    dir.write(u"pack/b.txt"_s, "same");
    dir.write(u"pack/a.txt"_s, "same");
    dir.write(u"pack/sub/deeper/x"_s, "x");
    dir.write(u"pack/sub/.files"_s, "nested marks are ordinary files");
    dir.write(u"pack/sub/.unpacked"_s, "nested");
    dir.write(u"pack/.files"_s, "top-level marks are left out");
    dir.write(u"pack/.unpacked"_s, "abc");
    dir.write(u"pack/\u00e9t\u00e9 \U0001F600.txt"_s, "unicode");
    dir.mkdir(u"pack/empty-folder"_s);
    QFile::link(u"a.txt"_s, dir.file(u"pack/link"_s));
    QFile::link(u"sub"_s, dir.file(u"pack/folder-link"_s));

    const QString list = Packs::fileList(QUrl::fromLocalFile(dir.file(u"pack"_s)));
    const QString same = hex("same");
    // Equal contents give equal digests, so the path decides the order: a.txt comes first although
    // b.txt was written first.
    EXPECT_TRUE(list.contains(same + u"  a.txt\n"_s + same + u"  b.txt\n"_s)) << list.toStdString();
    EXPECT_TRUE(list.contains(u"  sub/.files\n"_s));
    EXPECT_TRUE(list.contains(u"  sub/deeper/x\n"_s));
    EXPECT_TRUE(list.contains(u"  \u00e9t\u00e9 \U0001F600.txt\n"_s));
    EXPECT_FALSE(list.contains(u"link"_s));
    // The two spaces before the name tie the match to the start of a path, so the nested
    // sub/.files does not trip it.
    EXPECT_FALSE(list.contains(u"  .files"_s));
    EXPECT_FALSE(list.contains(u"  .unpacked"_s));
    // Two text files, three under sub and the one with the Unicode name make six; the empty folder
    // and both links add no line.
    EXPECT_EQ(list.count(u'\n'), 6);
    EXPECT_EQ(list, referenceList(dir.file(u"pack"_s)));
}

TEST(PackFileList, EmptyAndUnreadableFolders)
{
    TempDir dir;
    dir.mkdir(u"empty/sub"_s);
    dir.write(u"only-marks/.unpacked"_s, "x");
    EXPECT_EQ(Packs::fileList(QUrl::fromLocalFile(dir.file(u"empty"_s))), u"\n"_s);
    EXPECT_EQ(Packs::fileList(QUrl::fromLocalFile(dir.file(u"only-marks"_s))), u"\n"_s);
    // A folder that cannot be listed gives an empty string, distinct from the lone line break of a
    // folder without files.
    EXPECT_EQ(Packs::fileList(QUrl::fromLocalFile(dir.file(u"missing"_s))), QString());
}

TEST(PackFileList, ParallelHashingGivesTheSingleThreadedList)
{
    TempDir dir;
    // Many files with colliding digests and paths that sort differently by
    // UTF-16 and by scalar value (U+FF5E against U+1F600).
    for (int i = 0; i < 600; ++i) {
        // Contents repeat every 300 files: f0 and f300 both hold a single "0". Their digests tie,
        // so their order rests on the path.
        const QString name = u"d%1/f%2"_s.arg(i % 13).arg(i);
        dir.write(u"pack/"_s + name, QByteArray::number(i % 50).repeated(1 + i % 300));
    }
    dir.write(u"pack/\uFF5E"_s, "twin");
    // Same content as the file above, so only the names are compared. In UTF-16 this one would
    // come first, as its surrogate 0xD83D is below 0xFF5E; in UTF-8 it starts with 0xF0 and
    // follows 0xEF.
    dir.write(u"pack/\U0001F600"_s, "twin");
    for (int i = 0; i < 150; ++i)
        dir.write(u"pack/empty/\u00e9%1"_s.arg(i), {});
    QFile::link(u"d1/f1"_s, dir.file(u"pack/file-link"_s));
    QFile::link(u"d2"_s, dir.file(u"pack/folder-link"_s));
    QFile::link(u"/nowhere"_s, dir.file(u"pack/dangling"_s));
    const QString folder = dir.file(u"pack"_s);
    // Repeated because the threads may finish in a different order from run to run, and the list
    // must not depend on that.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Packs::fileList(QUrl::fromLocalFile(folder)), referenceList(folder));
    const QString list = Packs::fileList(QUrl::fromLocalFile(folder));
    EXPECT_LT(list.indexOf(u"  \uFF5E\n"_s), list.indexOf(u"  \U0001F600\n"_s));
}

TEST(PackFileList, KnownDigestsNeverDecideWhatIsListed)
{
    TempDir dir;
    dir.write(u"pack/a"_s, "a");
    dir.write(u"pack/sub/b"_s, "b");
    const QString folder = dir.file(u"pack"_s);
    const QByteArray plain = vh::files::fileList(folder);
    vh::files::KnownDigests known;
    // Keys are paths relative to the folder and values are raw digests, not hex. The file a has no
    // entry and must still be hashed and listed.
    known.insert("sub/b", vh::platform::Sha256::hash("b"));
    known.insert("gone", vh::platform::Sha256::hash("gone")); // not on disk: not listed
    EXPECT_EQ(vh::files::fileList(folder, known), plain);
}

TEST(PackFileList, ContentsIntactComparesTheStoredList)
{
    TempDir dir;
    dir.write(u"pack/a"_s, "a");
    dir.write(u"pack/b/c"_s, "c");
    const QUrl folder = QUrl::fromLocalFile(dir.file(u"pack"_s));
    // Without a stored list there is nothing to compare, which is reported as no answer instead of
    // false.
    EXPECT_EQ(Packs::contentsIntact(folder), std::nullopt);
    // Storing the list inside the folder does not alter it, because a top-level .files is left
    // out.
    dir.write(u"pack/.files"_s, Packs::fileList(folder).toUtf8());
    EXPECT_EQ(Packs::contentsIntact(folder), true);

    // Same length, other content: the digest has to catch it.
    dir.write(u"pack/b/c"_s, "C");
    EXPECT_EQ(Packs::contentsIntact(folder), false);
    dir.write(u"pack/b/c"_s, "c");
    dir.write(u"pack/extra"_s, "");
    EXPECT_EQ(Packs::contentsIntact(folder), false);
    QFile::remove(dir.file(u"pack/extra"_s));
    // With the old content back and the extra file gone the folder is intact again, though b/c was
    // rewritten twice; contents count, not file times.
    EXPECT_EQ(Packs::contentsIntact(folder), true);

    // A file that cannot be read makes the folder unlistable, not intact.
    QFile locked(dir.file(u"pack/a"_s));
    locked.setPermissions({});
    if (!locked.open(QIODevice::ReadOnly)) { // root reads it anyway
        EXPECT_EQ(Packs::contentsIntact(folder), false);
    }
    locked.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}
