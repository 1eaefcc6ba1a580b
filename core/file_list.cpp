#include "file_list.h"

#include "errors.h"
#include "platform/crypto.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vh::files {

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

constexpr qsizetype chunkSize = 1 << 20;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Hashes one file with a caller-owned buffer, so that parallel workers each
// reuse their own.
QByteArray digest(const QByteArray &path, QByteArray &buffer)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.constData(), "rb"));
    if (!file)
        throw FileError(errno, QFile::decodeName(path), u"open"_s);
    // Our own 1 MiB reads are the buffering; a stdio buffer would only copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    platform::Sha256 sha;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, size_t(buffer.size()), file.get());
        if (got > 0)
            sha.update(buffer.constData(), qsizetype(got));
        if (got < size_t(buffer.size())) {
            if (std::ferror(file.get()))
                throw FileError(errno ? errno : EIO, QFile::decodeName(path), u"read"_s);
            if (got == 0)
                break;
        }
    }
    return sha.finish().toHex();
}

struct Entry {
    QByteArray relative; // "/"-separated, as the file system spells it
    QByteArray line;
};

// Every regular file below `root`, not following links. nullopt when the
// folder itself cannot be opened; a failure further down throws.
std::optional<std::vector<Entry>> listFiles(const fs::path &root)
{
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return std::nullopt;
    std::vector<Entry> entries;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw FileError(
                error.value(), QFile::decodeName(QByteArray::fromStdString(it->path().native())), u"list"_s);
        const fs::file_status status = it->symlink_status(error);
        if (error)
            throw FileError(
                error.value(), QFile::decodeName(QByteArray::fromStdString(it->path().native())), u"list"_s);
        if (!fs::is_regular_file(status))
            continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it.depth() == 0 && (relative == ".files" || relative == ".unpacked"))
            continue;
        entries.push_back({QByteArray::fromStdString(relative), {}});
    }
    if (error)
        throw FileError(
            error.value(), QFile::decodeName(QByteArray::fromStdString(root.native())), u"list"_s);
    return entries;
}

} // namespace

QString sha256(const QString &path)
{
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    return QString::fromLatin1(digest(QFile::encodeName(path), buffer));
}

QByteArray fileList(const QString &folder)
{
    const fs::path root(QFile::encodeName(folder).toStdString());
    auto listed = listFiles(root);
    if (!listed)
        return {};
    std::vector<Entry> &entries = *listed;
    const QByteArray prefix = QFile::encodeName(folder) + '/';

    // Workers take files in turn from a shared counter; the first failure
    // stops them all and is rethrown here.
    std::atomic<size_t> next {0};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::atomic<bool> failed {false};
    const auto work = [&] {
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        for (size_t i = next++; i < entries.size() && !failed; i = next++) {
            try {
                entries[i].line = digest(prefix + entries[i].relative, buffer) + "  " + entries[i].relative;
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    };
    const size_t threads
        = std::min<size_t>(entries.size(), std::max(1u, std::thread::hardware_concurrency()));
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i)
            pool.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);

    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
    QByteArray list;
    qsizetype total = 1;
    for (const Entry &entry : entries)
        total += entry.line.size() + 1;
    list.reserve(total);
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        if (i > 0)
            list += '\n';
        list += entries[size_t(i)].line;
    }
    list += '\n';
    return list;
}

} // namespace vh::files
