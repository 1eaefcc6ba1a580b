// Interrupted, resumed, restarted, stalled, trickling, oversized and
// cancelled pack downloads, and a disk that fills up.

#include "packs_support.h"

#include "core/packs/pack_download.h"
#include "platform/crypto.h"

#include <QFileInfo>

#include <stop_token>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Packs big enough that half a body is many reads.
PackFiles bigFiles()
{
    PackFiles files;
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    files.runtime.insert(u"lib/libthorn.so"_s, noise);
    return files;
}

class Download : public PacksTest {
protected:
    Download()
        : PacksTest(bigFiles())
    { }

    QString resumeFile() const { return download(u"runtime-1.0.tar.gz.resume"_s); }
    QString partialFile() const { return download(u"runtime-1.0.tar.gz.partial"_s); }
};

TEST_F(Download, BodyThatStopsMidWayIsResumedNextTime)
{
    host.setFault(u"truncate"_s, u"runtime"_s);
    EXPECT_EQ(ensureError(), LauncherError::offline());
    ASSERT_TRUE(QFileInfo::exists(resumeFile()));
    const qint64 kept = QFileInfo(partialFile()).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, manifest.runtime.size);
    QFile resume(resumeFile());
    ASSERT_TRUE(resume.open(QIODevice::ReadOnly));
    const auto data = ResumeData::decode(resume.readAll());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->url, host.download(u"runtime-1.0.tar.gz"_s));
    EXPECT_EQ(data->received, kept);
    EXPECT_FALSE(data->etag.isEmpty());

    host.setFault({});
    host.clearRequests();
    ensure();
    const auto seen = gets(u"runtime"_s);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].headers.value(u"range"_s), u"bytes=%1-"_s.arg(kept));
    EXPECT_EQ(seen[0].headers.value(u"if-range"_s), data->etag);
    EXPECT_FALSE(QFileInfo::exists(resumeFile()));
    EXPECT_FALSE(QFileInfo::exists(partialFile()));
    EXPECT_TRUE(QFileInfo::exists(runtimeFolder() + u"/lib/libthorn.so"_s));
}

TEST_F(Download, ServerThatIgnoresRangeRestartsFromZero)
{
    host.setFault(u"truncate"_s, u"runtime"_s);
    ensureError();
    ASSERT_TRUE(QFileInfo::exists(resumeFile()));
    host.setFault(u"ignore-range"_s);
    host.clearRequests();
    ensure(); // the checksum proves the file was not appended to
    ASSERT_EQ(gets(u"runtime"_s).size(), 1);
    EXPECT_FALSE(gets(u"runtime"_s)[0].headers.value(u"range"_s).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(resumeFile()));
}

TEST_F(Download, StaleResumeDataStartsAgainOnce)
{
    host.setFault(u"truncate"_s, u"runtime"_s);
    ensureError();
    // The partial bytes are damaged while the host's validators still match:
    // the resumed file fails its checksum, and one fresh start follows.
    QFile partial(partialFile());
    ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
    partial.seek(0);
    partial.write("garbage");
    partial.close();
    host.setFault({});
    host.clearRequests();
    ensure();
    const auto seen = gets(u"runtime"_s);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(seen[0].headers.value(u"range"_s).isEmpty());
    EXPECT_TRUE(seen[1].headers.value(u"range"_s).isEmpty());
}

TEST_F(Download, StalledServerEndsAsOfflineAfterTheIdleTime)
{
    packs.idleTimeout = 700ms;
    host.setFault(u"hang"_s, u"runtime"_s);
    EXPECT_EQ(ensureError(), LauncherError::offline());
}

TEST_F(Download, SilenceMidBodyEndsAsOfflineAndKeepsWhatArrived)
{
    packs.idleTimeout = 500ms;
    host.setFault(u"stall"_s, u"runtime"_s);
    EXPECT_EQ(ensureError(), LauncherError::offline());
    EXPECT_TRUE(QFileInfo::exists(resumeFile()));
    EXPECT_GT(QFileInfo(partialFile()).size(), 0);
}

TEST_F(Download, SlowBodyThatNeverFallsSilentOutlastsTheIdleTime)
{
    // About 1.2 s of body in pieces 25 ms apart: the idle time counts
    // silence, not the length of the transfer.
    packs.idleTimeout = 500ms;
    host.setFault(u"trickle"_s, u"runtime"_s);
    ensure();
    EXPECT_TRUE(QFileInfo::exists(runtimeFolder() + u"/lib/libthorn.so"_s));
}

TEST_F(Download, CancellationKeepsResumeDataAndIsNotALauncherError)
{
    std::stop_source stop;
    bool threw = false;
    try {
        runTask(packs.download(
            host.download(u"runtime-1.0.tar.gz"_s), manifest.runtime.name, manifest.runtime.sha256,
            manifest.runtime.size, host.session(), [&](qint64) { stop.request_stop(); }, stop.get_token()));
    } catch (const Cancelled &) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_TRUE(QFileInfo::exists(resumeFile()));
    EXPECT_FALSE(QFileInfo::exists(download(manifest.runtime.name)));

    // And the next download picks it up.
    host.clearRequests();
    const QUrl archive = runTask(packs.download(host.download(u"runtime-1.0.tar.gz"_s), manifest.runtime.name,
        manifest.runtime.sha256, manifest.runtime.size, host.session(), {}));
    EXPECT_EQ(archive, QUrl::fromLocalFile(download(manifest.runtime.name)));
    EXPECT_FALSE(gets(u"runtime"_s).value(0).headers.value(u"range"_s).isEmpty());
}

TEST_F(Download, FollowsTheHostsRedirects)
{
    // The latest-release address answers 302 to the release page.
    const QByteArray page = "<html><body>Release v1</body></html>\n";
    const QString sha = QString::fromLatin1(platform::Sha256::hash(page).toHex());
    const QUrl file = runTask(packs.download(host.latest(), u"page.html"_s, sha, page.size(), host.session(), {}));
    QFile downloaded(file.toLocalFile());
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), page);
}

TEST_F(Download, UnreachableHostIsOffline)
{
    QUrl nowhere = host.download(u"runtime-1.0.tar.gz"_s);
    nowhere.setPort(1); // nothing listens there
    try {
        runTask(packs.download(
            nowhere, manifest.runtime.name, manifest.runtime.sha256, manifest.runtime.size, host.session(), {}));
        ADD_FAILURE() << "succeeded";
    } catch (const LauncherError &error) {
        EXPECT_EQ(error, LauncherError::offline());
    }
}

} // namespace
} // namespace vh::test
