// Signatures, trust, redirect tags and local (file URL) feeds.

#include "feed_support.h"

#include "core/feed/feed.h"
#include "core/storage/errors.h"
#include "platform/crypto.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <vh/build_settings.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

TEST(Feed, TagFromLocation)
{
    struct Case {
        QString location;
        std::optional<QString> tag;
    };
    // The tag is what follows /releases/tag/ up to a question mark, in absolute and relative
    // addresses alike. It must pass as a whole: "a/b" is refused, not cut to "a". The escaped dots
    // are not decoded; the percent sign already makes them unfit.
    const Case cases[] = {
        {u"https://github.com/o/r/releases/tag/2.0.1"_s, u"2.0.1"_s},
        {u"https://github.com/o/r/releases/tag/1.2?x=1"_s, u"1.2"_s},
        {u"https://github.com/o/r/releases/tag/??1.2"_s, u"1.2"_s}, // empty pieces are skipped
        {u"/releases/tag/v_2-rc.1"_s, u"v_2-rc.1"_s},
        {u"/releases/tag/versión-٣"_s, u"versión-٣"_s}, // Unicode letters and digits
        {u"/releases/tag/𝒜1"_s, u"𝒜1"_s},               // a letter outside the basic plane
        {u"/releases/tag/a b"_s, std::nullopt},
        {u"/releases/tag/a/b"_s, std::nullopt},
        {u"/releases/tag/.."_s, std::nullopt},
        {u"/releases/tag/."_s, std::nullopt},
        {u"/releases/tag/"_s, std::nullopt},
        {u"/releases/tag/?"_s, std::nullopt},
        {u"/releases/tag/%2e%2e"_s, std::nullopt},
        {u"https://github.com/o/r/releases/latest"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Feed::tag(c.location), c.tag) << c.location.toStdString();
}

TEST(Feed, AddressesComeFromTheBuildSettings)
{
    // Without an address of its own the feed takes the repository and host from the build
    // settings.
    const Feed feed(std::nullopt, Trust());
    EXPECT_EQ(feed.repo, settings::releaseRepo());
    EXPECT_EQ(
        feed.latestReleaseURL().toString(), settings::releaseHostBase() + feed.repo + u"/releases/latest"_s);
    // The prefix ends in a slash, so a tag and a file name can be appended directly.
    EXPECT_EQ(
        feed.downloadPrefix().toString(), settings::releaseHostBase() + feed.repo + u"/releases/download/"_s);
    // The signature lies next to its manifest, under the same name with .sig added.
    EXPECT_EQ(Feed::signatureURL(QUrl(u"https://h/o/r/releases/download/v1/manifest.json"_s)),
        QUrl(u"https://h/o/r/releases/download/v1/manifest.json.sig"_s));
    // Pins the number of network errors that count as being offline, so adding or removing one has
    // to be done here too.
    EXPECT_EQ(Feed::offlineCodes().size(), 6);
    EXPECT_TRUE(Feed::offlineCodes().contains(QNetworkReply::TimeoutError));
}

TEST(ManifestSignature, ChecksEachKeyInTurn)
{
    const QByteArray data = "manifest bytes";
    const auto ours = platform::ed25519::generate();
    const auto theirs = platform::ed25519::generate();
    // The signature is passed on as the text of a signature file, so isValid() has to cope with
    // Base64 and the closing line break.
    const QByteArray signature = test::signatureFile(data, ours.secretKey);
    const QString ourKey = QString::fromLatin1(ours.publicKey.toBase64());
    const QString theirKey = QString::fromLatin1(theirs.publicKey.toBase64());

    EXPECT_TRUE(ManifestSignature::isValid(signature, data, {ourKey}));
    // Unusable keys do not end the search: the first is no Base64, "AAAA" decodes to only 3 bytes,
    // and the third is well formed but does not match. The fourth then verifies.
    EXPECT_TRUE(ManifestSignature::isValid(signature, data, {u"not a key"_s, u"AAAA"_s, theirKey, ourKey}));
    EXPECT_FALSE(ManifestSignature::isValid(signature, data, {theirKey}));
    // A key without its Base64 padding is not standard Base64, so it is skipped.
    EXPECT_FALSE(ManifestSignature::isValid(signature, data, {ourKey.chopped(1)}));
    // With no keys nothing can be valid; an empty list does not switch the check off.
    EXPECT_FALSE(ManifestSignature::isValid(signature, data, {}));
    // The signature covers the exact bytes, so even one added space breaks it.
    EXPECT_FALSE(ManifestSignature::isValid(signature, data + ' ', {ourKey}));
    // The build's own key is the public half of the demo secret.
    ASSERT_EQ(ManifestSignature::publicKeys().size(), 1);
    // 32 key bytes take 11 Base64 groups of 4 characters, padding included, which makes 44.
    EXPECT_EQ(ManifestSignature::publicKeys().first().size(), 44);
    EXPECT_TRUE(ManifestSignature::isValid(test::signatureFile(data), data, ManifestSignature::publicKeys()));
}

TEST(Trust, TeamsAndRequirements)
{
    Manifest manifest;
    manifest.teamID = u"MANIFEST01"_s;
    // A build without a team of its own is no release and goes by the team in the manifest. Once
    // it has its own team, that one wins and the manifest cannot replace it. With neither, there
    // is no team at all.
    EXPECT_FALSE(Trust().isRelease());
    EXPECT_EQ(Trust().team(manifest), u"MANIFEST01"_s);
    EXPECT_TRUE(Trust(u"OWNTEAM001"_s).isRelease());
    EXPECT_EQ(Trust(u"OWNTEAM001"_s).team(manifest), u"OWNTEAM001"_s);
    EXPECT_EQ(Trust().team(Manifest {}), std::nullopt);
    // A test program outside any bundle is a development build.
    EXPECT_EQ(Trust::ownTeam(), std::nullopt);
    EXPECT_EQ(Trust::current(), Trust());

    // This part is the same in both expected texts; the optional identifier goes before it and the
    // team after it.
    const QString chain = u" and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
                          u" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"_s;
    EXPECT_EQ(Trust::requirement(u"ABCDE12345"_s, std::nullopt),
        u"anchor apple generic"_s + chain + u" and certificate leaf[subject.OU] = \"ABCDE12345\""_s);
    // Quotes and backslashes are escaped, so T"1 becomes T\"1 and a value cannot end its quoted
    // text early and add conditions.
    EXPECT_EQ(Trust::requirement(u"T\"1"_s, u"org.x\\y"_s),
        u"anchor apple generic and identifier \"org.x\\\\y\""_s + chain
            + u" and certificate leaf[subject.OU] = \"T\\\"1\""_s);
}

TEST(Feed, LocalFeedWithAndWithoutSignature)
{
    test::TempDir dir;
    const QByteArray manifest = test::manifestDocument(u"3.0"_s, 300);
    const QUrl address = QUrl::fromLocalFile(dir.write(u"manifest.json"_s, manifest));
    QNetworkAccessManager session;

    // Without a signature file: accepted only by a build without a team.
    Feed development(address, Trust());
    const Feed::Latest latest = runTask(development.latest(&session));
    EXPECT_EQ(latest.manifest.build, 300);
    EXPECT_EQ(latest.url, address);
    // Only the address is worked out: the archive is expected beside the manifest, and no such
    // file exists in the folder.
    EXPECT_EQ(Manifest::assetURL(latest.manifest.runtime.name, latest.manifest.runtime.url, latest.url),
        QUrl::fromLocalFile(dir.file(u"runtime-3.0.tar.gz"_s)));
    Feed release(address, Trust(u"TEAM000001"_s));
    try {
        runTask(release.latest(&session));
        ADD_FAILURE() << "an unsigned local manifest was accepted by a release build";
    } catch (const LauncherError &error) {
        // The refusal has to be the specific "unsigned" error, not a general one for a bad
        // manifest.
        EXPECT_EQ(error, LauncherError::unsignedManifest());
    }

    // With one: both accept a good signature, both refuse a bad one.
    dir.write(u"manifest.json.sig"_s, test::signatureFile(manifest));
    // The same feed object that refused before now accepts, so latest() reads the files anew on
    // each call.
    EXPECT_EQ(runTask(release.latest(&session)).manifest.build, 300);
    // Replaces the file with a well-formed signature by the right key, but over one byte more than
    // the manifest has.
    dir.write(u"manifest.json.sig"_s, test::signatureFile(manifest + '\n'));
    // The development feed refuses as well: a signature that is present but wrong is not treated
    // like a missing one.
    for (const Feed &feed : {development, release})
        EXPECT_THROW(runTask(feed.latest(&session)), LauncherError);

    // A missing manifest is the file error itself.
    Feed missing(QUrl::fromLocalFile(dir.file(u"none/manifest.json"_s)), Trust());
    // A LauncherError would not be caught here and would fail the test, so the two error types
    // must stay distinct.
    try {
        runTask(missing.latest(&session));
        ADD_FAILURE() << "a missing manifest was read";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }
}

} // namespace
} // namespace vh
