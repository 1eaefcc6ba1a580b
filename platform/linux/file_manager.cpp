#include "platform/file_manager.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {
// A file manager started by bus activation may take a moment for its first
// window; one that takes longer than this is treated as absent.
constexpr int showItemsTimeoutMs = 8000;
} // namespace

QCoro::Task<RevealRoute> revealInFileManager(QString path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
            u"/org/freedesktop/FileManager1"_s, u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        call << QStringList {QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = co_await bus.asyncCall(call, showItemsTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return RevealRoute::fileManager;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
    co_return QDesktopServices::openUrl(folder) ? RevealRoute::parentFolder : RevealRoute::none;
}

} // namespace vh::platform
