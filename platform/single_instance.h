#pragma once

// One launcher per user and launcher folder. A launcher started while another
// one runs for the same folder (by the desktop, for one of the launcher's own
// URLs) hands its URLs to the running one and ends.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

namespace vh::platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        // This process is the launcher for the folder; urlReceived() reports
        // the URLs later processes hand over.
        primary,
        // Another launcher runs for the folder and took the URLs: end with 0.
        forwarded,
        // Neither: see errorString(). The caller may run on without.
        failed,
    };
    Q_ENUM(Role)

    explicit SingleInstance(const QString &launcherRoot, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the launcher for the folder, or hands `urls` (each one an
    // absolute URL; other arguments are not sent) to the one that is, and
    // asks it to bring its window to the front with `activationToken` (the
    // desktop's token for this start, empty when it gave none). Call it
    // once, before the window is made: it waits a few seconds at most, for a
    // running launcher that is slow to answer. A server left behind by a
    // launcher that crashed is replaced. Only processes of the same user are
    // answered or believed.
    Role claim(const QStringList &urls, const QString &activationToken = {});
    QString errorString() const { return m_error; }

    // The local socket's name for `launcherRoot`: the user's runtime folder
    // (else the temporary folder), the user id and a hash of the folder's
    // canonical path.
    static QString serverName(const QString &launcherRoot);

Q_SIGNALS:
    // For each URL another launcher process handed over, in its order.
    void urlReceived(const QUrl &url);
    // Another launcher process was started: the user wants to see this one.
    // `token` is that process's activation token, or empty.
    void activationRequested(const QString &token);

private:
    Role forward(QLocalSocket &socket, const QStringList &urls, const QString &activationToken);
    void accept();

    QString m_name;
    QString m_error;
    QLocalServer *m_server = nullptr;
};

} // namespace vh::platform
