// The publisher commands of vhctl, run as real child processes.

#include "feed_support.h"
#include "support/vhctl_run.h"

#include "platform/crypto.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using test::vhctl;
using test::VhctlOutcome;

// A file that cannot be opened records a failure, and the helper still returns an empty array, so
// the caller's own comparison fails as well. An ASSERT cannot be used here because it needs a
// function returning void.
QByteArray contents(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(Vhctl, KeygenWritesTheDemoKeyFormat)
{
    test::TempDir dir;
    const QString prefix = dir.file(u"release"_s);
    const VhctlOutcome made = vhctl({u"keygen"_s, prefix});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();

    // The key files hold base64 text; trimming drops a line end before decoding.
    const QByteArray secret = QByteArray::fromBase64(contents(prefix + u".secret"_s).trimmed());
    const QByteArray publicKey = QByteArray::fromBase64(contents(prefix + u".public"_s).trimmed());
    ASSERT_EQ(secret.size(), 32);
    // Deriving the public half from the secret shows that the two files belong together, not
    // merely that both exist.
    EXPECT_EQ(platform::ed25519::publicKey(secret), publicKey);
    // Qt reports the owner's rights and the current user's rights as separate flags, so a file
    // with mode 0600 gives these four. The comparison is for equality: a group or other bit would
    // fail it.
    EXPECT_EQ(QFile::permissions(prefix + u".secret"_s),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // An existing key is never overwritten by accident.
    EXPECT_EQ(vhctl({u"keygen"_s, prefix}).status, 1);
    // The exit status alone would not show that the refused run left the old secret in place.
    EXPECT_EQ(QByteArray::fromBase64(contents(prefix + u".secret"_s).trimmed()), secret);
    EXPECT_EQ(vhctl({u"keygen"_s, prefix, u"--force"_s}).status, 0);
    EXPECT_NE(QByteArray::fromBase64(contents(prefix + u".secret"_s).trimmed()), secret);
}

TEST(Vhctl, SignAndVerifyManifest)
{
    test::TempDir dir;
    const QString manifest = dir.write(u"manifest.json"_s, test::manifestDocument());
    const QString demoSecret = QStringLiteral(VH_DEMO_KEY_DIR "/manifest.secret");
    const QString unsignedText
        = u"The release description is not signed by the project, so it was not used.\n"_s;

    ASSERT_EQ(vhctl({u"sign-manifest"_s, manifest, u"--key"_s, demoSecret}).status, 0);
    // The comparison is byte for byte, so signing the same document with the same key has to give
    // the same file on every run.
    EXPECT_EQ(contents(manifest + u".sig"_s), test::signatureFile(test::manifestDocument()));
    const VhctlOutcome verified = vhctl({u"verify-manifest"_s, manifest});
    EXPECT_EQ(verified.status, 0);
    EXPECT_EQ(verified.out, u"signature valid: version 2.0.1, build 201\n"_s);

    // Signed by another key: refused by the build's key, accepted by its own.
    ASSERT_EQ(vhctl({u"keygen"_s, dir.file(u"other"_s)}).status, 0);
    // This replaces the signature beside the same manifest, so from here on the ".sig" belongs to
    // the other key.
    ASSERT_EQ(vhctl({u"sign-manifest"_s, manifest, u"--key"_s, dir.file(u"other.secret"_s)}).status, 0);
    const VhctlOutcome refused = vhctl({u"verify-manifest"_s, manifest});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, unsignedText);
    EXPECT_EQ(vhctl({u"verify-manifest"_s, manifest, u"--public"_s, dir.file(u"other.public"_s)}).status, 0);

    // A flipped byte after signing.
    QByteArray changed = test::manifestDocument();
    // The first "201" becomes "301", which changes one byte and keeps the length.
    changed[changed.indexOf("201")] = '3';
    dir.write(u"manifest.json"_s, changed);
    // The other key's public half is passed because that key made the present signature. With the
    // build's key the refusal would come from the wrong key and would say nothing about the
    // changed byte.
    EXPECT_EQ(vhctl({u"verify-manifest"_s, manifest, u"--public"_s, dir.file(u"other.public"_s)}).out,
        unsignedText);

    // A manifest the launcher would refuse is not signed at all.
    const QString broken = dir.write(u"broken.json"_s, R"({"version": "1", "build": 1, "runtime": {}})");
    // This is the key that signed successfully above, so the failure comes from the document.
    const VhctlOutcome notSigned = vhctl({u"sign-manifest"_s, broken, u"--key"_s, demoSecret});
    EXPECT_EQ(notSigned.status, 1);
    EXPECT_TRUE(notSigned.err.startsWith(u"The release description could not be read ("_s))
        << notSigned.err.toStdString();
    EXPECT_FALSE(QFile::exists(broken + u".sig"_s));
}

TEST(Vhctl, FeedLatestAgainstTheLoopbackHost)
{
    test::TempDir folder;
    folder.write(u"manifest.json"_s, test::manifestDocument());
    folder.write(u"manifest.json.sig"_s, test::signatureFile(test::manifestDocument()));
    test::ReleaseHost host(folder.path());
    const QStringList ask {
        u"feed"_s, u"latest"_s, u"--host"_s, host.base().toString(), u"--ca"_s, host.certificateFile()};

    const VhctlOutcome found = vhctl(ask);
    EXPECT_EQ(found.status, 0) << found.out.toStdString();
    // The first line alone is compared, which leaves the rest of the output free to change.
    EXPECT_EQ(found.out.section(u'\n', 0, 0), u"version 2.0.1 build 201"_s);

    // The fault stays set on the running host, so the same arguments now meet a 429 answer. The
    // explanation is expected on standard output, with exit status 1.
    host.setFault(u"429"_s);
    const VhctlOutcome limited = vhctl(ask);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.out, u"GitHub is limiting how often it can be asked. Try again in a few minutes.\n"_s);

    // A manifest address given directly (here a local file) skips the host.
    const VhctlOutcome local = vhctl({u"feed"_s, u"latest"_s, u"--feed"_s, folder.file(u"manifest.json"_s)});
    // The host still has its 429 fault at this point, so a success also shows that this run did
    // not ask it.
    EXPECT_EQ(local.status, 0) << local.out.toStdString();
    EXPECT_TRUE(local.out.startsWith(u"version 2.0.1 build 201\n"_s));
}

} // namespace
} // namespace vh
