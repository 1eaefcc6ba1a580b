// The writing and hashing stages behind a download: order, back-pressure,
// restarts and appending to a partial file.

#include "core/packs/download_writer.h"
#include "platform/crypto.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

QByteArray chunk(int index, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(index) * 2654435761u + 1;
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

QByteArray hexDigest(const QByteArray &bytes)
{
    return platform::Sha256::hash(bytes).toHex();
}

// The receiver's side of the protocol: hand over as much as there is room
// for, and otherwise wait for the writer's call back.
class Receiver {
public:
    std::function<void()> wakeHook()
    {
        return [this] {
            std::lock_guard lock(m_lock);
            ++m_woken;
            m_wake.notify_all();
        };
    }
    void pushAll(DownloadWriter &writer, const QList<QByteArray> &chunks)
    {
        for (const QByteArray &bytes : chunks) {
            for (qsizetype at = 0; at < bytes.size();) {
                // Read before asking, so that a call back in between is not missed.
                const int seen = woken();
                const qint64 room = writer.room();
                if (room <= 0) {
                    ++m_held;
                    std::unique_lock lock(m_lock);
                    // The writer catches up and calls back; a stall here is a fault.
                    EXPECT_TRUE(
                        m_wake.wait_for(lock, std::chrono::seconds(30), [&] { return m_woken > seen; }));
                    continue;
                }
                const qsizetype n = std::min<qsizetype>(room, bytes.size() - at);
                writer.push(bytes.mid(at, n));
                at += n;
            }
        }
    }
    int held() const { return m_held; }

private:
    int woken()
    {
        std::lock_guard lock(m_lock);
        return m_woken;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_woken = 0;
    int m_held = 0;
};

QList<QByteArray> chunksOf(qint64 total, QByteArray &joined)
{
    QList<QByteArray> chunks;
    for (int i = 0; joined.size() < total; ++i) {
        chunks.append(chunk(i, (i % 7 + 1) * 150'000));
        joined += chunks.last();
    }
    return chunks;
}

TEST(DownloadWriter, WritesAndHashesEveryChunkInOrderAndHoldsTheReceiverBack)
{
    TempDir dir;
    const QString path = dir.file(u"pack.partial"_s);
    QFile::remove(path);
    Receiver receiver;
    DownloadWriter writer(path, 0, std::make_shared<platform::Sha256>(), receiver.wakeHook());
    ASSERT_TRUE(writer.open());

    // 96 MiB in pieces of varying size: more than the writer lets wait.
    QByteArray expected;
    receiver.pushAll(writer, chunksOf(96 << 20, expected));
    writer.finish();

    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(writer.size(), expected.size());
    EXPECT_EQ(writer.digest(), hexDigest(expected));
    EXPECT_EQ(readAll(path), expected);
}

TEST(DownloadWriter, ASinkSlowerThanTheReceiverNeverQueuesMoreThanTheCap)
{
    TempDir dir;
    const QString path = dir.file(u"pack.partial"_s);
    QFile::remove(path);
    Receiver receiver;
    DownloadWriter::Options options;
    options.cap = 1 << 20;
    // A disk that takes a millisecond for every 64 KiB, far slower than the
    // receiver hands data over.
    options.beforeWrite
        = [](qint64 bytes) { std::this_thread::sleep_for(std::chrono::microseconds(bytes / 64)); };
    DownloadWriter writer(path, 0, std::make_shared<platform::Sha256>(), receiver.wakeHook(), options);
    ASSERT_TRUE(writer.open());
    QByteArray expected;
    receiver.pushAll(writer, chunksOf(8 << 20, expected));
    writer.finish();

    EXPECT_GT(receiver.held(), 0) << "the receiver was never asked to wait";
    EXPECT_LE(writer.peakQueued(), options.cap);
    EXPECT_GT(writer.peakQueued(), options.cap / 2);
    EXPECT_EQ(writer.digest(), hexDigest(expected));
    EXPECT_EQ(readAll(path), expected);
}

TEST(DownloadWriter, RestartKeepsOnlyWhatFollowsIt)
{
    TempDir dir;
    const QString path = dir.write(u"pack.partial"_s, "stale bytes from an earlier attempt");
    DownloadWriter writer(path, 0, std::make_shared<platform::Sha256>(), {});
    ASSERT_TRUE(writer.open());
    writer.push(chunk(1, 300'000));
    writer.push(chunk(2, 300'000));
    writer.restart();
    writer.push(chunk(3, 200'000));
    writer.finish();

    const QByteArray expected = chunk(3, 200'000);
    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(writer.size(), expected.size());
    EXPECT_EQ(writer.digest(), hexDigest(expected));
    EXPECT_EQ(readAll(path), expected);
}

TEST(DownloadWriter, AppendsAfterTheKeptBytesAndDropsAnythingBeyondThem)
{
    TempDir dir;
    const QByteArray kept = chunk(1, 100'000);
    // The partial file holds more than the resume data vouches for.
    const QString path = dir.write(u"pack.partial"_s, kept + "tail that was never confirmed");
    auto sha = std::make_shared<platform::Sha256>();
    sha->update(kept);
    DownloadWriter writer(path, kept.size(), sha, {});
    ASSERT_TRUE(writer.open());
    writer.push(chunk(2, 50'000));
    writer.finish();

    const QByteArray expected = kept + chunk(2, 50'000);
    EXPECT_EQ(writer.size(), expected.size());
    EXPECT_EQ(writer.digest(), hexDigest(expected));
    EXPECT_EQ(readAll(path), expected);
}

} // namespace
} // namespace vh::test
