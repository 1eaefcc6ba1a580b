// Interrupted, resumed, restarted, stalled, trickling, oversized and
// cancelled pack downloads, and a disk that fills up.

#include "packs_support.h"

#include "core/packs/curl_library.h"
#include "core/packs/file_list.h"
#include "core/packs/pack_download.h"
#include "platform/crypto.h"
#include "support/qt_messages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <stop_token>
#include <thread>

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

// An HTTP proxy on loopback that tunnels CONNECT requests, as proxies do for
// https, and keeps the request lines it was sent.
class TunnellingProxy : public QObject {
public:
    TunnellingProxy()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QTcpSocket::readyRead, this, [this, client] { readHead(client); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    void readHead(QTcpSocket *client)
    {
        QByteArray head = client->property("head").toByteArray() + client->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            client->setProperty("head", head);
            return;
        }
        disconnect(client, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray line = head.left(head.indexOf("\r\n"));
        m_requests.append(QString::fromLatin1(line.left(line.lastIndexOf(' '))));
        const QList<QByteArray> words = line.split(' ');
        const QList<QByteArray> where = words.value(1).split(':');
        if (words.value(0) != "CONNECT" || where.size() != 2) {
            client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return client->disconnectFromHost();
        }
        auto *upstream = new QTcpSocket(client);
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest = head.mid(end + 4)] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            upstream->write(rest);
            upstream->write(client->readAll());
            connect(client, &QTcpSocket::readyRead, upstream,
                [client, upstream] { upstream->write(client->readAll()); });
        });
        connect(upstream, &QTcpSocket::readyRead, client,
            [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        upstream->connectToHost(QString::fromLatin1(where[0]), where[1].toUShort());
    }

    QTcpServer m_server;
    QStringList m_requests;
};

class Download : public PacksTest {
protected:
    Download()
        : PacksTest(bigFiles())
    { }

    QString resumeFile() const { return download(u"runtime-1.0.tar.gz.resume"_s); }
    QString partialFile() const { return download(u"runtime-1.0.tar.gz.partial"_s); }

