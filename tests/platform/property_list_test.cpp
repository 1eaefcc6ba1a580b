/*
 * Exercises the property list reader and writer with XML text, with a file the writer made, with a
 * binary list where plistutil is installed, and with input that must be refused. The reader gives
 * an optional, which is asserted before its entries are looked at.
 */
#include "platform/property_list.h"
#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QByteArray infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.game</string>
  <key>CFBundleVersion</key><string>42</string>
  <key>VHLauncherManaged</key><true/>
  <key>Count</key><integer>-3</integer>
  <key>Ratio</key><real>0.5</real>
  <key>List</key><array><string>a</string><integer>2</integer></array>
  <key>Nested</key><dict><key>k</key><string>v</string></dict>
</dict>
</plist>
)";
}

TEST(PropertyList, ReadsXmlIntoADictionary)
{
    vh::test::TempDir dir;
    const auto dict = vh::platform::readPropertyList(dir.write(u"Info.plist"_s, infoPlist));
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->value(u"CFBundleIdentifier"_s), u"org.example.game"_s);
    // The type is checked, not just the value: 42 is marked as a string in the list and must not
    // turn into a number.
    EXPECT_EQ(dict->value(u"CFBundleVersion"_s).typeId(), QMetaType::QString);
    EXPECT_EQ(dict->value(u"VHLauncherManaged"_s).typeId(), QMetaType::Bool);
    EXPECT_TRUE(dict->value(u"VHLauncherManaged"_s).toBool());
    // Read through a conversion, so the test does not fix which integer type the reader picks.
    EXPECT_EQ(dict->value(u"Count"_s).toLongLong(), -3);
    EXPECT_DOUBLE_EQ(dict->value(u"Ratio"_s).toDouble(), 0.5);
    EXPECT_EQ(dict->value(u"List"_s).toList().size(), 2);
    EXPECT_EQ(dict->value(u"Nested"_s).toMap().value(u"k"_s), u"v"_s);
}

TEST(PropertyList, ReadsBinaryAndRoundTripsWhatItWrites)
{
    // Data starts with a zero byte, so its length of 3 is passed explicitly; measured as a C
    // string it would be empty.
    const QVariantMap original = {
        {u"CFBundleIdentifier"_s, u"org.example.launcher"_s},
        {u"VHLauncherManaged"_s, true},
        {u"Data"_s, QByteArray("\x00\x01\x02", 3)},
        {u"Items"_s, QVariantList {u"x"_s, 5}},
    };
    vh::test::TempDir dir;
    const QString xml = dir.file(u"out.plist"_s);
    vh::platform::writePropertyList(xml, original);
    const auto back = vh::platform::readPropertyList(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(u"CFBundleIdentifier"_s), original.value(u"CFBundleIdentifier"_s));
    EXPECT_EQ(back->value(u"Data"_s).toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(back->value(u"Items"_s).toList().at(1).toLongLong(), 5);

    // A binary list made by libplist's own converter reads the same.
    if (QProcess::execute(u"sh"_s, {u"-c"_s, u"command -v plistutil >/dev/null"_s}) == 0) {
        const QString bin = dir.file(u"out.bplist"_s);
        // The converter's exit code is asserted first, so that its failure is not mistaken for one
        // of the reader.
        ASSERT_EQ(QProcess::execute(u"plistutil"_s, {u"-i"_s, xml, u"-o"_s, bin, u"-f"_s, u"bin"_s}), 0);
        const auto fromBinary = vh::platform::readPropertyList(bin);
        ASSERT_TRUE(fromBinary);
        // Both sides come from the reader, so whole maps can be compared, including the keys not
        // checked one by one above.
        EXPECT_EQ(*fromBinary, *back);
    }
}

TEST(PropertyList, RefusesWhatIsNotADictionaryList)
{
    // The array case is well-formed and is refused only for its root. The last case has the start
    // of a binary list with nonsense behind it, so the leading bytes alone must not be enough.
    const QByteArray cases[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
        "bplist00garbage",
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(vh::platform::parsePropertyList(bytes)) << bytes.constData();
    // A missing file gives the same empty result as bad content, not an exception.
    EXPECT_FALSE(vh::platform::readPropertyList(u"/no/such/Info.plist"_s));
}
