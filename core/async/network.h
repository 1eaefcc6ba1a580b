#pragma once

// Shared pieces of every HTTP(S) call the core makes: the table of transfer
// errors that mean "the host cannot be reached", request defaults, and a
// cancellable wait for a reply that tells our time-out apart from our abort.

#include "core/storage/errors.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <optional>
#include <stop_token>

namespace vh::net {

// Transfers that name no time-out of their own stop after this long without
// any data, as the platform's default URL session does.
inline constexpr std::chrono::milliseconds defaultIdleTimeout {60'000};

// The transfer errors that mean the release host cannot be reached, in the
// order: not connected, connection lost, host not found, cannot connect,
// timed out, name lookup failed.
const QList<QNetworkReply::NetworkError> &offlineErrors();
bool isOffline(QNetworkReply::NetworkError code);

// A GET/HEAD request that bypasses caches and never follows redirects by
// itself; the caller decides about redirects.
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

} // namespace vh::net
