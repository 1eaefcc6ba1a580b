/*
 * Exercises the exchange of two paths on real file systems: successful swaps, ordinary failures
 * and two paths on different volumes. Small marker files tell the two sides apart, and contents()
 * reads them back afterwards. Failure cases check the status, the error number and that the
 * markers are still where they were.
 */
#include "platform/file_exchange.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using vh::platform::exchangePaths;
using Status = vh::platform::ExchangeResult::Status;

namespace {
// The "<missing>" text keeps an unreadable file distinct from an empty one, so a comparison with
// the expected contents fails visibly.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns 0 when stat() fails. If it failed for both paths, they would compare equal and the
// volume test would be skipped.
dev_t deviceOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(0);
}
} // namespace

TEST(FileExchange, SwapsTwoFoldersOrAFolderAndAFile)
{
    vh::test::TempDir dir;
    dir.write(u"old.app/marker"_s, "old");
    dir.write(u"new.app/marker"_s, "new");
    const auto result = exchangePaths(dir.file(u"old.app"_s), dir.file(u"new.app"_s));
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.isEmpty());
    EXPECT_EQ(contents(dir.file(u"old.app/marker"_s)), "new");
    EXPECT_EQ(contents(dir.file(u"new.app/marker"_s)), "old");

    dir.write(u"plain"_s, "file");
    // After the first swap old.app holds the "new" marker. Exchanging it with the plain file
    // therefore leaves a folder named "plain" with that marker inside, and a file named "old.app".
    ASSERT_TRUE(exchangePaths(dir.file(u"plain"_s), dir.file(u"old.app"_s)).ok());
    EXPECT_EQ(contents(dir.file(u"plain/marker"_s)), "new");
    EXPECT_EQ(contents(dir.file(u"old.app"_s)), "file");
}

TEST(FileExchange, FailuresChangeNothingAndSayWhy)
{
    vh::test::TempDir dir;
    dir.write(u"here/marker"_s, "here");

    // A missing side is an ordinary failure with the system's own text.
    const auto missing = exchangePaths(dir.file(u"here"_s), dir.file(u"gone"_s));
    EXPECT_EQ(missing.status, Status::failed);
    EXPECT_EQ(missing.errorNumber, ENOENT);
    EXPECT_EQ(missing.reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(contents(dir.file(u"here/marker"_s)), "here");

    // Exchanging a folder with its own child is refused by the kernel with
    // EINVAL; that is not a file system without exchange support.
    dir.write(u"here/inner/x"_s, "x");
    const auto nested = exchangePaths(dir.file(u"here"_s), dir.file(u"here/inner"_s));
    EXPECT_EQ(nested.status, Status::failed);
    EXPECT_EQ(nested.errorNumber, EINVAL);
    EXPECT_EQ(contents(dir.file(u"here/marker"_s)), "here");
}

TEST(FileExchange, ReportsDifferentVolumes)
{
    QTemporaryDir shm(u"/dev/shm/vh-exchange-XXXXXX"_s);
    vh::test::TempDir disk;
    // On a single file system the exchange could simply succeed, so the test means something only
    // when the two device numbers differ.
    if (!shm.isValid() || deviceOf(shm.path()) == deviceOf(disk.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    disk.write(u"a/marker"_s, "disk");
    QFile out(shm.filePath(u"b"_s));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("shm");
    // Closing flushes the buffered bytes; without it the file could still be empty when it is read
    // back.
    out.close();

    const auto result = exchangePaths(disk.file(u"a"_s), shm.filePath(u"b"_s));
    EXPECT_EQ(result.status, Status::differentVolumes);
    EXPECT_EQ(result.errorNumber, EXDEV);
    EXPECT_EQ(result.reason, u"different volumes"_s);
    EXPECT_EQ(contents(disk.file(u"a/marker"_s)), "disk");
    EXPECT_EQ(contents(shm.filePath(u"b"_s)), "shm");
}
