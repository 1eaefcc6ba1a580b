/*
 * Copies each outgoing request and extends the copy's trusted authorities before the base class
 * sends it.
 */
#include "trusting_session.h"

#include <QSslConfiguration>

namespace vh::test {

TrustingSession::TrustingSession(QList<QSslCertificate> authorities, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_authorities(std::move(authorities))
{ }

QNetworkReply *TrustingSession::createRequest(
    Operation operation, const QNetworkRequest &request, QIODevice *body)
{
    QNetworkRequest trusted(request);
    QSslConfiguration tls = trusted.sslConfiguration();
    // Adds to the request's own TLS configuration instead of replacing it, so its other settings
    // stay.
    tls.addCaCertificates(m_authorities);
    trusted.setSslConfiguration(tls);
    return QNetworkAccessManager::createRequest(operation, trusted, body);
}

} // namespace vh::test
