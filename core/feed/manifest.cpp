/*
 * Turns the bytes of a release manifest into a Manifest, writes one back as JSON, and decides
 * which of its names, tags, versions and addresses may be used. While decoding, the small readers
 * throw DecodeFailure; decodeObject() swallows it for parts that may be lost, and
 * Manifest::decode() turns the rest into LauncherError::badManifest. Decoding judges types and
 * integer ranges only, so a caller must run validate() afterwards, as latestOf() does, before a
 * name is used. Encoding goes through a writer of its own that keeps the order of the keys.
 * UpgradePlan, at the end, needs no JSON: it works from build numbers and the state of the
 * installed files.
 */
#include "core/feed/manifest.h"

#include "core/storage/errors.h"
#include "platform/os_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

#include <limits>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// A failure while reading one value; `path` names the key ("runtime.size").
struct DecodeFailure {
    // The whole message, key included; decode() hands it on unchanged as the reason of the bad
    // manifest.
    QString reason;
};

// Leaves by exception, so the readers below can use the value right after their checks without an
// else branch.
[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw DecodeFailure {u"key \""_s + path + u"\" "_s + what};
}

// Top-level keys come with an empty prefix and get no leading dot: "build" stays "build", while
// "runtime" and "size" give "runtime.size".
QString joined(const QString &prefix, const QString &key)
{
    return prefix.isEmpty() ? key : prefix + u'.' + key;
}

// Reads a JSON number as a whole number of the given range; nullopt when the
// value is not such a number.
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() falls back to its argument when the number is not integral
    // or out of range; two different fallbacks tell that apart.
    const qint64 a = value.toInteger(0);
    // 2.5 yields 0 and then 1, so it is refused; a real 0 yields 0 both times and passes.
    if (a != value.toInteger(1))
        return std::nullopt;
    if (a < low || a > high)
        return std::nullopt;
    return a;
}

// Readers for keys that must be present and of their type.
QString requiredText(const QJsonObject &object, const QString &prefix, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        fail(joined(prefix, key), u"is missing"_s);
    if (!value.isString())
        fail(joined(prefix, key), u"is not a text"_s);
    return value.toString();
}

// A fraction and a number outside low..high fail with the same message, "is not an integer". The
// range check is what makes the callers' int() casts lossless: a build of 2147483648 fails here
// instead of wrapping to a negative number.
qint64 requiredInteger(
    const QJsonObject &object, const QString &prefix, const QString &key, qint64 low, qint64 high)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        fail(joined(prefix, key), u"is missing"_s);
    const auto number = wholeNumber(value, low, high);
    if (!number)
        fail(joined(prefix, key), u"is not an integer"_s);
    return *number;
}

constexpr qint64 intMin = std::numeric_limits<int>::min();
constexpr qint64 intMax = std::numeric_limits<int>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

// An optional text inside an entry: absent or null is absent, another type
// fails the entry.
std::optional<QString> strictOptionalText(
    const QJsonObject &object, const QString &prefix, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(joined(prefix, key), u"is not a text"_s);
    return value.toString();
}

// A top-level optional field: a wrong type is taken as absent.
std::optional<QString> lenientText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key, null and a number all end here alike, so none of these fields can make the
    // manifest fail.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// `key` is already the full path of the entry, since it serves both as the name in these messages
// and as the prefix for the entry's own keys.
QJsonObject entryObject(const QJsonValue &value, const QString &key)
{
    if (value.isUndefined())
        fail(key, u"is missing"_s);
    if (!value.isObject())
        fail(key, u"is not an object"_s);
    return value.toObject();
}

// Checks presence and type, not content. An empty name passes here and later makes installable()
// false; an empty url passes too and is refused by assetURL().
Manifest::Asset decodeAsset(const QJsonValue &value, const QString &key)
{
    const QJsonObject object = entryObject(value, key);
    Manifest::Asset asset;
    asset.name = requiredText(object, key, u"name"_s);
    asset.url = strictOptionalText(object, key, u"url"_s);
    asset.version = requiredText(object, key, u"version"_s);
    asset.sha256 = requiredText(object, key, u"sha256"_s);
    asset.size = requiredInteger(object, key, u"size"_s, int64Min, int64Max);
    return asset;
}

