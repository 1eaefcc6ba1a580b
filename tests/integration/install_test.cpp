// Installing the build on a desktop: `cmake --install` into a temporary
// prefix, as a packager or a user with ~/.local would run it.

#include "core/selfupdate/self_update.h"
#include "platform/bundle.h"
#include "platform/property_list.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <vh/build_settings.h>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

const QString bundleName = u"Varnhold Launcher.app"_s;

struct Outcome {
    int status = -1;
    QByteArray output;
};

Outcome run(const QString &program, const QStringList &arguments, const QMap<QString, QString> &extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

Outcome install(const QString &prefix, const QMap<QString, QString> &extra = {})
{
    return run(QStringLiteral(VH_CMAKE_COMMAND),
        {u"--install"_s, QStringLiteral(VH_BINARY_DIR), u"--prefix"_s, prefix}, extra);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The value of `key` in the desktop entry's main group.
QString entryValue(const QString &entry, const QString &key)
{
    for (const QString &line : QString::fromUtf8(readAll(entry)).split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return u"(missing)"_s;
}

TEST(Install, LaysOutTheBundleItsLinkTheDesktopEntryAndTheIcon)
{
    TempDir dir;
    const QString prefix = dir.file(u"local"_s);
    const Outcome installed = install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();

    const QString bundle = prefix + u"/lib/varnhold/"_s + bundleName;
    const QString program = bundle + u"/Contents/MacOS/VarnholdLauncher"_s;
    const auto info = platform::readPropertyList(bundle + u"/Contents/Info.plist"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(u"CFBundleIdentifier"_s).toString(), settings::launcherBundleId());
    EXPECT_EQ(SelfUpdate::build(QUrl::fromLocalFile(bundle)), settings::launcherBuild);
    // Byte for byte as built, so a signed bundle stays valid once installed.
    EXPECT_TRUE(
        readAll(program) == readAll(QStringLiteral(VH_BUNDLE_DIR) + u"/Contents/MacOS/VarnholdLauncher"_s));
    EXPECT_TRUE(QFileInfo(program).isExecutable());

    // Started through the link, the launcher still finds its own bundle.
    const QFileInfo link(prefix + u"/bin/varnhold-launcher"_s);
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(program).canonicalFilePath());
    EXPECT_EQ(platform::bundleOfExecutable(link.canonicalFilePath()), QFileInfo(bundle).canonicalFilePath());

    const QString entry = prefix + u"/share/applications/"_s + settings::launcherBundleId() + u".desktop"_s;
    const Outcome valid = run(u"desktop-file-validate"_s, {entry});
    EXPECT_EQ(valid.status, 0) << valid.output.toStdString();
    EXPECT_EQ(valid.output, QByteArray()) << valid.output.toStdString();
    EXPECT_EQ(entryValue(entry, u"Exec"_s), u'"' + program + u"\" %u"_s);
    EXPECT_EQ(entryValue(entry, u"MimeType"_s), u"x-scheme-handler/"_s + settings::urlScheme() + u';');
    EXPECT_EQ(entryValue(entry, u"Icon"_s), settings::launcherBundleId());

    const QString icon
        = prefix + u"/share/icons/hicolor/scalable/apps/"_s + settings::launcherBundleId() + u".svg"_s;
    if (QFile::exists(QStringLiteral(VH_LAUNCHER_ICON)))
        EXPECT_TRUE(readAll(icon) == readAll(QStringLiteral(VH_LAUNCHER_ICON)));
    else
        EXPECT_FALSE(QFile::exists(icon));

    // A prefix the user may write to gives a launcher that can update itself.
    EXPECT_EQ(SelfUpdate::cannotReplace(QUrl::fromLocalFile(bundle)), std::nullopt);
}

TEST(Install, StagedWithDestdirTheEntryNamesTheFinalPlace)
{
    TempDir dir;
    const QString stage = dir.file(u"stage"_s);
    const QString prefix = u"/opt/varnhold test"_s;
    const Outcome installed = install(prefix, {{u"DESTDIR"_s, stage}});
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();

    const QString root = stage + prefix;
    const QString entry = root + u"/share/applications/"_s + settings::launcherBundleId() + u".desktop"_s;
    EXPECT_EQ(entryValue(entry, u"Exec"_s),
        u"\"/opt/varnhold test/lib/varnhold/"_s + bundleName + u"/Contents/MacOS/VarnholdLauncher\" %u"_s);
    // The link is relative, so it works staged and where the package puts it.
    EXPECT_EQ(QFileInfo(root + u"/bin/varnhold-launcher"_s).canonicalFilePath(),
        QFileInfo(root + u"/lib/varnhold/"_s + bundleName + u"/Contents/MacOS/VarnholdLauncher"_s)
            .canonicalFilePath());
    EXPECT_FALSE(QFileInfo::exists(u"/opt/varnhold test"_s));
}

TEST(Install, AFolderTheUserCannotWriteSaysWhyTheLauncherCannotUpdateItself)
{
    TempDir dir;
    const QString prefix = dir.file(u"usr"_s);
    const Outcome installed = install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();
    const QString folder = prefix + u"/lib/varnhold"_s;
    // As a system prefix is for a user: readable, not writable.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const bool rootMayWrite = QFileInfo(folder).isWritable();
    const auto reason = SelfUpdate::cannotReplace(QUrl::fromLocalFile(folder + u'/' + bundleName));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (rootMayWrite)
        GTEST_SKIP() << "running as root, which may write to any folder; run as a user to see the reason";
    EXPECT_EQ(reason, u"it cannot write to "_s + folder);
}

} // namespace
} // namespace vh::test
