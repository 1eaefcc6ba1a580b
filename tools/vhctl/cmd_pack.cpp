/*
 * Builds a runtime or tools pack as a tar.gz archive and prints its digest, size and path. pack()
 * checks the common options and makes a temporary staging folder, runtime() or tools() fills it,
 * and finish() archives it. The pack's program must be written before it is signed and signed
 * before finish() runs, because the archive takes the files as they stand. The staging folder goes
 * away when pack() returns, so nothing may refer to it afterwards.
 */
#include "command.h"

#include "core/packs/file_list.h"
#include "platform/archive.h"
#include "platform/code_signature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

const QString usage = u"pack runtime --version V --build N --engine DIR --out ARCHIVE [--host PROGRAM]\n"
                      u"      [--team TEAM --key SECRET]\n"
                      u"  pack tools --version V --out ARCHIVE [--team TEAM --key SECRET]\n"
                      u"    write a pack archive (tar.gz) and print its SHA-256 and size"_s;

// The stand-in for the game host when --host names no program: it says who it
// is and which pack it belongs to, which is all the install engine and the
// tests ask of it.
const QByteArray thornhost = R"sh(#!/bin/sh
# Thornhost: the game host of the runtime pack.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
if [ "$1" = "--version" ]; then
    cat "$here/../manifest.json"
    exit 0
fi
echo "Thornhost $*"
)sh";

// The tools pack's interpreter runs the system's Python 3.
const QByteArray python3 = R"sh(#!/bin/sh
# The install engine's interpreter: the system's Python 3.
if [ -x /usr/bin/python3 ]; then
    exec /usr/bin/python3 "$@"
fi
exec python3 "$@"
)sh";

// Creates the parent folders as needed and replaces an existing file. It prints nothing, so the
// caller must report a false result.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // Execute permission is added for owner, group and others to the mode the new file already
    // has; a pack's program could not be started without it.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