Manifest::LauncherAsset decodeLauncher(const QJsonValue &value, const QString &key)
{
    const QJsonObject object = entryObject(value, key);
    Manifest::LauncherAsset launcher;
    launcher.version = requiredText(object, key, u"version"_s);
    launcher.build = int(requiredInteger(object, key, u"build"_s, intMin, intMax));
    // Absent or null keeps the default of LauncherAsset. A value of the wrong type is not ignored:
    // it fails the entry, and decodeObject() then drops the whole launcher.
    const QJsonValue minBuild = object.value(u"min_build"_s);
    if (!minBuild.isUndefined() && !minBuild.isNull())
        launcher.minBuild = int(requiredInteger(object, key, u"min_build"_s, intMin, intMax));
    launcher.name = requiredText(object, key, u"name"_s);
    launcher.url = strictOptionalText(object, key, u"url"_s);
    launcher.sha256 = requiredText(object, key, u"sha256"_s);
    launcher.size = requiredInteger(object, key, u"size"_s, int64Min, int64Max);
    return launcher;
}

Manifest decodeObject(const QJsonObject &object)
{
    Manifest m;
    // Read before the packs, because its value decides below whether a broken pack is an error.
    // Absent or null keeps the default of Manifest; a schema that is no integer fails the
    // manifest.
    const QJsonValue schema = object.value(u"schema"_s);
    if (!schema.isUndefined() && !schema.isNull())
        m.schema = int(requiredInteger(object, {}, u"schema"_s, intMin, intMax));
    m.version = requiredText(object, {}, u"version"_s);
    m.build = int(requiredInteger(object, {}, u"build"_s, intMin, intMax));
    m.commit = lenientText(object, u"commit"_s).value_or(QString());
    m.date = lenientText(object, u"date"_s).value_or(QString());
    m.notes = lenientText(object, u"notes"_s).value_or(QString());
    // The fallback is the member's own default, not an empty text, which parseVersion() would read
    // as 0.0.0.
    m.macosMin = lenientText(object, u"macos_min"_s).value_or(m.macosMin);
    m.updateURL = lenientText(object, u"update_url"_s);
    m.chain = lenientText(object, u"chain"_s).value_or(QString());
    m.product = lenientText(object, u"product"_s).value_or(QString());
    m.teamID = lenientText(object, u"team_id"_s);

    // The pairs hold pointers into m, so the loop fills m.runtime and m.tools directly. With
    // schema 1 or lower a failure leaves the function; with a newer one the pack ends up empty,
    // and its empty name makes installable() false.
    for (auto [key, asset] : {std::pair {u"runtime"_s, &m.runtime}, std::pair {u"tools"_s, &m.tools}}) {
        if (m.schema <= 1) {
            *asset = decodeAsset(object.value(key), key);
            continue;
        }
        // A newer schema may leave the packs out; what it writes there is
        // not ours to judge.
        try {
            *asset = decodeAsset(object.value(key), key);
        } catch (const DecodeFailure &) {
            *asset = {};
        }
    }

    const QJsonValue launcher = object.value(u"launcher"_s);
    if (!launcher.isUndefined() && !launcher.isNull()) {
        try {
            m.launcher = decodeLauncher(launcher, u"launcher"_s);
        } catch (const DecodeFailure &) {
            // A launcher entry that cannot be read counts as none, so it does not cost the user
            // the rest of the manifest.
            m.launcher.reset();
        }
    }
    return m;
}

// JSON text of one scalar, escaped by Qt's own writer.
QByteArray scalar(const QJsonValue &value)
{
    // The value is wrapped in an array because a QJsonDocument holds only an array or an object at
    // its root. Compact output adds no spaces or line end, so cutting one byte at each end removes
    // just the brackets: [42] becomes 42.
    const QByteArray text = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

struct Field {
    QString key;
    QByteArray json; // the value, already written
};

// Writes an object with its keys in the given order (QJsonObject would sort them).
QByteArray object(const QList<Field> &fields, bool indented, int level)
{
    if (fields.isEmpty())
        return "{}";
    // Members stand one step deeper than the closing brace. At level 1 they are indented by 8
    // spaces and the brace by 4. Nested values arrive already written, so they must have been
    // encoded with their own level, as encode() does by passing 1.
    const QByteArray inner = indented ? QByteArray(4 * (level + 1), ' ') : QByteArray();
    const QByteArray outer = indented ? QByteArray(4 * level, ' ') : QByteArray();
    QByteArray out = "{";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        if (indented)
            out += '\n' + inner;
        // The key goes through scalar() too, which gives it its quotes and escapes.
        out += scalar(fields[i].key) + (indented ? ": " : ":") + fields[i].json;
    }
    if (indented)
        out += '\n' + outer;
    out += '}';
    return out;
}

