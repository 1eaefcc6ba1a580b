#include "launcher_bundle.h"

#include "core/packs/packs.h"
#include "core/selfupdate/self_update.h"
#include "model_fixture.h"
#include "platform/code_signature.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace vh::test {

using namespace Qt::StringLiterals;

void makeLauncherBundle(const QString &path, int build, const QByteArray &program, bool sign)
{
    QDir().mkpath(path + u"/Contents/MacOS"_s);
    platform::writePropertyList(path + u"/Contents/Info.plist"_s,
        QVariantMap {{u"CFBundleIdentifier"_s, SelfUpdate::bundleID()},
            {u"CFBundleExecutable"_s, u"VarnholdLauncher"_s}, {u"CFBundleName"_s, u"Varnhold Launcher"_s},
            {u"CFBundleVersion"_s, QString::number(build)}});
    QFile file(path + u"/Contents/MacOS/VarnholdLauncher"_s);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the launcher program in %s", qPrintable(path));
    file.write(program);
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    if (!sign)
        return;
    QFile secret(QStringLiteral(VH_DEMO_KEY_DIR) + u"/team.secret"_s);
    if (!secret.open(QIODevice::ReadOnly))
        qFatal("the build tree's demo team secret is missing");
    platform::codesign::sign(path, QStringLiteral(VH_DEMO_TEAM_ID), SelfUpdate::bundleID(),
        QByteArray::fromBase64(secret.readAll().trimmed()));
}

void makeLauncherRelease(const QString &folder, const LauncherRelease &release)
{
    QTemporaryDir scratch;
    const QString bundle = scratch.path() + u"/Varnhold Launcher.app"_s;
    makeLauncherBundle(bundle, release.build, release.program);
    if (release.tampered) {
        QFile program(bundle + u"/Contents/MacOS/VarnholdLauncher"_s);
        if (!program.open(QIODevice::Append))
            qFatal("cannot change the launcher program");
        program.write("# changed after signing\n");
    }
    QDir().mkpath(folder);
    const QString name = u"VarnholdLauncher-"_s + release.version + u".zip"_s;
    const QString archive = folder + u'/' + name;
    QFile::remove(archive);
    if (QProcess::execute(u"bsdtar"_s,
            {u"-c"_s, u"-f"_s, archive, u"--format"_s, u"zip"_s, u"-C"_s, scratch.path(), u"--"_s,
                u"Varnhold Launcher.app"_s})
        != 0)
        qFatal("cannot zip the launcher");
    Manifest::LauncherAsset entry;
    entry.version = release.version;
    entry.build = release.build;
    entry.minBuild = release.minBuild;
    entry.name = name;
    entry.sha256 = Packs::sha256(QUrl::fromLocalFile(archive));
    entry.size = QFileInfo(archive).size();
    makeRelease(folder, {.edit = [entry](Manifest &manifest) { manifest.launcher = entry; }});
}

} // namespace vh::test
