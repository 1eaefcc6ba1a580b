#pragma once

// Pack archives (gzip-compressed tar). Unpacking runs in this process on
// libarchive's reader and writes the disk itself, so that one pass over the
// archive writes every file and hashes it; writing an archive still goes
// through the system's archive program (bsdtar). Each call blocks until the
// work is done; run it off the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace vh::platform::archive {

// A regular file that an unpack wrote: its path below the target folder,
// "/"-separated as the archive names it (without "./" or empty components),
// and the SHA-256 of the bytes written (32 raw bytes).
struct UnpackedFile {
    QByteArray path;
    QByteArray sha256;
};

struct UnpackResult {
    // Why the unpack failed, as a lower-case fragment; empty on success.
    QString failure;
    // The regular files in place when the unpack ended, each once (a later
    // entry of the same path replaces an earlier one).
    std::vector<UnpackedFile> files;

    bool ok() const { return failure.isEmpty(); }
};

// Unpacks the gzip-compressed tar `archive` into the existing folder
// `directory`, under these rules:
// - only regular files, folders and symbolic links are accepted; a device
//   node, FIFO, socket or hard link fails the whole unpack;
// - an absolute name, a ".." component, or a name that leads through a
//   symbolic link or a file fails the unpack; nothing is ever written outside
//   `directory`, and no entry replaces a folder;
// - files and folders belong to the user who unpacks, with the archive's
//   permission bits less set-user-ID, set-group-ID and sticky bits, and with
//   the process's umask applied (executable bits survive); modification times
//   are kept;
// - the archive's entry for the top folder itself ("./") is ignored: the
//   caller owns `directory`.
// Folders stay writable for the owner until every entry is written and get
// their own permissions last, so a read-only folder of the pack does not stop
// its own contents. Files are written and hashed on worker threads while the
// archive is read; nothing is synced to the disk.
UnpackResult unpackTarGz(const QString &archive, const QString &directory);

// Writes `archive` as a gzip-compressed tar of `entries`, named relative to
// `directory`, with the system's archive program. Returns its exit status; a
// program that crashed or was killed counts as failed (-1). Throws
// std::system_error when the program cannot be started.
int createTarGz(const QString &archive, const QString &directory, const QStringList &entries);

} // namespace vh::platform::archive
