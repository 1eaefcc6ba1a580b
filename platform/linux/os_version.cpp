#include "platform/os_version.h"

#include <QStringList>

#include <sys/utsname.h>

namespace vh::platform {

using namespace Qt::StringLiterals;

OSVersion parseOSVersion(const QString &text)
{
    const QStringList pieces = text.split(u'.', Qt::SkipEmptyParts);
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        bool ok = false;
        const int value = pieces[i].toInt(&ok, 10);
        values[i] = ok ? value : 0;
    }
    return {values[0], values[1], values[2]};
}

OSVersion currentOSVersion()
{
    struct utsname name { };
    if (::uname(&name) != 0)
        return {};
    // A kernel release carries a suffix after the numbers ("6.1.0-18-amd64");
    // only the leading digits and dots are the version.
    QString release = QString::fromLatin1(name.release);
    qsizetype end = 0;
    while (end < release.size() && (release[end].isDigit() || release[end] == u'.'))
        ++end;
    return parseOSVersion(release.left(end));
}

bool isOperatingSystemAtLeast(const OSVersion &version)
{
    return currentOSVersion() >= version;
}

} // namespace vh::platform
