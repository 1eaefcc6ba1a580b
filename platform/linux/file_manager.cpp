#include "platform/file_manager.h"

#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {
// A file manager started by bus activation may take a moment for its first
// window; one that takes longer than this is treated as absent.
constexpr int showItemsTimeoutMs = 8000;
// xdg-open answers at once on the common desktops (it hands the folder to
// gio, kde-open or exo-open); where it runs the file manager itself it only
// returns when that window closes, so one still running after this long is
// taken as showing the folder.
constexpr int openFolderAnswerMs = 5000;

// Opens `folder` with the desktop's handler for folders and tells whether it
// did. Unlike a detached start, this hears xdg-open's own verdict: with no
// handler for folders it starts fine and then exits with an error, which
// must not read as shown.
QCoro::Task<bool> openFolder(QUrl folder)
{
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty())
        co_return false;
    // Not parented and not ended with the launcher: a file manager that
    // xdg-open runs in the foreground is the user's window, and it stays
    // when the launcher quits. The object deletes itself once it ends.
    auto *process = new QProcess;
    auto verdict = std::make_shared<QPromise<bool>>();
    verdict->start();
    const auto decide = [verdict](bool shown) {
        if (verdict->future().isFinished())
            return;
        verdict->addResult(shown);
        verdict->finish();
    };
    QObject::connect(
        process, &QProcess::finished, process, [process, decide](int code, QProcess::ExitStatus status) {
            decide(status == QProcess::NormalExit && code == 0);
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, decide](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            decide(false);
            process->deleteLater();
        });
    QTimer::singleShot(openFolderAnswerMs, process, [decide] { decide(true); });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(opener, {folder.toString(QUrl::FullyEncoded)});
    QFuture<bool> answer = verdict->future();
    co_return co_await answer;
}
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
    // Awaited on a line of its own: GCC 12 mishandles the temporaries of a
    // co_await inside a condition.
    const bool shown = co_await openFolder(folder);
    co_return shown ? RevealRoute::parentFolder : RevealRoute::none;
}

} // namespace vh::platform
