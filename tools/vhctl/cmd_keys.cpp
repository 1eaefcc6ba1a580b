// Publisher commands for the manifest-signing key: make a key pair, sign a
// release manifest, and check a signed manifest as the launcher would.

#include "command.h"

#include "core/feed/feed.h"
#include "core/feed/manifest.h"
#include "core/storage/errors.h"
#include "platform/crypto.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

// Returns nullopt only when the file cannot be opened; an empty file gives an empty array, so
// callers must test the optional and not the size. The error is already printed by then, and
// callers just return 1.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err(u"vhctl: cannot read "_s + path + u": "_s + file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

// Writes a new file; the secret half is created with owner-only permissions
// from the start, so it is never readable by others, not even briefly.
bool writeNewFile(const QString &path, const QByteArray &bytes, bool secret, bool force)
{
    // The open below refuses an existing file, so replacing one means removing it first. This also
    // makes the permissions count, since they apply only when a file is created: truncating an old
    // file would keep its old mode.
    if (force)
        QFile::remove(path);
    QFile file(path);
    const auto permissions = secret
        ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // NewOnly makes the existence check and the creation one step. Without force an existing key
    // therefore survives a second keygen with the same prefix.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
        err(u"vhctl: cannot create "_s + path + u": "_s + file.errorString()
            + (QFileInfo::exists(path) ? u" (use --force to replace it)"_s : QString()));
        return false;
    }
    // write() may only fill a buffer, so the flush is needed for a full disk to show up here and
    // not after success was reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        err(u"vhctl: cannot write "_s + path + u": "_s + file.errorString());
        return false;
    }
    return true;
}

// A key file holds the standard Base64 of the raw 32-byte key, optionally
// followed by a line break.
std::optional<QByteArray> readKey(const QString &path)
{
    const auto text = readFile(path);
    if (!text)
        return std::nullopt;
    // Trimming removes the line break that keygen appends. The abort option makes stray characters
    // an error, where the default decoding would skip them and could yield a different key.
    const auto key = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The length is checked after decoding: 32 bytes are 44 Base64 characters including one "=" of
    // padding. Public and secret keys have the same length, so this test cannot tell one from the
    // other.
    if (!key || key.decoded.size() != 32) {
        err(u"vhctl: "_s + path + u" does not hold a Base64 Ed25519 key"_s);
        return std::nullopt;
    }
    return key.decoded;
}

int keygen(const QStringList &arguments)
{
    const QStringList names = positional(arguments, {});
    if (names.size() != 1) {
        err(u"usage: vhctl keygen PREFIX [--force]   (writes PREFIX.secret and PREFIX.public)"_s);
        return 2;
    }
    const bool force = arguments.contains(u"--force"_s);
    const auto pair = vh::platform::ed25519::generate();
    const QString secret = names.first() + u".secret"_s;
    const QString publicFile = names.first() + u".public"_s;
    // The secret goes first and the || stops at the first failure, so no public file appears when
    // the secret could not be saved. The prefix "release" gives release.secret and release.public.
    if (!writeNewFile(secret, pair.secretKey.toBase64() + '\n', true, force)
        || !writeNewFile(publicFile, pair.publicKey.toBase64() + '\n', false, force))
        return 1;
    out(u"secret key: "_s + secret);
    out(u"public key: "_s + publicFile);
    // The bare Base64 line has the same form as the key strings verifyManifest passes to the
    // signature check.
    out(QString::fromLatin1(pair.publicKey.toBase64()));
    return 0;
}

int signManifest(const QStringList &arguments)
{
    const QStringList names = positional(arguments, {u"--key"_s});
    const QString keyFile = option(arguments, u"--key"_s);
    if (names.size() != 1 || keyFile.isEmpty()) {
        err(u"usage: vhctl sign-manifest MANIFEST --key SECRET_FILE"_s);
        return 2;
    }
    // Both files are read before either result is tested, so one run reports both problems.
    const auto manifest = readFile(names.first());
    const auto secret = readKey(keyFile);
    if (!manifest || !secret)
        return 1;
    // A manifest the launcher would refuse is not worth signing.
    try {
        vh::Manifest::decode(*manifest).validate();
    } catch (const vh::LauncherError &error) {
        err(error.errorDescription());
        return 1;
    }
    // The signature covers the exact bytes read from the file, not a re-encoded manifest. Any
    // later edit, even to white space, makes it invalid and calls for signing again.
    const auto signature = vh::platform::ed25519::sign(*secret, *manifest);
    if (!signature) {
        err(u"vhctl: "_s + keyFile + u" is not a usable secret key"_s);
        return 1;
    }
    const QString target = names.first() + u".sig"_s;
    // Force is on because a signature can be made again at any time, and one left from an earlier
    // manifest would no longer match.
    if (!writeNewFile(target, signature->toBase64() + '\n', false, true))
        return 1;
    out(u"wrote "_s + target);
    return 0;
}

int verifyManifest(const QStringList &arguments)
{
    const QStringList names = positional(arguments, {u"--sig"_s, u"--public"_s});
    if (names.size() != 1) {
        err(u"usage: vhctl verify-manifest MANIFEST [--sig FILE] [--public KEY_FILE]"_s);
        return 2;
    }
    // Without --sig the name is the one signManifest writes: for release.json that is
    // release.json.sig.
    const QString sigFile
        = option(arguments, u"--sig"_s).isEmpty() ? names.first() + u".sig"_s : option(arguments, u"--sig"_s);
    QStringList keys = vh::ManifestSignature::publicKeys();
    if (const QString keyFile = option(arguments, u"--public"_s); !keyFile.isEmpty()) {
        const auto key = readKey(keyFile);
        if (!key)
            return 1;
        // A key given with --public replaces the built-in list and does not extend it, so a
        // manifest signed by a built-in key fails when another key is named.
        keys = {QString::fromLatin1(key->toBase64())};
    }
    const auto manifest = readFile(names.first());
    const auto signature = readFile(sigFile);
    if (!manifest || !signature)
        return 1;
    // The signature is tested before the manifest is decoded, so unsigned content never reaches
    // the parser and its version is not printed.
    if (!vh::ManifestSignature::isValid(*signature, *manifest, keys)) {
        out(vh::LauncherError::unsignedManifest().errorDescription());
        return 1;
    }
    // A valid signature does not prove a usable manifest, so decoding and validation can still end
    // the command with exit code 1.
    try {
        vh::Manifest decoded = vh::Manifest::decode(*manifest);
        decoded.validate();
        out(u"signature valid: version "_s + decoded.version + u", build "_s
            + QString::number(decoded.build));
    } catch (const vh::LauncherError &error) {
        out(error.errorDescription());
        return 1;
    }
    return 0;
}

const Registration keygenRegistration {{u"keygen"_s,
    u"keygen PREFIX [--force]   make an Ed25519 key pair (PREFIX.secret, PREFIX.public)"_s, keygen}};
const Registration signRegistration {{u"sign-manifest"_s,
    u"sign-manifest MANIFEST --key SECRET_FILE   write MANIFEST.sig beside the manifest"_s, signManifest}};
const Registration verifyRegistration {{u"verify-manifest"_s,
    u"verify-manifest MANIFEST [--sig FILE] [--public KEY_FILE]   check a signed manifest"_s,
    verifyManifest}};

} // namespace
} // namespace vhctl
