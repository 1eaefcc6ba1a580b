/*
 * Turns the install engine's JSON state and an app's property list into typed values, with an
 * empty optional standing for input that is unusable. Decoding the state is all or nothing: the
 * first member of a wrong type drops the whole document, while unknown keys are ignored. For an
 * app, the property list is read once and handed on as an optional, so a failed read passes
 * through the later checks as "not managed" and "not installed".
 */
#include "VarnholdLauncher/model/state_file.h"

#include "core/storage/paths.h"
#include "platform/property_list.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

QUrl directoryURL(const QString &path)
{
    // StateFile compares its URLs, so "/a/tools" and "/a/tools/" must end up as the same value.
    QString text = path;
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl::fromLocalFile(text);
}

// A member that is missing or null is absent; one of another type spoils the
// whole document.
bool optionalString(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool optionalInteger(const QJsonObject &object, const QString &key, std::optional<int> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 7.0 passes as 7; 7.5 is refused.
    if (number != std::floor(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return false;
    out = int(number);
    return true;
}

} // namespace

std::optional<StateFile> StateFile::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    StateFile state;

    std::optional<QString> app;
    if (!optionalString(object, u"app"_s, app))
        return std::nullopt;
    if (app)
        state.app = QUrl::fromLocalFile(*app);
    if (!optionalString(object, u"bundle_id"_s, state.bundleID))
        return std::nullopt;
    if (!optionalInteger(object, u"reverted_from"_s, state.revertedFrom))
        return std::nullopt;

    const QJsonValue packs = object.value(u"packs"_s);
    if (!packs.isUndefined() && !packs.isNull()) {
        if (!packs.isObject())
            return std::nullopt;
        const QJsonValue runtime = packs.toObject().value(u"runtime"_s);
        const QJsonValue tools = packs.toObject().value(u"tools"_s);
        // Inside "packs" a null or missing member is refused, unlike at the top level: half a pair
        // is of no use.
        if (!runtime.isString() || !tools.isString())
            return std::nullopt;
        state.packs = Packs {directoryURL(runtime.toString()), directoryURL(tools.toString())};
    }
    return state;
}

std::optional<StateFile> StateFile::read(const QUrl &location)
{
    const platform::FileContents contents
        = platform::readRegularFile(location.toLocalFile(), platform::fileLimit::small);
    // An unreadable file and a malformed one give the same empty answer.
    if (!contents.ok())
        return std::nullopt;
    return decode(contents.bytes);
}

namespace AppInfo {

std::optional<QVariantMap> read(const QUrl &app)
{
    return platform::readPropertyList(Paths::append(app, u"Contents/Info.plist"_s).toLocalFile());
}

bool isManaged(const std::optional<QVariantMap> &info)
{
    if (!info)
        return false;
    const QVariant value = info->value(u"VHLauncherManaged"_s);
    // The type is checked first because QVariant would also turn a number or a text such as "1"
    // into true. A missing key gives an invalid variant and so false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<InstalledGame> installed(const std::optional<QVariantMap> &info)
{
    if (!isManaged(info))
        return std::nullopt;
    const QVariant version = info->value(u"CFBundleShortVersionString"_s);
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    const QVariant build = info->value(u"CFBundleVersion"_s);
    // A build stored as a number becomes empty text here, which parseInteger refuses.
    const QString buildText = build.typeId() == QMetaType::QString ? build.toString() : QString();
    const auto number = parseInteger(buildText);
    if (!number)
        return std::nullopt;
    return InstalledGame {version.toString(), *number};
}

std::optional<int> parseInteger(const QString &text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        at = 1;
    }
    if (at >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // One past the maximum is let through so that "-2147483648" can still be negated below;
        // "2147483648" without the sign fails the final range check. Stopping here also keeps a
        // long run of digits from overflowing the 64-bit value.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

} // namespace AppInfo

} // namespace vh
