#pragma once

// Signed test manifests for the feed tests, signed with this build tree's
// demo manifest key (the one the build's public key setting names).

#include <QByteArray>
#include <QString>

namespace vh::test {

// The demo manifest-signing secret of this build tree (32 raw bytes).
QByteArray demoManifestSecret();
// The signature file for `manifest`: Base64 of the signature and a line break.
QByteArray signatureFile(const QByteArray &manifest, const QByteArray &secret = demoManifestSecret());
// A valid schema 1 manifest document with the given version and build.
QByteArray manifestDocument(const QString &version = QStringLiteral("2.0.1"), int build = 201);

} // namespace vh::test
