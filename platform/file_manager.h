#pragma once

// Showing an item to the user in the desktop's file manager.

#include <QCoroTask>
#include <QString>

namespace vh::platform {

enum class RevealRoute {
    // The file manager opened a window that selects the item.
    fileManager,
    // No file manager answered on the session bus; the folder that holds the
    // item was opened instead, with the desktop's handler for folders.
    parentFolder,
    // Neither way was available (no file manager, no handler for folders).
    none,
};

// Opens a file manager window that selects the file or folder at `path`
// (org.freedesktop.FileManager1.ShowItems on the session bus), falling back to
// opening the folder that holds it. Completes with the way it was shown;
// waits at most a few seconds for a file manager that is still starting.
// Callers that do not care may drop the task: it runs to its end by itself.
QCoro::Task<RevealRoute> revealInFileManager(QString path);

} // namespace vh::platform
