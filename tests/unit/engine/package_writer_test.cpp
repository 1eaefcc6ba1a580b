/*
 * Writes package and card image files with the fixture functions and reads them back at fixed byte
 * offsets, so that the layout is checked without a second parser.
 */
#include <fixtures/package_writer.h>
#include <support/temp_dir.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

quint64 le64(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}
quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

TEST(PackageWriter, Pfs0LayoutWithASparseEntry)
{
    test::TempDir dir;
    const QString path = dir.file(u"big.nsp"_s);
    // 6 GiB does not fit in 32 bits, so a size cut to that width would fail the checks below.
    const qint64 big = 6LL << 30;
    fixtures::writePfs0(path, {{u"exefs/main"_s, "abc"}, {u"romfs/huge.bin"_s, "head", big}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Header (16 bytes), two entries of 24 and the start of the name table; the huge entry is not
    // loaded.
    const QByteArray head = file.read(16 + 2 * 24 + 64);
    ASSERT_EQ(head.left(4), "PFS0");
    ASSERT_EQ(le32(head, 4), 2u);
    const quint32 table = le32(head, 8);
    EXPECT_EQ(table % 16, 0u);
    const qint64 dataStart = 16 + 2 * 24 + table;
    EXPECT_EQ(le64(head, 16), 0u);
    EXPECT_EQ(le64(head, 24), 3u);
    // The second entry begins at 16 + 24 = 40; its data follow the 3 bytes of "abc".
    EXPECT_EQ(le64(head, 40), 3u);
    EXPECT_EQ(le64(head, 48), quint64(big));
    // Name offsets count from the table's start at 64, and the 15 bytes include the closing null.
    EXPECT_EQ(head.mid(16 + 48 + le32(head, 16 + 24 + 16)).left(15), "romfs/huge.bin\0"_ba);
    EXPECT_EQ(file.size(), dataStart + 3 + big);
    file.seek(dataStart);
    EXPECT_EQ(file.read(7), "abchead");
}

TEST(PackageWriter, TicketsGamePackagesAndCardImages)
{
    EXPECT_EQ(fixtures::ticketName(fixtures::updateTitle), u"01004918372628000000000000000000.tik"_s);
    EXPECT_EQ(fixtures::entryName(u"RomFS/data/tables.bin"_s), u"romfs/data/tables.bin"_s);
    EXPECT_EQ(fixtures::entryName(u"Other/x"_s), QString());

    test::TempDir dir;
    EXPECT_THROW(fixtures::writeGamePackage(dir.file(u"bad.nsp"_s), fixtures::baseTitle, {{u"x"_s, "y"}}),
        std::invalid_argument);
    EXPECT_THROW(fixtures::writeXci(dir.file(u"missing/dir/a.xci"_s)), std::runtime_error);

    fixtures::writeXci(dir.file(u"a.xci"_s), 0x1000);
    QFile xci(dir.file(u"a.xci"_s));
    ASSERT_TRUE(xci.open(QIODevice::ReadOnly));
    EXPECT_EQ(xci.size(), 0x1000);
    xci.seek(0x100);
    EXPECT_EQ(xci.read(4), "HEAD");
}

} // namespace
} // namespace vh
