/*
 * Moves each chunk through two queues, first to a thread that writes it and then to one that
 * hashes it. One mutex guards the queues, the byte count and the flags, while the file and the
 * digest are each touched by a single thread as long as the threads run. A receiver calls open()
 * first, then push() within room(), and finish() before it reads the size or the digest. A failed
 * write does not stop the flow: later chunks still pass through both stages so that the count
 * drains.
 */
#include "core/packs/download_writer.h"

#include <QFile>

#include <cerrno>

namespace vh {

DownloadWriter::DownloadWriter(QString path, qint64 offset, std::shared_ptr<platform::Sha256> sha,
    std::function<void()> wake, Options options)
    : m_path(std::move(path))
    , m_size(offset)
    , m_sha(std::move(sha))
    , m_wake(std::move(wake))
    , m_options(std::move(options))
{ }

DownloadWriter::~DownloadWriter()
{
    finish();
}

bool DownloadWriter::open()
{
    errno = 0;
    if (m_size > 0) {
        m_file = std::make_unique<QFile>(m_path);
        // ReadWrite keeps the bytes already there, where WriteOnly alone would truncate them;
        // anything beyond the offset is cut off before new data is appended.
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file->seek(m_size)
            || (m_file->size() != m_size && !m_file->resize(m_size))) {
            m_error = errno ? errno : EIO;
            return false;
        }
    } else if (!openEmpty()) {
        m_error = errno ? errno : EIO;
        return false;
    }
    // From here until finish() has joined the threads, m_file and m_size belong to the writing
    // thread and are used without the lock.
    m_writer.emplace([this] { writeLoop(); });
    m_hasher.emplace([this] { hashLoop(); });
    return true;
}

bool DownloadWriter::openEmpty()
{
    // A file that starts from nothing is made anew rather than truncated:
    // ext4 treats a file truncated to zero as a replaced file and writes all
    // of it back while it is closed, which stalls the end of a large download
    // for most of a second.
    m_file = std::make_unique<QFile>(m_path);
    // NewOnly refuses an existing file, so the old one has to go first.
    QFile::remove(m_path);
    return m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

void DownloadWriter::push(QByteArray chunk)
{
    qint64 queued = 0;
    {
        std::lock_guard lock(m_lock);
        // Counted under the same lock that queues the chunk, so the hashing thread cannot subtract
        // it before it was added.
        m_queued += chunk.size();
        queued = m_queued;
        m_peak = std::max(m_peak, m_queued);
        m_toWrite.push_back({std::move(chunk), false});
    }
    m_wakeWriter.notify_one();
    if (m_options.queued)
        m_options.queued(queued);
}

void DownloadWriter::restart()
{
    {
        std::lock_guard lock(m_lock);
        // The restart travels as a marker in the queue, so it takes effect after the chunks pushed
        // before it and ahead of those pushed later, in both stages.
        m_toWrite.push_back({{}, true});
    }
    m_wakeWriter.notify_one();
}

qint64 DownloadWriter::room() const
{
    std::lock_guard lock(m_lock);
    // With a cap of 16 MiB and 12 MiB queued this gives 4 MiB and marks the receiver as held; the
    // wake-up follows once 8 MiB or less remain.
    const qint64 room = m_failed ? 0 : std::max<qint64>(0, m_options.cap - m_queued);
    // A receiver that cannot take all it holds waits for a wake-up; one that
    // could is woken needlessly at most once per half a cap drained.
    if (room < m_options.cap)
        m_held = true;
    return room;
}

bool DownloadWriter::failed() const
{
    std::lock_guard lock(m_lock);
    return m_failed;
}

int DownloadWriter::errorCode() const
{
    std::lock_guard lock(m_lock);
    return m_error;
}

qint64 DownloadWriter::peakQueued() const
{
    std::lock_guard lock(m_lock);
    return m_peak;
}

void DownloadWriter::fail(int code)
{
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_failed) {
            m_failed = true;
            m_error = code ? code : EIO;
            wake = true;
        }
    }
    // The receiver must learn of it now, not once the queue has drained.
    if (wake && m_wake)
        m_wake();
}

void DownloadWriter::finish()
{
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_wakeWriter.notify_one();
    // The writer is joined first because its end sets m_written, which lets the hasher stop.
    // Joined threads are no longer joinable, so the destructor can call this again.
    if (m_writer && m_writer->joinable())
        m_writer->join();
    if (m_hasher && m_hasher->joinable())
        m_hasher->join();
}

QByteArray DownloadWriter::digest()
{
    return m_sha->finish().toHex();
}

void DownloadWriter::writeLoop()
{
    bool failed = false;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_lock);
            m_wakeWriter.wait(lock, [this] { return !m_toWrite.empty() || m_closing; });
            // Closing ends the loop only when the queue is empty, so chunks pushed before finish()
            // are still handled.
            if (m_toWrite.empty())
                break;
            item = std::move(m_toWrite.front());
            m_toWrite.pop_front();
        }
        if (item.restart) {
            m_file->close();
            m_size = 0;
            errno = 0;
            if (!openEmpty()) {
                failed = true;
                fail(errno);
            }
        } else if (!failed) {
            if (m_options.beforeWrite)
                m_options.beforeWrite(item.bytes.size());
            errno = 0;
            if (m_file->write(item.bytes) == item.bytes.size()) {
                m_size += item.bytes.size();
            } else {
                failed = true;
                fail(errno);
            }
        }
        {
            // Passed on even after a failed write, since only the hashing thread takes bytes off
            // m_queued.
            std::lock_guard lock(m_lock);
            m_toHash.push_back(std::move(item));
        }
        m_wakeHasher.notify_one();
    }
    errno = 0;
    if (!failed && m_file && !m_file->flush())
        fail(errno);
    if (m_file && m_file->isOpen())
        m_file->close();
    {
        std::lock_guard lock(m_lock);
        m_written = true;
    }
    m_wakeHasher.notify_one();
}

void DownloadWriter::hashLoop()
{
    for (;;) {
        Item item;
        bool callWake = false;
        {
            std::unique_lock lock(m_lock);
            m_wakeHasher.wait(lock, [this] { return !m_toHash.empty() || m_written; });
            if (m_toHash.empty())
                break;
            item = std::move(m_toHash.front());
            m_toHash.pop_front();
        }
        if (item.restart)
            m_sha = std::make_shared<platform::Sha256>();
        else
            m_sha->update(item.bytes);
        // Taken now because the buffer is emptied before the count is lowered.
        const qsizetype size = item.bytes.size();
        // Freed (or handed back) before the receiver is told there is room.
        if (m_options.recycle && !item.bytes.isEmpty())
            m_options.recycle(std::exchange(item.bytes, {}));
        else
            item.bytes = QByteArray();
        {
            std::lock_guard lock(m_lock);
            m_queued -= size;
            if (m_held && m_queued <= m_options.cap / 2) {
                m_held = false;
                callWake = true;
            }
        }
        // Called without the lock, because a callback that asks room() would otherwise deadlock on
        // it.
        if (callWake && m_wake)
            m_wake();
    }
}

} // namespace vh
