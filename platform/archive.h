#pragma once

// Archives, through the system's archive program (bsdtar: libarchive's tar,
// the same program and behaviour as the tar the launcher was designed for).
// Each call blocks until the program ends; run it off the main thread.

#include <QString>
#include <QStringList>

namespace vh::platform::archive {

// Unpacks the gzip-compressed tar `archive` into the existing folder
// `directory` ("-xzf ARCHIVE -C DIR", standard error discarded). Returns the
// exit status; a program that crashed or was killed counts as failed (-1).
// Throws std::system_error when the program cannot be started.
int extractTarGz(const QString &archive, const QString &directory);

// Writes `archive` as a gzip-compressed tar of `entries`, named relative to
// `directory`. Returns the exit status, as above.
int createTarGz(const QString &archive, const QString &directory, const QStringList &entries);

} // namespace vh::platform::archive
