#include "core/engine/engine_event.h"

#include <simdjson.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The texts that name things (event kinds, step names, states) come back on
// every line. Each distinct one is kept once for the life of the process, and
// events refer to that copy without a reference count (QString::fromRawData):
// copying and dropping one touches no counter shared between the reading
// thread and the consumer's, which would otherwise bounce between their
// cores twice per text and event. A bounded number are kept; past that,
// texts are allocated as usual.
class NameTexts {
public:
    static constexpr size_t maxLength = 48;

    QString text(std::string_view utf8)
    {
        if (utf8.size() > maxLength)
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        for (const Entry &entry : m_recent) {
            if (entry.utf8 == utf8)
                return entry.text;
        }
        Entry entry {std::string(utf8), kept(utf8)};
        if (m_recent.size() < recentCount) {
            m_recent.push_back(std::move(entry));
            return m_recent.back().text;
        }
        m_next = (m_next + 1) % recentCount;
        m_recent[m_next] = std::move(entry);
        return m_recent[m_next].text;
    }

private:
    static constexpr size_t recentCount = 32;
    static constexpr size_t keptCount = 1024;

    struct Store {
        std::mutex lock;
        std::unordered_map<std::string, QString> texts;
        std::deque<QString> owners; // never freed: the raw texts point here
    };

    static QString kept(std::string_view utf8)
    {
        // Never destroyed, so that reading threads that outlive main() still
        // find it, and no event ever refers to freed text.
        static Store *const store = new Store;
        std::lock_guard lock(store->lock);
        const std::string key(utf8);
        if (const auto found = store->texts.find(key); found != store->texts.end())
            return found->second;
        QString owned = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (store->texts.size() >= keptCount)
            return owned;
        const QString &owner = store->owners.emplace_back(std::move(owned));
        const QString raw = QString::fromRawData(owner.constData(), owner.size());
        store->texts.emplace(key, raw);
        return raw;
    }

    struct Entry {
        std::string utf8;
        QString text;
    };
    std::vector<Entry> m_recent;
    size_t m_next = 0;
};

// Each reader returns false when the member has the wrong JSON type, and
// leaves the field as it was then; null empties the field.
bool readText(element value, std::optional<QString> &field)
{
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        field = QString::fromUtf8(text.data(), qsizetype(text.size()));
        return true;
    }
    if (!value.is_null())
        return false;
    field.reset();
    return true;
}

bool readName(element value, std::optional<QString> &field, NameTexts &names)
{
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        field = names.text(text);
        return true;
    }
    if (!value.is_null())
        return false;
    field.reset();
    return true;
}

bool readInteger(element value, std::optional<qint64> &field)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        field.reset();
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
        field.reset();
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

bool fromObject(simdjson::dom::object object, NameTexts &names, EngineEvent &result)
{
    // A member given twice counts with its last value, as most readers do.
    // Values are read in one pass as they come; a member whose last value
    // has the wrong type spoils the line, which leaves `result` empty.
    bool hasEvent = false;
    unsigned wrong = 0; // one bit per member
    for (const auto field : object) {
        const auto member = memberOf(field.key);
        if (!member)
            continue;
        const element value = field.value;
        bool ok = false;
        switch (*member) {
        case event: {
            std::string_view kind;
            ok = value.get_string().get(kind) == simdjson::SUCCESS;
            if (ok) {
                result.event = names.text(kind);
                hasEvent = true;
            }
            break;
        }
        case step:
            ok = readName(value, result.step, names);
            break;
        case state:
            ok = readName(value, result.state, names);
            break;
        case msg:
            ok = readText(value, result.msg);
            break;
        case code:
            ok = readText(value, result.code);
            break;
        case done:
            ok = readInteger(value, result.done);
            break;
        case total:
            ok = readInteger(value, result.total);
            break;
        case seconds:
            ok = readNumber(value, result.seconds);
            break;
        case typicalS:
            ok = readNumber(value, result.typicalS);
            break;
        case log:
            ok = readText(value, result.log);
            break;
        case app:
            ok = readText(value, result.app);
            break;
        case memberCount:
            break;
        }
        const unsigned bit = 1u << *member;
        wrong = ok ? wrong & ~bit : wrong | bit;
    }
    if (hasEvent && wrong == 0)
        return true;
    result = {};
    return false;
}

