#include "platform/volume.h"

#include <QFile>

#include <sys/statvfs.h>

namespace vh::platform {

std::optional<qint64> availableCapacityForImportantUsage(const QString &path)
{
    // Linux has no "space the system would free for important data"; the
    // blocks available to unprivileged users are the closest honest answer.
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

} // namespace vh::platform
