// The one reader of the launcher's own files: regular files only, never a
// wait in the open, never a read past the limit of the file's kind.

#include "platform/regular_file.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>

#include <cerrno>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using vh::platform::readRegularFile;

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    vh::test::TempDir dir;
    const QString file = dir.write(u"state.json"_s, "{\"app\": \"x\"}");
    const QString empty = dir.write(u"empty"_s, {});
    const QString folder = dir.mkdir(u"folder"_s);
    const QString fifo = dir.file(u"fifo"_s);
    ASSERT_EQ(QProcess::execute(u"mkfifo"_s, {fifo}), 0);
    const QString zero = dir.file(u"zero"_s);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    const QString linked = dir.file(u"linked"_s);
    ASSERT_TRUE(QFile::link(file, linked));
    const QString dangling = dir.file(u"dangling"_s);
    ASSERT_TRUE(QFile::link(dir.file(u"gone"_s), dangling));

    const struct {
        const char *name;
        QString path;
        qint64 limit;
        int error;
        QByteArray bytes;
    } rows[] = {
        {"regular file", file, 1024, 0, "{\"app\": \"x\"}"},
        {"exactly at the limit", file, 12, 0, "{\"app\": \"x\"}"},
        {"one byte over the limit", file, 11, EFBIG, {}},
        {"empty file", empty, 1024, 0, {}},
        {"link to a regular file", linked, 1024, 0, "{\"app\": \"x\"}"},
        {"missing", dir.file(u"missing"_s), 1024, ENOENT, {}},
        {"dangling link", dangling, 1024, ENOENT, {}},
        {"folder", folder, 1024, EISDIR, {}},
        // Neither waits for a writer nor reads a byte of the device.
        {"FIFO without a writer", fifo, 1024, EINVAL, {}},
        {"link to /dev/zero", zero, qint64(1) << 40, EINVAL, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const vh::platform::FileContents got = readRegularFile(row.path, row.limit);
        EXPECT_EQ(got.error, row.error);
        EXPECT_EQ(got.ok(), row.error == 0);
        EXPECT_EQ(got.bytes, row.bytes);
    }
}

} // namespace
