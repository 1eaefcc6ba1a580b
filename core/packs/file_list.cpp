#include "core/packs/file_list.h"

#include "core/storage/errors.h"
#include "platform/file_tree.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace vh::files {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype chunkSize = 1 << 20;

// Hashes one file with a caller-owned buffer, so that parallel workers each
// reuse their own.
QByteArray digest(const QByteArray &path, QByteArray &buffer)
{
    const platform::FileDigest file = platform::sha256OfFile(path, buffer);
    if (file.sha256.isEmpty())
        throw FileError(file.errorNumber ? file.errorNumber : EIO, QFile::decodeName(path),
            file.opened ? u"read"_s : u"open"_s);
    return file.sha256.toHex();
}

struct Entry {
    QByteArray relative; // "/"-separated, as the file system spells it
    QByteArray line;
};

using Batch = std::vector<Entry>;

// Files travel from the lister to the hashing threads in batches, so that
// hashing starts while the listing goes on and the threads meet on the lock
// once per batch instead of once per file.
class Batches {
public:
    static constexpr size_t size = 64;

    void push(Batch batch)
    {
        {
            std::lock_guard lock(m_lock);
            m_waiting.push_back(std::move(batch));
        }
        m_wake.notify_one();
    }
    void close()
    {
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
        }
        m_wake.notify_all();
    }
    void fail(std::exception_ptr error)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_failure)
                m_failure = error;
            m_closed = true;
        }
        m_wake.notify_all();
    }
    // The next batch to hash; empty once all are taken or one failed.
    std::optional<Batch> take()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
        if (m_failure || m_waiting.empty())
            return std::nullopt;
        Batch batch = std::move(m_waiting.front());
        m_waiting.pop_front();
        return batch;
    }
    void hashed(Batch batch)
    {
        std::lock_guard lock(m_lock);
        m_hashed.push_back(std::move(batch));
    }
    // After the hashing threads ended.
    std::vector<Batch> &results() { return m_hashed; }
    std::exception_ptr failure() const { return m_failure; }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Batch> m_waiting;
    std::vector<Batch> m_hashed;
    bool m_closed = false;
    std::exception_ptr m_failure;
};

// `ownThread`: the thread was made for this and ends with it.
void hashBatches(Batches &batches, const QByteArray &prefix, bool ownThread)
{
    if (ownThread)
        platform::useOwnFileTable();
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    while (std::optional<Batch> batch = batches.take()) {
        try {
            for (Entry &entry : *batch)
                entry.line = digest(prefix + entry.relative, buffer) + "  " + entry.relative;
        } catch (...) {
            batches.fail(std::current_exception());
            return;
        }
        batches.hashed(std::move(*batch));
    }
}

// Lists every regular file below `prefix` (the folder, ending in "/") and
// hands the ones whose digest is not `known` to hashing threads, one more
// thread per batch up to one per core. Returns the entries that needed no
// hashing; throws FileError when a folder cannot be listed, and nullopt when
// the folder itself cannot.
std::optional<Batch> listFiles(
    const QByteArray &prefix, const KnownDigests &known, Batches &batches, std::vector<std::jthread> &threads)
{
    const size_t maxThreads = std::max(1u, std::thread::hardware_concurrency());
    Batch ready;
    Batch pending;
    pending.reserve(Batches::size);
    const auto send = [&] {
        batches.push(std::move(pending));
        pending = {};
        pending.reserve(Batches::size);
        if (threads.size() < maxThreads)
            threads.emplace_back([&batches, &prefix] { hashBatches(batches, prefix, true); });
    };
    const auto found = [&](QByteArrayView relative, int depth) {
        if (depth == 0 && (relative == ".files" || relative == ".unpacked"))
            return;
        Entry entry {relative.toByteArray(), {}};
        if (const auto digest = known.constFind(entry.relative); digest != known.constEnd()) {
            entry.line = digest->toHex() + "  " + entry.relative;
            ready.push_back(std::move(entry));
            return;
        }
        pending.push_back(std::move(entry));
        if (pending.size() >= Batches::size)
            send();
    };
    const platform::WalkResult walked = platform::forEachRegularFile(prefix, found);
    if (walked.rootFailed)
        return std::nullopt;
    if (walked.errorNumber != 0)
        throw FileError(walked.errorNumber, QFile::decodeName(walked.path), u"list"_s);
    if (!pending.empty())
        send();
    return ready;
}

} // namespace

QString sha256(const QString &path)
{
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    return QString::fromLatin1(digest(QFile::encodeName(path), buffer));
}

QByteArray fileList(const QString &folder, const KnownDigests &known)
{
    QByteArray prefix = QFile::encodeName(folder);
    if (!prefix.endsWith('/'))
        prefix += '/';

    Batches batches;
    std::optional<Batch> listed;
    {
        std::vector<std::jthread> threads;
        try {
            listed = listFiles(prefix, known, batches, threads);
            batches.close();
        } catch (...) {
            batches.fail(std::current_exception());
        }
        // The listing thread hashes too, until nothing is left.
        hashBatches(batches, prefix, false);
    } // the hashing threads end here
    if (batches.failure())
        std::rethrow_exception(batches.failure());
    if (!listed)
        return {}; // the folder itself cannot be enumerated
    Batch &entries = *listed;
    size_t count = entries.size();
    for (const Batch &batch : batches.results())
        count += batch.size();
    entries.reserve(count);
    for (Batch &batch : batches.results())
        std::move(batch.begin(), batch.end(), std::back_inserter(entries));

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
