#include "platform/file_exchange.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>

namespace vh::platform {

using namespace Qt::StringLiterals;

QString systemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

namespace {
bool nested(const QString &first, const QString &second)
{
    const QString a = QDir::cleanPath(QDir::current().absoluteFilePath(first)) + u'/';
    const QString b = QDir::cleanPath(QDir::current().absoluteFilePath(second)) + u'/';
    return a.startsWith(b) || b.startsWith(a);
}
} // namespace

ExchangeResult exchangePaths(const QString &first, const QString &second)
{
    const QByteArray a = QFile::encodeName(first);
    const QByteArray b = QFile::encodeName(second);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return {};
    const int error = errno;
    // A folder cannot be exchanged with something inside itself; the kernel
    // says EINVAL for that too, which is not the file system's shortcoming.
    if (error == EINVAL && nested(first, second))
        return {ExchangeResult::Status::failed, error, systemErrorText(error)};
    switch (error) {
    case EXDEV:
        return {ExchangeResult::Status::differentVolumes, error, u"different volumes"_s};
    // Kernels and file systems without the exchange flag answer with one of
    // these; it must never look like success, nor like a missing file.
    case EINVAL:
    case ENOSYS:
    case ENOTSUP:
        return {ExchangeResult::Status::unsupported, error,
            u"the file system cannot exchange two paths atomically"_s};
    default:
        return {ExchangeResult::Status::failed, error, systemErrorText(error)};
    }
}

} // namespace vh::platform
