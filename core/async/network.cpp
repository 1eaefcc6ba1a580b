/*
 * Builds the core's HTTP requests, waits for their replies and turns failed transfers into the
 * launcher's errors. A sender awaits loopbackAuthoritiesRead(), takes its request from request(),
 * calls recordTlsErrors() on the new reply and then awaits finished(). When no HTTP answer came,
 * throwTransferFailure() picks the error from transferError() and from the TLS reasons kept on the
 * reply. The loopback certificates and the future that announces them are shared between threads
 * under one mutex. TransferWatch runs beside a reply and can only abort it, which transferError()
 * later reads as a time-out.
 */
#include "core/async/network.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vh::net {

using namespace Qt::StringLiterals;

const QList<QNetworkReply::NetworkError> &offlineErrors()
{
    static const QList<QNetworkReply::NetworkError> codes = {
        QNetworkReply::NetworkSessionFailedError,    // not connected to the internet
        QNetworkReply::RemoteHostClosedError,        // connection lost
        QNetworkReply::HostNotFoundError,            // cannot find host
        QNetworkReply::ConnectionRefusedError,       // cannot connect to host
        QNetworkReply::TimeoutError,                 // timed out
        QNetworkReply::TemporaryNetworkFailureError, // name lookup or path failure
    };
    return codes;
}

bool isOffline(QNetworkReply::NetworkError code)
{
    return offlineErrors().contains(code);
}

namespace {
// One lock covers both fields; the functions below copy values in or out under it and do their
// slower work after releasing it.
struct LoopbackTrust {
    std::mutex lock;
    QList<QSslCertificate> authorities;
    QFuture<void> pending;
};
LoopbackTrust &loopbackTrust()
{
    static LoopbackTrust trust;
    return trust;
}
} // namespace

bool isLoopback(const QUrl &url)
{
    if (url.isLocalFile())
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void setLoopbackAuthorities(const QList<QSslCertificate> &certificates)
{
    LoopbackTrust &trust = loopbackTrust();
    const std::lock_guard guard(trust.lock);
    trust.authorities = certificates;
}

QList<QSslCertificate> loopbackAuthorities()
{
    LoopbackTrust &trust = loopbackTrust();
    const std::lock_guard guard(trust.lock);
    return trust.authorities;
}

void setLoopbackAuthoritiesPending(QFuture<void> reading)
{
    LoopbackTrust &trust = loopbackTrust();
    const std::lock_guard guard(trust.lock);
    trust.pending = std::move(reading);
}

// The URL is taken by value because a reference could dangle once the coroutine has suspended.
QCoro::Task<> loopbackAuthoritiesRead(QUrl url)
{
    if (!isLoopback(url))
        co_return;
    // Copied out so that the lock is not held across the co_await, where it would block every
    // setter until the reading ends.
    QFuture<void> pending;
    {
        LoopbackTrust &trust = loopbackTrust();
        const std::lock_guard guard(trust.lock);
        pending = trust.pending;
    }
    // A default-constructed future counts as finished, so nothing is awaited when no reading was
    // registered.
    if (!pending.isFinished())
        co_await pending;
}

QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest req(url);
    if (isLoopback(url)) {
        if (const QList<QSslCertificate> extra = loopbackAuthorities(); !extra.isEmpty()) {
            // A list of our own ends loading the system's authorities on
            // demand for this request, which no loopback host needs.
            QSslConfiguration tls = req.sslConfiguration();
            tls.addCaCertificates(extra);
            req.setSslConfiguration(tls);
        }
    }
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    return req;
}

QCoro::Task<> finished(QNetworkReply *reply, std::stop_token token)
{
    if (token.stop_requested()) {
        reply->abort();
        throw Cancelled();
    }
    if (!reply->isFinished()) {
        QPointer<QNetworkReply> guard(reply);
        // The stop may be requested on any thread; the abort must happen on
        // the reply's own thread.
        std::stop_callback onStop(token, [guard] {
            // Queued even when the stop comes on the reply's own thread: if it arrives while the
            // callback is being registered, a direct abort could emit finished before the co_await
            // below listens for it.
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard)
                        guard->abort();
                },
                Qt::QueuedConnection);
        });
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    // Cancellation wins over a result: a reply that finished normally still ends in Cancelled if
    // the stop came in the meantime.
    if (token.stop_requested())
        throw Cancelled();
}

std::optional<int> httpStatus(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

NetworkError transferError(const QNetworkReply *reply)
{
    auto code = reply->error();
    QString message = reply->errorString();
    if (code == QNetworkReply::OperationCanceledError) {
        // finished() turns our own abort into Cancelled before anyone asks,
        // so an abort seen here came from the transfer time-out.
        code = QNetworkReply::TimeoutError;
        message = u"The request timed out."_s;
    }
    return NetworkError(code, message, reply->url(), code == QNetworkReply::TimeoutError);
}

// Text made only of blanks and full stops comes back empty, so both callers test for that before
// using it.
QString reasonFragment(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

namespace {
constexpr const char *tlsReasonProperty = "vhTlsReasons";
} // namespace

void recordTlsErrors(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
        // The signal can come more than once for a reply, so new reasons are added to the stored
        // ones, and a reason repeated along a certificate chain is kept once.
        QStringList reasons = reply->property(tlsReasonProperty).toStringList();
        for (const QSslError &error : errors) {
            const QString reason = reasonFragment(error.errorString());
            if (!reason.isEmpty() && !reasons.contains(reason))
                reasons.append(reason);
        }
        reply->setProperty(tlsReasonProperty, reasons);
    });
}

