// The feed client against a real HTTPS release host on loopback.

#include "feed_support.h"

#include "core/feed/feed.h"
#include "core/storage/errors.h"
#include "platform/crypto.h"
#include "support/coro_test.h"
#include "support/qt_messages.h"
#include "support/release_host.h"
#include "support/temp_dir.h"
#include "support/trusting_session.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslError>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::runTask;

// Gives each test its own release folder, a host that serves it and a feed pointed at that host.
// Tests change the files through publish() and unsign(), make the host misbehave with setFault(),
// and then compare how the feed call ends.
class FeedHost : public ::testing::Test {
protected:
    FeedHost()
        : host(folder.path())
    {
        // Without these two the feed would not ask the loopback host for its latest release.
        feed.hostBase = host.base();
        feed.repo = host.repo();
        // Every test starts with a correctly signed release; this needs the folder and
        // manifestBytes, which are built before the constructor body runs.
        publish(test::manifestDocument());
    }

    // Puts a manifest (and its signature file, unless null) into the release.
    void publish(const QByteArray &manifest, std::optional<QByteArray> signature = std::nullopt)
    {
        // Kept so that tests can sign or compare exactly the bytes that are being served.
        manifestBytes = manifest;
        folder.write(u"manifest.json"_s, manifest);
        // Removed first, so that a null signature leaves none behind from an earlier publish().
        QFile::remove(folder.file(u"manifest.json.sig"_s));
        // Three cases: no argument signs the given bytes, a value is written as it is even if it
        // is wrong, and a null array writes no file. An empty but non-null array still makes an
        // empty file.
        const QByteArray sig = signature ? *signature : test::signatureFile(manifest);
        if (!sig.isNull())
            folder.write(u"manifest.json.sig"_s, sig);
    }
    // Leaves the manifest in place; call publish() again to get a signed release back.
    void unsign() { QFile::remove(folder.file(u"manifest.json.sig"_s)); }

    // The error the call ends with, as a LauncherError; fails the test when
    // it succeeds or throws something else.
    template<typename T> std::optional<LauncherError> launcherError(QCoro::Task<T> &&task)
    {
        try {
            runTask(std::move(task));
            // A non-fatal failure, because the fatal ASSERT macros can't be used in a function
            // that returns a value.
            ADD_FAILURE() << "succeeded";
        } catch (const LauncherError &error) {
            return error;
        } catch (const std::exception &other) {
            ADD_FAILURE() << "threw " << other.what();
        }
        // The empty result also differs from any expected error, so the caller's comparison fails
        // too.
        return std::nullopt;
    }

    QNetworkAccessManager *session() { return host.session(); }
    // Fully encoded, the form in which http errors are expected to carry the address.
    QString latestAddress() const { return host.latest().toString(QUrl::FullyEncoded); }

    // Must stay declared before host, which is constructed from its path.
    test::TempDir folder;
    test::ReleaseHost host;
    // Starts with no override, so latest() looks the release up first, and with a Trust that names
    // no team.
    Feed feed {std::nullopt, Trust()};
    QByteArray manifestBytes;
};

TEST_F(FeedHost, LatestFollowsTheRedirectByHandAndVerifiesTheSignature)
{
    const Feed::Latest latest = runTask(feed.latest(session()));
    EXPECT_EQ(latest.manifest.version, u"2.0.1"_s);
    EXPECT_EQ(latest.manifest.build, 201);
    EXPECT_EQ(latest.url, host.download(u"manifest.json"_s));

    const auto seen = host.requests();
    // Fatal, because the lines below index the first three requests: the lookup, the manifest and
    // its signature.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].method, u"HEAD"_s);
    EXPECT_EQ(seen[0].path, u"/varnhold-project/varnhold/releases/latest"_s);
    EXPECT_EQ(seen[1].method, u"GET"_s);
    // The tag v1 appears in no request before this one; the feed took it from the redirect's
    // target.
    EXPECT_EQ(seen[1].path, u"/varnhold-project/varnhold/releases/download/v1/manifest.json"_s);
    EXPECT_EQ(seen[2].path, u"/varnhold-project/varnhold/releases/download/v1/manifest.json.sig"_s);
    // Caches are bypassed on every request.
    for (const auto &request : seen)
        EXPECT_NE(request.headers.value(u"cache-control"_s), QString()) << request.path.toStdString();
}

