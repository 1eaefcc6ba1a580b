#include <core/engine/engine_event.h>

#include <gtest/gtest.h>

#include <QList>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

TEST(EngineEvent, WellFormedLineGivesEveryMember)
{
    const auto event = EngineEvent::parseUtf8(
        R"({"event":"step","step":"unpack","state":"done","msg":"m","code":"c","done":3,"total":10,)"
        R"("seconds":1.5,"typical_s":300,"log":"/r/logs/x.log","app":"/r/Game.noindex/Varnhold.app","other":[1]})");
    ASSERT_TRUE(event);
    EngineEvent expected;
    expected.event = u"step"_s;
    expected.step = u"unpack"_s;
    expected.state = u"done"_s;
    expected.msg = u"m"_s;
    expected.code = u"c"_s;
    expected.done = 3;
    expected.total = 10;
    expected.seconds = 1.5;
    expected.typicalS = 300;
    expected.log = u"/r/logs/x.log"_s;
    expected.app = u"/r/Game.noindex/Varnhold.app"_s;
    EXPECT_EQ(*event, expected);
}

TEST(EngineEvent, LinesThatAreNoEvents)
{
    const char *lines[] = {
        "",
        " {\"event\": \"progress\"}", // leading space
        "plain text",
        "{\"step\": \"x\"}", // no event
        "{\"event\": 3}",
        "{\"event\": \"progress\", \"done\": \"3\"}", // wrong type
        "{\"event\": \"progress\", \"done\": 3.5}",   // not a whole number
        "{\"event\": \"step\", \"step\": 1}", "{\"event\": \"step\", \"seconds\": \"1\"}",
        "{\"event\": \"x\", \"log\": false}", "{\"event\": \"x\"} trailing", "{\"event\": \"x\"",
        "[{\"event\": \"x\"}]",
        "{\"event\": \"x\", \"total\": 1e30}", // beyond 64 bits
    };
    for (const char *line : lines) {
        EXPECT_FALSE(EngineEvent::parseUtf8(line)) << line;
        EXPECT_FALSE(EngineEvent::parse(QString::fromUtf8(line))) << line;
    }
}

TEST(EngineEvent, NullIsAbsentAndNumbersAreReadByValue)
{
    const auto event = EngineEvent::parseUtf8("{\"event\": \"progress\", \"step\": null, \"done\": 3.0, "
                                              "\"total\": 9007199254740993, \"seconds\": 2}\r");
    ASSERT_TRUE(event) << "a carriage return is white space to JSON";
    EXPECT_FALSE(event->step);
    EXPECT_EQ(event->done, 3);
    EXPECT_EQ(event->total, 9007199254740993LL);
    EXPECT_EQ(event->seconds, 2.0);
}

TEST(EngineEvent, RejectsWhatStrictJsonRejects)
{
    const char *lines[] = {
        "{\"event\": \"x\", \"msg\": \"tab\there\"}", // raw control characters in a string
        "{\"event\": \"x\", \"msg\": \"a\x01b\"}",
        "{\"event\": \"x\", \"msg\": \"\\x41\"}", // escapes JSON does not know
        "{\"event\": \"x\", \"msg\": \"\\u12\"}", "{\"event\": \"x\", \"msg\": \"\\'\"}",
        "{\"event\": \"x\", \"msg\": \"\\ud800\"}", // an unpaired surrogate
        "{\"event\": \"x\", \"msg\": \"\\udc00\\ud800\"}",
        "{\"event\": \"x\", \"seconds\": .5}", // numbers JSON does not know
        "{\"event\": \"x\", \"seconds\": 1.}", "{\"event\": \"x\", \"seconds\": 01}",
        "{\"event\": \"x\", \"seconds\": +1}", "{\"event\": \"x\", \"seconds\": 1e}",
        "{\"event\": \"x\", \"seconds\": NaN}", "{\"event\": \"x\", \"seconds\": Infinity}",
        "{\"event\": \"x\", \"seconds\": 0x10}",
        "{\"event\": \"x\",}", // trailing comma
        "{\"event\": 'x'}", "{event: \"x\"}", "{\"event\": \"x\"} // comment",
        "{\"event\": \"x\"}\x0c", // form feed is no JSON white space
    };
    for (const char *line : lines) {
        EXPECT_FALSE(EngineEvent::parseUtf8(line)) << line;
        EXPECT_FALSE(EngineEvent::parse(QString::fromUtf8(line))) << line;
    }
}

