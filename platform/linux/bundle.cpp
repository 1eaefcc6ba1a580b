#include "platform/bundle.h"

#include <QDir>
#include <QFileInfo>

namespace vh::platform {

using namespace Qt::StringLiterals;

std::optional<QString> bundleOfExecutable(const QString &executable)
{
    const QFileInfo program(QDir::cleanPath(executable));
    const QDir macos = program.dir();
    if (macos.dirName() != u"MacOS"_s)
        return std::nullopt;
    const QFileInfo contents(macos.absolutePath());
    if (contents.dir().dirName() != u"Contents"_s)
        return std::nullopt;
    const QString bundle = QFileInfo(contents.dir().absolutePath()).path();
    if (!bundle.endsWith(u".app"_s) || bundle == u".app"_s || bundle.endsWith(u"/.app"_s))
        return std::nullopt;
    return bundle;
}

std::optional<QString> mainBundlePath()
{
    // The kernel's record of the running image, with links resolved, so that a
    // symbolic link to the program elsewhere still finds the real bundle.
    const QString executable = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    if (executable.isEmpty())
        return std::nullopt;
    return bundleOfExecutable(executable);
}

} // namespace vh::platform