// One parser and one padded copy of the line per reading thread: both keep
// their memory from line to line, so a line costs no allocation of theirs.
struct ThreadParser {
    simdjson::dom::parser parser;
    std::vector<char> padded;
    std::vector<char> block; // the padded copy of a block of lines
    NameTexts names;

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
// text are refused; "1e-400" reads as 0. `result` is empty before and after
// a line that is no event.
bool parseJson(const char *data, size_t size, bool retryReplaced, EngineEvent &result)
{
    ThreadParser &parser = threadParser();
    simdjson::dom::object object;
    const simdjson::error_code error = parser.parse(data, size).get_object().get(object);
    if (error == simdjson::UTF8_ERROR && retryReplaced) {
        // Bytes that are not UTF-8 read as U+FFFD, the way the rest of the
        // launcher decodes the engine's output; the line still counts.
        const QByteArray replaced = QString::fromUtf8(data, qsizetype(size)).toUtf8();
        return parseJson(replaced.constData(), size_t(replaced.size()), false, result);
    }
    return error == simdjson::SUCCESS && fromObject(object, parser.names, result);
}

bool parseLine(QByteArrayView line, EngineEvent &result)
{
    // No white space is skipped: a line that begins with anything but "{"
    // (a space included) is plain text.
    return !line.isEmpty() && line.front() == '{'
        && parseJson(line.constData(), size_t(line.size()), true, result);
}

// Hands each event on as a value of its own.
class CallbackSink final : public EngineEventSink {
public:
    explicit CallbackSink(const std::function<void(EngineEvent &&)> &onEvent)
        : m_onEvent(onEvent)
    { }
    EngineEvent &slot() override { return m_event; }
    void keep() override { m_onEvent(std::exchange(m_event, {})); }

private:
    const std::function<void(EngineEvent &&)> &m_onEvent;
    EngineEvent m_event;
};

bool onlyJsonSpace(const char *from, const char *to)
{
    return std::all_of(from, to, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The documents of a block are indexed in one pass over it (simdjson's
// document stream), which is what saves the per-line cost. A document
// counts only where it is exactly what its line holds: it begins at the
// line's first byte, ends on that line, and only JSON white space follows
// it. At the first thing that does not fit (an error anywhere, a document
// that is not alone on its line) the rest of the block is read line by
// line, so every line gets the verdict that parsing it alone gives.
// Returns where that rest begins.
size_t parseStream(QByteArrayView lines, EngineEventSink &sink)
{
    // Batches of this size are indexed at a time; a parser keeps memory for
    // about 15 times the batch.
    constexpr size_t batchSize = 256 << 10;
    ThreadParser &tp = threadParser();
    const char *const base = lines.constData();
    const size_t size = size_t(lines.size());
    const auto lineEnd = [&](size_t from) {
        const void *feed = std::memchr(base + from, '\n', size - from);
        return feed ? size_t(static_cast<const char *>(feed) - base) : size;
    };
    if (tp.block.size() < size + simdjson::SIMDJSON_PADDING)
        tp.block.resize(size + simdjson::SIMDJSON_PADDING);
    std::memcpy(tp.block.data(), base, size);

    size_t pos = 0; // the first line not yet decided
    simdjson::dom::document_stream stream;
    if (tp.parser.parse_many(tp.block.data(), size, batchSize).get(stream) != simdjson::SUCCESS)
        return pos;
    for (auto it = stream.begin(); it != stream.end(); ++it) {
        element root;
        if ((*it).get(root) != simdjson::SUCCESS)
            return pos;
        const size_t at = it.current_index();
        size_t end = lineEnd(pos);
        // Lines before the document hold white space only (any other byte
        // would have begun a document): none is an event.
        while (end < at) {
            pos = end + 1;
            end = lineEnd(pos);
        }
        if (at != pos || base[at] != '{')
            return pos;
        const size_t after = at + it.source().size();
        if (after > end || !onlyJsonSpace(base + after, base + end))
            return pos;
        simdjson::dom::object object;
        if (root.get_object().get(object) == simdjson::SUCCESS && fromObject(object, tp.names, sink.slot()))
            sink.keep();
        pos = end + 1;
    }
    // A last document the stream left unfinished is not skipped silently:
    // whatever follows the last document read is read line by line.
    return std::min(pos, size);
}

} // namespace

void EngineEvent::parseLines(QByteArrayView lines, const std::function<void(EngineEvent &&)> &onEvent)
{
    CallbackSink sink(onEvent);
    parseLines(lines, sink);
}

void EngineEvent::parseLines(QByteArrayView lines, EngineEventSink &sink)
{
    size_t pos = parseStream(lines, sink);
    const size_t size = size_t(lines.size());
    while (pos < size) {
        const qsizetype feed = lines.indexOf('\n', qsizetype(pos));
        const size_t end = feed < 0 ? size : size_t(feed);
        if (parseLine(lines.sliced(qsizetype(pos), qsizetype(end - pos)), sink.slot()))
            sink.keep();
        pos = end + 1;
    }
}

std::optional<EngineEvent> EngineEvent::parseUtf8(QByteArrayView line)
{
    EngineEvent event;
    if (!parseLine(line, event))
        return std::nullopt;
    return event;
}

std::optional<EngineEvent> EngineEvent::parse(QStringView line)
{
    if (line.isEmpty() || line.front() != u'{')
        return std::nullopt;
    const QByteArray utf8 = line.toUtf8();
    EngineEvent event;
    if (!parseJson(utf8.constData(), size_t(utf8.size()), false, event))
        return std::nullopt;
    return event;
}

} // namespace vh
