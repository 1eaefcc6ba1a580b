#include "core/feed/feed.h"

#include "core/async/async.h"
#include "core/async/network.h"
#include "core/storage/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTimer>

#include <vh/build_settings.h>

#include <cerrno>
#include <memory>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

QString absolute(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// The HTTP status of a finished reply. Whenever the host answered with a
// status, the status decides, even where Qt files it as a proxy or transport
// error (a 407 from the host is no broken proxy). Without one: the mapped
// transfer failure, or http(address, 0) when no HTTP response came at all.
int statusOf(const QNetworkReply *reply, const QUrl &requested)
{
    if (const auto status = net::httpStatus(reply))
        return *status;
    if (reply->error() != QNetworkReply::NoError)
        net::throwTransferFailure(reply);
    throw LauncherError::http(absolute(requested), 0);
}

bool isRateLimited(const QNetworkReply *reply, int status)
{
    return status == 429 || (status == 403 && reply->rawHeader("x-ratelimit-remaining") == "0");
}

[[noreturn]] void throwTooLarge(const QUrl &url, qint64 limit)
{
    throw LauncherError::badManifest(
        absolute(url) + u" is larger than "_s + QString::number(limit) + u" bytes"_s);
}

// Reads a file URL in one piece, at most `limit` bytes; failures keep their
// errno condition.
QByteArray readLocal(const QUrl &url, qint64 limit)
{
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        int code = EIO;
        if (!info.exists())
            code = ENOENT;
        else if (info.isDir())
            code = EISDIR;
        else if (!info.isReadable())
            code = EACCES;
        throw FileError(code, path, u"read"_s);
    }
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(EIO, path, u"read"_s);
    if (bytes.size() > limit)
        throwTooLarge(url, limit);
    return bytes;
}

// Whether `url` names this machine: a file, or a host that is a loopback
// name or address. Only there may a build without a team take an unsigned
// manifest: that is where development serves its releases, and no one else
// can put one there.
bool isOnThisMachine(const QUrl &url)
{
    return url.isLocalFile() || net::isLoopback(url);
}

// Deletes the reply however the coroutine leaves.
using ReplyHolder = std::unique_ptr<QNetworkReply, decltype([](QNetworkReply *r) { r->deleteLater(); })>;

QCoro::Task<QUrl> latestManifestURLOf(Feed feed, QNetworkAccessManager *session, std::stop_token stop)
{
    const QUrl address = feed.latestReleaseURL();
    co_await net::loopbackAuthoritiesRead(address);
    ReplyHolder reply(session->head(NoRedirect::applied(net::request(address, feed.timeout))));
    net::recordTlsErrors(reply.get());
    co_await net::finished(reply.get(), stop);
    const int status = statusOf(reply.get(), address);
    if (isRateLimited(reply.get(), status))
        throw LauncherError::rateLimited();
    if (status < 300 || status > 399)
        throw LauncherError::http(absolute(address), status);
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));
    const auto tag = Feed::tag(location);
    if (!tag)
        throw LauncherError::noRelease();
    co_return QUrl(absolute(feed.downloadPrefix()) + *tag + u"/manifest.json"_s);
}

QCoro::Task<Feed::Fetched> fetchOf(
    Feed feed, QUrl url, QNetworkAccessManager *session, std::stop_token stop, qint64 limit)
{
    throwIfCancelled(stop);
    if (url.isLocalFile())
        co_return Feed::Fetched {readLocal(url, limit), url};

    co_await net::loopbackAuthoritiesRead(url);
    QNetworkRequest request = net::request(url, feed.timeout);
    // Release downloads are redirected to a storage host; follow, but never
    // from https down to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ReplyHolder reply(session->get(request));
    QNetworkReply *r = reply.get();
    net::recordTlsErrors(r);
    // The body is collected as it arrives, so that a host that sends more
    // than a manifest can be is stopped at the first byte past the limit.
    QByteArray body;
    bool tooLarge = false;
    const auto collect = [&body, &tooLarge, r, limit] {
        const auto status = net::httpStatus(r);
        if (tooLarge || !r->isOpen() || (status && *status != 200))
            return;
        if (body.size() + r->bytesAvailable() > limit) {
            tooLarge = true;
            r->abort();
            return;
        }
        body += r->readAll();
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, collect);
    // Silence has its time-out; a trickle is stopped by the overall limit,
    // an abort that transferError() reports as timed out.
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, r, [r] { r->abort(); });
    if (feed.overallLimit.count() > 0)
        overall.start(feed.overallLimit);
    co_await net::finished(r, stop);
    overall.stop();
    if (tooLarge)
        throwTooLarge(url, limit);
    const int status = statusOf(r, url);
    if (isRateLimited(r, status))
        throw LauncherError::rateLimited();
    if (status != 200)
        throw LauncherError::http(absolute(url), status);
    if (r->error() != QNetworkReply::NoError)
        net::throwTransferFailure(r);
    collect();
    if (tooLarge)
        throwTooLarge(url, limit);
    const QUrl finalURL = r->url().isEmpty() ? url : r->url();
    co_return Feed::Fetched {std::move(body), finalURL};
}

