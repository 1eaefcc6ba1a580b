/*
 * Markdown goes through notes::blocks, and the flat list that comes back is compared with blocks
 * built by hand. There is no tree in the result: a list item carries its nesting as a depth and a
 * marker, and inline styling sits in the runs of a block's text. Most tests are tables of cases
 * run by one loop, so a new rule is usually a new row. The small helpers wrap unstyled strings,
 * which keeps the rows short; styled runs are spelled out field by field in the inline test.
 */
#include "core/notes/release_notes.h"
#include "unit/checks/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::NotesBlock;
using vh::RichRun;
using vh::RichText;
namespace notes = vh::ReleaseNotes;

namespace {

RichText plain(const QString &text)
{
    return RichText(text);
}

NotesBlock item(int depth, const QString &marker, const QString &text)
{
    return NotesBlock::item(depth, marker, plain(text));
}

NotesBlock para(const QString &text)
{
    return NotesBlock::paragraph(plain(text));
}

// One table row in the form NotesBlock::table takes it, with a text for each column from left to
// right.
QList<RichText> cells(const QStringList &texts)
{
    QList<RichText> list;
    for (const QString &text : texts)
        list.append(plain(text));
    return list;
}

} // namespace

TEST(ReleaseNotes, BlockStructure)
{
    const struct {
        // Printed when a case fails, since the loop gives no other hint of which row was running.
        const char *what;
        // The line breaks and indents are part of each case. Two spaces before "- Nested" put it
        // inside the item above, two spaces at the end of a line make a hard break, and four
        // spaces after a blank line make code.
        QString markdown;
        // Containers do not nest here, so the innermost meaning wins: in a quote, a heading stays
        // a heading and a list stays items, and plain paragraphs become quote blocks. A second
        // paragraph, a quote or code inside a list item becomes a further item at that item's
        // depth. Code at the top level loses the line breaks at both ends but keeps inner ones and
        // indents, giving "let x = 1\n  y"; code in a list item keeps its last line break, giving
        // "x = 1\n".
        QList<NotesBlock> expected;
    } cases[] = {
        {"empty", u""_s, {}},
        {"blank lines only", u"\n\n  \n"_s, {}},
        {"heading, paragraph, nested list",
            u"# What's new\n\nFaster installs.\n\n- One\n- Two\n  - Nested\n"_s,
            {NotesBlock::heading(plain(u"What's new"_s)), para(u"Faster installs."_s),
                item(0, u"\u2022"_s, u"One"_s), item(0, u"\u2022"_s, u"Two"_s),
                item(1, u"\u25E6"_s, u"Nested"_s)}},
        {"numbered list", u"1. a\n2. b\n3. c\n"_s,
            {item(0, u"1."_s, u"a"_s), item(0, u"2."_s, u"b"_s), item(0, u"3."_s, u"c"_s)}},
        {"numbered list from 7", u"7. a\n8. b\n"_s, {item(0, u"7."_s, u"a"_s), item(0, u"8."_s, u"b"_s)}},
        {"ordered list inside unordered", u"- a\n  1. x\n  2. y\n- b\n"_s,
            {item(0, u"\u2022"_s, u"a"_s), item(1, u"1."_s, u"x"_s), item(1, u"2."_s, u"y"_s),
                item(0, u"\u2022"_s, u"b"_s)}},
        {"item with two paragraphs", u"- first\n\n  second\n- next\n"_s,
            {item(0, u"\u2022"_s, u"first"_s), item(0, u""_s, u"second"_s), item(0, u"\u2022"_s, u"next"_s)}},
        {"the same item after its nested list", u"- a\n  - b\n\n  more a\n"_s,
            {item(0, u"\u2022"_s, u"a"_s), item(1, u"\u25E6"_s, u"b"_s), item(0, u"\u2022"_s, u"more a"_s)}},
        {"a paragraph between two lists", u"- a\n\ntext\n\n- b\n"_s,
            {item(0, u"\u2022"_s, u"a"_s), para(u"text"_s), item(0, u"\u2022"_s, u"b"_s)}},
        {"quote inside a list item", u"- item\n\n  > quoted\n"_s,
            {item(0, u"\u2022"_s, u"item"_s), item(0, u""_s, u"quoted"_s)}},
        {"heading inside a quote", u"> # Title\n> body\n"_s,
            {NotesBlock::heading(plain(u"Title"_s)), NotesBlock::quote(plain(u"body"_s))}},
        {"list inside a quote", u"> - a\n>   - b\n"_s,
            {item(0, u"\u2022"_s, u"a"_s), item(1, u"\u25E6"_s, u"b"_s)}},
        {"quote paragraphs", u"> one\n>\n> two\n"_s,
            {NotesBlock::quote(plain(u"one"_s)), NotesBlock::quote(plain(u"two"_s))}},
        {"fenced code is trimmed of line breaks", u"```\n\nlet x = 1\n  y\n\n```\n"_s,
            {NotesBlock::code(u"let x = 1\n  y"_s)}},
        {"fenced code is trimmed of every kind of line break", u"```\n\u2028\u0085x\n\u2029\n\f\n```\n"_s,
            {NotesBlock::code(u"x"_s)}},
        {"indented code", u"para\n\n    code line\n"_s, {para(u"para"_s), NotesBlock::code(u"code line"_s)}},
        {"code inside a list item keeps its line breaks", u"- item\n\n  ```\n  x = 1\n  ```\n"_s,
            {item(0, u"\u2022"_s, u"item"_s), item(0, u""_s, u"x = 1\n"_s)}},
        {"a rule gives no block", u"a\n\n---\n\nb\n"_s, {para(u"a"_s), para(u"b"_s)}},
        {"setext heading", u"Title\n=====\n"_s, {NotesBlock::heading(plain(u"Title"_s))}},
        {"soft break is a space", u"one\ntwo\n"_s, {para(u"one two"_s)}},
        {"hard break is a line break", u"one  \ntwo\n"_s, {para(u"one\ntwo"_s)}},
        {"entities", u"&amp; &copy; &#x41;&#66; &bogus; &#0;"_s, {para(u"& \u00A9 AB &bogus; \uFFFD"_s)}},
        {"task markers stay text", u"- [x] done\n"_s, {item(0, u"\u2022"_s, u"[x] done"_s)}},
    };
    for (const auto &c : cases) {
        const QList<NotesBlock> blocks = notes::blocks(c.markdown);
        // A mismatch is recorded and the loop goes on, so one run reports every failing row.
        EXPECT_EQ(blocks, c.expected) << c.what;
    }
}