TEST_F(FeedHost, LatestReleaseAnswers)
{
    const QString prefix = feed.downloadPrefix().toString();
    // One way for the host to answer. Without an error the call must succeed and return
    // manifestURL.
    struct Case {
        QString fault;
        std::optional<LauncherError> error;
        QString manifestURL;
    };
    // Not every 403 is a rate limit: "403-ratelimit" is one, while "403-remaining" stays a plain
    // HTTP error. A plain 200 is an error as well, since only a redirect names the release. Tags
    // with a space or a slash and targets outside the releases give noRelease. A query is cut off,
    // so "1.2?tab=assets" yields the tag 1.2.
    const Case cases[] = {
        {u"429"_s, LauncherError::rateLimited(), {}},
        // An exhausted limit is a rate limit on every request to the host.
        {u"403-ratelimit"_s, LauncherError::rateLimited(), {}},
        {u"403-remaining"_s, LauncherError::http(latestAddress(), 403), {}},
        {u"407"_s, LauncherError::http(latestAddress(), 407), {}},
        {u"head-200"_s, LauncherError::http(latestAddress(), 200), {}},
        {u"404"_s, LauncherError::http(latestAddress(), 404), {}},
        {u"500"_s, LauncherError::http(latestAddress(), 500), {}},
        {u"redirect-no-location"_s, LauncherError::noRelease(), {}},
        {u"redirect-bad-tag"_s, LauncherError::noRelease(), {}},
        {u"redirect-tag:a b"_s, LauncherError::noRelease(), {}},
        {u"redirect-tag:a/b"_s, LauncherError::noRelease(), {}},
        {u"redirect-location:https://127.0.0.1/elsewhere/2.0"_s, LauncherError::noRelease(), {}},
        {u"redirect-tag:1.2?tab=assets"_s, std::nullopt, prefix + u"1.2/manifest.json"_s},
        {QString(), std::nullopt, prefix + u"v1/manifest.json"_s},
    };
    for (const Case &c : cases) {
        host.setFault(c.fault);
        if (c.error)
            EXPECT_EQ(launcherError(feed.latestManifestURL(session())), c.error) << c.fault.toStdString();
        else
            EXPECT_EQ(runTask(feed.latestManifestURL(session())), QUrl(c.manifestURL))
                << c.fault.toStdString();
    }
    // The redirect is never followed.
    for (const auto &request : host.requests())
        EXPECT_FALSE(request.path.contains(u"/releases/tag/"_s));
}

TEST_F(FeedHost, ManifestFetchAnswers)
{
    const QUrl manifest = host.download(u"manifest.json"_s);
    const QString address = manifest.toString(QUrl::FullyEncoded);
    struct Case {
        QString fault;
        LauncherError error;
    };
    const Case cases[] = {
        {u"429"_s, LauncherError::rateLimited()},
        {u"403-ratelimit"_s, LauncherError::rateLimited()},
        {u"403"_s, LauncherError::http(address, 403)},
        {u"403-remaining"_s, LauncherError::http(address, 403)},
        {u"404"_s, LauncherError::http(address, 404)},
        {u"407"_s, LauncherError::http(address, 407)},
        {u"500"_s, LauncherError::http(address, 500)},
        // A body that stops half-way is a lost connection.
        {u"truncate"_s, LauncherError::offline()},
    };
    // With an override latest() skips the lookup, so a fault on the manifest reaches fetch() and
    // latest() in the same way.
    feed.override = manifest;
    for (const Case &c : cases) {
        // The second argument limits the fault to matching paths.
        host.setFault(c.fault, u"manifest.json"_s);
        EXPECT_EQ(launcherError(feed.fetch(manifest, session())), c.error) << c.fault.toStdString();
        EXPECT_EQ(launcherError(feed.latest(session())), c.error) << c.fault.toStdString();
    }
    host.setFault({});
    const Feed::Fetched fetched = runTask(feed.fetch(manifest, session()));
    // The body must come back byte for byte, because the signature covers exactly these bytes.
    EXPECT_EQ(fetched.body, manifestBytes);
    EXPECT_EQ(fetched.url, manifest);
}