TEST(EngineEvent, AcceptsWhatStrictJsonAccepts)
{
    const auto tiny = EngineEvent::parseUtf8(R"({"event": "x", "seconds": 1e-400, "typical_s": -0})");
    ASSERT_TRUE(tiny) << "a number too small for a double reads as 0";
    EXPECT_EQ(tiny->seconds, 0.0);
    EXPECT_EQ(tiny->typicalS, 0.0);

    const auto escapes = EngineEvent::parseUtf8(
        "{\"event\":\"x\",\"msg\":\"\\ud83d\\ude00 \\u00e9\\n\\\"\\/\\u0000\",\"done\":1E+2}");
    ASSERT_TRUE(escapes);
    EXPECT_EQ(escapes->msg, QString::fromUcs4(U"\U0001F600 \u00e9\n\"/", 6) + QChar(0));
    EXPECT_EQ(escapes->done, 100);

    // White space of every JSON kind around the members; a key given twice
    // counts with its last value.
    const auto spaced = EngineEvent::parseUtf8("{ \t\"event\"\t:\n\"x\" , \"done\": \"3\", \"done\": 4 }\r");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->done, 4);
}

TEST(EngineEvent, InvalidUtf8IsReplacedNotRejected)
{
    const auto event = EngineEvent::parseUtf8("{\"event\": \"error\", \"msg\": \"bad \xff byte\"}");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->msg, u"bad \uFFFD byte"_s);
}

// The block parser must give every line the verdict that parsing it alone
// gives, whatever surrounds it: lines that are events, lines that are not,
// and lines that only a document stream could misread (two documents on one
// line, one document over two lines, white space before or after, a last
// line left open).
TEST(EngineEvent, BlockOfLinesParsesEachLineAsAlone)
{
    const QList<QByteArray> lines {
        R"({"event":"step","step":"unpack","state":"start","typical_s":12.5})",
        R"({"event":"progress","step":"unpack","done":1,"total":9})",
        "",
        "   ",
        R"( {"event":"leading space"})",
        R"({"event":"trailing space"}  )",
        "{\"event\":\"carriage return\"}\r",
        R"({"event":"a"} {"event":"b"})",
        R"({"event":"a"}{"event":"b"})",
        R"({"event":"split",)",
        R"("done":3})",
        "plain text from the engine",
        R"([{"event":"array"}])",
        R"("just a string")",
        "42",
        R"({"event":"x", "msg":"a)"
        "\x01"
        R"(b"})",
        R"({"event":"x", "seconds": .5})",
        R"({"event":"x", "total": 1e30})",
        R"({"event":"x", "done": "3", "done": 4})",
        R"({"event":"x", "done": 4, "done": "3"})",
        R"({"event":"x", "step": "s", "step": null})",
        "{\"event\":\"error\",\"msg\":\"bad \xff byte\"}",
        "{\"event\":\"x\"}\x0c",
        R"({"event":"after the bad ones","done":2,"total":9})",
        R"({"event":"open at the end",)",
    };
    const auto check = [](const QList<QByteArray> &used, const char *what) {
        QList<EngineEvent> expected;
        for (const QByteArray &line : used) {
            if (auto event = EngineEvent::parseUtf8(line))
                expected.append(*event);
        }
        for (const bool finalFeed : {true, false}) {
            QByteArray block = used.join('\n');
            if (finalFeed)
                block += '\n';
            QList<EngineEvent> got;
            EngineEvent::parseLines(block, [&](EngineEvent &&event) { got.append(std::move(event)); });
            EXPECT_EQ(got, expected) << what << (finalFeed ? "" : ", no last line feed") << ":\n"
                                     << block.toStdString();
        }
    };
    check(lines, "all lines");
    // Each line alone between events, and last: one bad byte anywhere can
    // make the stream give up on a whole block, which must not hide how
    // the other lines are read.
    for (const QByteArray &line : lines)
        check({lines[0], line, lines[1], line}, "one kind");
    // An event after a document left open: a stream may end quietly at the
    // open one, but the lines after it still count.
    check({lines[0], R"({"event":"open","list":[)", lines[1]}, "an open document");
}

TEST(EngineEvent, LargeBlockKeepsEveryEventInOrder)
{
    // Larger than the parser's batch, so documents also cross batch edges.
    QByteArray block;
    constexpr int count = 20'000;
    for (int i = 0; i < count; ++i) {
        block += R"({"event":"progress","step":"s)" + QByteArray::number(i % 7) + R"(","done":)"
            + QByteArray::number(i) + R"(,"total":20000})" + '\n';
        if (i == count / 2)
            block += "a plain line in the middle\n";
    }
    QList<qint64> done;
    EngineEvent::parseLines(block, [&](EngineEvent &&event) {
        EXPECT_EQ(event.step, u"s"_s + QString::number(done.size() % 7));
        done.append(event.done.value_or(-1));
    });
    ASSERT_EQ(done.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(done[i], i);
}

} // namespace
} // namespace vh
