#pragma once

#include <QString>

class QFile;

namespace vh::platform {

// Opens `path` for reading, unbuffered, only when it is a regular file (a
// symbolic link to one counts). A named pipe, a device or a socket is never
// opened in a way that could block or touch the device: its type is read
// first, the open itself cannot block, and the opened file's type is read
// again in case the path was swapped in between. Returns 0 with `file` open,
// or the errno value of the failure; a folder gives EISDIR and any other
// file that is not regular EINVAL.
int openRegularFile(QFile &file, const QString &path);

} // namespace vh::platform
