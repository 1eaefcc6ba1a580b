/*
 * Builds a release manifest from command-line options and the archives they name. The digest and
 * size of each archive are measured from the file itself, so the archives must be final before
 * this runs. The whole manifest is filled in and validated before the output is opened, which
 * means a bad option or an unreadable archive leaves an existing manifest untouched.
 */
#include "command.h"

#include "core/feed/manifest.h"
#include "core/packs/file_list.h"
#include "core/storage/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

const QString usage
    = u"manifest --version V --build N --runtime ARCHIVE --runtime-version RV --tools ARCHIVE\n"
      u"      --tools-version TV --out FILE [--url-base URL] [--macos-min X] [--team-id TEAM]\n"
      u"      [--notes FILE] [--date D] [--commit C] [--product P] [--chain C]\n"
      u"      [--launcher ZIP --launcher-version LV --launcher-build LB [--launcher-min-build MB]]\n"
      u"    write a release manifest naming the packs (and a launcher); assets lie beside it\n"
      u"    unless --url-base names where they are served"_s;

// The flags that are followed by a value. positional() needs the list to tell such values from
// stray words, so a new flag with a value must be added here too, or its value ends the command
// with the usage text.
const QStringList valueFlags = {u"--version"_s, u"--build"_s, u"--runtime"_s, u"--runtime-version"_s,
    u"--tools"_s, u"--tools-version"_s, u"--out"_s, u"--url-base"_s, u"--macos-min"_s, u"--team-id"_s,
    u"--notes"_s, u"--date"_s, u"--commit"_s, u"--product"_s, u"--chain"_s, u"--launcher"_s,
    u"--launcher-version"_s, u"--launcher-build"_s, u"--launcher-min-build"_s};

// Gives nullopt without a base, leaving the asset with no URL. The base may end in a slash or not:
// "base/v2" and "base/v2/" both give "base/v2/tools.tar.gz".
std::optional<QString> urlFor(const QStringList &arguments, const QString &name)
{
    const QString base = option(arguments, u"--url-base"_s);
    if (base.isEmpty())
        return std::nullopt;
    return base.endsWith(u'/') ? base + name : base + u'/' + name;
}

// Only the last part of the path becomes the asset's name: "out/tools.tar.gz" is recorded as
// "tools.tar.gz". Hashing can throw, so calls belong inside the try block of manifest().
vh::Manifest::Asset asset(const QStringList &arguments, const QString &file, const QString &version)
{
    vh::Manifest::Asset asset;
    asset.name = QFileInfo(file).fileName();
    asset.url = urlFor(arguments, asset.name);
    asset.version = version;
    asset.sha256 = vh::files::sha256(file);
    asset.size = QFileInfo(file).size();
    return asset;
}

int manifest(const QStringList &arguments)
{
    bool buildOk = false;
    vh::Manifest manifest;
    manifest.version = option(arguments, u"--version"_s);
    manifest.build = option(arguments, u"--build"_s).toInt(&buildOk);
    const QString runtime = option(arguments, u"--runtime"_s);
    const QString tools = option(arguments, u"--tools"_s);
    const QString target = option(arguments, u"--out"_s);
    // Leftover words are refused as well, so a forgotten flag name does not pass unnoticed.
    if (!buildOk || manifest.version.isEmpty() || runtime.isEmpty() || tools.isEmpty() || target.isEmpty()
        || !positional(arguments, valueFlags).isEmpty()) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    try {
        manifest.runtime = asset(arguments, runtime, option(arguments, u"--runtime-version"_s));
        manifest.tools = asset(arguments, tools, option(arguments, u"--tools-version"_s));
        manifest.commit = option(arguments, u"--commit"_s);
        manifest.date = option(arguments, u"--date"_s);
        manifest.product = option(arguments, u"--product"_s);
        manifest.chain = option(arguments, u"--chain"_s);
        // Set only when given, so that leaving out the flag keeps whatever value a new Manifest
        // starts with. The same holds for the team below.
        if (const QString minimum = option(arguments, u"--macos-min"_s); !minimum.isEmpty())
            manifest.macosMin = minimum;
        if (const QString team = option(arguments, u"--team-id"_s); !team.isEmpty())
            manifest.teamID = team;
        if (const QString notes = option(arguments, u"--notes"_s); !notes.isEmpty()) {
            QFile file(notes);
            // Thrown rather than printed so that it ends in the handler below, with the same
            // wording and exit code as the other failures.
            if (!file.open(QIODevice::ReadOnly))
                throw vh::FileError(std::errc::no_such_file_or_directory, notes, u"read"_s);
            manifest.notes = QString::fromUtf8(file.readAll());
        }
        if (const QString launcher = option(arguments, u"--launcher"_s); !launcher.isEmpty()) {
            vh::Manifest::LauncherAsset entry;
            // The launcher entry has its own type, so the measured fields are copied over one by
            // one. The version passed here is empty because the entry takes its own from
            // --launcher-version.
            const auto packed = asset(arguments, launcher, {});
            entry.name = packed.name;
            entry.url = packed.url;
            entry.sha256 = packed.sha256;
            entry.size = packed.size;
            entry.version = option(arguments, u"--launcher-version"_s);
            entry.build = option(arguments, u"--launcher-build"_s).toInt();
            entry.minBuild = option(arguments, u"--launcher-min-build"_s).toInt();
            manifest.launcher = entry;
        }
        // Must come after the last field is set, since it judges the manifest as a whole; a
        // refusal arrives in the handler below as an exception.
        manifest.validate();
    } catch (const std::exception &) {
        err(u"vhctl manifest: "_s + vh::describe(std::current_exception()));
        return 1;
    }
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a
    // failed write does not leave half a manifest. The variable hides the out() function for the
    // rest of this scope.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(manifest.encode(true)) < 0 || !out.commit()) {
        err(u"vhctl manifest: cannot write "_s + target);
        return 1;
    }
    return 0;
}

const Registration registration {{u"manifest"_s, usage, manifest}};

} // namespace
} // namespace vhctl
