#include "core/engine/engine_event.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// Each reader returns false when the member has the wrong JSON type; null
// leaves the field empty.
bool readText(const QJsonValue &value, std::optional<QString> &field)
{
    if (value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readInteger(const QJsonValue &value, std::optional<qint64> &field)
{
    if (value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // A whole number that fits 64 bits (3 and 3.0 alike); 3.5 is no integer.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(notWhole);
    if (whole == notWhole && value.toDouble() != double(notWhole))
        return false;
    field = whole;
    return true;
}

bool readNumber(const QJsonValue &value, std::optional<double> &field)
{
    if (value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    field = value.toDouble();
    return true;
}

// One pass over the members; those with other names are ignored.
bool readMember(EngineEvent &event, const QString &key, const QJsonValue &value, bool &hasEvent)
{
    if (key == "event"_L1) {
        hasEvent = value.isString();
        event.event = value.toString();
        return hasEvent;
    }
    if (key == "step"_L1)
        return readText(value, event.step);
    if (key == "state"_L1)
        return readText(value, event.state);
    if (key == "msg"_L1)
        return readText(value, event.msg);
    if (key == "code"_L1)
        return readText(value, event.code);
    if (key == "done"_L1)
        return readInteger(value, event.done);
    if (key == "total"_L1)
        return readInteger(value, event.total);
    if (key == "seconds"_L1)
        return readNumber(value, event.seconds);
    if (key == "typical_s"_L1)
        return readNumber(value, event.typicalS);
    if (key == "log"_L1)
        return readText(value, event.log);
    if (key == "app"_L1)
        return readText(value, event.app);
    return true;
}

std::optional<EngineEvent> fromObject(const QJsonObject &object)
{
    EngineEvent event;
    bool hasEvent = false;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!readMember(event, it.key(), it.value(), hasEvent))
            return std::nullopt;
    }
    if (!hasEvent)
        return std::nullopt;
    return event;
}

} // namespace

std::optional<EngineEvent> EngineEvent::parseUtf8(const QByteArray &line)
{
    // No white space is skipped: a line that begins with anything but "{"
    // (a space included) is plain text.
    if (line.isEmpty() || line.front() != '{')
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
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
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromObject(document.object());
}

} // namespace vh