// Signs `program` when a team and key were given; an error text otherwise.
QString signProgram(const QStringList &arguments, const QString &program)
{
    const QString team = option(arguments, u"--team"_s);
    const QString keyFile = option(arguments, u"--key"_s);
    // With neither option the pack stays unsigned, and the empty text counts as success. One
    // option alone is an error: a missing team is caught directly, and a missing key leaves an
    // empty path that cannot be opened.
    if (team.isEmpty() && keyFile.isEmpty())
        return {};
    QFile key(keyFile);
    if (team.isEmpty() || !key.open(QIODevice::ReadOnly))
        return u"signing needs --team and a readable --key"_s;
    try {
        vh::platform::codesign::sign(
            program, team, QFileInfo(program).fileName(), QByteArray::fromBase64(key.readAll().trimmed()));
    } catch (const std::exception &error) {
        // Signing reports failure by throwing; it becomes text here so that callers have a single
        // kind of result to test.
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The last step for both packs: turns the staging folder into the archive and prints the summary
// line. Its return value is the command's exit code.
int finish(const QString &staging, const QString &archive)
{
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QFile::remove(archive);
    // Names relative to the staging folder, so manifest.json, host and repo sit at the top of a
    // runtime archive with no temporary folder name above them. Hidden entries are asked for
    // because the listing would otherwise skip them.
    const QStringList entries
        = QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (vh::platform::archive::createTarGz(QFileInfo(archive).absoluteFilePath(), staging, entries) != 0) {
        err(u"vhctl pack: the archive could not be written"_s);
        return 1;
    }
    // Digest and size are read back from the written file, so they describe what will be served.
    out(vh::files::sha256(archive) + u"  "_s + QString::number(QFileInfo(archive).size()) + u"  "_s
        + archive);
    return 0;
}

int runtime(const QStringList &arguments, const QString &staging)
{
    const QString engine = option(arguments, u"--engine"_s);
    bool ok = false;
    // A missing build number fails the parse just as a malformed one does, so both end in the
    // usage text.
    const int build = option(arguments, u"--build"_s).toInt(&ok);
    if (engine.isEmpty() || !ok) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    // The engine's own Python files go to repo/vh/tools, install.py among them.
    const QStringList scripts = QDir(engine).entryList({u"*.py"_s}, QDir::Files);
    // Tested before copying starts, so that naming the wrong folder as the engine fails early.
    // Only the folder's own files are listed, so an install.py in a subfolder does not count.
    if (!scripts.contains(u"install.py"_s)) {
        err(u"vhctl pack: no install.py in "_s + engine);
        return 1;
    }
    for (const QString &script : scripts) {
        QFile source(QDir(engine).filePath(script));
        if (!source.open(QIODevice::ReadOnly)
            || !writeFile(staging + u"/repo/vh/tools/"_s + script, source.readAll(), true)) {
            err(u"vhctl pack: cannot copy "_s + source.fileName());
            return 1;
        }
    }
    // Build 12 of version 1.4 gives {"build":12,"version":"1.4"} and a line break; QJsonObject
    // keeps its keys sorted. The built-in host script prints this file when asked for its version.
    const QByteArray manifest = QJsonDocument(QJsonObject {
                                                  {u"build"_s, build},
                                                  {u"version"_s, option(arguments, u"--version"_s)},
                                              })
                                    .toJson(QJsonDocument::Compact)
        + '\n';
    QByteArray hostProgram = thornhost;
    if (const QString given = option(arguments, u"--host"_s); !given.isEmpty()) {
        QFile source(given);
        if (!source.open(QIODevice::ReadOnly)) {
            err(u"vhctl pack: cannot read the host program "_s + given);
            return 1;
        }
        hostProgram = source.readAll();
    }
    // The built-in script looks for manifest.json one folder above its own, so the host must stay
    // exactly one level below the top of the pack.
    const QString host = staging + u"/host/Thornhost"_s;
    if (!writeFile(staging + u"/manifest.json"_s, manifest, false) || !writeFile(host, hostProgram, true)) {
        err(u"vhctl pack: cannot write the pack's files"_s);
        return 1;
    }
    // Signs the staged copy, so a program named with --host is only read and its original stays
    // unchanged.
    if (const QString problem = signProgram(arguments, host); !problem.isEmpty()) {
        err(u"vhctl pack: "_s + problem);
        return 1;
    }
    return finish(staging, option(arguments, u"--out"_s));
}

int tools(const QStringList &arguments, const QString &staging)
{
    // The interpreter script is the only file this function puts into the tools pack.
    const QString program = staging + u"/python/bin/python3"_s;
    if (!writeFile(program, python3, true)) {
        err(u"vhctl pack: cannot write the pack's files"_s);
        return 1;
    }
    // As in runtime(), signing comes after writing the program: changing its bytes later would
    // break the signature.
    if (const QString problem = signProgram(arguments, program); !problem.isEmpty()) {
        err(u"vhctl pack: "_s + problem);
        return 1;
    }
    return finish(staging, option(arguments, u"--out"_s));
}

int pack(const QStringList &arguments)
{
    // Flags whose next word is a value. With these set aside, exactly one word must remain, the
    // kind of pack.
    const QStringList words = positional(arguments,
        {u"--version"_s, u"--build"_s, u"--engine"_s, u"--out"_s, u"--team"_s, u"--key"_s, u"--host"_s});
    if (words.size() != 1 || option(arguments, u"--out"_s).isEmpty()
        || option(arguments, u"--version"_s).isEmpty()) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    // The folder is deleted when this object goes out of scope. It lives here, not in runtime() or
    // tools(), so it outlasts the archiving and is cleaned up on their failures too.
    QTemporaryDir staging;
    if (!staging.isValid()) {
        err(u"vhctl pack: no temporary folder"_s);
        return 1;
    }
    if (words.first() == u"runtime"_s)
        return runtime(arguments, staging.path());
    if (words.first() == u"tools"_s)
        return tools(arguments, staging.path());
    // Reached when the single word is neither "runtime" nor "tools"; nothing has been written to
    // the output path by then.
    err(u"usage: vhctl "_s + usage);
    return 2;
}

const Registration registration {{u"pack"_s, usage, pack}};

} // namespace
} // namespace vhctl
