#pragma once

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

// Makes a folder that this process cannot write to, for as long as the object
// lives. Permission bits are enough for an ordinary user; root ignores them,
// so for root the folder becomes a read-only bind mount of itself.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Empty when the folder is read-only now; else why it could not be made so.
    const QString &failure() const { return m_failure; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace vh::test
