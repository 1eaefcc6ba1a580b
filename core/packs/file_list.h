#pragma once

// Digests of pack contents: the SHA-256 of one file and the file list of a
// pack folder, the record that proves a pack is still what was unpacked.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace vh::files {

// The SHA-256 of the file at `path` as 64 lower-case hex digits, read in
// chunks of 1 MiB. Throws FileError when the file cannot be opened or read.
QString sha256(const QString &path);

// The file list of `folder`: one line per regular file at any depth (symbolic
// links and folders left out, and the top-level ".files" and ".unpacked"
// too), each "<sha256>  <relative path>", the lines sorted by their Unicode
// scalar values, each ended by a line feed; a folder without files gives a
// single line feed and one that cannot be enumerated at all the empty text.
// Files are hashed in parallel on all cores; the result does not depend on
// it. Throws FileError when a listed file cannot be read.
//
// `known` maps relative paths to the raw SHA-256 of files whose contents are
// already known (an unpack hashes each file as it writes it); those files
// are taken from it instead of being read again. The listing itself always
// comes from the folder, so the result is the same as without it.
using KnownDigests = QHash<QByteArray, QByteArray>;
QByteArray fileList(const QString &folder, const KnownDigests &known = {});

} // namespace vh::files
