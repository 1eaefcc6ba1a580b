#pragma once

// Shared pieces of every HTTP(S) call the core makes: the table of transfer
// errors that mean "the host cannot be reached", request defaults, and a
// cancellable wait for a reply that tells our time-out apart from our abort.

#include "core/storage/errors.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;
class QSslCertificate;

namespace vh::net {

// Transfers that name no time-out of their own stop after this long without
// any data, as the platform's default URL session does.
inline constexpr std::chrono::milliseconds defaultIdleTimeout {60'000};

// A transfer whose average over the last `window` falls below this rate is
// ended as timed out: a host that trickles a byte now and then never falls
// silent long enough for the idle time-out.
struct RateFloor {
    qint64 bytesPerSecond = 1024;
    std::chrono::milliseconds window {60'000};
};

// The transfer errors that mean the release host cannot be reached, in the
// order: not connected, connection lost, host not found, cannot connect,
// timed out, name lookup failed.
const QList<QNetworkReply::NetworkError> &offlineErrors();
bool isOffline(QNetworkReply::NetworkError code);

// Whether `url` names a host on this machine: "localhost" or a loopback
// address.
bool isLoopback(const QUrl &url);

// Certificates trusted, beside the system's authorities, for loopback hosts
// only (a test or demo host on this machine). Only requests made by
// request() to a loopback host carry them; every other request keeps the
// process's default TLS configuration, which loads the system's authorities
// when a handshake first needs them. Thread-safe.
void setLoopbackAuthorities(const QList<QSslCertificate> &certificates);
QList<QSslCertificate> loopbackAuthorities();
// While `reading` runs (the certificates being read off the main thread),
// requests to loopback hosts wait for it: see loopbackAuthoritiesRead().
void setLoopbackAuthoritiesPending(QFuture<void> reading);
// Returns once the loopback authorities are settled, at once for any other
// host; every call that sends to `url` awaits it first.
QCoro::Task<> loopbackAuthoritiesRead(QUrl url);

// A GET/HEAD request that bypasses caches and never follows redirects by
// itself; the caller decides about redirects. A request to a loopback host
// carries the loopback authorities.
QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout = defaultIdleTimeout);

// Suspends until the reply has finished. When the token stops first, the reply
// is aborted and Cancelled is thrown.
QCoro::Task<> finished(QNetworkReply *reply, std::stop_token token);

// The HTTP status of a finished reply, or nullopt when no HTTP response came.
std::optional<int> httpStatus(const QNetworkReply *reply);

// The transfer error of a finished reply that got no HTTP response, with an
// elapsed transfer time-out reported as TimeoutError (Qt reports it as an
// abort, which we keep for our own cancellation).
NetworkError transferError(const QNetworkReply *reply);

// Keeps on `reply` why the TLS layer refused the host's certificate, as its
// sslErrors signal says, for untrustedReason(). Call it on every reply the
// core makes, before it can fail.
void recordTlsErrors(QNetworkReply *reply);

// When a finished reply failed because its connection could not be trusted
// (a certificate that is not trusted, a name that does not match, a failed
// handshake), the reason as a lower-case fragment; otherwise nullopt.
std::optional<QString> untrustedReason(const QNetworkReply *reply);

// A reason as a lower-case fragment without its closing full stop, to be
// set into a sentence: "The certificate is self-signed." becomes "the
// certificate is self-signed".
QString reasonFragment(QString text);

// Throws the error a failed transfer without an HTTP answer becomes:
// untrusted for a refused TLS connection, offline for the codes that mean
// the host cannot be reached (our own time-out among them), the transfer
// error unchanged otherwise. The transfer error stays nested inside.
[[noreturn]] void throwTransferFailure(const QNetworkReply *reply);

// The request as `session` sends it. A session may change every request it
// sends in createRequest (trusted authorities, headers), which only it can
// call; asking it for a reply to a data URL with the same settings, dropped
// at once, is how its version of the request is learnt without a request
// ever leaving for the host.
QNetworkRequest preparedBy(QNetworkAccessManager *session, const QNetworkRequest &request);

// Ends a reply, from the reply's own thread, when no data has arrived for
// `idle` or when less than the floor's rate arrived over its last window.
// Both are aborts that transferError() reports as timed out. It looks a few
// times per limit instead of re-arming a timer for every chunk. While the
// receiver holds the reply back (hold), the time does not count against it.
class TransferWatch {
public:
    TransferWatch(QNetworkReply *reply, std::chrono::milliseconds idle, RateFloor floor);
    // Bytes received so far by the reply, reported as they arrive.
    void received(qint64 total);
    void hold(bool held);
    // Called just before the watch gives up on the transfer and aborts it,
    // while the reply still holds what arrived, so that it can be kept.
    void beforeGivingUp(std::function<void()> keep) { m_keep = std::move(keep); }

private:
    void check();
    void giveUp();

    QNetworkReply *m_reply;
    std::function<void()> m_keep;
    qint64 m_idle;
    RateFloor m_floor;
    QElapsedTimer m_quiet;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_total = 0;
    bool m_held = false;
    std::deque<std::pair<qint64, qint64>> m_samples; // (time in ms, bytes so far)
};

} // namespace vh::net
