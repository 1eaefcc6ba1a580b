#pragma once

#include <QString>
#include <QStringList>

namespace vh::test {

// Runs `program` to its end (at most a minute), its output passed through;
// its exit code, or -1 when it did not end normally.
int runToEnd(const QString &program, const QStringList &arguments);

// Makes a folder that this process cannot write to, for as long as the object
// lives. Permission bits are enough for an ordinary user; root ignores them,
// so for root the folder becomes a read-only bind mount of itself.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Empty when the folder is read-only now; else why it could not be made so.
    const QString &failure() const { return m_failure; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace vh::test
