#pragma once

// Writes and hashes the bytes of a download off the thread that receives
// them, which only hands them over. Writing and hashing are two stages on two
// threads of their own, so a chunk is hashed while the next one is written.
// The receiver asks wantsMore() before it reads on; when the stages fall
// behind it says no, and calls `resume` (from the hashing thread) once they
// have caught up.

#include "platform/crypto.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vh {

class DownloadWriter {
public:
    // Appends to `path` after its first `offset` bytes, whose digest `sha`
    // already holds.
    DownloadWriter(
        QString path, qint64 offset, std::shared_ptr<platform::Sha256> sha, std::function<void()> resume);
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter &) = delete;
    DownloadWriter &operator=(const DownloadWriter &) = delete;

    // Opens the file; false when it cannot be opened.
    bool open();
    void push(QByteArray chunk);
    // Empties the file and starts the digest again (the server sent the whole
    // file instead of the rest).
    void restart();
    bool wantsMore() const;

    // Blocks until everything pushed is on disk and flushed; call it off the
    // receiving thread. Afterwards: the bytes in the file, whether a write
    // failed, and the digest of the whole file (hex).
    void finish();
    qint64 size() const { return m_size; }
    bool failed() const { return m_failed; }
    QByteArray digest();

private:
    void writeLoop();
    void hashLoop();
    bool openEmpty();

    QString m_path;
    qint64 m_size;
    std::shared_ptr<platform::Sha256> m_sha;
    std::function<void()> m_resume;

    mutable std::mutex m_lock;
    std::condition_variable m_wakeWriter;
    std::condition_variable m_wakeHasher;
    struct Item {
        QByteArray bytes;
        bool restart = false;
    };
    std::deque<Item> m_toWrite; // received, not yet written
    std::deque<Item> m_toHash;  // written, not yet hashed
    qint64 m_queued = 0;        // bytes in either queue
    bool m_closing = false;
    bool m_written = false;      // the write stage has ended
    mutable bool m_held = false; // the receiver was told to wait
    bool m_failed = false;
    std::optional<std::thread> m_writer;
    std::optional<std::thread> m_hasher;
    std::unique_ptr<QFile> m_file;
};

} // namespace vh
