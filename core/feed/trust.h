#pragma once

// Whose signatures this launcher trusts: the project's manifest-signing key,
// and the signing team that downloaded code must carry.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

class Manifest;

class Trust {
public:
    // `team`: the signing team of this launcher's own code signature.
    explicit Trust(std::optional<QString> team = std::nullopt);

    const std::optional<QString> &team() const { return m_team; }
    // A launcher whose own signature carries a team is a signed release build.
    bool isRelease() const { return m_team.has_value(); }
    // The team downloaded code must carry: ours when we have one, else the
    // team the manifest names.
    std::optional<QString> team(const Manifest &manifest) const;

    // Trust(ownTeam()), worked out once, on first use.
    static const Trust &current();
    // The team of the running launcher's own valid code signature; absent for
    // an unsigned or development build.
    static std::optional<QString> ownTeam();
    // The code requirement downloaded programs must meet: signed through the
    // developer chain by `team`, and named `identifier` when given.
    static QString requirement(const QString &team, const std::optional<QString> &identifier);

    bool operator==(const Trust &) const = default;

private:
    std::optional<QString> m_team;
};

namespace ManifestSignature {

// The Base64 Ed25519 public keys that sign release manifests (one, a build
// setting).
QStringList publicKeys();

// Whether `signature` (the signature file's bytes: Base64 of a 64-byte
// Ed25519 signature, white space around it allowed) signs `data` with one of
// `keys`. Keys that do not decode are skipped.
bool isValid(const QByteArray &signature, const QByteArray &data, const QStringList &keys);

} // namespace ManifestSignature

} // namespace vh
