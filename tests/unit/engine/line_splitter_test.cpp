#include <core/engine/line_splitter.h>

#include <gtest/gtest.h>

#include <QList>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

QList<QByteArray> splitInPieces(const QList<QByteArrayView> &pieces, bool finish = true)
{
    QList<QByteArray> lines;
    LineSplitter splitter([&](QByteArrayView line) { lines.append(line.toByteArray()); });
    for (QByteArrayView piece : pieces)
        splitter.feed(piece);
    if (finish)
        splitter.finish();
    return lines;
}

// Multi-byte characters, an empty line, a CR before the LF and a last line
// without a line feed: every way of cutting it must give the same lines.
const QByteArray sample = "{\"msg\": \"Grüße\"}\n\nplain \xe2\x9c\x93 text\r\n\xf0\x9f\x8e\xae end";
const QList<QByteArray> sampleLines {
    "{\"msg\": \"Grüße\"}", "", "plain \xe2\x9c\x93 text\r", "\xf0\x9f\x8e\xae end"};

TEST(LineSplitter, WholeReadGivesTheLinesWithCarriageReturnsKept)
{
    EXPECT_EQ(splitInPieces({sample}), sampleLines);
}

TEST(LineSplitter, EverySplitPointGivesTheSameLines)
{
    const QByteArrayView all(sample);
    for (qsizetype cut = 0; cut <= sample.size(); ++cut)
        EXPECT_EQ(splitInPieces({all.first(cut), all.sliced(cut)}), sampleLines) << "cut at " << cut;
    for (qsizetype a = 0; a <= sample.size(); ++a) {
        for (qsizetype b = a; b <= sample.size(); ++b) {
            ASSERT_EQ(splitInPieces({all.first(a), all.sliced(a, b - a), all.sliced(b)}), sampleLines)
                << "cuts at " << a << " and " << b;
        }
    }
    QList<QByteArrayView> bytes;
    for (qsizetype i = 0; i < sample.size(); ++i)
        bytes.append(all.sliced(i, 1));
    EXPECT_EQ(splitInPieces(bytes), sampleLines);
}

TEST(LineSplitter, UnfinishedLineWaitsForFinishAndFinishIsQuietWhenEmpty)
{
    EXPECT_EQ(splitInPieces({"a\nb"}, false), QList<QByteArray> {"a"});
    EXPECT_EQ(splitInPieces({"a\n"}), QList<QByteArray> {"a"});
    EXPECT_EQ(splitInPieces({}), QList<QByteArray> {});
    EXPECT_EQ(splitInPieces({"\n\n"}), (QList<QByteArray> {"", ""}));
}

TEST(LineSplitter, BlocksCarryTheWholeLinesOfAPieceInOrder)
{
    // Lines wholly inside a piece come as one block with their line feeds;
    // a line that spans pieces and the last one come one by one.
    const QByteArrayView all(sample);
    for (qsizetype cut = 0; cut <= sample.size(); ++cut) {
        QByteArray joined;
        QList<QByteArray> singles;
        LineSplitter splitter(
            [&](QByteArrayView line) {
                singles.append(line.toByteArray());
                joined += line.toByteArray() + '\n';
            },
            [&](QByteArrayView lines) {
                ASSERT_TRUE(lines.endsWith('\n'));
                joined += lines.toByteArray();
            });
        splitter.feed(all.first(cut));
        splitter.feed(all.sliced(cut));
        splitter.finish();
        EXPECT_EQ(joined, sample + '\n') << "cut at " << cut;
        EXPECT_LE(singles.size(), 2) << "cut at " << cut;
    }
}

TEST(LineSplitter, CallbackMayFeedTheSameSplitter)
{
    // The lock is released before lines are delivered, so a callback that
    // feeds again does not deadlock; its line is delivered from inside it.
    QList<QByteArray> lines;
    std::unique_ptr<LineSplitter> splitter;
    splitter = std::make_unique<LineSplitter>([&](QByteArrayView line) {
        lines.append(line.toByteArray());
        if (line == "first")
            splitter->feed("again\n");
    });
    splitter->feed("first\nsecond\n");
    EXPECT_EQ(lines, (QList<QByteArray> {"first", "again", "second"}));
}

} // namespace
} // namespace vh
