#include "platform/code_signature.h"

#include "platform/crypto.h"

#include <vh/build_settings.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>
#include <variant>

#include <unistd.h>

namespace vh::platform::codesign {

using namespace Qt::StringLiterals;

namespace {

const QByteArray magic = "vh-code-signature 1\n";
const QByteArray signaturePrefix = "ed25519 ";

// The fixed pieces of the requirement text the launcher writes.
const QString anchor = u"anchor apple generic"_s;
const QString identifierClause = u" and identifier "_s;
const QString certificateClauses = u" and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
                                   u" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
                                   u" and certificate leaf[subject.OU] = "_s;

// Reads a quoted string at `at` (backslash escapes only a backslash or a
// quotation mark) and moves `at` past it.
std::optional<QString> readQuoted(const QString &text, qsizetype &at)
{
    if (at >= text.size() || text[at] != u'"')
        return std::nullopt;
    QString value;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            at = i + 1;
            return value;
        }
        if (c == u'\\') {
            if (i + 1 >= text.size() || (text[i + 1] != u'\\' && text[i + 1] != u'"'))
                return std::nullopt;
            value += text[++i];
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

bool isBundle(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

std::optional<QByteArray> fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 sha;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        sha.update(buffer.constData(), got);
    }
    return sha.finish().toHex();
}

// The link's own target text, as stored; not resolved.
QString linkText(const QString &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length
        = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        return {};
    return QFile::decodeName(buffer.left(length));
}

struct Contents {
    QStringList files;            // relative paths of regular files
    QMap<QString, QString> links; // relative path -> target
};

// Everything a bundle holds apart from its own signature, without following
// symbolic links.
Contents bundleContents(const QString &path)
{
    Contents contents;
    // Absolute, because QDir::relativeFilePath hands a relative path back
    // unchanged: the keys of a bundle named relative to the working folder
    // would otherwise start with the bundle's own name.
    const QString bundle = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QDir root(bundle);
    const QString own = u"Contents/CodeSignature"_s;
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(info.filePath());
        if (relative == own)
            continue;
        if (info.isSymLink())
            contents.links.insert(relative, linkText(info.filePath()));
        else if (!info.isDir())
            contents.files.append(relative);
    }
    return contents;
}

struct Parsed {
    QByteArray payload;
    QByteArray signature;
    QJsonObject object;
};

std::variant<Parsed, QString> parse(const QByteArray &bytes)
{
    if (!bytes.startsWith(magic))
        return u"the signature is malformed"_s;
    const qsizetype lineEnd = bytes.indexOf('\n', magic.size());
    if (lineEnd < 0 || lineEnd + 1 >= bytes.size() || bytes[lineEnd + 1] != '\n')
        return u"the signature is malformed"_s;
    const QByteArray line = bytes.mid(magic.size(), lineEnd - magic.size());
    if (!line.startsWith(signaturePrefix))
        return u"the signature is malformed"_s;
    const auto decoded = QByteArray::fromBase64Encoding(
        line.mid(signaturePrefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return u"the signature is malformed"_s;
    Parsed parsed;
    parsed.signature = decoded.decoded;
    parsed.payload = bytes.mid(lineEnd + 2);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(parsed.payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return u"the signature is malformed"_s;
    parsed.object = document.object();
    if (parsed.object.value(u"format"_s).toInt() != 1 || !parsed.object.value(u"team"_s).isString()
        || !parsed.object.value(u"identifier"_s).isString() || !parsed.object.value(u"files"_s).isObject())
        return u"the signature is malformed"_s;
    return parsed;
}

// Reads and authenticates the signature of `path`: the team must be trusted
// and its key must verify the payload.
std::variant<Parsed, QString> authenticated(const QString &path, const TeamKeys &trusted)
{
    QFile file(signatureLocation(path));
    if (!QFileInfo::exists(path))
        return u"it does not exist"_s;
    if (!file.open(QIODevice::ReadOnly))
        return u"it is not signed"_s;
    auto parsed = parse(file.readAll());
    if (auto *reason = std::get_if<QString>(&parsed))
        return *reason;
    Parsed &signature = std::get<Parsed>(parsed);
    const QString kind = signature.object.value(u"kind"_s).toString();
    if (kind != (isBundle(path) ? u"bundle"_s : u"file"_s))
        return u"the signature is for another kind of code"_s;
    const QString team = signature.object.value(u"team"_s).toString();
    for (const auto &[trustedTeam, key] : trusted) {
        if (trustedTeam != team)
            continue;
        const QByteArray raw = QByteArray::fromBase64(key.toLatin1());
        if (ed25519::verify(raw, signature.signature, signature.payload))
            return signature;
        return u"the signature does not verify"_s;
    }
    return u"team "_s + team + u" is not trusted"_s;
}

std::optional<QString> checkCovered(const QString &path, const QJsonObject &payload, unsigned flags)
{
    const QJsonObject files = payload.value(u"files"_s).toObject();
    const QJsonObject links = payload.value(u"links"_s).toObject();
    const bool bundle = isBundle(path);
    if (!bundle) {
        const QString name = QFileInfo(path).fileName();
        if (files.size() != 1 || !files.contains(name) || !links.isEmpty())
            return u"the signature does not cover this file"_s;
    }
    const QDir base = bundle ? QDir(path) : QFileInfo(path).dir();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString relative = it.key();
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(u".."_s))
            return u"the signature names an unsafe path"_s;
        const QString file = base.filePath(relative);
        const QFileInfo info(file);
        if (info.isSymLink() || !info.isFile())
            return relative + u" is missing"_s;
        if (fileDigest(file) != it.value().toString().toLatin1())
            return relative + u" was modified"_s;
    }
    if (!bundle)
        return std::nullopt;
    const Contents contents = bundleContents(path);
    for (auto it = links.begin(); it != links.end(); ++it) {
        if (!contents.links.contains(it.key()) || contents.links.value(it.key()) != it.value().toString())
            return it.key() + u" was modified"_s;
    }
    if (flags & (strictValidate | checkNestedCode)) {
        for (const QString &file : contents.files) {
            if (!files.contains(file))
                return file + u" is not covered by the signature"_s;
        }
        for (auto it = contents.links.begin(); it != contents.links.end(); ++it) {
            if (!links.contains(it.key()))
                return it.key() + u" is not covered by the signature"_s;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Requirement> compileRequirement(const QString &text)
{
    if (!text.startsWith(anchor))
        return std::nullopt;
    qsizetype at = anchor.size();
    Requirement requirement;
    if (QStringView(text).mid(at).startsWith(identifierClause)) {
        at += identifierClause.size();
        requirement.identifier = readQuoted(text, at);
        if (!requirement.identifier)
            return std::nullopt;
    }
    if (!QStringView(text).mid(at).startsWith(certificateClauses))
        return std::nullopt;
    at += certificateClauses.size();
    const auto team = readQuoted(text, at);
    if (!team || at != text.size())
        return std::nullopt;
    requirement.team = *team;
    return requirement;
}

TeamKeys trustedTeams()
{
    return vh::settings::trustedTeamKeys();
}

bool isTeamIdentifier(const QString &team)
{
    if (team.size() != 10)
        return false;
    for (const QChar c : team) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QString signatureLocation(const QString &path)
{
    if (isBundle(path))
        return QDir(path).filePath(u"Contents/CodeSignature"_s);
    return path + u".sig"_s;
}

std::optional<QString> checkValidity(const QString &path, unsigned flags,
    const std::optional<Requirement> &requirement, const TeamKeys &trusted)
{
    auto result = authenticated(path, trusted);
    if (auto *reason = std::get_if<QString>(&result))
        return *reason;
    const QJsonObject &payload = std::get<Parsed>(result).object;
    if (auto reason = checkCovered(path, payload, flags))
        return reason;
    if (requirement) {
        if (payload.value(u"team"_s).toString() != requirement->team)
            return u"it is signed by another team"_s;
        if (requirement->identifier && payload.value(u"identifier"_s).toString() != *requirement->identifier)
            return u"it is signed with another identifier"_s;
    }
    return std::nullopt;
}

std::optional<SigningInfo> signingInformation(const QString &path, const TeamKeys &trusted)
{
    auto result = authenticated(path, trusted);
    if (std::holds_alternative<QString>(result))
        return std::nullopt;
    const QJsonObject &payload = std::get<Parsed>(result).object;
    return SigningInfo {payload.value(u"team"_s).toString(), payload.value(u"identifier"_s).toString()};
}

void sign(const QString &path, const QString &team, const QString &identifier, const QByteArray &secretKey)
{
    if (!isTeamIdentifier(team))
        throw std::runtime_error("a team identifier is ten upper-case letters or digits");
    if (!QFileInfo::exists(path))
        throw std::runtime_error(("no such file: " + path).toStdString());
    const bool bundle = isBundle(path);
    QJsonObject files;
    QJsonObject links;
    const auto add = [&](const QString &relative, const QString &file) {
        const auto digest = fileDigest(file);
        if (!digest)
            throw std::runtime_error(("cannot read " + file).toStdString());
        files.insert(relative, QString::fromLatin1(*digest));
    };
    if (bundle) {
        const Contents contents = bundleContents(path);
        for (const QString &relative : contents.files)
            add(relative, QDir(path).filePath(relative));
        for (auto it = contents.links.begin(); it != contents.links.end(); ++it)
            links.insert(it.key(), it.value());
    } else {
        add(QFileInfo(path).fileName(), path);
    }
    QJsonObject payload {
        {u"format"_s, 1},
        {u"kind"_s, bundle ? u"bundle"_s : u"file"_s},
        {u"team"_s, team},
        {u"identifier"_s, identifier},
        {u"files"_s, files},
    };
    if (bundle)
        payload.insert(u"links"_s, links);
    const QByteArray bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const auto signature = ed25519::sign(secretKey, bytes);
    if (!signature)
        throw std::runtime_error("the team's secret key is malformed");

    const QString location = signatureLocation(path);
    QDir().mkpath(QFileInfo(location).path());
    QSaveFile out(location);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + location).toStdString());
    out.write(magic + signaturePrefix + signature->toBase64() + "\n\n" + bytes);
    if (!out.commit())
        throw std::runtime_error(("cannot write " + location).toStdString());
}

} // namespace vh::platform::codesign
