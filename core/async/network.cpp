#include "core/async/network.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QPointer>

#include <memory>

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

QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest req(url);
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

} // namespace vh::net