TEST_F(FeedHost, SignatureFetchFailuresKeepTheirMeaning)
{
    const QString sigAddress = host.download(u"manifest.json.sig"_s).toString(QUrl::FullyEncoded);
    host.setFault(u"500"_s, u".sig"_s);
    // The error names the signature's address, not the manifest's, which had already arrived.
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::http(sigAddress, 500));
    host.setFault(u"429"_s, u".sig"_s);
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::rateLimited());
    // A missing signature (404) is only accepted by a build without a team.
    host.setFault(u"404"_s, u".sig"_s);
    EXPECT_EQ(runTask(feed.latest(session())).manifest.build, 201);
    // Only the trust changes here. The host still answers 404, and the same release is now
    // refused.
    feed.trust = Trust(u"TEAM000001"_s);
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest());
}

TEST_F(FeedHost, SignatureFiles)
{
    // Trimmed, so that each row below adds exactly the white space it wants to test.
    const QByteArray good = test::signatureFile(manifestBytes).trimmed();
    // A fresh key pair gives a well-formed signature that fits the manifest but comes from the
    // wrong key.
    const auto other = platform::ed25519::generate();
    struct Case {
        const char *what;
        QByteArray signature;
        bool accepted;
    };
    // White space is allowed around the signature but not inside it. An Ed25519 signature has 64
    // bytes, which makes 88 Base64 characters ending in "=="; chopped(2) removes that padding, and
    // the remaining 86 are refused.
    const Case cases[] = {
        {"trailing line break", good + '\n', true},
        {"white space around", " \t\r\n" + good + "\r\n\n", true},
        {"no line break", good, true},
        {"text before", "sig: " + good, false},
        {"text after", good + " signed", false},
        {"line break inside", good.left(20) + '\n' + good.mid(20), false},
        {"padding left out", good.chopped(2) + '\n', false},
        {"another key", test::signatureFile(manifestBytes, other.secretKey), false},
        {"not Base64", "!!!!", false},
        {"not UTF-8", "\xff\xfe" + good, false},
        {"empty", "", false},
    };
    // A signature file that is present is judged alike with and without a team. Only a missing
    // one, tested after the rows, makes a difference.
    for (bool release : {false, true}) {
        feed.trust = release ? Trust(u"TEAM000001"_s) : Trust();
        for (const Case &c : cases) {
            publish(manifestBytes, c.signature);
            if (c.accepted)
                EXPECT_EQ(runTask(feed.latest(session())).manifest.build, 201) << c.what;
            else
                EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest()) << c.what;
        }
        unsign();
        if (release)
            EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest());
        else
            EXPECT_EQ(runTask(feed.latest(session())).manifest.build, 201);
    }
}

// Sends every request to the loopback host whatever host its address names,
// so that the feed can be asked for a release "elsewhere" without any traffic
// leaving this machine. The feed still judges the address it asked for.
class AnyHostToLoopback : public test::TrustingSession {
public:
    // The certificate is passed on, so the rerouted connection is still accepted by the base
    // session.
    AnyHostToLoopback(const QString &certificateFile, int port)
        : TrustingSession(QSslCertificate::fromPath(certificateFile))
        , m_port(port)
    { }

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        // Works on a copy, which keeps the headers and attributes; only host and port are
        // replaced, so the path still selects the file.
        QNetworkRequest local(request);
        QUrl url = request.url();
        url.setHost(u"127.0.0.1"_s);
        url.setPort(m_port);
        local.setUrl(url);
        return TrustingSession::createRequest(operation, local, body);
    }

