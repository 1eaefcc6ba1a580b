#include "platform/app_registry.h"

#include "platform/property_list.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <system_error>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(int error, const QString &what)
{
    throw std::system_error(error, std::generic_category(), what.toStdString());
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// One argument of an Exec line: quoted, with the characters that are special
// inside quotes escaped, and "%" doubled so it is not read as a field code.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u"%"_s, u"%%"_s);
    return u'"' + quoted + u'"';
}

// The escapes of a string value, applied after the Exec quoting.
QString entryValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u"\\"_s, u"\\\\"_s);
    return escaped;
}

} // namespace

QString registrationPath(const QString &identifier)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(u"applications/"_s + identifier + u".desktop"_s);
}

QString registerApplication(const QString &bundlePath, const QString &urlScheme)
{
    const QString bundle = QDir::cleanPath(QFileInfo(bundlePath).absoluteFilePath());
    const auto info = readPropertyList(bundle + u"/Contents/Info.plist"_s);
    if (!info)
        fail(ENOENT, bundle + u"/Contents/Info.plist"_s);
    const QString identifier = info->value(u"CFBundleIdentifier"_s).toString();
    const QString executable = info->value(u"CFBundleExecutable"_s).toString();
    QString name = info->value(u"CFBundleName"_s).toString();
    if (name.isEmpty())
        name = QFileInfo(bundle).completeBaseName();

    // The identifier becomes a file name and the scheme a MIME type: both must
    // be plain names, and no text may break the entry's line structure.
    static const QRegularExpression identifierPattern(u"^[A-Za-z0-9][A-Za-z0-9._-]*$"_s);
    static const QRegularExpression schemePattern(u"^[A-Za-z][A-Za-z0-9+.-]*$"_s);
    if (!identifierPattern.match(identifier).hasMatch())
        fail(EINVAL, u"bundle identifier \""_s + identifier + u'"');
    if (!schemePattern.match(urlScheme).hasMatch())
        fail(EINVAL, u"URL scheme \""_s + urlScheme + u'"');
    if (executable.isEmpty() || executable.contains(u'/') || executable == u".."_s)
        fail(EINVAL, u"bundle executable \""_s + executable + u'"');
    const QString program = bundle + u"/Contents/MacOS/"_s + executable;
    if (hasControlCharacters(program) || hasControlCharacters(name))
        fail(EINVAL, bundle);

    const QString exec = execArgument(program) + u" %u"_s;
    // This entry takes the place of the installed one once the user's copy
    // has updated itself. The window's class is the identifier, so the
    // desktop matches the window to this entry.
    const QString entry = u"[Desktop Entry]\n"_s
                          u"Type=Application\n"_s
                          u"Version=1.4\n"_s
                          u"Name="_s
        + entryValue(name) + u"\nExec="_s + entryValue(exec) + u"\nIcon="_s + identifier
        + u"\nTerminal=false\n"_s
          u"Categories=Game;\n"_s
          u"MimeType=x-scheme-handler/"_s
        + urlScheme + u";\nStartupWMClass="_s + identifier + u"\n"_s;

    const QString path = registrationPath(identifier);
    if (!QDir().mkpath(QFileInfo(path).path()))
        fail(EACCES, QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
        fail(EIO, path);
    return path;
}

} // namespace vh::platform
