#include "platform/regular_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::platform {

namespace {

int notRegular(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// A descriptor of the regular file at `path` (>= 0), or minus the errno value.
// `size` gets the file's size when it was opened.
int openRegular(const QString &path, qint64 *size)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before { };
    if (::stat(name.constData(), &before) != 0)
        return -errno;
    if (!S_ISREG(before.st_mode))
        return -notRegular(before.st_mode);

    // O_NONBLOCK: should a FIFO have taken the file's place since the stat,
    // opening it still returns at once instead of waiting for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    struct stat opened { };
    int error = 0;
    if (::fstat(fd, &opened) != 0)
        error = errno;
    else if (!S_ISREG(opened.st_mode))
        error = notRegular(opened.st_mode);
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    // Reads of a regular file never block anyway; clear the flag so the
    // descriptor behaves like any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = qint64(opened.st_size);
    return fd;
}

} // namespace

int openRegularFile(QFile &file, const QString &path)
{
    const int fd = openRegular(path, nullptr);
    if (fd < 0)
        return -fd;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

FileContents readRegularFile(const QString &path, qint64 limit)
{
    qint64 size = 0;
    const int fd = openRegular(path, &size);
    if (fd < 0)
        return {{}, -fd};
    FileContents result;
    if (size > limit) {
        ::close(fd);
        result.error = EFBIG;
        return result;
    }
    // One byte more than the limit tells a file that grew past it since the
    // fstat from one that ends exactly there.
    const qint64 room = limit + 1;
    qint64 total = 0;
    result.bytes.resize(qsizetype(std::min<qint64>(room, size + 1)));
    for (;;) {
        if (total == result.bytes.size()) {
            if (total >= room)
                break;
            result.bytes.resize(qsizetype(std::min<qint64>(room, total * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, result.bytes.data() + total, size_t(result.bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = EIO;
            break;
        }
        if (got == 0)
            break;
        total += got;
    }
    ::close(fd);
    if (result.error == 0 && total > limit)
        result.error = EFBIG;
    if (result.error != 0)
        result.bytes.clear();
    else
        result.bytes.truncate(qsizetype(total));
    return result;
}

} // namespace vh::platform
