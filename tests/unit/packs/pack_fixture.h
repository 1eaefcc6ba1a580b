#pragma once

// Real pack archives for the pack tests: a runtime pack with "host/Thornhost"
// and a tools pack with "python/bin/python3", signed by the build tree's demo
// team unless asked otherwise, and the manifest that names them.

#include "core/feed/manifest.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace vh::test {

// The demo team's secret key (raw 32 bytes) and identifier.
QByteArray demoTeamSecret();
QString demoTeam();

// Writes `files` (relative path -> content) under `folder`; paths ending in
// "python3" or "Thornhost" become executable.
void writeTree(const QString &folder, const QMap<QString, QByteArray> &files);

// Packs the entries of `folder` into the gzip tar `archive`; fails the test
// when the archive program does.
void tarFolder(const QString &folder, const QString &archive);

// One entry of a hand-made archive, for entries no archive program would
// write from a real folder (device nodes, names with "..", foreign owners).
struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink, characterDevice, blockDevice, fifo };
    QByteArray path;
    Kind kind = Kind::file;
    int mode = 0644;
    QByteArray data;   // a file's content
    QByteArray target; // a link's target
    qint64 owner = 0;  // user and group ids
};
TarEntry fileEntry(const QByteArray &path, const QByteArray &data, int mode = 0644, qint64 owner = 0);
TarEntry folderEntry(const QByteArray &path, int mode = 0755);
TarEntry linkEntry(
    const QByteArray &path, const QByteArray &target, TarEntry::Kind kind = TarEntry::Kind::symlink);
TarEntry nodeEntry(const QByteArray &path, TarEntry::Kind kind);
// Writes the entries, in order, as the gzip-compressed tar `archive`.
void writeTarGz(const QString &archive, const QList<TarEntry> &entries);

enum class Signing { demoTeam, none, otherTeam };

struct PackFiles {
    QMap<QString, QByteArray> runtime {
        {QStringLiteral("host/Thornhost"), "#!/bin/sh\necho host\n"},
        {QStringLiteral("repo/vh/tools/install.py"), "print('engine')\n"},
        {QStringLiteral("manifest.json"), "{\"build\":7}\n"},
    };
    QMap<QString, QByteArray> tools {
        {QStringLiteral("python/bin/python3"), "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n"},
        {QStringLiteral("python/lib/site.py"), "# support file\n"},
    };
    Signing signing = Signing::demoTeam;
    // Folders of the runtime pack that the archive holds read-only (0555).
    QStringList readOnlyRuntimeFolders;
};

// Builds "runtime-1.0.tar.gz" and "tools-1.0.tar.gz" in `folder` and returns
// a manifest naming them (versions "1.0", team of the demo build, no urls).
Manifest makeRelease(const QString &folder, const PackFiles &files = {});

} // namespace vh::test
