#pragma once

// Launcher bundles for the model's self-update tests: a bundle laid out on
// disk, signed by this build tree's demo team, and a release that offers it
// zipped beside its manifest.

#include <QByteArray>
#include <QString>

namespace vh::test {

// Writes a launcher bundle at `path` of build `build` whose program is
// `program` (a shell script). Signs it when `sign`.
void makeLauncherBundle(const QString &path, int build, const QByteArray &program, bool sign = true);

struct LauncherRelease {
    int build = 6;
    int minBuild = 0;
    QString version = QStringLiteral("2.2.0");
    QByteArray program = "#!/bin/sh\necho new launcher\n";
    // A file changed after signing: the signature no longer holds.
    bool tampered = false;
};
// A game release in `folder` (as makeRelease makes it) whose manifest also
// names a launcher archive "VarnholdLauncher-<version>.zip" beside it.
void makeLauncherRelease(const QString &folder, const LauncherRelease &release);

} // namespace vh::test
