#pragma once

#include "support/read_only_folder.h"

// Launcher bundles for the self-update tests: made on disk, signed with this
// build tree's demo team, zipped, and folders made honestly read-only.

#include "core/storage/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vh::test {

struct LauncherSpec {
    std::optional<QString> version; // CFBundleVersion; nullopt leaves it out
    QByteArray program;             // the executable's bytes; empty: a small script
    QString identifier;             // empty: this build's launcher identifier
};
inline LauncherSpec launcherSpec(
    std::optional<QString> version, QByteArray program = {}, QString identifier = {})
{
    return {std::move(version), std::move(program), std::move(identifier)};
}

// Writes a bundle at `path` (Contents/Info.plist and Contents/MacOS/VarnholdLauncher).
QString makeLauncher(const QString &path, const LauncherSpec &wanted);
// Signs it as the demo team does a release, or with another key and team.
void signLauncher(const QString &path);
void signLauncher(const QString &path, const QString &team, const QByteArray &secretKey);

// The directory URL of a bundle path, as the self-update takes locations.
QUrl at(const QString &path);
// The bytes of a bundle's executable, or "<missing>".
QByteArray program(const QString &app);

// The description of the LauncherError that `call` throws, or what went wrong.
template<typename Call> QString failure(Call call)
{
    try {
        call();
    } catch (const LauncherError &error) {
        return error.errorDescription();
    } catch (const std::exception &error) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

QString demoTeam();
QByteArray demoTeamSecret();

// Zips `entries` (names inside `folder`) into `archive`, in that order.
void zipEntries(const QString &folder, const QStringList &entries, const QString &archive);

} // namespace vh::test
