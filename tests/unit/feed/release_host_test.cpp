// The loopback release host itself: later networked tests rely on its
// downloads, ranges and faults behaving like the real host's.

#include "core/async/network.h"
#include "support/coro_test.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

// Holds copies of what the tests look at, so an answer outlives its reply. The status stays 0 when
// no HTTP answer came, for instance after a refused connection; the error then tells why.
struct Answer {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Turns one request into a plain blocking call; a HEAD request differs only in the method used.
Answer ask(QNetworkAccessManager *session, const QUrl &url,
    const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool head = false)
{
    QNetworkRequest request = net::request(url, std::chrono::seconds(20));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(head ? session->head(request) : session->get(request));
    // Waits until the reply has ended, because status, body and headers are read just below. A
    // transport failure is not raised here but kept in the answer's error.
    test::runTask(net::finished(reply.get(), {}));
    Answer answer {net::httpStatus(reply.get()).value_or(0), reply->readAll(), {}, reply->error()};
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    return answer;
}

TEST(ReleaseHost, ServesDownloadsWithRanges)
{
    test::TempDir folder;
    QByteArray data(300'000, Qt::Uninitialized);
    // A plain i * 7 would repeat every 256 bytes, and a range cut at a wrong offset could still
    // match. The slowly growing i / 251 breaks that period.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    folder.write(u"pack.tar.gz"_s, data);
    test::ReleaseHost host(folder.path(), u"o/r"_s, u"v9"_s);
    auto *session = host.session();
    const QUrl url = host.download(u"pack.tar.gz"_s);
    EXPECT_EQ(url.toString(), host.base().toString() + u"o/r/releases/download/v9/pack.tar.gz"_s);

    const Answer whole = ask(session, url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    const QByteArray etag = whole.headers.value("etag");
    ASSERT_FALSE(etag.isEmpty());

    // The validator still matches, so the range is honoured. The last position in Content-Range is
    // inclusive, hence 299999 for 300000 bytes.
    const Answer tail = ask(session, url, {{"Range", "bytes=1000-"}, {"If-Range", etag}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, data.mid(1000));
    EXPECT_EQ(tail.headers.value("content-range"), "bytes 1000-299999/300000");
    // Both ends count: 10-19 is ten bytes. The form without a start, -5, asks for the last five.
    EXPECT_EQ(ask(session, url, {{"Range", "bytes=10-19"}}).body, data.mid(10, 10));
    EXPECT_EQ(ask(session, url, {{"Range", "bytes=-5"}}).body, data.right(5));
    // A changed file (another validator) gets the whole body again.
    const Answer stale = ask(session, url, {{"Range", "bytes=1000-"}, {"If-Range", "\"other\""}});
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body.size(), data.size());
    // A start beyond the end of the file cannot be served in part and is refused.
    EXPECT_EQ(ask(session, url, {{"Range", "bytes=400000-"}}).status, 416);

    const Answer head = ask(session, url, {}, true);
    EXPECT_EQ(head.status, 200);
    // HEAD reports the full length although no body follows.
    EXPECT_EQ(head.headers.value("content-length"), "300000");
    EXPECT_TRUE(head.body.isEmpty());

    host.setFault(u"ignore-range"_s);
    // The fault makes the host answer 200 to a range request, which a resuming client must be able
    // to tell from 206.
    EXPECT_EQ(ask(session, url, {{"Range", "bytes=1000-"}}).status, 200);
    host.setFault(u"truncate"_s, u"pack"_s);
    const Answer cut = ask(session, url);
    // The connection closes before the announced length is reached, so the client gets an error
    // together with a partial body.
    EXPECT_EQ(cut.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_LT(cut.body.size(), data.size());
    host.setFault(u"404"_s, u"elsewhere"_s); // limited to other paths
    EXPECT_EQ(ask(session, url).status, 200);
    host.setFault({});

    // Escaped parent steps have to end like a missing file and not reach outside the served
    // folder.
    EXPECT_EQ(ask(session, host.download(u"..%2F..%2F..%2Fetc%2Fpasswd"_s)).status, 404);
    EXPECT_EQ(ask(session, host.download(u"missing"_s)).status, 404);

    // The log keeps the order of arrival: entry 0 is the plain download and entry 1 the first
    // range request.
    const auto seen = host.requests();
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen[0].method, u"GET"_s);
    EXPECT_EQ(seen[1].headers.value(u"range"_s), u"bytes=1000-"_s);
    EXPECT_EQ(seen[1].headers.value(u"if-range"_s), QString::fromLatin1(etag));
    host.clearRequests();
    EXPECT_TRUE(host.requests().isEmpty());
    ask(session, url, {}, true);
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_EQ(host.requests()[0].method, u"HEAD"_s);
}

TEST(ReleaseHost, EndsWhenItsOwnerGoesAway)
{
    test::TempDir folder;
    int port = 0;
    {
        // The inner scope destroys the host before the request below, while the port number is
        // kept outside it.
        test::ReleaseHost host(folder.path());
        port = host.port();
        EXPECT_GT(port, 0);
    }
    // Nothing answers on the port any more.
    QNetworkAccessManager plain;
    // A plain session will do, since the connection is refused before any certificate is looked
    // at.
    const Answer gone = ask(&plain, QUrl(u"https://127.0.0.1:%1/"_s.arg(port)));
    EXPECT_EQ(gone.error, QNetworkReply::ConnectionRefusedError);
}

} // namespace
} // namespace vh
