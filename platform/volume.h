#pragma once

#include <QString>

#include <optional>

namespace vh::platform {

// The space a volume offers for important data, in bytes, for the volume that
// holds `path` (which must exist). nullopt when the volume cannot be asked.
std::optional<qint64> availableCapacityForImportantUsage(const QString &path);

} // namespace vh::platform
