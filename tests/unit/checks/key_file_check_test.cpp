/*
 * Feeds hand-made key files to the key file check and compares the whole verdict, text included.
 * Most cases go through judge, which writes the bytes to a temporary file and checks it by URL;
 * the read bound is measured by passing a CountingDevice to the overload that takes a device. The
 * expected texts spell out the rules on line forms, required names, value lengths and file size.
 */
#include "core/checks/game_file_check.h"
#include "support/temp_dir.h"
#include "unit/checks/counting_device.h"
#include "unit/checks/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::GameFileCheck::Verdict;
namespace check = vh::GameFileCheck;

namespace {

// Cycles through 22 hex digits in both letter cases, so every value also shows that capitals are
// accepted. The modulus keeps the index off the literal's terminating zero.
QByteArray digits(int count)
{
    QByteArray value;
    for (int i = 0; i < count; ++i)
        value.append("0123456789abcdefABCDEF"[i % 22]);
    return value;
}

const QByteArray k32 = digits(32);
// The smallest file that passes, with one 64-digit and one 32-digit value. It counts as 2 entries,
// and cases that append lines to it count up from there.
const QByteArray usable = "header_key = " + digits(64) + "\nmaster_key_00 = " + k32 + "\n";

// The temporary folder lives until the verdict has been built, so the file exists for the whole
// check.
Verdict judge(const QByteArray &bytes)
{
    vh::test::TempDir dir;
    return check::keys(QUrl::fromLocalFile(dir.write(u"prod.keys"_s, bytes)));
}

} // namespace

TEST(KeyFileCheck, LinesAndTheirForms)
{
    const Verdict two = Verdict::ok(u"Console keys, 2 entries"_s);
    const Verdict lacks
        = Verdict::wrong(u"This key file lacks the keys games need (header_key, master keys)"_s);
    const Verdict notKeys = Verdict::wrong(u"Not a key file (no \"name = value\" lines)"_s);
    // Values of 32 and 64 digits count as right; other hex lengths still add an entry but are
    // reported as skipped. Two entries plus one of 48 digits thus give "3 entries; 1 line". Names
    // are compared without regard to case, so HEADER_KEY after header_key adds nothing.
    const struct {
        const char *what;
        QByteArray bytes;
        Verdict expected;
    } cases[] = {
        {"plain", usable, two},
        {"CRLF and spaces", "  header_key \t=\t " + digits(64) + " \r\n\tmaster_key_00=" + k32 + "\r\n", two},
        {"no final line break", "header_key=" + k32 + "\nmaster_key_01=" + k32, two},
        {"other line breaks",
            "header_key=" + k32 + "\v\fmaster_key_01=" + k32 + "\xc2\x85x=" + k32 + "\xe2\x80\xa8y=" + k32
                + "\xe2\x80\xa9z=" + k32 + "\r",
            Verdict::ok(u"Console keys, 5 entries"_s)},
        {"no-break space around the value", "header_key =\xc2\xa0" + k32 + "\xc2\xa0\nmaster_key_00=" + k32,
            two},
        {"capitals", "HEADER_KEY = " + k32 + "\nMaster_Key_0a = " + k32, two},
        {"application key area instead of master keys",
            "header_key = " + k32 + "\nkey_area_key_application_00 = " + k32, two},
        {"repeated names count once", usable + "HEADER_KEY = " + k32 + "\n", two},
        {"blank and junk lines", "\n\n# keys\n" + usable + "\n   \n=\n==\nnot a key\n", two},
        {"a trailing comment makes the line not count",
            "header_key = " + k32 + " # main\nmaster_key_00 = " + k32, lacks},
        {"48 digits counts as a name and as a wrong length", usable + "titlekek_00 = " + digits(48) + "\n",
            Verdict::note(u"Console keys, 3 entries; 1 line of the wrong length will be skipped"_s)},
        {"two wrong lengths", usable + "a = " + digits(48) + "\nb = " + digits(31) + "\n",
            Verdict::note(u"Console keys, 4 entries; 2 lines of the wrong length will be skipped"_s)},
        {"a wrong-length key still satisfies the rule",
            "header_key = " + digits(16) + "\nmaster_key_00 = " + k32,
            Verdict::note(u"Console keys, 2 entries; 1 line of the wrong length will be skipped"_s)},
        {"only header_key", "header_key = " + k32, lacks},
        {"no header_key", "master_key_00 = " + k32 + "\nkey_area_key_application_00 = " + k32, lacks},
        {"a prefix is not enough", "header_key = " + k32 + "\nmaster_key = " + k32, lacks},
        {"empty file", QByteArray(), notKeys},
        {"a name without value", "header_key =\nmaster_key_00 = \n", notKeys},
        {"a line starting with =", "= " + k32 + "\n=header_key=" + k32, notKeys},
        {"an empty name", " \t= " + k32, notKeys},
        {"a non-hex value", "header_key = " + k32.left(31) + "g", notKeys},
        {"not UTF-8", usable + "\xff\xfe\n", Verdict::wrong(u"Can't read this file as a key file"_s)},
        {"a cut-off UTF-8 sequence at the end", usable + "\xe2\x80",
            Verdict::wrong(u"Can't read this file as a key file"_s)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(judge(c.bytes), c.expected) << c.what;
}

TEST(KeyFileCheck, ManyEntries)
{
    QByteArray bytes = usable;
    // 410 distinct names on top of the two in usable make 412 entries, and only key_0 and key_1
    // get 40 digits, hence 2 lines of the wrong length.
    for (int i = 0; i < 410; ++i)
        bytes += "key_" + QByteArray::number(i) + " = " + (i < 2 ? digits(40) : k32) + "\n";
    EXPECT_EQ(judge(bytes),
        Verdict::note(u"Console keys, 412 entries; 2 lines of the wrong length will be skipped"_s));
}

TEST(KeyFileCheck, SizeLimit)
{
    const qint64 limit = 1048576;
    QByteArray exact = usable + "# ";
    // Pads a comment line, which adds no entry, up to the limit; the 1 taken off leaves room for
    // the line break. The file is then exactly 1048576 bytes and passes, while one more byte is
    // refused.
    exact += QByteArray(limit - exact.size() - 1, 'x') + "\n";
    ASSERT_EQ(exact.size(), limit);
    EXPECT_EQ(judge(exact), Verdict::ok(u"Console keys, 2 entries"_s));
    EXPECT_EQ(judge(exact + "\n"), Verdict::wrong(u"Too big to be a key file"_s));

    // However large the file, no more than one byte past the limit is read.
    vh::test::TempDir dir;
    // Five copies make 5 MiB of otherwise valid lines, so only the size can be the reason for
    // refusal.
    const QString path = dir.write(u"big.keys"_s, exact.repeated(5));
    vh::test::CountingDevice device(path);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(check::keys(device), Verdict::wrong(u"Too big to be a key file"_s));
    // The one extra byte is what tells a file over the limit from one exactly at it.
    EXPECT_EQ(device.bytesRead(), limit + 1);
}

TEST(KeyFileCheck, UnreadableFiles)
{
    vh::test::TempDir dir;
    const Verdict unreadable = Verdict::wrong(u"Can't read this file"_s);
    EXPECT_EQ(check::keys(QUrl::fromLocalFile(dir.file(u"missing.keys"_s))), unreadable);
    // A folder gives the same verdict as a missing file.
    EXPECT_EQ(check::keys(QUrl::fromLocalFile(dir.mkdir(u"prod.keys"_s))), unreadable);
}
