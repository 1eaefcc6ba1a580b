/*
 * Builds the launcher's file URLs by appending fixed relative paths to one stored root, and offers
 * text checks on paths. Building a URL leaves the disk alone; the game file and free space queries
 * turn URLs into local paths first and then ask the file system.
 */
#include "core/storage/paths.h"

#include "platform/volume.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <limits>

namespace vh {

using namespace Qt::StringLiterals;

namespace {
// Adds the final slash only when it is missing, so "/a" and "/a/" both give "/a/".
QUrl asDirectory(QUrl url)
{
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}
} // namespace

Paths::Paths(std::optional<QUrl> root)
    : m_root(root ? *root : defaultRoot())
{ }

QUrl Paths::defaultRoot()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return asDirectory(QUrl::fromLocalFile(QDir(data).filePath(u"Varnhold"_s)));
}

bool Paths::isUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // further call. The conversion to QString does the decoding, so it must come before
    // hasError().
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decode(bytes));
    return !decode.hasError();
}

bool Paths::hasUtf8Path(const QUrl &url)
{
    // The encoded form keeps the bytes that do not decode as percent escapes.
    return isUtf8(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl Paths::append(const QUrl &directory, const QString &relative)
{
    // Without the slash, "/a" plus "logs/" would become "/alogs/".
    QUrl url = asDirectory(directory);
    url.setPath(url.path() + relative);
    return url;
}

QUrl Paths::logs() const
{
    return append(m_root, u"logs/"_s);
}
QUrl Paths::downloads() const
{
    return append(m_root, u"downloads/"_s);
}
QUrl Paths::runtime(const QString &version) const
{
    return append(m_root, u"releases/"_s + version + u"/runtime/"_s);
}
QUrl Paths::tools(const QString &version) const
{
    return append(m_root, u"tools/"_s + version + u"/"_s);
}
QUrl Paths::state() const
{
    return append(m_root, u"build/state.json"_s);
}
QUrl Paths::stepTimes() const
{
    return append(m_root, u"build/step_times.json"_s);
}
QUrl Paths::gameFiles() const
{
    return append(m_root, u"data/switch/3.4.95035/Update/"_s);
}
QUrl Paths::gameApps() const
{
    return append(m_root, u"Game.noindex/"_s);
}
QUrl Paths::previousApp() const
{
    return append(m_root, u"build/previous.noindex/Varnhold.app"_s);
}
QUrl Paths::legacyPreviousApp() const
{
    return append(m_root, u"build/previous/Varnhold.app"_s);
}

bool Paths::hasGameFiles() const
{
    // The local path keeps its final slash, so the names below join on directly.
    const QString base = gameFiles().toLocalFile();
    // QFileInfo follows links, as the regular-file test of the file system does.
    if (!QFileInfo(base + u"ExeFS/main"_s).isFile())
        return false;
    return QFileInfo(base + u"RomFS/data/build_manifest.psv"_s).isFile();
}

qint64 Paths::freeBytes() const
{
    // Cleaning drops the final slash, so each path() call in the loop climbs one level: with only
    // "/a" present, "/a/b/c" goes to "/a/b" and then "/a".
    QString path = QDir::cleanPath(m_root.toLocalFile());
    while (!QFileInfo::exists(path) && path != u"/"_s && !path.isEmpty())
        path = QFileInfo(path).path();
    if (path.isEmpty())
        path = u"/"_s;
    // An unknown capacity reads as the largest value, so a comparison with the space needed does
    // not fail for lack of a measurement.
    return platform::availableCapacityForImportantUsage(path).value_or(std::numeric_limits<qint64>::max());
}

bool Paths::isInside(const QString &path, const QString &folder)
{
    const QString inner = QDir::cleanPath(path);
    const QString outer = QDir::cleanPath(folder);
    if (inner.isEmpty() || outer.isEmpty() || inner == outer)
        return false;
    // The file system's root is the one folder whose clean path ends in "/".
    const QString prefix = outer.endsWith(u'/') ? outer : outer + u'/';
    // The slash in the prefix forces a whole component: "/a/b/" begins "/a/b/c" but not "/a/bc".
    return inner.startsWith(prefix);
}

} // namespace vh
