/*
 * Turns one line of engine output into an event, or into nothing when the line does not qualify.
 * Both entry points check the first character, parse the JSON and hand the object to one shared
 * function, so bytes and UTF-16 text follow the same rules. That function fills the event through
 * typed readers, and one member of the wrong type rejects the whole line.
 */
#include "engine_event.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// Each reader returns false when the member has the wrong JSON type; an
// absent member or null leaves the field empty.
bool readText(const QJsonObject &object, QLatin1StringView key, std::optional<QString> &field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readInteger(const QJsonObject &object, QLatin1StringView key, std::optional<qint64> &field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // A whole number that fits 64 bits (3 and 3.0 alike); 3.5 is no integer.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(notWhole);
    // The fallback is itself a valid qint64, so the double tells the two cases apart: 3.5 yields
    // the fallback but compares as 3.5 and is refused, while a real -2^63 compares equal and is
    // kept.
    if (whole == notWhole && value.toDouble() != double(notWhole))
        return false;
    field = whole;
    return true;
}

bool readNumber(const QJsonObject &object, QLatin1StringView key, std::optional<double> &field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    // True for every JSON number, so 12 is accepted here and stored as 12.0.
    if (!value.isDouble())
        return false;
    field = value.toDouble();
    return true;
}

std::optional<EngineEvent> fromObject(const QJsonObject &object)
{
    // Unlike the other members, this one is required: absent or null fails the string test too.
    const QJsonValue kind = object.value("event"_L1);
    if (!kind.isString())
        return std::nullopt;
    EngineEvent event;
    event.event = kind.toString();
    // Stops at the first mistyped member; the partly filled event is then dropped.
    const bool typed = readText(object, "step"_L1, event.step) && readText(object, "state"_L1, event.state)
        && readText(object, "msg"_L1, event.msg) && readText(object, "code"_L1, event.code)
        && readInteger(object, "done"_L1, event.done) && readInteger(object, "total"_L1, event.total)
        && readNumber(object, "seconds"_L1, event.seconds)
        && readNumber(object, "typical_s"_L1, event.typicalS) && readText(object, "log"_L1, event.log)
        && readText(object, "app"_L1, event.app);
    if (!typed)
        return std::nullopt;
    return event;
}

} // namespace

std::optional<EngineEvent> EngineEvent::parseUtf8(QByteArrayView line)
{
    // No white space is skipped: a line that begins with anything but "{"
    // (a space included) is plain text.
    if (line.isEmpty() || line.front() != '{')
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // Decoding puts U+FFFD in place of the bad bytes, so the second attempt sees valid text and
    // the line can still become an event.
    if (error.error == QJsonParseError::IllegalUTF8String)
        return parse(QString::fromUtf8(line));
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromObject(document.object());
}

std::optional<EngineEvent> EngineEvent::parse(QStringView line)
{
    if (line.isEmpty() || line.front() != u'{')
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    // Text after the closing brace is a parse error, so an object followed by other words gives
    // nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromObject(document.object());
}

} // namespace vh
