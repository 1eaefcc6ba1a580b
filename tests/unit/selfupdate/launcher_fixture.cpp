/*
 * Writes small launcher bundles to disk, signs and zips them, and reads their program back for
 * comparison. Tests call makeLauncher, then signLauncher, then zipEntries, since each step works
 * on the files the one before it left.
 */
#include "launcher_fixture.h"

#include "core/selfupdate/self_update.h"
#include "platform/code_signature.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh::test {

using namespace Qt::StringLiterals;

QString makeLauncher(const QString &path, const LauncherSpec &wanted)
{
    // An existing bundle is accepted: its plist and program are overwritten, while other files,
    // such as an earlier signature, stay.
    QDir().mkpath(path + u"/Contents/MacOS"_s);
    QVariantMap info {
        {u"CFBundleIdentifier"_s, wanted.identifier.isEmpty() ? SelfUpdate::bundleID() : wanted.identifier},
        {u"CFBundleExecutable"_s, u"VarnholdLauncher"_s},
        {u"CFBundleName"_s, u"Varnhold Launcher"_s},
        {u"CFBundleShortVersionString"_s, u"2.1.0"_s},
    };
    if (wanted.version)
        info.insert(u"CFBundleVersion"_s, *wanted.version);
    platform::writePropertyList(path + u"/Contents/Info.plist"_s, info);
    QFile program(path + u"/Contents/MacOS/VarnholdLauncher"_s);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // path.
    EXPECT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
    program.write(wanted.program.isEmpty() ? QByteArray("#!/bin/sh\necho launcher\n") : wanted.program);
    program.close();
    program.setPermissions(program.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return path;
}

QString demoTeam()
{
    return QStringLiteral(VH_DEMO_TEAM_ID);
}

QByteArray demoTeamSecret()
{
    QFile file(QStringLiteral(VH_DEMO_KEY_DIR) + u"/team.secret"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "the build tree's demo team secret is missing";
    return QByteArray::fromBase64(file.readAll().trimmed());
}

void signLauncher(const QString &path)
{
    signLauncher(path, demoTeam(), demoTeamSecret());
}

void signLauncher(const QString &path, const QString &team, const QByteArray &secretKey)
{
    // Signs for this launcher's identifier even when the bundle's plist names another.
    platform::codesign::sign(path, team, SelfUpdate::bundleID(), secretKey);
}

void zipEntries(const QString &folder, const QStringList &entries, const QString &archive)
{
    // ASSERT leaves only this helper; the calling test goes on. The "--" keeps entry names from
    // being read as options.
    ASSERT_EQ(runToEnd(u"bsdtar"_s,
                  QStringList {u"-c"_s, u"-f"_s, archive, u"--format"_s, u"zip"_s, u"-C"_s, folder, u"--"_s}
                      + entries),
        0);
}

QUrl at(const QString &path)
{
    // The trailing slash marks the URL as a directory.
    return QUrl::fromLocalFile(path + u'/');
}

QByteArray program(const QString &app)
{
    QFile file(app + u"/Contents/MacOS/VarnholdLauncher"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace vh::test
