#include "core/packs/file_list.h"

#include "core/storage/errors.h"
#include "platform/crypto.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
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

[[noreturn]] void listingFailed(const std::error_code &error, const fs::path &path)
{
    throw FileError(error.value(), QFile::decodeName(QByteArray::fromStdString(path.native())), u"list"_s);
}

// Every regular file below `root`, not following links. The entry types come
// from the directory listing itself, so no file is looked up one by one.
std::vector<Entry> listFiles(const fs::path &root, fs::recursive_directory_iterator it)
{
    std::string prefix = root.native();
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    std::vector<Entry> entries;
    std::error_code error;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            listingFailed(error, it->path());
        const fs::directory_entry &entry = *it;
        // Both answer from the listing's cached type where the file system
        // gives one (and look the entry up only where it does not).
        if (entry.is_symlink(error) || error || !entry.is_regular_file(error)) {
            if (error)
                listingFailed(error, entry.path());
            continue;
        }
        const std::string &path = entry.path().native();
        const std::string_view relative = std::string_view(path).substr(prefix.size());
        if (it.depth() == 0 && (relative == ".files" || relative == ".unpacked"))
            continue;
        entries.push_back({QByteArray(relative.data(), qsizetype(relative.size())), {}});
    }
    if (error)
        listingFailed(error, root);
    return entries;
}

// Hashes the entries at `todo` on up to one thread per core. Each worker
// takes the next index from a shared counter: no lock and no hand-off per
// file.
void hashEntries(std::vector<Entry> &entries, const std::vector<size_t> &todo, const QByteArray &prefix)
{
    std::atomic<size_t> next = 0;
    std::atomic<bool> failed = false;
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto hashing = [&] {
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        for (size_t i = next++; i < todo.size() && !failed.load(std::memory_order_relaxed); i = next++) {
            Entry &entry = entries[todo[i]];
            try {
                entry.line = digest(prefix + entry.relative, buffer) + "  " + entry.relative;
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    };
    const size_t threads = std::min<size_t>(todo.size(), std::max(1u, std::thread::hardware_concurrency()));
    if (threads <= 1) {
        hashing();
    } else {
        std::vector<std::jthread> pool;
        for (size_t i = 0; i < threads; ++i)
            pool.emplace_back(hashing);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

QString sha256(const QString &path)
{
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    return QString::fromLatin1(digest(QFile::encodeName(path), buffer));
}

QByteArray fileList(const QString &folder, const KnownDigests &known)
{
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return {}; // the folder itself cannot be enumerated
    QByteArray prefix = QFile::encodeName(folder);
    if (!prefix.endsWith('/'))
        prefix += '/';

    std::vector<Entry> entries = listFiles(root, std::move(it));
    std::vector<size_t> todo;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = known.constFind(entries[i].relative);
        if (found != known.constEnd())
            entries[i].line = found->toHex() + "  " + entries[i].relative;
        else
            todo.push_back(i);
    }
    hashEntries(entries, todo, prefix);

    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
    qsizetype total = 1;
    for (const Entry &entry : entries)
        total += entry.line.size() + 1;
    QByteArray list;
    list.reserve(total);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            list += '\n';
        list += entries[i].line;
    }
    list += '\n';
    return list;
}

} // namespace vh::files
