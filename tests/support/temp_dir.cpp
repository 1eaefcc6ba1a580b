/*
 * Resolves relative names inside the temporary folder and creates files and folders there,
 * returning their full paths.
 */
#include "temp_dir.h"

#include <QFile>
#include <QFileInfo>

namespace vh::test {

QString TempDir::write(const QString &relative, const QByteArray &bytes) const
{
    const QString target = file(relative);
    // Opening a file for writing does not create missing folders, so the parent comes first.
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    out.write(bytes);
    return target;
}

QString TempDir::mkdir(const QString &relative) const
{
    const QString target = file(relative);
    QDir().mkpath(target);
    return target;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vh::test