private:
    int m_port;
};

TEST_F(FeedHost, ABuildWithoutATeamTakesAnUnsignedReleaseOnlyFromThisMachine)
{
    unsign();
    AnyHostToLoopback anyHost(host.certificateFile(), host.port());
    const struct {
        QString host;
        bool accepted;
    } cases[] = {
        {u"127.0.0.1"_s, true},
        {u"127.8.9.10"_s, true},
        {u"[::1]"_s, true},
        {u"localhost"_s, true},
        {u"LocalHost"_s, true},
        {u"releases.example.com"_s, false},
        {u"localhost.example.com"_s, false},
        {u"10.0.0.1"_s, false},
        {u"[::ffff:10.0.0.1]"_s, false},
    };
    for (const auto &c : cases) {
        feed.override
            = QUrl(u"https://%1/varnhold-project/varnhold/releases/download/v1/manifest.json"_s.arg(c.host));
        // Checks that the address parsed, so that a refusal below can't come from a malformed URL.
        ASSERT_TRUE(feed.override->isValid()) << c.host.toStdString();
        if (c.accepted)
            EXPECT_EQ(runTask(feed.latest(&anyHost)).manifest.build, 201) << c.host.toStdString();
        else
            EXPECT_EQ(launcherError(feed.latest(&anyHost)), LauncherError::unsignedManifest())
                << c.host.toStdString();
    }
    // A signed release is taken from any host.
    publish(manifestBytes);
    EXPECT_EQ(runTask(feed.latest(&anyHost)).manifest.build, 201);
    // A manifest on disk needs no signature either.
    unsign();
    feed.override = QUrl::fromLocalFile(folder.file(u"manifest.json"_s));
    EXPECT_EQ(runTask(feed.latest(&anyHost)).manifest.build, 201);
}

TEST_F(FeedHost, NothingIsDecodedBeforeTheSignatureIsAccepted)
{
    // One flipped byte: the signature of the original no longer fits.
    QByteArray flipped = manifestBytes;
    // The first "201" becomes "301": same length and still readable, so only the signature can
    // give the change away.
    flipped[flipped.indexOf("201")] = '3';
    publish(flipped, test::signatureFile(manifestBytes));
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest());

    // Undecodable but badly signed: the signature is what is reported.
    publish("not json", test::signatureFile(manifestBytes));
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest());

    // Properly signed but undecodable or unsafe: badManifest.
    publish("not json");
    const auto undecodable = launcherError(feed.latest(session()));
    // Fatal, because the optional is dereferenced next.
    ASSERT_TRUE(undecodable);
    EXPECT_EQ(undecodable->kind(), LauncherError::Kind::badManifest);
    EXPECT_TRUE(undecodable->text().startsWith(u"not JSON: "_s)) << undecodable->text().toStdString();

    // The version becomes part of the runtime's file name, and "../2" would lead out of the
    // folder. A valid signature does not excuse an unsafe name.
    publish(test::manifestDocument(u"../2"_s));
    EXPECT_EQ(launcherError(feed.latest(session())),
        LauncherError::badManifest(u"unsafe runtime name \"runtime-../2.tar.gz\""_s));
}

