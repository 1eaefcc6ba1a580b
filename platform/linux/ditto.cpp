#include "platform/ditto.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {
// System tools come from the system's own folders only, never from PATH, so
// a stray program of the same name cannot stand in for them.
QString systemTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name, {u"/usr/bin"_s, u"/bin"_s});
    return found.isEmpty() ? u"/usr/bin/"_s + name : found;
}
} // namespace

ToolCommand unzipCommand(const QString &archive, const QString &folder)
{
    // bsdtar reads zip archives and, unless told otherwise, refuses absolute
    // names, ".." and extraction through symbolic links.
    return {systemTool(u"bsdtar"_s), {u"-x"_s, u"-f"_s, archive, u"-C"_s, folder}};
}

ToolCommand copyTreeCommand(const QString &source, const QString &target)
{
    // -T: should `target` exist after all, copy onto it instead of into it.
    return {systemTool(u"cp"_s), {u"-a"_s, u"-T"_s, u"--"_s, source, target}};
}

ToolCommand zipCommand(const QString &folder, const QString &archive)
{
    const QFileInfo info(QDir::cleanPath(folder));
    // bsdtar reads a name that starts with "@" as an archive to include.
    QString entry = info.fileName();
    if (entry.startsWith(u'@') || entry.startsWith(u'-'))
        entry.prepend(u"./"_s);
    return {systemTool(u"bsdtar"_s),
        {u"-c"_s, u"-f"_s, archive, u"--format"_s, u"zip"_s, u"-C"_s, info.absolutePath(), u"--"_s, entry}};
}

} // namespace vh::platform
