#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace vh::test {

// A fresh folder removed after the test, with helpers for writing files.
class TempDir {
public:
    TempDir() { EXPECT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    QUrl url() const { return QUrl::fromLocalFile(m_dir.path() + QLatin1Char('/')); }
    // Writes `bytes` at `relative`, making the folders on the way.
    QString write(const QString &relative, const QByteArray &bytes) const;
    QString mkdir(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// The whole content of a file; empty when it is missing or unreadable.
QByteArray readFile(const QString &path);

} // namespace vh::test