QByteArray encodeAsset(const Manifest::Asset &asset, bool indented, int level)
{
    QList<Field> fields {{u"name"_s, scalar(asset.name)}};
    if (asset.url)
        fields.append({u"url"_s, scalar(*asset.url)});
    fields.append({u"version"_s, scalar(asset.version)});
    fields.append({u"sha256"_s, scalar(asset.sha256)});
    fields.append({u"size"_s, scalar(asset.size)});
    return object(fields, indented, level);
}

QByteArray encodeLauncher(const Manifest::LauncherAsset &launcher, bool indented, int level)
{
    QList<Field> fields {
        {u"version"_s, scalar(launcher.version)},
        {u"build"_s, scalar(launcher.build)},
        {u"min_build"_s, scalar(launcher.minBuild)},
        {u"name"_s, scalar(launcher.name)},
    };
    if (launcher.url)
        fields.append({u"url"_s, scalar(*launcher.url)});
    fields.append({u"sha256"_s, scalar(launcher.sha256)});
    fields.append({u"size"_s, scalar(launcher.size)});
    return object(fields, indented, level);
}

} // namespace

Manifest Manifest::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw LauncherError::badManifest(
            u"not JSON: "_s + error.errorString() + u" at offset "_s + QString::number(error.offset));
    if (!document.isObject())
        throw LauncherError::badManifest(u"the document is not a JSON object"_s);
    try {
        return decodeObject(document.object());
    } catch (const DecodeFailure &failure) {
        throw LauncherError::badManifest(failure.reason);
    }
}

// Uses the keys that decodeObject() reads, so the two must change together. Unset optional members
// are left out rather than written as null. Only the indented form ends with a line break.
QByteArray Manifest::encode(bool indented) const
{
    QList<Field> fields {
        {u"schema"_s, scalar(schema)},
        {u"version"_s, scalar(version)},
        {u"build"_s, scalar(build)},
        {u"commit"_s, scalar(commit)},
        {u"date"_s, scalar(date)},
        {u"notes"_s, scalar(notes)},
        {u"chain"_s, scalar(chain)},
        {u"product"_s, scalar(product)},
        {u"runtime"_s, encodeAsset(runtime, indented, 1)},
        {u"tools"_s, encodeAsset(tools, indented, 1)},
    };
    if (launcher)
        fields.append({u"launcher"_s, encodeLauncher(*launcher, indented, 1)});
    fields.append({u"macos_min"_s, scalar(macosMin)});
    if (updateURL)
        fields.append({u"update_url"_s, scalar(*updateURL)});
    if (teamID)
        fields.append({u"team_id"_s, scalar(*teamID)});
    QByteArray out = object(fields, indented, 0);
    if (indented)
        out += '\n';
    return out;
}

// Accepts a text that can serve as a single path component. Refusing a leading dot also rules out
// "." and "..", and the separators, the colon and the null character are refused anywhere.
bool Manifest::isSafeName(const QString &value)
{
    if (value.isEmpty() || value.startsWith(u'.'))
        return false;
    for (const QChar c : value) {
        if (c == u'/' || c == u'\\' || c == QChar(0) || c == u':')
            return false;
    }
    if (value.size() <= 200)
        return true; // never more user-perceived characters than code units
    // The limit counts characters as a reader sees them: 150 letters each followed by a combining
    // accent are 300 code units but only 150 graphemes, and pass.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > 200)
            return false;
    }
    return true;
}

void Manifest::validate() const
{
    auto check = [](const QString &value, const QString &label) {
        if (!isSafeName(value))
            throw LauncherError::badManifest(u"unsafe "_s + label + u" \""_s + value + u'"');
    };
    // A manifest without packs has empty names, which isSafeName() refuses. Checking them
    // regardless would reject a newer schema that leaves the packs out.
    if (installable()) {
        check(runtime.name, u"runtime name"_s);
        check(runtime.version, u"runtime version"_s);
        check(tools.name, u"tools name"_s);
        check(tools.version, u"tools version"_s);
    }
    if (launcher)
        check(launcher->name, u"launcher name"_s);
}

