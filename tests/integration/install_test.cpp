// Installing the build on a desktop: `cmake --install` into a temporary
// prefix, as a packager or a user with ~/.local would run it.

#include "core/selfupdate/self_update.h"
#include "platform/bundle.h"
#include "platform/property_list.h"
#include "support/read_only_folder.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <vh/build_settings.h>

#include <gtest/gtest.h>

#include <functional>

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

bool eventually(const std::function<bool()> &condition, int milliseconds = 20'000)
{
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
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

// Width and height from a PNG's header chunk; (0, 0) for anything else.
std::pair<int, int> pngSize(const QString &path)
{
    const QByteArray bytes = readAll(path).left(24);
    if (bytes.size() < 24 || !bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.mid(12, 4) != "IHDR")
        return {0, 0};
    const auto number = [&bytes](int at) {
        return int(quint8(bytes[at])) << 24 | int(quint8(bytes[at + 1])) << 16
            | int(quint8(bytes[at + 2])) << 8 | int(quint8(bytes[at + 3]));
    };
    return {number(16), number(20)};
}

// What desktop-file-validate said, less what only a validator older than
// format 1.5 says of an entry in that format (Debian 12 has 0.26, which
// knows neither the version nor SingleMainWindow); everything else counts.
QStringList unknownToOlderValidators(const QByteArray &said)
{
    QStringList rest;
    for (const QString &line : QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.contains(
                u"value \"1.5\" for key \"Version\" in group \"Desktop Entry\" is not a known version"_s)
            || line.contains(u"file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys "
                             "extending the format should start with \"X-\""_s))
            continue;
        rest.append(line);
    }
    return rest;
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
    EXPECT_EQ(unknownToOlderValidators(valid.output), QStringList()) << valid.output.toStdString();
    EXPECT_TRUE(valid.status == 0 || !valid.output.isEmpty()) << valid.status;
    EXPECT_EQ(entryValue(entry, u"StartupWMClass"_s), settings::launcherBundleId());
    EXPECT_EQ(entryValue(entry, u"SingleMainWindow"_s), u"true"_s);
    EXPECT_NE(entryValue(entry, u"Keywords"_s), u"(missing)"_s);
    EXPECT_EQ(entryValue(entry, u"Exec"_s), u'"' + program + u"\" %u"_s);
    EXPECT_EQ(entryValue(entry, u"MimeType"_s), u"x-scheme-handler/"_s + settings::urlScheme() + u';');
    EXPECT_EQ(entryValue(entry, u"Icon"_s), settings::launcherBundleId());

    const QString icon
        = prefix + u"/share/icons/hicolor/scalable/apps/"_s + settings::launcherBundleId() + u".svg"_s;
    if (QFile::exists(QStringLiteral(VH_LAUNCHER_ICON)))
        EXPECT_TRUE(readAll(icon) == readAll(QStringLiteral(VH_LAUNCHER_ICON)));
    else
        EXPECT_FALSE(QFile::exists(icon));

    // The rest of what a desktop and a terminal look for.
    const QString id = settings::launcherBundleId();
    EXPECT_TRUE(QFileInfo(prefix + u"/bin/vhctl"_s).isExecutable());
    for (const QString &file :
        {u"share/metainfo/"_s + id + u".metainfo.xml"_s, u"share/man/man1/varnhold-launcher.1"_s,
            u"share/man/man1/vhctl.1"_s, u"share/bash-completion/completions/vhctl"_s})
        EXPECT_TRUE(QFileInfo(prefix + u'/' + file).isFile()) << file.toStdString();
    if (QFile::exists(QStringLiteral(VH_LAUNCHER_ICON))) {
        for (const int side : {48, 64, 128, 256, 512})
            EXPECT_EQ(pngSize(u"%1/share/icons/hicolor/%2x%2/apps/%3.png"_s.arg(prefix).arg(side).arg(id)),
                std::pair(side, side));
    }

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
    // As a system prefix is for a user: readable, not writable (for root, a
    // read-only mount of it).
    const ReadOnlyFolder readOnly(folder);
    if (!readOnly.failure().isEmpty())
        GTEST_SKIP() << readOnly.failure().toStdString();
    EXPECT_EQ(SelfUpdate::cannotReplace(QUrl::fromLocalFile(folder + u'/' + bundleName)),
        u"it cannot write to "_s + folder);
}

// The path a desktop takes: the URL opened with xdg-open, as on a GNOME
// session (which hands it to `gio open`), finds the installed entry through
// its scheme handler and starts a second launcher, which passes the URL to
// the running one; that one asks the host for the manifest again.
TEST(Install, TheUpdateURLOpenedOnTheDesktopReachesTheRunningLauncher)
{
    if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty()
        || QStandardPaths::findExecutable(u"gio"_s).isEmpty())
        GTEST_SKIP() << "xdg-open and gio are needed (Debian xdg-utils, libglib2.0-bin)";
    TempDir dir;
    const QString prefix = dir.file(u"home/.local"_s);
    const Outcome installed = install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();

    ReleaseHost host(QStringLiteral(VH_BINARY_DIR "/demo-release"));
    const QString runtime = dir.file(u"runtime"_s);
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A user whose home holds the installed copy, and nothing else of theirs.
    const QMap<QString, QString> desktop {
        {u"HOME"_s, dir.file(u"home"_s)},
        {u"XDG_DATA_HOME"_s, prefix + u"/share"_s},
        {u"XDG_DATA_DIRS"_s, prefix + u"/share"_s},
        {u"XDG_CONFIG_HOME"_s, dir.file(u"home/.config"_s)},
        {u"XDG_CONFIG_DIRS"_s, dir.file(u"no-config"_s)},
        {u"XDG_RUNTIME_DIR"_s, runtime},
        {u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s},
        {u"QT_QPA_PLATFORM"_s, u"offscreen"_s},
        {u"VH_LAUNCHER_ROOT"_s, dir.file(u"root"_s)},
        {u"VH_LAUNCHER_FEED"_s, host.download(u"manifest.json"_s).toString()},
        {u"VH_LAUNCHER_CA_FILE"_s, host.certificateFile()},
    };
    const auto manifestRequests = [&host] {
        qsizetype count = 0;
        for (const auto &request : host.requests())
            count += request.path.endsWith(u"/manifest.json"_s);
        return count;
    };

    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = desktop.begin(); it != desktop.end(); ++it)
        environment.insert(it.key(), it.value());
    environment.remove(u"VH_LAUNCHER_PREVIEW"_s);
    environment.remove(u"VH_LAUNCHER_AUTORUN"_s);
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(prefix + u"/bin/varnhold-launcher"_s, {});
    ASSERT_TRUE(running.waitForStarted());
    const auto stop = qScopeGuard([&running] {
        running.kill();
        running.waitForFinished(5000);
    });
    // The check the launcher makes when it starts.
    ASSERT_TRUE(eventually([&] { return manifestRequests() >= 1; }));
    // Settled: no further request for a while, so the next one is the URL's.
    qsizetype before = manifestRequests();
    for (int quiet = 0; quiet < 20; ++quiet) {
        QThread::msleep(50);
        if (manifestRequests() != before) {
            before = manifestRequests();
            quiet = 0;
        }
    }

    const Outcome opened = run(u"xdg-open"_s, {settings::urlScheme() + u"://update"_s}, desktop);
    EXPECT_EQ(opened.status, 0) << opened.output.toStdString();
    EXPECT_TRUE(eventually([&] { return manifestRequests() > before; }))
        << "the running launcher did not check again";
    EXPECT_EQ(running.state(), QProcess::Running);
}

} // namespace
} // namespace vh::test
