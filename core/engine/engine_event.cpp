#include "core/engine/engine_event.h"

#include <simdjson.h>

#include <QString>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace vh {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The members we read, in the order of EngineEvent's fields.
enum Member { event, step, state, msg, code, done, total, seconds, typicalS, log, app, memberCount };

std::optional<Member> memberOf(std::string_view key)
{
    static constexpr std::array<std::string_view, memberCount> names {
        "event", "step", "state", "msg", "code", "done", "total", "seconds", "typical_s", "log", "app"};
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key)
            return Member(i);
    }
    return std::nullopt;
}

// Each reader returns false when the member has the wrong JSON type; null
// leaves the field empty.
bool readText(element value, std::optional<QString> &field)
{
    if (value.is_null())
        return true;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return false;
    field = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

bool readInteger(element value, std::optional<qint64> &field)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return true;
    case element_type::INT64:
        field = int64_t(value);
        return true;
    case element_type::DOUBLE: {
        // A whole number that fits 64 bits counts (3 and 3.0 alike); 3.5 and
        // 1e30 do not.
        const double number = double(value);
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::trunc(number) != number || number < -limit || number >= limit)
            return false;
        field = qint64(number);
        return true;
    }
    default: // UINT64 is above the signed range; anything else is no number
        return false;
    }
}

bool readNumber(element value, std::optional<double> &field)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return true;
    case element_type::INT64:
        field = double(int64_t(value));
        return true;
    case element_type::UINT64:
        field = double(uint64_t(value));
        return true;
    case element_type::DOUBLE:
        field = double(value);
        return true;
    default:
        return false;
    }
}

std::optional<EngineEvent> fromObject(simdjson::dom::object object)
{
    // A member given twice counts with its last value, as most readers do.
    std::array<std::optional<element>, memberCount> members;
    for (const auto field : object) {
        if (const auto member = memberOf(field.key))
            members[*member] = field.value;
    }
    std::string_view kind;
    if (!members[event] || members[event]->get_string().get(kind) != simdjson::SUCCESS)
        return std::nullopt;

    EngineEvent result;
    result.event = QString::fromUtf8(kind.data(), qsizetype(kind.size()));
    const auto text = [&](Member member, std::optional<QString> &field) {
        return !members[member] || readText(*members[member], field);
    };
    const auto integer = [&](Member member, std::optional<qint64> &field) {
        return !members[member] || readInteger(*members[member], field);
    };
    const auto number = [&](Member member, std::optional<double> &field) {
        return !members[member] || readNumber(*members[member], field);
    };
    if (text(step, result.step) && text(state, result.state) && text(msg, result.msg)
        && text(code, result.code) && integer(done, result.done) && integer(total, result.total)
        && number(seconds, result.seconds) && number(typicalS, result.typicalS) && text(log, result.log)
        && text(app, result.app))
        return result;
    return std::nullopt;
}

// One parser and one padded copy of the line per reading thread: both keep
// their memory from line to line, so a line costs no allocation of theirs.
struct ThreadParser {
    simdjson::dom::parser parser;
    std::vector<char> padded;

    simdjson::simdjson_result<element> parse(const char *data, size_t size)
    {
        if (padded.size() < size + simdjson::SIMDJSON_PADDING)
            padded.resize(size + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.data(), data, size);
        return parser.parse(padded.data(), size, false);
    }
};

ThreadParser &threadParser()
{
    thread_local ThreadParser parser;
    return parser;
}

// `line` starts with "{". Strict JSON (RFC 8259): raw control characters in
// strings, bad escapes, unpaired surrogate escapes, ".5", "1." and trailing
// text are refused; "1e-400" reads as 0.
std::optional<EngineEvent> parseJson(const char *data, size_t size, bool retryReplaced)
{
    ThreadParser &parser = threadParser();
    simdjson::dom::object object;
    const simdjson::error_code error = parser.parse(data, size).get_object().get(object);
    if (error == simdjson::UTF8_ERROR && retryReplaced) {
        // Bytes that are not UTF-8 read as U+FFFD, the way the rest of the
        // launcher decodes the engine's output; the line still counts.
        const QByteArray replaced = QString::fromUtf8(data, qsizetype(size)).toUtf8();
        return parseJson(replaced.constData(), size_t(replaced.size()), false);
    }
    if (error != simdjson::SUCCESS)
        return std::nullopt;
    return fromObject(object);
}

} // namespace

std::optional<EngineEvent> EngineEvent::parseUtf8(const QByteArray &line)
{
    // No white space is skipped: a line that begins with anything but "{"
    // (a space included) is plain text.
    if (line.isEmpty() || line.front() != '{')
        return std::nullopt;
    return parseJson(line.constData(), size_t(line.size()), true);
}

std::optional<EngineEvent> EngineEvent::parse(QStringView line)
{
    if (line.isEmpty() || line.front() != u'{')
        return std::nullopt;
    const QByteArray utf8 = line.toUtf8();
    return parseJson(utf8.constData(), size_t(utf8.size()), false);
}

} // namespace vh
