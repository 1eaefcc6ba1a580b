#include <core/engine/engine_event.h>

#include <gtest/gtest.h>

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

} // namespace
} // namespace vh