std::optional<QString> untrustedReason(const QNetworkReply *reply)
{
    // Reasons may have been recorded on a reply that then failed differently, so the reply's error
    // decides first.
    if (reply->error() != QNetworkReply::SslHandshakeFailedError)
        return std::nullopt;
    const QStringList reasons = reply->property(tlsReasonProperty).toStringList();
    if (!reasons.isEmpty())
        return reasons.join(u"; "_s);
    // A handshake that failed before any certificate was judged (no common
    // protocol or cipher, a broken answer): Qt's own words are all there is.
    if (const QString reason = reasonFragment(reply->errorString()); !reason.isEmpty())
        return reason;
    return u"the secure connection could not be set up"_s;
}

void throwTransferFailure(const QNetworkReply *reply)
{
    // An aborted transfer passes through here as TimeoutError, which is in the offline table, so
    // it ends as the offline error with the time-out nested inside.
    NetworkError error = transferError(reply);
    if (const auto reason = untrustedReason(reply))
        throwWithCause(
            LauncherError::untrusted(reply->url().host(), *reason), std::make_exception_ptr(error));
    if (isOffline(error.code()))
        throwWithCause(LauncherError::offline(), std::make_exception_ptr(error));
    throw error;
}

QNetworkRequest preparedBy(QNetworkAccessManager *session, const QNetworkRequest &request)
{
    // The probe asks for a data URL, so that nothing can ever reach the
    // host, whatever the session does with a reply made and dropped at once.
    QNetworkRequest probing(request);
    probing.setUrl(QUrl(QStringLiteral("data:,")));
    const std::unique_ptr<QNetworkReply> probe(session->get(probing));
    QNetworkRequest prepared = probe->request();
    // Everything but the URL is kept from the session's version; without this line the caller
    // would fetch the data URL.
    prepared.setUrl(request.url());
    return prepared;
}

TransferWatch::TransferWatch(QNetworkReply *reply, std::chrono::milliseconds idle, RateFloor floor)
    : m_reply(reply)
    , m_idle(idle.count())
    , m_floor(floor)
{
    // The interval is the smallest of one second and an eighth of each active limit, but at least
    // 10 ms. An idle limit of 2000 ms gives 250 ms; limits of 60000 ms would give 7500, so one
    // second stays.
    qint64 every = 1000;
    if (m_idle > 0)
        every = std::min(every, m_idle / 8);
    if (m_floor.bytesPerSecond > 0 && m_floor.window.count() > 0)
        every = std::min<qint64>(every, m_floor.window.count() / 8);
    m_quiet.start();
    m_clock.start();
    m_samples.emplace_back(0, 0);
    m_timer.setInterval(int(std::max<qint64>(every, 10)));
    // With the reply as context, the connection ends when the reply is destroyed, so check() is
    // not called on a dangling m_reply.
    QObject::connect(&m_timer, &QTimer::timeout, reply, [this] { check(); });
    m_timer.start();
}

void TransferWatch::received(qint64 total)
{
    // This is the running total, not the size of the latest chunk; check() subtracts two totals to
    // get a rate.
    m_total = total;
    m_quiet.restart();
}

void TransferWatch::hold(bool held)
{
    // Repeating the same state must change nothing, or repeated hold(false) calls would keep
    // restarting both measurements and a stalled transfer would never be ended.
    if (held == m_held)
        return;
    m_held = held;
    if (!held) {
        // The wait was ours, not the host's: measure afresh from here.
        m_quiet.restart();
        m_samples.assign(1, {m_clock.elapsed(), m_total});
    }
}

void TransferWatch::check()
{
    if (m_held || m_reply->isFinished())
        return;
    // An idle limit of zero or less switches this test off, and the rate floor below is switched
    // off the same way.
    if (m_idle > 0 && m_quiet.hasExpired(m_idle))
        return giveUp();
    const qint64 window = m_floor.window.count();
    if (m_floor.bytesPerSecond <= 0 || window <= 0)
        return;
    const qint64 now = m_clock.elapsed();
    m_samples.emplace_back(now, m_total);
    // Keep the newest sample that is at least a window old as the reference.
    while (m_samples.size() > 1 && now - m_samples[1].first >= window)
        m_samples.pop_front();
    // Nothing is judged until the reference is a full window old. With 1024 bytes per second over
    // 60000 ms, 50000 new bytes give 50000000 against 61440000 and the transfer is ended; 61440
    // bytes just pass. Multiplying instead of dividing avoids rounding.
    const auto &[then, bytesThen] = m_samples.front();
    if (now - then >= window && (m_total - bytesThen) * 1000 < m_floor.bytesPerSecond * (now - then))
        giveUp();
}

void TransferWatch::giveUp()
{
    // The order matters: the timer stops so that no second check fires, m_keep saves what arrived,
    // and the abort comes last because it can emit finished at once and resume whoever waits for
    // the reply.
    m_timer.stop();
    if (m_keep)
        m_keep();
    if (!m_reply->isFinished())
        m_reply->abort();
}

} // namespace vh::net
