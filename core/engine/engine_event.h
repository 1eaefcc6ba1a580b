#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace vh {

struct EngineEvent;

// Takes the events that EngineEvent::parseLines finds, in line order. Each
// event is read straight into the storage that `slot()` gives, which holds
// an empty event, and `keep()` then takes it as it is; a line that is no
// event leaves the slot empty, and the next line reuses it. A reader that
// keeps events in a list so builds each one in place, never moving it.
class EngineEventSink {
public:
    virtual EngineEvent &slot() = 0;
    virtual void keep() = 0;

protected:
    ~EngineEventSink() = default;
};

// One event line of the install engine, as it came over standard output:
// {"event": "progress", "step": "unpack", "done": 3, "total": 10}
// Every member but `event` may be absent.
struct EngineEvent {
    QString event;
    std::optional<QString> step;
    std::optional<QString> state;
    std::optional<QString> msg;
    std::optional<QString> code;
    std::optional<qint64> done;
    std::optional<qint64> total;
    std::optional<double> seconds;
    std::optional<double> typicalS;
    std::optional<QString> log;
    std::optional<QString> app;

    // An event when the whole line is one JSON object that starts at its
    // first character and whose known members have the right types (null
    // counts as absent, other members are ignored); nothing otherwise.
    static std::optional<EngineEvent> parse(QStringView line);
    // The same for a line still in bytes; invalid UTF-8 reads as U+FFFD.
    static std::optional<EngineEvent> parseUtf8(QByteArrayView line);
    // Every line of `lines` (lines ended by a line feed; the last may lack
    // it) parsed exactly as parseUtf8 parses it, the events handed to
    // `onEvent` in line order. Much cheaper per line than one call per line
    // when most lines are events.
    static void parseLines(QByteArrayView lines, const std::function<void(EngineEvent &&)> &onEvent);
    static void parseLines(QByteArrayView lines, EngineEventSink &sink);

    bool operator==(const EngineEvent &other) const = default;
};

// One value of an engine run's stream: an event, or the exit status, which
// always comes last and exactly once.
struct EngineOutput {
    enum class Kind { event, exit };

    Kind kind = Kind::event;
    EngineEvent event;
    qint32 code = 0;

    static EngineOutput makeEvent(EngineEvent event) { return {Kind::event, std::move(event), 0}; }
    static EngineOutput makeExit(qint32 code) { return {Kind::exit, {}, code}; }
    bool isExit() const { return kind == Kind::exit; }

    bool operator==(const EngineOutput &other) const = default;
};

} // namespace vh
