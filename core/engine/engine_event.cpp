#include "core/engine/engine_event.h"

#include <simdjson.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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
    // By length first: most keys are then told apart by one comparison.
    const auto is = [&](std::string_view name, Member member) -> std::optional<Member> {
        if (key == name)
            return member;
        return std::nullopt;
    };
    switch (key.size()) {
    case 3:
        return key[0] == 'm' ? is("msg", msg) : key[0] == 'l' ? is("log", log) : is("app", app);
    case 4:
        return key[0] == 's' ? is("step", step) : key[0] == 'c' ? is("code", code) : is("done", done);
    case 5:
        return key[0] == 'e' ? is("event", event) : key[0] == 's' ? is("state", state) : is("total", total);
    case 7:
        return is("seconds", seconds);
    case 9:
        return is("typical_s", typicalS);
    default:
        return std::nullopt;
    }
}

// The short texts an engine repeats on every line (event kinds, step names,
// states), kept per reading thread: a repeat shares the earlier QString
// instead of allocating a new one, which the consumer's thread would then
// have to free.
class RecentTexts {
public:
    QString text(std::string_view utf8)
    {
        if (utf8.size() > maxLength)
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        for (const Entry &entry : m_entries) {
            if (entry.utf8 == utf8)
                return entry.text;
        }
        Entry entry {std::string(utf8), QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))};
        if (m_entries.size() < capacity) {
            m_entries.push_back(std::move(entry));
            return m_entries.back().text;
        }
        m_next = (m_next + 1) % capacity;
        m_entries[m_next] = std::move(entry);
        return m_entries[m_next].text;
    }

private:
    static constexpr size_t maxLength = 48;
    static constexpr size_t capacity = 32;
    struct Entry {
        std::string utf8;
        QString text;
    };
    std::vector<Entry> m_entries;
    size_t m_next = 0;
};

// Each reader returns false when the member has the wrong JSON type; null
// leaves the field empty.
bool readText(element value, std::optional<QString> &field, RecentTexts &recent)
{
    if (value.is_null())
        return true;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return false;
    field = recent.text(text);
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

std::optional<EngineEvent> fromObject(simdjson::dom::object object, RecentTexts &recent)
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
    result.event = recent.text(kind);
    const auto text = [&](Member member, std::optional<QString> &field) {
        return !members[member] || readText(*members[member], field, recent);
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
    RecentTexts recent;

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
    return fromObject(object, parser.recent);
}

} // namespace

std::optional<EngineEvent> EngineEvent::parseUtf8(QByteArrayView line)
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
