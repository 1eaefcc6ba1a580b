#include "core/packs/download_writer.h"

#include <QFile>

namespace vh {

namespace {
// How far writing and hashing may fall behind before the receiver stops
// reading; the network layer then stops reading the socket too.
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
    QFile::remove(m_path);
    return m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

void DownloadWriter::push(QByteArray chunk)
{
    {
        std::lock_guard lock(m_lock);
        m_queued += chunk.size();
        m_toWrite.push_back({std::move(chunk), false});
    }
    m_wakeWriter.notify_one();
}

void DownloadWriter::restart()
{
    {
        std::lock_guard lock(m_lock);
        m_toWrite.push_back({{}, true});
    }
    m_wakeWriter.notify_one();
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
    m_wakeWriter.notify_one();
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
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_lock);
            m_wakeWriter.wait(lock, [this] { return !m_toWrite.empty() || m_closing; });
            if (m_toWrite.empty())
                break;
            item = std::move(m_toWrite.front());
            m_toWrite.pop_front();
        }
        if (item.restart) {
            m_file->close();
            m_size = 0;
            if (!openEmpty())
                m_failed = true;
        } else if (!m_failed) {
            if (m_file->write(item.bytes) == item.bytes.size())
                m_size += item.bytes.size();
            else
                m_failed = true; // what follows a failed write is drained unwritten
        }
        {
            std::lock_guard lock(m_lock);
            m_toHash.push_back(std::move(item));
        }
        m_wakeHasher.notify_one();
    }
    if (!m_failed && !m_file->flush())
        m_failed = true;
    if (m_file->isOpen())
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
        bool callResume = false;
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
        {
            std::lock_guard lock(m_lock);
            m_queued -= item.bytes.size();
            if (m_held && m_queued < lowWater) {
                m_held = false;
                callResume = true;
            }
        }
        if (callResume && m_resume)
            m_resume();
    }
}

} // namespace vh
