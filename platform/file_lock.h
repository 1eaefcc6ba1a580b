#pragma once

// An advisory lock that one process at a time holds on a file or folder, for
// work that must not run twice at once on the same files. The system drops it
// when the holder ends, however it ends, so a killed process never leaves a
// stale lock behind.

#include <QString>

namespace vh::platform {

class FileLock {
public:
    enum class Status {
        held,
        // Another process (or another lock object) holds it.
        busy,
        // The path cannot be opened or locked; see errorNumber().
        failed,
    };

    // Tries to take the lock on `path` (which must exist) without waiting.
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    Status status() const { return m_status; }
    bool held() const { return m_status == Status::held; }
    int errorNumber() const { return m_error; }

    // Gives the lock up early; the destructor does it otherwise.
    void release();

private:
    int m_fd = -1;
    Status m_status = Status::failed;
    int m_error = 0;
};

} // namespace vh::platform