TEST(ReleaseNotes, EveryHtml5NamedEntityDecodes)
{
    // The rows probe the edges of a name lookup: both ends of the list, the longest name, names
    // that differ in case alone, and results longer than one UTF-16 unit. U+1D504 needs a
    // surrogate pair, which is why it is built from a single UCS-4 character.
    const std::pair<QString, QString> cases[] = {
        {u"&AElig;"_s, u"\u00C6"_s},                           // the first name of the list
        {u"&zwnj;"_s, u"\u200C"_s},                            // and the last
        {u"&Aacute; &aacute;"_s, u"\u00C1 \u00E1"_s},          // names are case-sensitive
        {u"&NotEqualTilde;"_s, u"\u2242\u0338"_s},             // two characters
        {u"&Afr;"_s, QString::fromUcs4(U"\U0001D504", 1)},     // outside the basic plane
        {u"&CounterClockwiseContourIntegral;"_s, u"\u2233"_s}, // the longest name
        {u"&hellip;&nbsp;&rarr;"_s, u"\u2026\u00A0\u2192"_s},
        // Unknown names and names without their ";" stay as written.
        {u"&notanentity; &amp"_s, u"&notanentity; &amp"_s},
        {u"&ZWNJ;"_s, u"&ZWNJ;"_s},
    };
    // The braces make a list of one paragraph, so an entity that split the text into two blocks
    // would fail too.
    for (const auto &[markdown, text] : cases)
        EXPECT_EQ(notes::blocks(markdown), QList<NotesBlock> {para(text)}) << markdown.toStdString();
}

