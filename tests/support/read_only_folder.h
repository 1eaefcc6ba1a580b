#pragma once

#include <QString>

namespace vh::test {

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
