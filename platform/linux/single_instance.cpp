#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int answerTimeoutMs = 5000;
constexpr int lockTimeoutMs = 8000;
// Far more than any real hand-over; a peer that sends more is not a launcher.
constexpr qsizetype messageLimit = 64 * 1024;
// The hand-over line that asks the running launcher to come to the front,
// followed by a space and the activation token when there is one.
const QByteArray activationPrefix = QByteArrayLiteral("activate");

// Desktops make tokens of printable ASCII; anything else is not passed on.
bool isToken(const QString &token)
{
    if (token.isEmpty() || token.size() > 512)
        return false;
    for (const QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

// Whether the process at the other end of a local socket runs as this user.
// The socket file's mode already keeps others out; this also refuses a server
// that someone else put at our name before us.
bool peerIsUs(qintptr descriptor)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &launcherRoot, QObject *parent)
    : QObject(parent)
    , m_name(serverName(launcherRoot))
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &launcherRoot)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    const QFileInfo root(launcherRoot);
    QString path = root.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(root.absoluteFilePath());
    const QByteArray hash
        = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return u"%1/varnhold-launcher-%2-%3"_s.arg(folder).arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::Role SingleInstance::claim(const QStringList &urls, const QString &activationToken)
{
    if (m_server) {
        m_error = u"this process already is the launcher"_s;
        return Role::failed;
    }
    // Two launchers started together must not both take the name: whoever
    // holds the lock looks for a server and, finding none, becomes it.
    QLockFile lock(m_name + u".lock"_s);
    if (!lock.tryLock(lockTimeoutMs)) {
        m_error = lock.error() == QLockFile::LockFailedError
            ? u"another launcher is starting for the same folder"_s
            : u"cannot write %1.lock"_s.arg(m_name);
        return Role::failed;
    }

    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(connectTimeoutMs))
        return forward(socket, urls, activationToken);
    const QLocalSocket::LocalSocketError error = socket.error();
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
        m_error = u"the running launcher cannot be reached: %1"_s.arg(socket.errorString());
        return Role::failed;
    }

    // Nobody listens: a socket file left there belongs to a launcher that
    // ended without removing it.
    QLocalServer::removeServer(m_name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        m_error = u"cannot listen at %1: %2"_s.arg(m_name, server->errorString());
        delete server;
        return Role::failed;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::primary;
}

SingleInstance::Role SingleInstance::forward(
    QLocalSocket &socket, const QStringList &urls, const QString &activationToken)
{
    if (!peerIsUs(socket.socketDescriptor())) {
        m_error = u"the launcher socket %1 belongs to another user"_s.arg(m_name);
        return Role::failed;
    }
    // One URL a line, then the activation line, then an empty line; the
    // server answers "ok" once it has taken them all. The activation line is
    // no URL, so a launcher that predates it passes over it.
    QByteArray message;
    for (const QString &text : urls) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            message += url.toEncoded() + '\n';
    }
    message += activationPrefix;
    if (isToken(activationToken))
        message += ' ' + activationToken.toUtf8();
    message += "\n\n";
    socket.write(message);
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(answerTimeoutMs)) {
            m_error = u"the running launcher did not answer"_s;
            return Role::failed;
        }
        answer += socket.readAll();
        if (answer.size() > 16)
            break;
    }
    if (!answer.startsWith("ok\n")) {
        m_error = u"the running launcher refused the hand-over"_s;
        return Role::failed;
    }
    socket.disconnectFromServer();
    return Role::forwarded;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUs(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\n\n");
            const bool onlyEnd = buffer->startsWith('\n');
            if (end < 0 && !onlyEnd) {
                if (buffer->size() > messageLimit)
                    socket->abort();
                return;
            }
            const QList<QByteArray> lines = onlyEnd ? QList<QByteArray> {} : buffer->left(end).split('\n');
            buffer->clear();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            const QPointer<SingleInstance> alive(this);
            std::optional<QString> activation;
            for (const QByteArray &line : lines) {
                if (line == activationPrefix || line.startsWith(activationPrefix + ' ')) {
                    const QString token
                        = QString::fromUtf8(line.sliced(qMin(line.size(), activationPrefix.size() + 1)));
                    activation = isToken(token) ? token : QString();
                    continue;
                }
                const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                if (url.isValid() && !url.isRelative())
                    Q_EMIT urlReceived(url);
                if (!alive)
                    return;
            }
            // A launcher that predates the activation line sends none; it was
            // started all the same, so the window comes forward for it too.
            Q_EMIT activationRequested(activation.value_or(QString()));
        });
    }
}

} // namespace vh::platform
