/*
 * Zips a launcher app bundle and prints the JSON object that describes the archive in a release
 * manifest. The bundle's identifier, version and build number are checked first, so a wrong bundle
 * or a bad option leaves an existing archive alone. An external program then writes the zip, and
 * only after it has ended are the digest and size taken, since both must describe the finished
 * file.
 */
#include "command.h"

#include "core/packs/packs.h"
#include "core/selfupdate/self_update.h"
#include "core/storage/errors.h"
#include "platform/ditto.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

// A JSON string literal, escaped as the manifest writer would.
QString jsonText(const QString &text)
{
    // A one-element array serves as the wrapper and its brackets are cut off afterwards: ["a\"b"]
    // becomes "a\"b", with quotes and escapes kept.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int launcherArchive(const QStringList &arguments)
{
    const QStringList paths = positional(arguments, {u"--min-build"_s, u"--url"_s});
    if (paths.size() != 2) {
        err(u"usage: vhctl launcher-archive BUNDLE OUT.zip [--min-build N] [--url URL]"_s);
        return 2;
    }
    // cleanPath drops a trailing slash, which shell completion often adds; without it "Some.app/"
    // would fail the suffix test below.
    const QString bundle = QDir::cleanPath(QFileInfo(paths[0]).absoluteFilePath());
    const QString archive = QFileInfo(paths[1]).absoluteFilePath();
    if (!QFileInfo(bundle).isDir() || !bundle.endsWith(u".app"_s)) {
        err(u"vhctl launcher-archive: "_s + paths[0] + u" is not an app bundle"_s);
        return 1;
    }
    const auto info = vh::platform::readPropertyList(bundle + u"/Contents/Info.plist"_s);
    const int build = vh::SelfUpdate::build(QUrl::fromLocalFile(bundle + u'/'));
    const QString version = info ? info->value(u"CFBundleShortVersionString"_s).toString() : QString();
    // The test of info comes first because an unreadable property list leaves nothing to look the
    // identifier up in.
    if (!info || info->value(u"CFBundleIdentifier"_s).toString() != vh::SelfUpdate::bundleID()) {
        err(u"vhctl launcher-archive: "_s + bundle + u" is not "_s + vh::SelfUpdate::bundleID());
        return 1;
    }
    if (build <= 0 || version.isEmpty()) {
        err(u"vhctl launcher-archive: "_s + bundle
            + u" names no positive CFBundleVersion or no CFBundleShortVersionString"_s);
        return 1;
    }
    bool ok = true;
    const QString minBuildText = option(arguments, u"--min-build"_s);
    // A null option text counts as 0 without a parse, so ok keeps its initial true. Text such as
    // "1.5" clears it and ends in exit code 2.
    const int minBuild = minBuildText.isNull() ? 0 : minBuildText.toInt(&ok);
    if (!ok) {
        err(u"vhctl launcher-archive: --min-build takes an integer"_s);
        return 2;
    }

    QFile::remove(archive);
    const vh::platform::ToolCommand zip = vh::platform::zipCommand(bundle, archive);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The tool's standard output is discarded so that it cannot mix with the JSON entry, while its
    // error messages still reach the user.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(zip.program, zip.arguments);
    // The -1 lifts the default limit of 30 seconds, which a large bundle could exceed. A crash is
    // tested apart from the exit code, which means nothing unless the process ended normally.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        err(u"vhctl launcher-archive: "_s + zip.program + u" could not write "_s + archive);
        QFile::remove(archive);
        return 1;
    }

    // The manifest's "launcher" entry, keys in the manifest's own order.
    QString entry = u"{\"version\":"_s + jsonText(version) + u",\"build\":"_s + QString::number(build)
        + u",\"min_build\":"_s + QString::number(minBuild) + u",\"name\":"_s
        + jsonText(QFileInfo(archive).fileName());
    // The "url" key is left out altogether when no URL was given, rather than written as an empty
    // string.
    const QString url = option(arguments, u"--url"_s);
    if (!url.isNull())
        entry += u",\"url\":"_s + jsonText(url);
    QString digest;
    try {
        digest = vh::Packs::sha256(QUrl::fromLocalFile(archive));
    } catch (...) {
        err(u"vhctl launcher-archive: "_s + vh::describe(std::current_exception()));
        return 1;
    }
    entry += u",\"sha256\":"_s + jsonText(digest) + u",\"size\":"_s
        + QString::number(QFileInfo(archive).size()) + u'}';
    out(entry);
    return 0;
}

const Registration registration {{u"launcher-archive"_s,
    u"launcher-archive BUNDLE OUT.zip [--min-build N] [--url URL]    zip a launcher bundle and print its manifest entry"_s,
    launcherArchive}};

} // namespace
} // namespace vhctl