TEST_F(FeedHost, BodiesAreCappedWhileTheyArrive)
{
    const QUrl manifest = host.download(u"manifest.json"_s);
    feed.override = manifest;
    // Without a cap, an endless body is buffered until the process dies.
    const test::QtMessages messages;
    for (const QString &fault : {u"endless"_s, u"oversized"_s}) {
        host.setFault(fault, u"manifest.json"_s);
        const auto error = launcherError(feed.latest(session()));
        ASSERT_TRUE(error) << fault.toStdString();
        EXPECT_EQ(error->kind(), LauncherError::Kind::badManifest) << fault.toStdString();
        EXPECT_TRUE(error->text().contains(u"larger than 1048576 bytes"_s)) << error->text().toStdString();

        host.setFault(fault, u".sig"_s);
        // A signature file that is too large counts as no valid signature, while a manifest that
        // is too large counts as a bad manifest.
        EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest())
            << fault.toStdString();
    }
    // Breaking off a transfer must not lead to reads from a closed reply, which Qt would report
    // with this warning.
    EXPECT_EQ(messages.containing(u"device not open"_s), QStringList());

    // Exactly at the cap is still a manifest (of the wrong form here); one
    // byte past it is not read at all.
    host.setFault({});
    // Copied, because each publish() below overwrites manifestBytes.
    const QByteArray original = manifestBytes;
    QByteArray padded = original;
    // JSON allows trailing spaces, so the manifest still decodes to build 201 when it is padded to
    // the full 1048576 bytes. publish() signs the padded bytes anew.
    padded.append(QByteArray(Feed::manifestLimit - padded.size(), ' '));
    publish(padded);
    EXPECT_EQ(runTask(feed.latest(session())).manifest.build, 201);
    publish(padded + ' ');
    EXPECT_EQ(launcherError(feed.latest(session()))->kind(), LauncherError::Kind::badManifest);
    // The same for a manifest on disk and for a signature file of 4 KiB + 1.
    feed.override = QUrl::fromLocalFile(folder.file(u"manifest.json"_s));
    EXPECT_EQ(launcherError(feed.latest(session()))->kind(), LauncherError::Kind::badManifest);
    // The added line breaks would be accepted as white space, so it is the size alone that has
    // this signature refused. The override is still the file on disk: a signature may be missing
    // there, but one that is present has to be right.
    publish(original, test::signatureFile(original).trimmed() + QByteArray(4096, '\n'));
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::unsignedManifest());
}

TEST_F(FeedHost, ATricklingHostRunsIntoTheOverallLimit)
{
    // One byte every 50 ms never leaves the host silent for the time-out.
    feed.override = host.download(u"manifest.json"_s);
    // Only the overall limit is shortened. At one byte every 50 ms about 12 bytes arrive before it
    // ends the call, whereas the 88 characters of a signature would take more than 4 seconds.
    feed.overallLimit = 600ms;
    for (const QString &path : {u"manifest.json"_s, u".sig"_s}) {
        host.setFault(u"drip"_s, path);
        EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::offline()) << path.toStdString();
    }
}

TEST_F(FeedHost, AConnectionThatCannotBeTrustedSaysSoAndWhy)
{
    // A session without the host's certificate trusts the system's
    // authorities only; the trusting one is asked for a name the
    // certificate does not carry.
    QNetworkAccessManager untrusting;
    QUrl byName = host.download(u"manifest.json"_s);
    byName.setHost(u"localhost"_s);
    // The first row fails during the release lookup, the others while fetching the manifest, so
    // both paths must report the same kind of error.
    const struct {
        const char *what;
        QNetworkAccessManager *session;
        std::optional<QUrl> override;
        QString host;
        QSslError::SslError reason;
    } cases[] = {
        {"latest release, not trusted", &untrusting, std::nullopt, u"127.0.0.1"_s,
            QSslError::SelfSignedCertificate},
        {"manifest, not trusted", &untrusting, host.download(u"manifest.json"_s), u"127.0.0.1"_s,
            QSslError::SelfSignedCertificate},
        {"manifest, another name", session(), byName, u"localhost"_s, QSslError::HostNameMismatch},
    };
    for (const auto &c : cases) {
        feed.override = c.override;
        const auto error = launcherError(feed.latest(c.session));
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), LauncherError::Kind::untrusted) << error->errorDescription().toStdString();
        // The text is the host alone, without port or path, as it is placed in the sentence shown
        // to the user.
        EXPECT_EQ(error->text(), c.host) << c.what;
        // Taken from Qt and not spelled out, so the test does not depend on Qt's exact wording.
        // The first letter is lowered because the reason stands in the middle of a sentence.
        QString reason = QSslError(c.reason).errorString();
        reason[0] = reason[0].toLower();
        EXPECT_TRUE(error->reason().contains(reason)) << c.what << ": " << error->reason().toStdString();
        EXPECT_TRUE(error->errorDescription().startsWith(
            u"The connection to "_s + c.host + u" could not be trusted ("_s))
            << error->errorDescription().toStdString();
    }
}