// Takes the first three non-empty pieces and fills the rest with 0: "14" gives 14.0.0. A piece
// with anything but digits keeps its place as 0, so "14.x.2" gives 14.0.2.
platform::OSVersion Manifest::parseVersion(const QString &text)
{
    // A piece counts only when it is all ASCII digits; a longer run than an
    // int holds stays the largest int, so it still means "newer than any".
    constexpr quint64 largest = quint64(std::numeric_limits<int>::max());
    int values[3] = {0, 0, 0};
    int at = 0;
    const QStringList pieces = text.split(u'.', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (at == 3)
            break;
        quint64 value = 0;
        bool digits = true;
        for (const QChar c : piece) {
            const char16_t unit = c.unicode();
            if (unit < u'0' || unit > u'9') {
                digits = false;
                break;
            }
            // Once past the largest int the value stops growing, so it stays below 21474836480 and
            // cannot overflow however many digits follow; the rest are still checked.
            if (value <= largest)
                value = value * 10 + quint64(unit - u'0');
        }
        values[at++] = digits ? int(value > largest ? largest : value) : 0;
    }
    return {values[0], values[1], values[2]};
}

// The tag becomes a part of the manifest's address in latestManifestURLOf(), so a slash, percent
// sign or number sign must not get through.
bool Manifest::isSafeTag(const QString &tag)
{
    if (tag.isEmpty() || tag == u"."_s || tag == u".."_s)
        return false;
    // Composing first turns a letter and its combining accent into one letter where Unicode has
    // one; the accent alone would be refused. Going by code points keeps surrogate pairs whole.
    for (const char32_t c : tag.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (!QChar::isLetterOrNumber(c) && c != U'.' && c != U'_' && c != U'-')
            return false;
    }
    return true;
}

bool Manifest::installable() const
{
    return schema <= supportedSchema && !runtime.name.isEmpty() && !tools.name.isEmpty();
}

bool Manifest::runsOnThisMac() const
{
    return platform::isOperatingSystemAtLeast(parseVersion(macosMin));
}

// Yields the address an asset may be loaded from, or throws. `name` is appended unchecked, so it
// should have passed isSafeName() before.
QUrl Manifest::assetURL(const QString &name, const std::optional<QString> &url, const QUrl &manifestURL)
{
    QUrl result;
    if (url) {
        result = QUrl(*url, QUrl::StrictMode);
        if (url->isEmpty() || !result.isValid())
            throw LauncherError::badManifest(u"bad url "_s + *url);
    } else {
        // The asset lies beside the manifest: same folder, its own name.
        result = manifestURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
        const QString path = result.path(QUrl::FullyDecoded);
        // Everything after the last slash is replaced: "/a/manifest.json" and "tools.zip" give
        // "/a/tools.zip". Decoded mode takes a percent sign or question mark in the name
        // literally.
        result.setPath(path.left(path.lastIndexOf(u'/') + 1) + name, QUrl::DecodedMode);
    }
    // File addresses count only when the manifest is itself a local file, so a manifest from a
    // host cannot point at files on this machine. The https rule below also refuses a relative
    // url, which has no scheme.
    if (manifestURL.isLocalFile() && result.isLocalFile())
        return result;
    if (result.scheme().toLower() == u"https"_s)
        return result;
    throw LauncherError::badManifest(name + u" is not served over https"_s);
}

UpgradePlan::UpgradePlan(
    bool available, std::optional<int> build, std::optional<int> revertedFrom, bool hasTarget, bool damaged)
{
    if (!available)
        return;
    // The build must be newer than revertedFrom: after 12, build 12 is not offered again but 13
    // is. With neither known, 0 is compared with -1 and the update is offered.
    offerUpdate = qint64(build.value_or(0)) > qint64(revertedFrom.value_or(-1));
    needsFiles = !hasTarget || damaged;
}

// An existing target outweighs a selected folder, so the order of the checks matters when both are
// true.
QString UpgradePlan::spaceHint(bool hasTarget, bool selectedFolder)
{
    if (hasTarget)
        return LauncherText::vhLauncherSpace;
    if (selectedFolder)
        return LauncherText::vhLauncherCopy;
    return LauncherText::vhLauncherPackages;
}

} // namespace vh