TEST(ReleaseNotes, Tables)
{
    // This ends with a line break but no blank line. The cases that append to it start with "\n"
    // for that reason: without the blank line, the text that follows would be read as another row
    // of the table.
    const QString first = u"| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n"_s;
    // The header is passed apart from the body rows, and the |---|---| line leaves no trace in the
    // block.
    const NotesBlock firstTable
        = NotesBlock::table(cells({u"A"_s, u"B"_s}), {cells({u"1"_s, u"2"_s}), cells({u"3"_s, u"4"_s})});
    const NotesBlock secondTable = NotesBlock::table(cells({u"C"_s}), {cells({u"5"_s})});
    const struct {
        const char *what;
        QString markdown;
        // In the three-column case the row "|  | x |" has an empty first cell and no third one.
        // Both come out as an empty RichText, so "x" stays in column B and the row is as wide as
        // the header.
        QList<NotesBlock> expected;
    } cases[] = {
        {"one table", first, {firstTable}},
        {"two tables around a paragraph", first + u"\nbetween\n\n| C |\n|---|\n| 5 |\n"_s,
            {firstTable, para(u"between"_s), secondTable}},
        {"two tables one after the other", first + u"\n| C |\n|---|\n| 5 |\n"_s, {firstTable, secondTable}},
        {"header only", u"| A | B |\n|---|---|\n"_s, {NotesBlock::table(cells({u"A"_s, u"B"_s}), {})}},
        // Empty cells hold their column; short rows are filled to the header's width.
        {"empty and missing cells", u"| A | B | C |\n|---|---|---|\n|  | x |\n"_s,
            {NotesBlock::table(cells({u"A"_s, u"B"_s, u"C"_s}), {{RichText(), plain(u"x"_s), RichText()}})}},
        {"table after a list item", u"- a\n\n| T |\n|---|\n| v |\n"_s,
            {item(0, u"\u2022"_s, u"a"_s), NotesBlock::table(cells({u"T"_s}), {cells({u"v"_s})})}},
    };
    for (const auto &c : cases) {
        const QList<NotesBlock> blocks = notes::blocks(c.markdown);
        EXPECT_EQ(blocks, c.expected) << c.what;
    }
}

TEST(ReleaseNotes, InlineStylesStayOnOneBlock)
{
    const QList<NotesBlock> blocks = notes::blocks(
        u"- Install is **much** faster, see [the notes](https://example.org/n) and `vhctl`\n"_s);
    // The test has to stop here on a wrong count, because blocks[0] is read next.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].kind(), NotesBlock::Kind::item);
    // A new run starts wherever the style changes, which cuts this sentence into six. The fields
    // not set below keep their defaults, so a style leaking into a neighbouring run fails the
    // comparison.
    QList<RichRun> expected(6);
    expected[0].text = u"Install is "_s;
    expected[1].text = u"much"_s;
    expected[1].strong = true;
    expected[2].text = u" faster, see "_s;
    expected[3].text = u"the notes"_s;
    expected[3].link = u"https://example.org/n"_s;
    expected[4].text = u" and "_s;
    expected[5].text = u"vhctl"_s;
    expected[5].code = true;
    EXPECT_EQ(blocks[0].text().runs(), expected);

    const QList<NotesBlock> mixed = notes::blocks(u"*a **b** ~~c~~* www.example.org"_s);
    ASSERT_EQ(mixed.size(), 1);
    const QList<RichRun> &runs = mixed[0].text().runs();
    // The six runs are "a ", "b", a space, "c", a space and the address. The spaces are runs 2 and
    // 4 because their styles differ from those of their neighbours; the checks below skip them.
    ASSERT_EQ(runs.size(), 6);
    EXPECT_TRUE(runs[0].emphasis && !runs[0].strong);
    EXPECT_TRUE(runs[1].emphasis && runs[1].strong);
    EXPECT_TRUE(runs[3].emphasis && runs[3].strikethrough);
    EXPECT_EQ(runs[5].link, u"http://www.example.org"_s);
}

TEST(ReleaseNotes, MarkupInTheNotesStaysText)
{
    // Tags and comments come back as the characters that were typed. The <div> case is also joined
    // into one line, its line breaks turned into spaces as in an ordinary paragraph.
    const struct {
        QString markdown;
        QString text;
    } cases[] = {
        {u"<script>alert(1)</script> hi"_s, u"<script>alert(1)</script> hi"_s},
        {u"<div>\nblock\n</div>"_s, u"<div> block </div>"_s},
        {u"a <b onclick=\"x\">b</b>"_s, u"a <b onclick=\"x\">b</b>"_s},
        {u"<!-- note -->"_s, u"<!-- note -->"_s},
    };
    for (const auto &c : cases) {
        const QList<NotesBlock> blocks = notes::blocks(c.markdown);
        ASSERT_EQ(blocks.size(), 1) << qPrintable(c.markdown);
        EXPECT_EQ(blocks[0], para(c.text)) << qPrintable(c.markdown);
    }
}