TEST_F(FeedHost, UnreachableHostIsOffline)
{
    // Listening and closing again yields a port number on which nothing answers, so the connection
    // is refused at once.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    feed.hostBase = QUrl(u"https://127.0.0.1:%1/"_s.arg(closed));
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::offline());
    // The first check failed during the release lookup; this one fails while fetching the manifest
    // directly.
    feed.override = QUrl(u"https://127.0.0.1:%1/manifest.json"_s.arg(closed));
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::offline());
}

TEST_F(FeedHost, TimeOutIsOfflineButCancellationIsCancelled)
{
    host.setFault(u"hang"_s);
    // Short, so that the hanging host is given up quickly; both the lookup and the manifest
    // request must then end as offline.
    feed.timeout = 300ms;
    EXPECT_EQ(launcherError(feed.latestManifestURL(session())), LauncherError::offline());
    feed.override = host.download(u"manifest.json"_s);
    EXPECT_EQ(launcherError(feed.latest(session())), LauncherError::offline());

    // Long enough that the stop request after 200 ms, and not the time-out, ends the call.
    feed.timeout = 20s;
    for (bool useOverride : {false, true}) {
        if (!useOverride)
            feed.override.reset();
        std::stop_source stop;
        // The timer fires inside the event loop that runs while the task is awaited; the reference
        // stays valid because stop lives until the end of this round.
        QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(runTask(feed.latest(session(), stop.get_token())), Cancelled);
        // 10 s lies well between the stop at 200 ms and the time-out at 20 s, so a call that
        // ignored the token would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    // A token stopped before the call starts nothing.
    std::stop_source stopped;
    stopped.request_stop();
    host.clearRequests();
    EXPECT_THROW(
        runTask(feed.fetch(host.download(u"manifest.json"_s), session(), stopped.get_token())), Cancelled);
}

TEST_F(FeedHost, CertificatesAreStillVerified)
{
    // A session that does not know the test certificate refuses the host;
    // the TLS failure stays inside the error for a diagnosis.
    QNetworkAccessManager untrusting;
    // Caught by hand and not through launcherError(), because describeDetail() needs the current
    // exception with its cause, which a copied LauncherError would not show.
    try {
        runTask(feed.latest(&untrusting));
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const LauncherError &error) {
        EXPECT_EQ(error.kind(), LauncherError::Kind::untrusted);
        // The user text only says that the connection is not trusted; Qt's name for the transport
        // error is found in the cause.
        EXPECT_TRUE(describeDetail(std::current_exception()).contains(u"SslHandshakeFailedError"_s))
            << describeDetail(std::current_exception()).toStdString();
    }
}

TEST_F(FeedHost, SeveralFetchesAtOnceOnOneSession)
{
    std::vector<QCoro::Task<Feed::Latest>> tasks;
    // A QCoro task starts running when it is created, so all four calls are under way before the
    // first is awaited, sharing one feed and one session.
    for (int i = 0; i < 4; ++i)
        tasks.push_back(feed.latest(session()));
    // Tasks can only be moved. They are awaited in order, but may finish in any order.
    for (auto &task : tasks)
        EXPECT_EQ(runTask(std::move(task)).manifest.version, u"2.0.1"_s);
}

} // namespace
} // namespace vh
