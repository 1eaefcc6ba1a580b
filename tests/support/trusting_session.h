#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>

namespace vh::test {

// A network access manager that adds the given certificates to the trusted
// authorities of every request it sends. Certificate verification stays on:
// only a peer that proves it holds one of these certificates is accepted.
class TrustingSession : public QNetworkAccessManager {
public:
    explicit TrustingSession(QList<QSslCertificate> authorities, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *body) override;

private:
    QList<QSslCertificate> m_authorities;
};

} // namespace vh::test
