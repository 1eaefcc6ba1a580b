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
};

// Builds "runtime-1.0.tar.gz" and "tools-1.0.tar.gz" in `folder` and returns
// a manifest naming them (versions "1.0", team of the demo build, no urls).
Manifest makeRelease(const QString &folder, const PackFiles &files = {});

} // namespace vh::test
