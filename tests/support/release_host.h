#pragma once

#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace vh::test {

using namespace Qt::StringLiterals;

// A real HTTPS server on 127.0.0.1 (tools/release_host/release_host.py) with a
// certificate made for this run by openssl; stopped when destroyed. The port is
// chosen by the system and read back from the server; the server also ends by
// itself when this process goes away.
class ReleaseHost {
public:
    // Serves `folder` as the files of release `tag` of `owner/repo`.
    explicit ReleaseHost(const QString &folder, const QString &repo = u"varnhold-project/varnhold"_s,
        const QString &tag = u"v1"_s);
    ~ReleaseHost();
    ReleaseHost(const ReleaseHost &) = delete;
    ReleaseHost &operator=(const ReleaseHost &) = delete;

    QUrl base() const;                        // "https://127.0.0.1:PORT/" (ends in a slash)
    QUrl download(const QString &file) const; // base + repo + "/releases/download/" + tag + "/" + file
    QUrl latest() const;                      // base + repo + "/releases/latest"
    int port() const { return m_port; }
    const QString &repo() const { return m_repo; }
    const QString &tag() const { return m_tag; }

    // Switchable answers: "429", "403", "403-ratelimit", "403-remaining",
    // "404", "407", "500", "head-200", "redirect-no-location",
    // "redirect-bad-tag", "redirect-tag:TEXT", "redirect-location:TEXT",
    // "truncate", "stall", "stall-after:N", "trickle", "drip", "oversized",
    // "endless", "hang", "ignore-range" (tools/release_host/release_host.py
    // says what each does); optionally limited to paths containing `pathPart`.
    // "" clears. Takes effect for the next request.
    void setFault(const QString &fault, const QString &pathPart = {});

    struct Request {
        QString method;
        QString path;                   // with the query
        QMap<QString, QString> headers; // names in lower case
    };
    QList<Request> requests() const; // what the server saw, in order
    void clearRequests();

    // The PEM file of the host's certificate (for tools that take --ca).
    QString certificateFile() const;

    // A network access manager (owned by this object) that trusts this host's
    // certificate through the TLS configuration of its requests.
    QNetworkAccessManager *session();

private:
    QString m_repo;
    QString m_tag;
    QTemporaryDir m_control;
    QProcess m_process;
    int m_port = 0;
    qsizetype m_seen = 0;
    std::unique_ptr<QNetworkAccessManager> m_session;
};

} // namespace vh::test
