/*
 * Moves and deletes files and whole trees, trying a plain rename first and falling back to an
 * external copy tool run to its end. The original is deleted only after that tool reports success.
 */
#include "core/storage/file_moves.h"

#include "core/storage/errors.h"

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

} // namespace

void removeQuietly(const QString &path)
{
    // The error_code overload reports failures here instead of throwing them.
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
}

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
    // A crash must not look like success to a caller that tests for 0, so a crash with exit code 0
    // becomes -1.
    if (process.exitStatus() == QProcess::CrashExit)
        return process.exitCode() != 0 ? process.exitCode() : -1;
    return process.exitCode();
}

bool moveItem(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (!error)
        return true;
    // EXDEV means the two paths lie on different volumes; another error would not be cured by
    // copying.
    if (error.value() != EXDEV)
        return false;
    bool copied = false;
    try {
        // A tool that cannot start counts as a failed copy.
        copied = runToEnd(platform::copyTreeCommand(from, to)) == 0;
    } catch (const FileError &) { }
    if (!copied) {
        removeQuietly(to);
        return false;
    }
    removeQuietly(from);
    return true;
}

} // namespace vh
