#pragma once

// Code signatures: who signed a program or an app bundle, and whether what is
// on disk is still what was signed.
//
// A signing team is an Ed25519 key pair with a team identifier (ten upper-case
// letters or digits). The teams this build trusts, with their public keys, are
// a build setting; a signature by any other team is not valid.
//
// A signed file P carries its signature in "P.sig" beside it. A signed bundle
// (a folder such as X.app) carries it in "Contents/CodeSignature" and covers
// every other file and symbolic link of the bundle. Both use one text format:
//
//     vh-code-signature 1\n
//     ed25519 <standard Base64 of the 64-byte signature>\n
//     \n
//     <payload: compact JSON, to the end of the file>
//
// The signature is made over the payload's exact bytes. The payload holds
// "format" (1), "kind" ("file" or "bundle"), "team", "identifier", "files"
// (relative path with "/" -> lower-case hex SHA-256) and, for bundles, "links"
// (relative path -> link target). A file signature covers exactly one entry,
// the file's own name.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vh::platform::codesign {

enum Flag : unsigned {
    // There is one architecture per program here; accepted for callers that ask.
    checkAllArchitectures = 1,
    // With strictValidate: a bundle may hold nothing its signature leaves out.
    checkNestedCode = 8,
    strictValidate = 16,
};

// A compiled code requirement: the signing team, and optionally the identifier
// the signature must name.
struct Requirement {
    QString team;
    std::optional<QString> identifier;
    bool operator==(const Requirement &) const = default;
};

// Compiles exactly the requirement text the launcher writes for a team and an
// optional identifier; any other text gives nullopt.
std::optional<Requirement> compileRequirement(const QString &text);

struct SigningInfo {
    QString team;
    QString identifier;
    bool operator==(const SigningInfo &) const = default;
};

// Team identifier and Base64 public key of each trusted team.
using TeamKeys = QList<QPair<QString, QString>>;
// The teams of this build's settings.
TeamKeys trustedTeams();

// Whether `team` has the form of a team identifier.
bool isTeamIdentifier(const QString &team);

// nullopt when the file or bundle at `path` carries a valid signature by a
// trusted team that meets `requirement` (when given); otherwise a short reason
// in lower case without a final full stop.
std::optional<QString> checkValidity(const QString &path, unsigned flags,
    const std::optional<Requirement> &requirement, const TeamKeys &trusted = trustedTeams());

// The team and identifier of the signature at `path`, when the signature is
// made by a trusted team and verifies. The covered files are not hashed again:
// this answers "who signed it", checkValidity answers "is it intact".
std::optional<SigningInfo> signingInformation(const QString &path, const TeamKeys &trusted = trustedTeams());

// Signs the file or bundle at `path` for `team` with the team's 32-byte secret
// key, replacing an earlier signature. Throws std::runtime_error (with a
// reason) when the team identifier or key is malformed or a file cannot be
// read or written.
void sign(const QString &path, const QString &team, const QString &identifier, const QByteArray &secretKey);

// Where the signature of `path` lives: "P.sig" for a file,
// "Contents/CodeSignature" inside a bundle folder.
QString signatureLocation(const QString &path);

} // namespace vh::platform::codesign
