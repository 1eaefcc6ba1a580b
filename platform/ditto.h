#pragma once

// The zip archive and tree copy tools the launcher's self-update relies on.
// Each function only names the program and its arguments; the caller runs it
// (without a shell, so no path is ever interpreted) and judges the status.

#include <QString>
#include <QStringList>

namespace vh::platform {

struct ToolCommand {
    QString program;
    QStringList arguments;
};

// Unpacks the zip archive `archive` into the existing folder `folder`, keeping
// modes and symbolic links. Entries that would land outside the folder are
// refused by the tool.
ToolCommand unzipCommand(const QString &archive, const QString &folder);

// Copies the tree `source` to `target` (which must not exist yet), keeping
// modes, times and symbolic links; works across volumes.
ToolCommand copyTreeCommand(const QString &source, const QString &target);

// Writes the zip archive `archive` holding the folder `folder` itself (its
// last path component is the top-level entry), keeping modes and links.
ToolCommand zipCommand(const QString &folder, const QString &archive);

} // namespace vh::platform
