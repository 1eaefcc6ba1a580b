#include "download_writer.h"

#include <QFile>

namespace vh {

namespace {
// How far the writer may fall behind before the receiver stops reading; the
// network layer then stops reading the socket too.
constexpr qint64 highWater = 64 << 20;
constexpr qint64 lowWater = 16 << 20;
} // namespace

DownloadWriter::DownloadWriter(
    QString path, qint64 offset, std::shared_ptr<platform::Sha256> sha, std::function<void()> resume)
    : m_path(std::move(path))
    , m_size(offset)
    , m_sha(std::move(sha))
    , m_resume(std::move(resume))
{ }

DownloadWriter::~DownloadWriter()
{
    finish();
}

bool DownloadWriter::open()
{
    if (m_size > 0) {
        m_file = std::make_unique<QFile>(m_path);
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file->seek(m_size)
            || (m_file->size() != m_size && !m_file->resize(m_size)))
            return false;
    } else if (!openEmpty()) {
        return false;
    }
    m_thread.emplace([this] { run(); });
    return true;
}

bool DownloadWriter::openEmpty()
{
    // A file that starts from nothing is made anew rather than truncated:
    // ext4 treats a file truncated to zero as a replaced file and writes all
    // of it back while it is closed, which stalls the end of a large download
    // for most of a second.
    m_file = std::make_unique<QFile>(m_path);
    QFile::remove(m_path);
    return m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

void DownloadWriter::push(QByteArray chunk)
{
    {
        std::lock_guard lock(m_lock);
        m_queued += chunk.size();
        m_queue.push_back({std::move(chunk), false});
    }
    m_wake.notify_one();
}

void DownloadWriter::restart()
{
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back({{}, true});
    }
    m_wake.notify_one();
}

bool DownloadWriter::wantsMore() const
{
    std::lock_guard lock(m_lock);
    if (m_queued < highWater)
        return true;
    m_held = true;
    return false;
}

void DownloadWriter::finish()
{
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_wake.notify_one();
    if (m_thread && m_thread->joinable())
        m_thread->join();
}

QByteArray DownloadWriter::digest()
{
    return m_sha->finish().toHex();
}

void DownloadWriter::run()
{
    for (;;) {
        Item item;
        bool callResume = false;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued -= item.bytes.size();
            if (m_held && m_queued < lowWater) {
                m_held = false;
                callResume = true;
            }
        }
        if (callResume && m_resume)
            m_resume();
        if (m_failed)
            continue; // drain: what follows a failed write is of no use
        if (item.restart) {
            m_file->close();
            m_size = 0;
            m_sha = std::make_shared<platform::Sha256>();
            if (!openEmpty())
                m_failed = true;
            continue;
        }
        if (m_file->write(item.bytes) != item.bytes.size()) {
            m_failed = true;
            continue;
        }
        m_sha->update(item.bytes);
        m_size += item.bytes.size();
    }
    if (!m_failed && !m_file->flush())
        m_failed = true;
    if (m_file->isOpen())
        m_file->close();
}

} // namespace vh
