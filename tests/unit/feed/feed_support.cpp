/*
 * Makes the inputs of a signed feed: a manifest text and a signature file over its exact bytes, by
 * default with the secret read from the build tree.
 */
#include "feed_support.h"

#include "platform/crypto.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vh::test {

using namespace Qt::StringLiterals;

QByteArray demoManifestSecret()
{
    QFile file(QStringLiteral(VH_DEMO_KEY_DIR "/manifest.secret"));
    // A failed EXPECT is recorded but does not return, so an unopened file still yields an empty
    // secret to the caller.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no demo key in " VH_DEMO_KEY_DIR;
    return QByteArray::fromBase64(file.readAll().trimmed());
}

QByteArray signatureFile(const QByteArray &manifest, const QByteArray &secret)
{
    const auto signature = platform::ed25519::sign(secret, manifest);
    EXPECT_TRUE(signature.has_value());
    return signature.value_or(QByteArray()).toBase64() + '\n';
}

QByteArray manifestDocument(const QString &version, int build)
{
    // The first arg() fills %1 in its three places, the second fills %2: "3.0" and 300 give
    // "runtime-3.0.tar.gz" and build 300.
    return uR"({
  "version": "%1", "build": %2, "commit": "abc", "notes": "Fixes.",
  "runtime": {"name": "runtime-%1.tar.gz", "version": "%1", "sha256": "00", "size": 1},
  "tools": {"name": "tools-1.tar.gz", "version": "1", "sha256": "11", "size": 2}
})"_s.arg(version)
        .arg(build)
        .toUtf8();
}

} // namespace vh::test
