#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vh::platform {

FileLock::FileLock(const QString &path)
{
    // Close-on-exec: a program started while the lock is held (the install
    // engine) must not keep it alive after we let go.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // flock locks belong to the open file, not the process: a second lock
    // object in this process is refused just like another process.
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_status = Status::held;
        return;
    }
    m_error = errno;
    m_status = m_error == EWOULDBLOCK ? Status::busy : Status::failed;
    ::close(m_fd);
    m_fd = -1;
}

FileLock::~FileLock()
{
    release();
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_status(std::exchange(other.m_status, Status::failed))
    , m_error(other.m_error)
{ }

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_status = std::exchange(other.m_status, Status::failed);
        m_error = other.m_error;
    }
    return *this;
}

void FileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor drops the lock
    m_fd = -1;
    if (m_status == Status::held)
        m_status = Status::failed;
}

} // namespace vh::platform
