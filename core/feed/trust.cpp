#include "core/feed/trust.h"

#include "core/feed/manifest.h"
#include "platform/bundle.h"
#include "platform/code_signature.h"
#include "platform/crypto.h"

#include <QStringDecoder>

#include <vh/build_settings.h>

namespace vh {

using namespace Qt::StringLiterals;

Trust::Trust(std::optional<QString> team)
    : m_team(std::move(team))
{ }

std::optional<QString> Trust::team(const Manifest &manifest) const
{
    return m_team ? m_team : manifest.teamID;
}

const Trust &Trust::current()
{
    static const Trust trust(ownTeam()); // thread-safe static initialisation
    return trust;
}

std::optional<QString> Trust::ownTeam()
{
    // The team of the running launcher's own bundle signature. A program
    // outside a bundle (a build-tree run) or an unsigned bundle has none.
    const auto bundle = platform::mainBundlePath();
    if (!bundle)
        return std::nullopt;
    const auto info = platform::codesign::signingInformation(*bundle);
    if (!info || info->team.isEmpty())
        return std::nullopt;
    return info->team;
}

QString Trust::requirement(const QString &team, const std::optional<QString> &identifier)
{
    auto quoted = [](QString text) {
        text.replace(u"\\"_s, u"\\\\"_s);
        text.replace(u"\""_s, u"\\\""_s);
        return u'"' + text + u'"';
    };
    QString text = u"anchor apple generic"_s;
    if (identifier)
        text += u" and identifier "_s + quoted(*identifier);
    text += u" and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
            u" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"_s;
    text += u" and certificate leaf[subject.OU] = "_s + quoted(team);
    return text;
}

namespace ManifestSignature {

namespace {
// Standard Base64 without options: whole groups of four characters, padding
// only at the end. Qt alone would also take unpadded or truncated text.
std::optional<QByteArray> standardBase64(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}
} // namespace

QStringList publicKeys()
{
    return {settings::manifestPublicKey()};
}

bool isValid(const QByteArray &signature, const QByteArray &data, const QStringList &keys)
{
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = toUtf16(signature);
    if (toUtf16.hasError())
        return false;
    // Characters outside Latin-1 become "?", which no Base64 text holds.
    const auto decoded = standardBase64(text.trimmed().toLatin1());
    if (!decoded)
        return false;
    for (const QString &key : keys) {
        const auto raw = standardBase64(key.toLatin1());
        if (!raw || raw->size() != 32)
            continue;
        if (platform::ed25519::verify(*raw, *decoded, data))
            return true;
    }
    return false;
}

} // namespace ManifestSignature

} // namespace vh
