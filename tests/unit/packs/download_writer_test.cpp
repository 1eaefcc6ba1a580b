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

// The receiver's side of the protocol: push while the writer wants more,
// otherwise wait for its call back.
class Receiver {
public:
    std::function<void()> resumeHook()
    {
        return [this] {
            std::lock_guard lock(m_lock);
            ++m_resumed;
            m_wake.notify_all();
        };
    }
    void pushAll(DownloadWriter &writer, const QList<QByteArray> &chunks)
    {
        for (const QByteArray &bytes : chunks) {
            // Read before asking, so that a call back in between is not missed.
            const int seen = resumed();
            if (!writer.wantsMore()) {
                ++m_held;
                std::unique_lock lock(m_lock);
                // The writer catches up and calls back; a stall here is a fault.
                EXPECT_TRUE(
                    m_wake.wait_for(lock, std::chrono::seconds(30), [&] { return m_resumed > seen; }));
            }
            writer.push(bytes);
        }
    }
    int held() const { return m_held; }

private:
    int resumed()
    {
        std::lock_guard lock(m_lock);
        return m_resumed;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_resumed = 0;
    int m_held = 0;
};

TEST(DownloadWriter, WritesAndHashesEveryChunkInOrderAndHoldsTheReceiverBack)
{
    TempDir dir;
    const QString path = dir.file(u"pack.partial"_s);
    QFile::remove(path);
    Receiver receiver;
    DownloadWriter writer(path, 0, std::make_shared<platform::Sha256>(), receiver.resumeHook());
    ASSERT_TRUE(writer.open());

    // 96 MiB in pieces of varying size: more than the writer lets wait.
    QList<QByteArray> chunks;
    QByteArray expected;
    for (int i = 0; expected.size() < (96 << 20); ++i) {
        chunks.append(chunk(i, (i % 7 + 1) * 150'000));
        expected += chunks.last();
    }
    receiver.pushAll(writer, chunks);
    writer.finish();

    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(writer.size(), expected.size());
    EXPECT_EQ(writer.digest(), hexDigest(expected));
    EXPECT_EQ(readAll(path), expected);
    EXPECT_GT(receiver.held(), 0) << "the receiver was never asked to wait";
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