QCoro::Task<> checkSignatureOf(
    Feed feed, QByteArray manifest, QUrl at, QNetworkAccessManager *session, std::stop_token stop)
{
    bool missing = false;
    QByteArray signature;
    try {
        Feed::Fetched fetched
            = co_await feed.fetch(Feed::signatureURL(at), session, stop, Feed::signatureLimit);
        signature = std::move(fetched.body);
    } catch (const LauncherError &error) {
        // A signature file larger than any signature is not one.
        if (error.kind() == LauncherError::Kind::badManifest)
            throw LauncherError::unsignedManifest();
        if (error.kind() != LauncherError::Kind::http || error.number() != 404)
            throw;
        missing = true;
    } catch (const FileError &error) {
        if (!error.isNotFound())
            throw;
        missing = true;
    }
    if (missing) {
        // Only a build without a team identity of its own accepts an unsigned
        // manifest, and only from this machine; a release build never does.
        // A development build installed from source would otherwise run
        // whatever engine an unsigned manifest from any host names.
        if (feed.trust.isRelease() || !isOnThisMachine(at))
            throw LauncherError::unsignedManifest();
        co_return;
    }
    if (!ManifestSignature::isValid(signature, manifest, ManifestSignature::publicKeys()))
        throw LauncherError::unsignedManifest();
}

QCoro::Task<Feed::Latest> latestOf(Feed feed, QNetworkAccessManager *session, std::stop_token stop)
{
    // (No co_await inside conditional expressions: GCC 12 miscompiles them.)
    QUrl address;
    if (feed.override)
        address = *feed.override;
    else
        address = co_await feed.latestManifestURL(session, stop);
    // Where the body finally came from is not used: the signature and the
    // assets resolve against the manifest address itself.
    Feed::Fetched fetched = co_await feed.fetch(address, session, stop);
    const QByteArray bytes = std::move(fetched.body);
    // The signature is accepted before a single byte is decoded.
    co_await feed.checkSignature(bytes, address, session, stop);
    Manifest manifest = Manifest::decode(bytes);
    manifest.validate();
    co_return Feed::Latest {std::move(manifest), address};
}

} // namespace

QNetworkRequest NoRedirect::applied(QNetworkRequest request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

Feed::Feed(std::optional<QUrl> override, Trust trust)
    : override(std::move(override))
    , trust(std::move(trust))
    , hostBase(settings::releaseHostBase())
    , repo(settings::releaseRepo())
{ }

QUrl Feed::latestReleaseURL() const
{
    return QUrl(absolute(hostBase) + repo + u"/releases/latest"_s);
}

QUrl Feed::downloadPrefix() const
{
    return QUrl(absolute(hostBase) + repo + u"/releases/download/"_s);
}

QCoro::Task<Feed::Latest> Feed::latest(QNetworkAccessManager *session, std::stop_token stop) const
{
    return latestOf(*this, session, std::move(stop));
}

QCoro::Task<QUrl> Feed::latestManifestURL(QNetworkAccessManager *session, std::stop_token stop) const
{
    return latestManifestURLOf(*this, session, std::move(stop));
}

QCoro::Task<Feed::Fetched> Feed::fetch(
    QUrl url, QNetworkAccessManager *session, std::stop_token stop, qint64 limit) const
{
    return fetchOf(*this, std::move(url), session, std::move(stop), limit);
}

QCoro::Task<> Feed::checkSignature(
    QByteArray manifest, QUrl at, QNetworkAccessManager *session, std::stop_token stop) const
{
    return checkSignatureOf(*this, std::move(manifest), std::move(at), session, std::move(stop));
}

std::optional<QString> Feed::tag(const QString &fromLocation)
{
    static const QString marker = u"/releases/tag/"_s;
    const qsizetype at = fromLocation.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const QStringList pieces = fromLocation.mid(at + marker.size()).split(u'?', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.first().isEmpty())
        return std::nullopt;
    const QString &tag = pieces.first();
    if (!Manifest::isSafeTag(tag))
        return std::nullopt;
    return tag;
}

const QList<QNetworkReply::NetworkError> &Feed::offlineCodes()
{
    return net::offlineErrors();
}

QUrl Feed::signatureURL(const QUrl &manifestURL)
{
    QUrl result = manifestURL;
    QString path = manifestURL.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    result.setPath(path + u".sig"_s, QUrl::DecodedMode);
    return result;
}

} // namespace vh
