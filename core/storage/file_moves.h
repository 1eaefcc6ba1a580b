#pragma once

// Moving files and folders where a rename may not reach: to another volume.
// Everything here blocks on the file system and on a copy tool, so callers
// run it off the main thread.

#include "platform/ditto.h"

#include <QString>

namespace vh {

// Runs a copy tool to its end, its output discarded, and returns its exit
// status (non-zero when a signal ended it). Throws FileError when it cannot
// be started.
int runToEnd(const platform::ToolCommand &command);

// Moves the file or folder `from` to `to` (which must not exist), copying
// the whole tree and then removing the original when the two lie on
// different volumes. Returns whether `to` now holds it; on failure nothing
// partial is left at `to` and `from` is as it was.
bool moveItem(const QString &from, const QString &to);

// Removes a file, a link (never what it points to) or a whole tree;
// failures are ignored.
void removeQuietly(const QString &path);

} // namespace vh
