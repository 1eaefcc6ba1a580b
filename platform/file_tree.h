#pragma once

// Walking a folder tree and hashing its files, for file lists. Many threads
// hash at once, so no process-wide lock may sit on the way (the C library's
// stdio streams take one on every open and close), and the walk takes each
// entry's type from the directory listing instead of looking entries up one
// by one.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace vh::platform {

struct FileDigest {
    QByteArray sha256; // 32 raw bytes; empty when the file could not be read
    int errorNumber = 0;
    bool opened = false; // false: the open failed, true: a read failed
};

// Reads the file at `path` (the file system's bytes) into `buffer`, one
// buffer.size() chunk at a time, until a read returns nothing.
FileDigest sha256OfFile(const QByteArray &path, QByteArray &buffer);

// Gives the calling thread a file descriptor table of its own that holds
// none of the process's descriptors. Threads that open and close many files
// at once otherwise queue on the lock of the one table the process shares:
// hashing 20,000 small files on 15 threads spent most of its time there.
// Only for a thread made for such work that opens files by path, shares no
// descriptor with other threads and ends with its work; never for a thread
// that other code runs on. Where the system has no such table of its own, it
// does nothing.
void useOwnFileTable();

struct WalkResult {
    int errorNumber = 0;     // 0: the whole tree was walked
    bool rootFailed = false; // the folder itself could not be listed
    QByteArray path;         // where it failed
};

// Calls `found` with the path relative to `root` ("/"-separated) and the
// depth (0 for entries of `root` itself) of every regular file below `root`,
// at any depth, in no particular order. Symbolic links are never followed,
// and neither listed. Stops at the first folder that cannot be listed.
WalkResult forEachRegularFile(
    const QByteArray &root, const std::function<void(QByteArrayView relative, int depth)> &found);

} // namespace vh::platform
