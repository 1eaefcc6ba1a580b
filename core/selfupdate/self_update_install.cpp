// Swapping the new launcher into place. Everything here blocks on the file
// system (and, across volumes, on a copy), so the caller runs it off the main
// thread.

#include "core/selfupdate/self_update.h"

#include "core/storage/errors.h"
#include "platform/app_registry.h"
#include "platform/ditto.h"
#include "platform/file_exchange.h"

#include <vh/build_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Removes a file or a whole tree; clean-up, so failures are ignored. A link
// is removed itself, never followed.
void removeQuietly(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
}

// Runs a copy tool to its end, output discarded, and returns its status.
// Throws FileError when it cannot be started.
int runToEnd(const platform::ToolCommand &command)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(command.program, command.arguments);
    if (!process.waitForStarted(-1))
        throw FileError(QFileInfo::exists(command.program) ? EACCES : ENOENT, command.program, u"start"_s);
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::CrashExit)
        return process.exitCode() != 0 ? process.exitCode() : -1;
    return process.exitCode();
}

// Moves `from` to `to`, copying when they lie on different volumes. Returns
// whether `to` now holds it; on failure nothing partial is left at `to`.
bool moveItem(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (!error)
        return true;
    if (error.value() != EXDEV)
        return false;
    bool copied = false;
    try {
        copied = runToEnd(platform::copyTreeCommand(from, to)) == 0;
    } catch (const FileError &) { }
    if (!copied) {
        removeQuietly(to);
        return false;
    }
    removeQuietly(from);
    return true;
}

} // namespace

void SelfUpdate::install(const QUrl &newApp, const QUrl &current, bool registerApp) const
{
    const QString fresh = QDir::cleanPath(newApp.toLocalFile());
    const QString running = QDir::cleanPath(current.toLocalFile());
    const QString folder = QFileInfo(running).path();

    // Where the old launcher lies once the swap has happened.
    QString replaced = fresh;
    const platform::ExchangeResult swap = platform::exchangePaths(fresh, running);
    if (swap.status == platform::ExchangeResult::Status::differentVolumes) {
        // Bring the new copy onto the running app's volume first, beside it,
        // so that the swap itself stays one atomic step.
        const QString copy = folder + u'/' + crossVolumeCopyName();
        removeQuietly(copy);
        const int status = runToEnd(platform::copyTreeCommand(fresh, copy));
        if (status != 0) {
            removeQuietly(copy);
            throw LauncherError::cannotReplace(folder,
                u"copying the new launcher failed (ditto exited with "_s + QString::number(status) + u')');
        }
        const platform::ExchangeResult second = platform::exchangePaths(copy, running);
        if (!second.ok()) {
            removeQuietly(copy);
            throw LauncherError::cannotReplace(folder, second.reason);
        }
        replaced = copy;
    } else if (!swap.ok()) {
        throw LauncherError::cannotReplace(folder, swap.reason);
    }

    // The new launcher is in place; from here on nothing may fail the update.
    const QString keep = QDir::cleanPath(previous().toLocalFile());
    std::error_code ignored;
    std::filesystem::create_directories(nativePath(keep), ignored);
    const QString kept = keep + u'/' + QFileInfo(running).fileName();
    removeQuietly(kept);
    if (!moveItem(replaced, kept))
        removeQuietly(replaced);

    removeQuietly(QDir::cleanPath(staging().toLocalFile()));

    if (registerApp) {
        // The swap already succeeded: a desktop that does not learn of the new
        // copy still starts it from the same path, so this is best effort.
        try {
            platform::registerApplication(running, settings::urlScheme());
        } catch (const std::exception &) { }
    }
}

} // namespace vh