    QUrl runtimeURL() const { return host.download(u"runtime-1.0.tar.gz"_s); }
    // Downloads the runtime pack with `packs`; returns the failure.
    std::exception_ptr runtimeFailure(std::stop_token stop = {})
    {
        try {
            runTask(packs.download(runtimeURL(), manifest.runtime.name, manifest.runtime.sha256,
                manifest.runtime.size, host.session(), {}, stop));
            ADD_FAILURE() << "the download succeeded";
        } catch (...) {
            return std::current_exception();
        }
        return {};
    }
    static std::optional<LauncherError> asLauncherError(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const LauncherError &e) {
            return e;
        } catch (...) {
            ADD_FAILURE() << describe(std::current_exception()).toStdString();
        }
        return std::nullopt;
    }
    // Leaves a partial file and its resume data behind, as an interrupted
    // download does.
    void interrupt()
    {
        host.setFault(u"truncate"_s, u"runtime"_s);
        ASSERT_EQ(asLauncherError(runtimeFailure()), LauncherError::interrupted(manifest.runtime.name, true));
        ASSERT_TRUE(QFileInfo::exists(resumeFile()));
        host.setFault({});
        host.clearRequests();
    }
    static QByteArray contents(const QString &path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

TEST_F(Download, AHostThatSendsMoreThanTheSignedSizeIsStoppedAndFailsTheChecksum)
{
    const test::QtMessages messages;
    // "endless" announces no length: without the size as a bound it would
    // run until the disk is full.
    for (const QString &fault : {u"endless"_s, u"oversized"_s}) {
        host.setFault(fault, u"runtime"_s);
        EXPECT_EQ(asLauncherError(runtimeFailure()), LauncherError::checksum(manifest.runtime.name))
            << fault.toStdString();
        EXPECT_FALSE(QFileInfo::exists(partialFile())) << fault.toStdString();
        EXPECT_FALSE(QFileInfo::exists(resumeFile())) << fault.toStdString();
        EXPECT_FALSE(QFileInfo::exists(download(manifest.runtime.name))) << fault.toStdString();
    }
    // Resumed, the bound counts what the partial file already holds.
    interrupt();
    host.setFault(u"endless"_s, u"runtime"_s);
    EXPECT_EQ(asLauncherError(runtimeFailure()), LauncherError::checksum(manifest.runtime.name));
    EXPECT_EQ(messages.containing(u"device not open"_s), QStringList());

    // The size of the signed manifest is no limit when it is 0.
    host.setFault({});
    runTask(
        packs.download(runtimeURL(), manifest.runtime.name, manifest.runtime.sha256, 0, host.session(), {}));
    EXPECT_TRUE(QFileInfo::exists(download(manifest.runtime.name)));
}

TEST_F(Download, RateLimitsAndStatusesOfThePackHost)
{
    const QString address = runtimeURL().toString(QUrl::FullyEncoded);
    const std::pair<QString, LauncherError> cases[] = {
        {u"429"_s, LauncherError::rateLimited()},
        {u"403-ratelimit"_s, LauncherError::rateLimited()},
        {u"403-remaining"_s, LauncherError::http(address, 403)},
        {u"407"_s, LauncherError::http(address, 407)},
        {u"404"_s, LauncherError::http(address, 404)},
    };
    for (const auto &[fault, error] : cases) {
        host.setFault(fault, u"runtime"_s);
        EXPECT_EQ(asLauncherError(runtimeFailure()), error) << fault.toStdString();
    }
}

TEST_F(Download, ResumeDataOutlivesAnAttemptThatGetsNoAnswer)
{
    interrupt();
    const QByteArray resume = contents(resumeFile());
    const QByteArray partial = contents(partialFile());

    // Cancelled before the host answers: the earlier validators stay.
    host.setFault(u"hang"_s, u"runtime"_s);
    host.clearRequests();
    std::stop_source stop;
    QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
    EXPECT_THROW(std::rethrow_exception(runtimeFailure(stop.get_token())), Cancelled);
    EXPECT_EQ(contents(resumeFile()), resume);
    EXPECT_EQ(contents(partialFile()), partial);

    // Timed out while resuming: offline at once, with no fresh start that
    // would cost a second time-out, and nothing lost. On a busy machine the
    // host may log the cancelled request only now; let it, so that it is not
    // counted as the next attempt's.
    packs.idleTimeout = 500ms;
    (void)QTest::qWaitFor([&] { return !gets(u"runtime"_s).isEmpty(); }, 3000);
    host.clearRequests();
    EXPECT_EQ(asLauncherError(runtimeFailure()), LauncherError::offline());
    EXPECT_EQ(gets(u"runtime"_s).size(), 1);
    EXPECT_EQ(contents(resumeFile()), resume);
    EXPECT_EQ(contents(partialFile()), partial);

    // Refused while resuming, and again on the fresh start: the partial file
    // is emptied only by a 200 that actually arrives.
    host.setFault(u"500"_s, u"runtime"_s);
    host.clearRequests();
    EXPECT_EQ(asLauncherError(runtimeFailure()),
        LauncherError::http(runtimeURL().toString(QUrl::FullyEncoded), 500));
    EXPECT_EQ(gets(u"runtime"_s).size(), 2);
    EXPECT_EQ(contents(resumeFile()), resume);
    EXPECT_EQ(contents(partialFile()), partial);

    // And all of it is still good for resuming.
    host.setFault({});
    host.clearRequests();
    runTask(packs.download(runtimeURL(), manifest.runtime.name, manifest.runtime.sha256,
        manifest.runtime.size, host.session(), {}));
    EXPECT_EQ(gets(u"runtime"_s).value(0).headers.value(u"range"_s), u"bytes=%1-"_s.arg(partial.size()));
}

TEST_F(Download, ATricklingHostEndsAsInterruptedBelowTheRateFloor)
{
    // A byte every 50 ms: never silent for the idle time, hopeless on average.
    packs.idleTimeout = 5s;
    packs.rateFloor = {1024, 600ms};
    host.setFault(u"drip"_s, u"runtime"_s);
    EXPECT_EQ(asLauncherError(runtimeFailure()), LauncherError::interrupted(manifest.runtime.name, true));
}

TEST_F(Download, VhctlDownloadsAsTheLauncherDoes)
{
    const auto vhctl = [&](const QString &to, const QStringList &more = {}) {
        QProcess process;
        process.start(QStringLiteral(VH_VHCTL),
            QStringList {u"download"_s, runtimeURL().toString(), u"--to"_s, to, u"--sha256"_s,
                manifest.runtime.sha256, u"--size"_s, QString::number(manifest.runtime.size), u"--ca"_s,
                host.certificateFile()}
                + more);
        EXPECT_TRUE(process.waitForFinished(60'000));
        return std::pair(process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed());
    };
    const QString to = root.file(u"vhctl"_s);
    EXPECT_EQ(vhctl(to), std::pair(0, to + u"/runtime-1.0.tar.gz"_s));
    EXPECT_EQ(files::sha256(to + u"/runtime-1.0.tar.gz"_s), manifest.runtime.sha256);
    // Qt's network stack, kept to be measured beside libcurl, does the same.
    const QString onQt = root.file(u"vhctl-qt"_s);
    EXPECT_EQ(vhctl(onQt, {u"--stack"_s, u"qt"_s}), std::pair(0, onQt + u"/runtime-1.0.tar.gz"_s));
    EXPECT_EQ(files::sha256(onQt + u"/runtime-1.0.tar.gz"_s), manifest.runtime.sha256);
    EXPECT_EQ(vhctl(onQt, {u"--stack"_s, u"other"_s}).first, 2);

    host.setFault(u"endless"_s, u"runtime"_s);
    const auto [status, text] = vhctl(to);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(text.contains(LauncherError::checksum(manifest.runtime.name).errorDescription()))
        << text.toStdString();
}

// A disk slower than the network: the transfer stops taking from the socket
// instead of holding the backlog, on either HTTP stack. Without a limit the
// transfer (or the writer's queue) would hold most of the file by the time
// the writer caught up.
TEST_F(Download, AWriterThatFallsBehindKeepsTheTransfersHoldingsBounded)
{
    constexpr qint64 size = 24 << 20;
    QByteArray body(size, Qt::Uninitialized);
    quint32 state = 7;
    for (char &c : body) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const QString name = u"large.bin"_s;
    QFile served(release.file(name));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    ASSERT_EQ(served.write(body), size);
    served.close();

    for (const auto stack : {DownloadRequest::Stack::curl, DownloadRequest::Stack::qt}) {
        DownloadRequest request;
        request.url = host.download(name);
        request.name = name;
        request.sha256 = QString::fromLatin1(platform::Sha256::hash(body).toHex());
        request.size = size;
        request.session = host.session();
        request.stack = stack;
        request.writer.cap = 2 << 20;
        // 24 MiB/s: about a second for the file.
        request.writer.beforeWrite = [](qint64 bytes) {
            std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1'000'000 / (24 << 20)));
        };
        std::atomic<qint64> mostHeld = 0;
        request.held = [&](qint64 bytes) { mostHeld = std::max<qint64>(mostHeld, bytes); };
        std::atomic<qint64> mostQueued = 0;
        request.writer.queued = [&](qint64 bytes) { mostQueued = std::max<qint64>(mostQueued, bytes); };
        const QString path = runTask(downloadArchive(root.file(u"downloads"_s), request, {}));
        EXPECT_EQ(files::sha256(path), request.sha256) << int(stack);
        // What the transfer holds: libcurl's path one batch, Qt's the
        // reply's read buffer.
        EXPECT_LE(mostHeld, 4 << 20) << int(stack);
        EXPECT_GT(mostHeld, 0) << int(stack);
        // Nor does the writer take more than its cap: the transfer waits.
        EXPECT_LE(mostQueued, request.writer.cap) << int(stack);
    }
}

// libcurl is loaded when a download first needs it; a library that is
// missing or is not libcurl is refused with the reason, and the download
// then goes over Qt's stack.
TEST(CurlLibrary, LoadsTheProcesssLibcurlAndRefusesAnythingElse)
{
    QString why;
    const transfer::CurlLibrary *curl = transfer::CurlLibrary::get(&why);
    ASSERT_NE(curl, nullptr) << why.toStdString();
    EXPECT_EQ(transfer::CurlLibrary::get(), curl); // loaded once
    CURL *handle = curl->easyInit();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(curl->easySetopt(handle, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
    curl->easyCleanup(handle);

    const struct {
        const char *file;
        const char *why;
    } refused[] = {
        {"libvh-no-such-library.so.4", "libvh-no-such-library.so.4"},
        {"libz.so.1", "libcurl has no curl_global_init"},
    };
    for (const auto &library : refused) {
        QString reason;
        EXPECT_EQ(transfer::CurlLibrary::load(library.file, &reason), nullptr) << library.file;
        EXPECT_TRUE(reason.contains(QLatin1String(library.why))) << reason.toStdString();
    }
}

// Both HTTP stacks reach the host as the session says, and only so: through
// the session's proxy when it names one, and never through a proxy that
// only the environment names.
TEST_F(Download, GoesThroughTheSessionsProxyAndNeverTheEnvironments)
{
    const char *const variables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char *variable : variables)
        qputenv(variable, "http://127.0.0.1:1"); // nothing listens there
    TunnellingProxy proxy;
    QNetworkAccessManager *session = host.session();
    for (const auto stack : {DownloadRequest::Stack::curl, DownloadRequest::Stack::qt}) {
        const auto fetch = [&] {
            DownloadRequest request;
            request.url = runtimeURL();
            request.name = manifest.runtime.name;
            request.sha256 = manifest.runtime.sha256;
            request.size = manifest.runtime.size;
            request.session = session;
            request.stack = stack;
            const QString path = runTask(downloadArchive(root.file(u"downloads"_s), request, {}));
            EXPECT_EQ(files::sha256(path), manifest.runtime.sha256) << int(stack);
        };
        session->setProxy(QNetworkProxy::DefaultProxy);
        fetch();
        EXPECT_EQ(proxy.requests(), QStringList()) << int(stack);

        session->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
        host.clearRequests();
        fetch();
        EXPECT_EQ(proxy.requests(), QStringList {u"CONNECT 127.0.0.1:%1"_s.arg(runtimeURL().port())})
            << int(stack);
        EXPECT_EQ(gets(u"runtime"_s).size(), 1) << int(stack);
        proxy.clear();
    }
    session->setProxy(QNetworkProxy::DefaultProxy);
    for (const char *variable : variables)
        qunsetenv(variable);
}

// A file system of its own that fills up, mounted for the test (root only).
class FullDisk : public Download {
protected:
    void SetUp() override
    {
        if (!isRoot())
            GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
        ASSERT_EQ(mount({u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, small.path()}), 0);
        mounted = true;
        packs = Packs(Paths(small.url()), Trust());
    }
    void TearDown() override
    {
        if (mounted)
            mount({u"-l"_s, small.path()}, u"umount"_s);
    }
    static bool isRoot()
    {
        QProcess id;
        id.start(u"id"_s, {u"-u"_s});
        id.waitForFinished();
        return id.readAllStandardOutput().trimmed() == "0";
    }
    static int mount(const QStringList &arguments, const QString &program = u"mount"_s)
    {
        return QProcess::execute(program, arguments);
    }
    void grow() { ASSERT_EQ(mount({u"-o"_s, u"remount,size=16m"_s, small.path()}), 0); }
    QString smallDownload(const QString &name) const { return small.file(u"downloads/"_s + name); }

    TempDir small;
    bool mounted = false;
};

TEST_F(FullDisk, StopsAtTheFirstFailedWriteAndResumesOnceThereIsSpace)
{
    // The pack is three times the size of the file system.
    const std::exception_ptr failure = runtimeFailure();
    try {
        std::rethrow_exception(failure);
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
        EXPECT_TRUE(describe(failure).contains(u"No space left on device"_s))
            << describe(failure).toStdString();
    } catch (...) {
        ADD_FAILURE() << describe(failure).toStdString();
    }
    const QString partial = smallDownload(u"runtime-1.0.tar.gz.partial"_s);
    const qint64 kept = QFileInfo(partial).size();
    EXPECT_GT(kept, 0);
    const auto resume = ResumeData::decode(contents(smallDownload(u"runtime-1.0.tar.gz.resume"_s)));
    ASSERT_TRUE(resume);
    EXPECT_FALSE(resume->etag.isEmpty());

    grow();
    host.clearRequests();
    runTask(packs.download(runtimeURL(), manifest.runtime.name, manifest.runtime.sha256,
        manifest.runtime.size, host.session(), {}));
    EXPECT_EQ(gets(u"runtime"_s).value(0).headers.value(u"range"_s), u"bytes=%1-"_s.arg(kept));
    EXPECT_TRUE(QFileInfo::exists(smallDownload(manifest.runtime.name)));
}

TEST_F(Download, BodyThatStopsMidWayIsResumedNextTime)
{
    host.setFault(u"truncate"_s, u"runtime"_s);
    EXPECT_EQ(ensureError(), LauncherError::interrupted(manifest.runtime.name, true));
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

TEST_F(Download, SilenceMidBodyEndsAsInterruptedAndKeepsWhatArrived)
{
    packs.idleTimeout = 500ms;
    host.setFault(u"stall"_s, u"runtime"_s);
    EXPECT_EQ(ensureError(), LauncherError::interrupted(manifest.runtime.name, true));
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
    const test::QtMessages messages;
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
    // Nothing reads the aborted reply any more.
    EXPECT_EQ(messages.containing(u"device not open"_s), QStringList());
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
    const QUrl file
        = runTask(packs.download(host.latest(), u"page.html"_s, sha, page.size(), host.session(), {}));
    QFile downloaded(file.toLocalFile());
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), page);
}

TEST_F(Download, ProgressCatchesUpWithABurstWhileTheHostIsSilent)
{
    // Most of the pack at once, then silence: the figure must reach what
    // arrived while the silence lasts, not only once the transfer ends.
    constexpr qint64 stallAt = 5 << 19; // 2.5 MiB
    ASSERT_GT(manifest.runtime.size, stallAt);
    host.setFault(u"stall-after:%1"_s.arg(stallAt), u"runtime"_s);
    packs.idleTimeout = 120s;
    std::atomic<qint64> reported {-1};
    std::stop_source stop;
    bool caughtUp = false;
    qint64 seen = -1;
    QElapsedTimer sinceFirst;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The count a cancelled transfer reports at its end does not count.
        if (stop.stop_requested())
            return;
        seen = reported.load();
        if (seen >= 0 && !sinceFirst.isValid())
            sinceFirst.start();
        caughtUp = seen == stallAt;
        if (caughtUp || (sinceFirst.isValid() && sinceFirst.hasExpired(10'000)))
            stop.request_stop();
    });
    poll.start(20);
    EXPECT_THROW(runTask(packs.download(
                     runtimeURL(), manifest.runtime.name, manifest.runtime.sha256, manifest.runtime.size,
                     host.session(), [&reported](qint64 bytes) { reported.store(bytes); }, stop.get_token())),
        Cancelled);
    EXPECT_TRUE(caughtUp) << "reported " << seen << " of " << stallAt << " while the host was silent";
}

// Whichever stack refused the host, the text names it and says why in the
// same words: a certificate no authority vouches for, and a trusted one that
// names another host (the host's certificate names 127.0.0.1 alone).
TEST_F(Download, AHostThatCannotBeTrustedSaysSoAndWhy)
{
    QNetworkAccessManager untrusting; // the system's authorities only
    QUrl byName = runtimeURL();
    byName.setHost(u"localhost"_s);
    const struct {
        QNetworkAccessManager *session;
        QUrl url;
        QSslError::SslError why;
    } cases[] = {
        {&untrusting, runtimeURL(), QSslError::SelfSignedCertificate},
        {host.session(), byName, QSslError::HostNameMismatch},
    };
    for (const auto stack : {DownloadRequest::Stack::curl, DownloadRequest::Stack::qt}) {
        for (const auto &[session, url, why] : cases) {
            const std::string label = std::to_string(int(stack)) + " " + url.host().toStdString();
            host.clearRequests();
            DownloadRequest request;
            request.url = url;
            request.name = manifest.runtime.name;
            request.sha256 = manifest.runtime.sha256;
            request.size = manifest.runtime.size;
            request.session = session;
            request.stack = stack;
            try {
                runTask(downloadArchive(root.file(u"downloads"_s), request, {}));
                ADD_FAILURE() << "succeeded: " << label;
            } catch (const LauncherError &error) {
                EXPECT_EQ(error.kind(), LauncherError::Kind::untrusted)
                    << error.errorDescription().toStdString() << label;
                EXPECT_EQ(error.text(), url.host()) << label;
                QString reason = QSslError(why).errorString();
                reason[0] = reason[0].toLower();
                EXPECT_EQ(error.reason(), reason) << label;
            }
            // Nothing came of it, so there is nothing to start again from.
            EXPECT_TRUE(gets(u"runtime"_s).isEmpty()) << label;
            EXPECT_FALSE(QFileInfo::exists(partialFile())) << label;
        }
    }
}

TEST_F(Download, UnreachableHostIsOffline)
{
    QUrl nowhere = host.download(u"runtime-1.0.tar.gz"_s);
    nowhere.setPort(1); // nothing listens there
    try {
        runTask(packs.download(nowhere, manifest.runtime.name, manifest.runtime.sha256, manifest.runtime.size,
            host.session(), {}));
        ADD_FAILURE() << "succeeded";
    } catch (const LauncherError &error) {
        EXPECT_EQ(error, LauncherError::offline());
    }
}

} // namespace
} // namespace vh::test
