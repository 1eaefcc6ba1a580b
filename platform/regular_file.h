#pragma once

// The one way the launcher reads a file it keeps (the state file, property
// lists, resume data, file lists, manifests) or one the user chose: only a
// regular file is ever read, the open itself never waits, and no file is read
// past a size that fits its kind. A named pipe, a device or a link to one
// (say /dev/zero) is refused at once, as a damaged file would be.

#include <QByteArray>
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

// What readRegularFile read: the bytes, or the errno value of the failure.
struct FileContents {
    QByteArray bytes;
    int error = 0;
    bool ok() const { return error == 0; }
};

// The whole of the regular file at `path`, opened as openRegularFile does,
// when it holds at most `limit` bytes. Errors: those of the open (ENOENT,
// EACCES, ...), EISDIR for a folder, EINVAL for any other file that is not
// regular, EFBIG for a file larger than `limit` (it is not read past the
// limit), EIO for a failed read.
FileContents readRegularFile(const QString &path, qint64 limit);

// Size limits by kind, generous for any file the launcher or its engine
// writes, small enough that a wrong file never costs real memory.
namespace fileLimit {
inline constexpr qint64 small = 1 << 20;      // state file, property list, resume data, marks
inline constexpr qint64 manifest = 8 << 20;   // release manifest
inline constexpr qint64 fileList = 256 << 20; // a pack's ".files" list
} // namespace fileLimit

} // namespace vh::platform
