#pragma once

// Writes and hashes the bytes of a download off the thread that receives
// them, which only hands them over. Writing and hashing are two stages on two
// threads of their own, so a chunk is hashed while the next one is written.
//
// The writer never holds more than its cap: the receiver asks room() and
// hands over at most that many bytes. When there is no room it stops reading
// (the network layer then stops reading the socket too), and the writer calls
// `wake` from one of its threads once it has drained to half its cap, or once
// a write has failed, so the receiver can look again.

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
    struct Options {
        // The most bytes received but not yet both written and hashed.
        qint64 cap = 16 << 20;
        // Called on the writing thread before each write with its size; a
        // seam for a disk slower than the network.
        std::function<void(qint64)> beforeWrite;
        // Told, on the receiving thread, how many bytes wait in the writer
        // after each push; a seam for tests of what a receiver lets it hold.
        std::function<void(qint64)> queued;
        // Given each chunk's buffer, on the hashing thread, once it is
        // written and hashed, instead of freeing it: a receiver that fills
        // the same buffers again spares the allocator and the page faults
        // of fresh memory for every chunk.
        std::function<void(QByteArray)> recycle;
    };

    // Appends to `path` after its first `offset` bytes, whose digest `sha`
    // already holds; an `offset` of 0 makes the file anew.
    DownloadWriter(QString path, qint64 offset, std::shared_ptr<platform::Sha256> sha,
        std::function<void()> wake, Options options);
    DownloadWriter(
        QString path, qint64 offset, std::shared_ptr<platform::Sha256> sha, std::function<void()> wake)
        : DownloadWriter(std::move(path), offset, std::move(sha), std::move(wake), Options())
    { }
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter &) = delete;
    DownloadWriter &operator=(const DownloadWriter &) = delete;

    // Opens the file; false when it cannot be opened (errorCode() says why).
    bool open();
    // Hands over a chunk of at most room() bytes.
    void push(QByteArray chunk);
    // Empties the file and starts the digest again (the server sent the whole
    // file instead of the rest).
    void restart();
    // How many bytes push() may take now; 0 also once a write has failed.
    qint64 room() const;
    // Whether a write has failed so far; what follows is drained unwritten.
    bool failed() const;

    // Blocks until everything pushed is on disk and flushed; call it off the
    // receiving thread. Afterwards: the bytes in the file and the digest of
    // the whole file (hex).
    void finish();
    qint64 size() const { return m_size; }
    // The errno of the first failed open or write (0 when none failed).
    int errorCode() const;
    QByteArray digest();
    // The most bytes that were ever waiting at once.
    qint64 peakQueued() const;

private:
    void writeLoop();
    void hashLoop();
    bool openEmpty();
    void fail(int code);

    QString m_path;
    qint64 m_size;
    std::shared_ptr<platform::Sha256> m_sha;
    std::function<void()> m_wake;
    Options m_options;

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
    qint64 m_peak = 0;
    bool m_closing = false;
    bool m_written = false;      // the write stage has ended
    mutable bool m_held = false; // the receiver was told there is no room
    bool m_failed = false;
    int m_error = 0;
    std::optional<std::thread> m_writer;
    std::optional<std::thread> m_hasher;
    std::unique_ptr<QFile> m_file;
};

} // namespace vh
