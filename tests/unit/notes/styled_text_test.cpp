/*
 * Takes release notes one step further, from parsed blocks to the small HTML subset that
 * toStyledText writes. The cases pin down what is escaped, which links survive and how code is
 * tinted. The last test runs the vhctl program on a file and reads the same data back as one JSON
 * object per output line.
 */
#include "core/notes/release_notes.h"
#include "unit/checks/printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::NotesBlock;
namespace notes = vh::ReleaseNotes;

namespace {

// Converts the first block and ignores any others, so a case should hold a single paragraph.
// Markdown that gives no blocks yields an empty string.
QString styled(const QString &markdown)
{
    const QList<NotesBlock> blocks = notes::blocks(markdown);
    return blocks.isEmpty() ? QString() : blocks.first().text().toStyledText();
}

} // namespace

TEST(StyledText, EscapesEveryMarkupCharacter)
{
    // Entities are decoded by the parser and escaped again on the way out: "&amp;nbsp;" becomes
    // the text "&nbsp;" and then "&amp;nbsp;", so it cannot turn into a space. A single quote is
    // left alone in text but becomes %27 inside an address.
    const struct {
        QString markdown;
        QString html;
    } cases[] = {
        {u"plain"_s, u"plain"_s},
        {u"**bold** and *em* and ~~gone~~"_s, u"<b>bold</b> and <i>em</i> and <s>gone</s>"_s},
        {u"***both***"_s, u"<b><i>both</i></b>"_s},
        {u"a < b > c & \"d\" 'e'"_s, u"a &lt; b &gt; c &amp; &quot;d&quot; 'e'"_s},
        {u"<b>raw</b>"_s, u"&lt;b&gt;raw&lt;/b&gt;"_s},
        {u"<img src=x onerror=alert(1)>"_s, u"&lt;img src=x onerror=alert(1)&gt;"_s},
        {u"&lt;i&gt;"_s, u"&lt;i&gt;"_s},
        {u"&amp;nbsp;"_s, u"&amp;nbsp;"_s},
        {u"`<code>`"_s, u"&lt;code&gt;"_s},
        {u"line  \nbreak"_s, u"line<br>break"_s},
        {u"[home](https://example.org/a?b=1&c=2)"_s, u"<a href=\"https://example.org/a?b=1&c=2\">home</a>"_s},
        {u"[**bold link**](https://example.org)"_s,
            u"<a href=\"https://example.org\"><b>bold link</b></a>"_s},
        {u"[q](https://example.org/%22x'y)"_s, u"<a href=\"https://example.org/%22x%27y\">q</a>"_s},
        {u"[mail](mailto:team@example.org)"_s, u"<a href=\"mailto:team@example.org\">mail</a>"_s},
        // Links that would open something other than a web page or mail stay text.
        {u"[x](javascript:alert(1))"_s, u"x"_s},
        {u"[x](file:///etc/passwd)"_s, u"x"_s},
        {u"[x](relative/page.html)"_s, u"x"_s},
        {u"[x](https://)"_s, u"x"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(styled(c.markdown), c.html) << qPrintable(c.markdown);
}

TEST(StyledText, CodeTintAcceptsOnlyColourNames)
{
    const QList<NotesBlock> blocks = notes::blocks(u"run `vhctl`"_s);
    ASSERT_EQ(blocks.size(), 1);
    const vh::RichText &text = blocks[0].text();
    EXPECT_EQ(text.toStyledText(u"#8ab4f8"_s), u"run <font color=\"#8ab4f8\">vhctl</font>"_s);
    EXPECT_EQ(text.toStyledText(u"teal"_s), u"run <font color=\"teal\">vhctl</font>"_s);
    // A value that would close the attribute is not escaped into it; the tint is dropped and the
    // code appears as ordinary text.
    EXPECT_EQ(text.toStyledText(u"red\"><b>"_s), u"run vhctl"_s);
    EXPECT_EQ(text.toStyledText(), u"run vhctl"_s);
}

TEST(StyledText, NulNeverReachesTheMarkup)
{
    // Built directly, so the replacement is tested without the parser. The second half of the test
    // sends a NUL through the parser instead.
    vh::RichText text(u"a"_s + QChar(0) + u"b"_s);
    EXPECT_EQ(text.toStyledText(), u"a\uFFFDb"_s);
    const QList<NotesBlock> blocks = notes::blocks(u"x"_s + QChar(0) + u"y"_s);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_FALSE(blocks[0].text().plain().contains(QChar(0)));
}

TEST(VhctlNotes, PrintsOneJsonObjectPerBlock)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("# New\n\n- **fast**\n\n| A |\n|---|\n| 1 |\n\n```\ncode\n```\n");
    // Closing writes out the buffered text before the child reads it. The file itself stays until
    // the object is destroyed.
    file.close();
    QProcess process;
    process.start(QStringLiteral(VH_VHCTL), {u"notes"_s, file.fileName()});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    // Heading, list item, table and code give one line each, in the order of the notes.
    ASSERT_EQ(lines.size(), 4);
    const auto object = [&](int i) { return QJsonDocument::fromJson(lines[i]).object(); };
    EXPECT_EQ(object(0).value(u"kind"_s).toString(), u"heading"_s);
    EXPECT_EQ(object(1).value(u"marker"_s).toString(), u"\u2022"_s);
    EXPECT_EQ(object(1).value(u"html"_s).toString(), u"<b>fast</b>"_s);
    // First body row, first cell. The header "A" is not counted among the rows.
    EXPECT_EQ(object(2).value(u"rows"_s).toArray().at(0).toArray().at(0).toString(), u"1"_s);
    EXPECT_EQ(object(3).value(u"code"_s).toString(), u"code"_s);
}
