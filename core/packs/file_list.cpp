#include "core/packs/file_list.h"

#include "core/storage/errors.h"
#include "platform/crypto.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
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

// Files found by the lister and taken in turn by the hashing workers, which
// start while the listing is still going on. A deque keeps the entries in
// place as it grows, so a worker can fill in its entry outside the lock.
class Work {
public:
    void add(QByteArray relative)
    {
        {
            std::lock_guard lock(m_lock);
            m_entries.push_back({std::move(relative), {}});
        }
        m_wake.notify_one();
    }
    void listed()
    {
        {
            std::lock_guard lock(m_lock);
            m_listed = true;
        }
        m_wake.notify_all();
    }
    void fail(std::exception_ptr error)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_failure)
                m_failure = error;
            m_listed = true;
        }
        m_wake.notify_all();
    }
    // The next entry to hash; nullptr once everything is taken or a worker failed.
    Entry *next()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_taken < m_entries.size() || m_listed; });
        if (m_failure || m_taken >= m_entries.size())
            return nullptr;
        return &m_entries[m_taken++];
    }
    std::deque<Entry> &entries() { return m_entries; }
    std::exception_ptr failure() const { return m_failure; }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries;
    size_t m_taken = 0;
    bool m_listed = false;
    std::exception_ptr m_failure;
};

[[noreturn]] void listingFailed(const std::error_code &error, const fs::path &path)
{
    throw FileError(error.value(), QFile::decodeName(QByteArray::fromStdString(path.native())), u"list"_s);
}

// Adds every regular file below `root` to `work`, not following links.
void listFiles(const fs::path &root, fs::recursive_directory_iterator it, Work &work)
{
    std::error_code error;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            listingFailed(error, it->path());
        const fs::file_status status = it->symlink_status(error);
        if (error)
            listingFailed(error, it->path());
        if (!fs::is_regular_file(status))
            continue;
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (it.depth() == 0 && (relative == ".files" || relative == ".unpacked"))
            continue;
        work.add(QByteArray::fromStdString(relative));
    }
    if (error)
        listingFailed(error, root);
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
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return {}; // the folder itself cannot be enumerated
    const QByteArray prefix = QFile::encodeName(folder) + '/';

    Work work;
    const auto hashing = [&work, &prefix] {
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        while (Entry *entry = work.next()) {
            try {
                entry->line = digest(prefix + entry->relative, buffer) + "  " + entry->relative;
            } catch (...) {
                work.fail(std::current_exception());
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back(hashing);
        try {
            listFiles(root, std::move(it), work);
            work.listed();
        } catch (...) {
            work.fail(std::current_exception());
        }
    } // the workers finish here
    if (work.failure())
        std::rethrow_exception(work.failure());

    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::deque<Entry> &entries = work.entries();
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
    QByteArray list;
    qsizetype total = 1;
    for (const Entry &entry : entries)
        total += entry.line.size() + 1;
    list.reserve(total);
    bool first = true;
    for (const Entry &entry : entries) {
        if (!first)
            list += '\n';
        list += entry.line;
        first = false;
    }
    list += '\n';
    return list;
}

} // namespace vh::files
