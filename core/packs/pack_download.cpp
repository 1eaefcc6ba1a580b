#include "core/packs/pack_download.h"

#include "core/async/async.h"
#include "core/packs/curl_library.h"
#include "core/packs/file_list.h"
#include "core/packs/pack_transfer.h"
#include "platform/crypto.h"
#include "platform/regular_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace vh {

using namespace Qt::StringLiterals;

void ProgressWatcher::received(qint64 total, bool last)
{
    if (!m_report)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && m_last && now - *m_last < interval) {
        m_held = total;
        return;
    }
    m_last = now;
    m_held.reset();
    m_report(total);
}

void ProgressWatcher::flush()
{
    if (const auto held = m_held)
        received(*held);
}

QByteArray ResumeData::encode() const
{
    return QJsonDocument(QJsonObject {
                             {u"url"_s, url.toString()},
                             {u"received"_s, received},
                             {u"etag"_s, etag},
                             {u"last_modified"_s, lastModified},
                         })
        .toJson(QJsonDocument::Compact);
}

std::optional<ResumeData> ResumeData::decode(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ResumeData data;
    data.url = QUrl(object.value(u"url"_s).toString());
    data.received = object.value(u"received"_s).toInteger();
    data.etag = object.value(u"etag"_s).toString();
    data.lastModified = object.value(u"last_modified"_s).toString();
    if (!data.url.isValid() || data.received < 0)
        return std::nullopt;
    return data;
}

namespace transfer {

void writeResume(const QString &path, const ResumeData &data)
{
    if (!data.hasValidator())
        return;
    // Unbuffered, so that a full disk shows in the write itself and the
    // commit is refused instead of renaming an empty file over the old one.
    const QByteArray bytes = data.encode();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

bool openWriter(std::unique_ptr<DownloadWriter> &writer, Outcome &outcome, const Setup &setup, qint64 begin,
    const QByteArray &etag, const QByteArray &lastModified)
{
    if (!writer->open()) {
        outcome.fileError = writer->errorCode();
        writer.reset();
        return false;
    }
    outcome.wrote = true;
    // The answer replaces the earlier resume data, validators included.
    outcome.record = {setup.request.url, begin, QString::fromUtf8(etag), QString::fromUtf8(lastModified)};
    if (outcome.record.hasValidator())
        writeResume(setup.resumeFile, outcome.record);
    else
        QFile::remove(setup.resumeFile);
    return true;
}

void closeWriter(std::unique_ptr<DownloadWriter> &writer, Outcome &outcome, bool writing,
    ProgressWatcher &progress, qint64 received)
{
    writer->finish();
    if (writer->failed() && outcome.ending == Outcome::Ending::finished)
        outcome.ending = Outcome::Ending::writeFailed;
    outcome.fileError = writer->errorCode();
    outcome.record.received = writer->size();
    if (writing)
        progress.received(received, true);
    if (outcome.ending == Outcome::Ending::finished)
        outcome.digest = writer->digest();
    writer.reset();
}

std::optional<qint64> contentRangeStart(const QByteArray &header)
{
    if (!header.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = header.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 first = header.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? std::optional(first) : std::nullopt;
}

namespace {

// What the reply may hold that has not been handed to the writer; Qt's HTTP
// layer stops reading the socket once it is full.
constexpr qint64 readBuffer = 4 << 20;
// The receiver waits for a whole batch while the transfer runs; a reply
// that could not hold one would never be read again.
static_assert(batch < readBuffer);
// Qt's HTTP thread hands the body over in pieces of 16 to 64 KB, and each
// piece would wake the transfer's thread on its own. While less than a batch
// waits, the thread naps this long instead, so the pieces gather and it
// wakes a few times per batch rather than dozens: at loopback speed that is a
// tenth of the transfer's CPU. The reply's read buffer holds several naps'
// worth, so the network is never kept waiting. (Qt does not always fill the
// reply up to its read buffer, hence batchWait.)
constexpr std::chrono::milliseconds gatherPause {1};

// The receiving side, on the transfer's own thread: it owns the access
// manager, the reply and the writer, and decides from the answer's headers
// whether and where the body goes.
class Receiver : public QObject {
public:
    Receiver(const Setup &setup, Outcome &outcome, std::function<void()> concluded)
        : m_setup(setup)
        , m_outcome(outcome)
        , m_concluded(std::move(concluded))
        , m_progress(setup.request.progress)
    {
        m_outcome.record = setup.resume.value_or(ResumeData {setup.request.url, 0, {}, {}});
    }
    ~Receiver() override
    {
        if (m_writer)
            m_writer->finish();
    }

    void start()
    {
        m_manager = std::make_unique<QNetworkAccessManager>();
        m_manager->setProxy(m_setup.proxy);
        m_manager->setStrictTransportSecurityEnabled(m_setup.strictTransportSecurity);
        m_manager->setAutoDeleteReplies(false);
        m_reply.reset(m_manager->get(m_setup.prepared));
        // Set for good before the first byte: Qt counts what it handed over
        // only while a limit is set, so a limit set later, or lifted and set
        // again, no longer holds. Without one a loopback download to tmpfs
        // took a fifth less time (Qt's HTTP thread then queues no call to
        // itself per piece), but a stall of this thread would let the reply
        // hold the network's backlog.
        m_reply->setReadBufferSize(readBuffer);
        net::recordTlsErrors(m_reply.get());
        m_watch = std::make_unique<net::TransferWatch>(
            m_reply.get(), m_setup.request.idleTimeout, m_setup.request.rateFloor);
        // A transfer given up for silence or a trickle keeps every byte that
        // did arrive, not only the whole batches, so the next run resumes
        // from there.
        m_watch->beforeGivingUp([this] {
            if (m_state != State::writing)
                return;
            m_draining = true;
            take();
        });
        // Progress is told on arrival and, for what the rate limit held
        // back, on this timer.
        m_tick.setInterval(ProgressWatcher::interval);
        connect(&m_tick, &QTimer::timeout, this, [this] { m_progress.flush(); });
        m_tick.start();
        m_rest.setSingleShot(true);
        m_rest.setInterval(batchWait);
        connect(&m_rest, &QTimer::timeout, this, [this] {
            if (m_reply && m_state == State::writing)
                take(true);
        });
        connect(m_reply.get(), &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(m_reply.get(), &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(m_reply.get(), &QNetworkReply::finished, this, [this] { onFinished(); });
    }

    // Our own abort on cancellation; the caller already knows why.
    void cancel()
    {
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
    }

private:
    enum class State { waiting, writing, ignoring, stopped };

    void stop(Outcome::Ending why)
    {
        m_state = State::stopped;
        m_outcome.ending = why;
        if (!m_reply->isFinished())
            m_reply->abort(); // finished() follows at once
    }

    void onHeaders()
    {
        if (!m_reply)
            return; // a wake-up that came after the end
        m_watch->received(m_received);
        if (m_state != State::waiting)
            return;
        const auto status = net::httpStatus(m_reply.get());
        // A redirect's own answer decides nothing: the one it leads to does.
        if (!status || (*status >= 300 && *status < 400))
            return;
        qint64 begin = 0;
        if (*status == 206 && m_setup.resume) {
            if (contentRangeStart(m_reply->rawHeader("Content-Range")) != m_setup.offset)
                return stop(Outcome::Ending::refusedRange);
            begin = m_setup.offset;
        } else if (*status != 200 && *status != 206) {
            m_state = State::ignoring; // the status decides once it is over
            return;
        }
        // A length past the signed size is refused before a byte is read.
        bool known = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (m_setup.request.size > 0 && known && begin + length > m_setup.request.size)
            return stop(Outcome::Ending::tooLarge);

        // Only now is the partial file touched: a 200 empties it, a 206
        // appends to what it holds.
        m_begin = begin;
        auto sha = begin > 0 ? m_setup.partialSha : std::make_shared<platform::Sha256>();
        m_writer = std::make_unique<DownloadWriter>(
            m_setup.partial, begin, std::move(sha),
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { onData(); }, Qt::QueuedConnection);
            },
            m_setup.request.writer);
        if (!openWriter(m_writer, m_outcome, m_setup, begin, m_reply->rawHeader("ETag"),
                m_reply->rawHeader("Last-Modified")))
            return stop(Outcome::Ending::openFailed);
        m_state = State::writing;
    }

    void onData()
    {
        if (!m_reply)
            return;
        if (m_state == State::waiting)
            onHeaders();
        if (m_state == State::writing) {
            take();
            if (!m_finished && !m_draining && m_state == State::writing
                && m_reply->bytesAvailable() < batch) {
                std::this_thread::sleep_for(gatherPause);
                if (!m_rest.isActive())
                    m_rest.start();
            }
        }
        if (m_finished && !m_concluding
            && (m_state != State::writing || !m_reply->isOpen() || m_reply->bytesAvailable() == 0))
            concludeSoon();
    }

    // Hands what the reply holds to the writer in batches, as much as the
    // writer has room for.
    void take(bool rest = false)
    {
        if (m_writer->failed())
            return stop(Outcome::Ending::writeFailed);
        if (!m_reply->isOpen())
            return;
        const qint64 limit = m_setup.request.size;
        const qint64 before = m_received;
        // What has arrived counts for the watch, taken or not.
        m_watch->received(m_received + m_reply->bytesAvailable());
        for (;;) {
            const qint64 available = m_reply->bytesAvailable();
            if (limit > 0 && m_begin + m_received + available > limit)
                return stop(Outcome::Ending::tooLarge);
            if (m_setup.request.held)
                m_setup.request.held(available);
            if (available <= 0 || (available < batch && !rest && !m_finished && !m_draining))
                break;
            // When the transfer is being given up, the rest (at most the
            // reply's read buffer) goes to the writer whatever its room.
            const qint64 room = m_draining ? available : m_writer->room();
            if (room <= 0) {
                // The writer wakes us once it has drained; until then the
                // silence is ours, not the host's.
                m_watch->hold(true);
                return;
            }
            QByteArray chunk = available <= room ? m_reply->readAll() : m_reply->read(room);
            if (chunk.isEmpty())
                break;
            m_received += chunk.size();
            m_writer->push(std::move(chunk));
        }
        m_watch->hold(false);
        if (m_received != before)
            m_progress.received(m_begin + m_received);
    }

    void onFinished()
    {
        m_finished = true;
        if (m_state == State::stopped)
            return concludeSoon();
        onData();
    }

    // Never from inside one of the reply's signals: the reply goes away here.
    void concludeSoon()
    {
        if (m_concluding)
            return;
        m_concluding = true;
        QMetaObject::invokeMethod(
            this, [this] { conclude(); }, Qt::QueuedConnection);
    }

    void conclude()
    {
        m_watch.reset();
        m_outcome.status = net::httpStatus(m_reply.get());
        m_outcome.rateLimitExhausted = m_reply->rawHeader("x-ratelimit-remaining") == "0";
        m_outcome.error = m_reply->error();
        if (m_outcome.error != QNetworkReply::NoError)
            m_outcome.transferError = net::transferError(m_reply.get());
        m_outcome.untrusted = net::untrustedReason(m_reply.get());
        m_outcome.host = m_reply->url().host();
        if (m_writer) {
            closeWriter(m_writer, m_outcome, m_state == State::writing, m_progress, m_begin + m_received);
        }
        m_reply.reset();
        m_manager.reset();
        m_concluded();
    }

    const Setup &m_setup;
    Outcome &m_outcome;
    std::function<void()> m_concluded;
    ProgressWatcher m_progress;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QNetworkReply> m_reply;
    std::unique_ptr<net::TransferWatch> m_watch;
    std::unique_ptr<DownloadWriter> m_writer;
    State m_state = State::waiting;
    qint64 m_begin = 0;    // where this answer's body starts in the file
    qint64 m_received = 0; // body bytes handed to the writer
    bool m_finished = false;
    bool m_draining = false; // the watch is giving up: take what is there
    bool m_concluding = false;
    QTimer m_rest; // hands over what waits short of a batch
    QTimer m_tick; // reports progress held back by its rate limit
};

// The thread of one transfer on Qt's network stack. Whoever leaves first,
// the thread is stopped and joined before the values it refers to go away.
class QtTransfer final : public Transfer {
public:
    QtTransfer(const Setup &setup, std::shared_ptr<Exchange> exchange)
    {
        m_thread.reset(QThread::create([this, &setup, exchange = std::move(exchange)] {
            QEventLoop loop;
            {
                Receiver receiver(setup, exchange->outcome, [&loop] { loop.quit(); });
                {
                    std::lock_guard lock(m_lock);
                    m_receiver = &receiver;
                }
                receiver.start();
                loop.exec();
                std::lock_guard lock(m_lock);
                m_receiver = nullptr;
            }
            exchange->done.set();
        }));
        m_thread->setObjectName(u"download"_s);
        m_thread->start();
    }
    ~QtTransfer() override
    {
        cancel();
        m_thread->wait();
    }

    void cancel() override
    {
        std::lock_guard lock(m_lock);
        if (Receiver *receiver = m_receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver] { receiver->cancel(); }, Qt::QueuedConnection);
    }

private:
    std::mutex m_lock;
    Receiver *m_receiver = nullptr; // while it can take calls
    std::unique_ptr<QThread> m_thread;
};

} // namespace

std::unique_ptr<Transfer> startQt(const Setup &setup, std::shared_ptr<Exchange> exchange)
{
    return std::make_unique<QtTransfer>(setup, std::move(exchange));
}

} // namespace transfer

namespace {

using transfer::Exchange;
using transfer::Outcome;
using transfer::Setup;
using transfer::writeResume;

// A resumed answer that does not continue the partial file.
struct RangeRefused { };

std::shared_ptr<platform::Sha256> hashPrefix(const QString &path, qint64 size)
{
    auto state = std::make_shared<platform::Sha256>();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return state;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 got = in.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (got <= 0)
            break;
        state->update(buffer.constData(), got);
        left -= got;
    }
    return state;
}

bool curlLoads()
{
    return transfer::CurlLibrary::get() != nullptr;
}

// One transfer into the partial file; returns the SHA-256 (hex) of the whole
// file once the body is complete. Everything is passed by reference to named
// values of the caller: GCC 12 may destroy by-value aggregates and braced
// temporaries twice when they cross a co_await.
QCoro::Task<QByteArray> runTransfer(const DownloadRequest &request, const QString &partial,
    const QString &resumeFile, const std::optional<ResumeData> &resume, const std::stop_token &token)
{
    Setup setup {request, {}, {}, {}, false, partial, resumeFile, resume, 0, {}};
    if (resume) {
        setup.offset = QFileInfo(partial).size();
        // What the partial file holds is hashed off this thread, so that the
        // digest at the end covers the whole archive without a second pass.
        QFuture<std::shared_ptr<platform::Sha256>> hashing
            = QtConcurrent::run(hashPrefix, partial, setup.offset);
        setup.partialSha = co_await hashing;
    }
    throwIfCancelled(token);
    // libcurl is loaded by the first pack download, off this thread (loading
    // reads its files and its dependencies' settings). Where it cannot be
    // loaded, the transfer runs on Qt's stack, which does the same job.
    bool onCurl = request.stack == DownloadRequest::Stack::curl;
    if (onCurl) {
        QFuture<bool> loading = QtConcurrent::run(curlLoads);
        onCurl = co_await loading;
    }
    throwIfCancelled(token);

    co_await net::loopbackAuthoritiesRead(request.url);
    // Our own watch ends a silent or trickling transfer; Qt's transfer
    // time-out would re-arm itself through a queued call for every chunk.
    QNetworkRequest req = net::request(request.url, request.idleTimeout);
    req.setTransferTimeout(0);
    // Release hosts hand downloads on to a storage host; follow such
    // redirects, but never from https down to plain http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The size, the digest and a resumed range are all of the pack's bytes
    // as stored: a host that compressed them on the way would make Qt
    // inflate them and the offsets count other bytes than the range's.
    req.setRawHeader("Accept-Encoding", "identity");
    if (resume) {
        req.setRawHeader("Range", "bytes=" + QByteArray::number(setup.offset) + '-');
        const QString validator = resume->etag.isEmpty() ? resume->lastModified : resume->etag;
        req.setRawHeader("If-Range", validator.toUtf8());
    }
    setup.prepared = net::preparedBy(request.session, req);
    setup.proxy = request.session->proxy();
    setup.resolvedProxy = setup.proxy;
    if (setup.proxy.type() == QNetworkProxy::DefaultProxy)
        setup.resolvedProxy
            = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url)).value(0, QNetworkProxy());
    setup.strictTransportSecurity = request.session->isStrictTransportSecurityEnabled();

    auto exchange = std::make_shared<Exchange>();
    bool cancelled = false;
    {
        const std::unique_ptr<transfer::Transfer> running
            = onCurl ? transfer::startCurl(setup, exchange) : transfer::startQt(setup, exchange);
        try {
            co_await exchange->done.wait(token);
        } catch (const Cancelled &) {
            cancelled = true;
        }
        if (cancelled) {
            running->cancel();
            co_await exchange->done.wait();
        }
    }
    const Outcome &outcome = exchange->outcome;
    using Ending = Outcome::Ending;

    if (cancelled) {
        if (outcome.wrote)
            writeResume(resumeFile, outcome.record);
        throw Cancelled();
    }
    switch (outcome.ending) {
    case Ending::writeFailed:
        // The bytes written so far stay, with resume data that speaks of them.
        writeResume(resumeFile, outcome.record);
        throw FileError(outcome.fileError ? outcome.fileError : EIO, partial, u"write"_s);
    case Ending::openFailed:
        throw FileError(outcome.fileError ? outcome.fileError : EIO, partial, u"open"_s);
    case Ending::refusedRange:
        throw RangeRefused {};
    case Ending::tooLarge:
        QFile::remove(partial);
        QFile::remove(resumeFile);
        throw LauncherError::checksum(request.name);
    case Ending::finished:
        break;
    }

    const auto &status = outcome.status;
    const bool success = status && (*status == 200 || *status == 206);
    if (outcome.error != QNetworkReply::NoError && (!status || success)) {
        if (outcome.wrote)
            writeResume(resumeFile, outcome.record);
        const auto cause = std::make_exception_ptr(*outcome.transferError);
        if (outcome.untrusted)
            throwWithCause(LauncherError::untrusted(outcome.host, *outcome.untrusted), cause);
        if (net::isOffline(outcome.transferError->code())) {
            // Once the host has answered, a broken transfer says nothing
            // about reaching it; what arrived is kept for the next attempt.
            if (outcome.wrote)
                throwWithCause(
                    LauncherError::interrupted(request.name, outcome.record.hasValidator()), cause);
            throwWithCause(LauncherError::offline(), cause);
        }
        throw *outcome.transferError;
    }
    if (!success) {
        // Whatever the partial file and resume data hold stays for later.
        if (*status == 429 || (*status == 403 && outcome.rateLimitExhausted))
            throw LauncherError::rateLimited();
        throw LauncherError::http(request.url.toString(QUrl::FullyEncoded), status.value_or(0));
    }
    co_return outcome.digest;
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileError(QFileInfo::exists(path) ? EEXIST : EACCES, path, u"create folder"_s);
}

// Failures after which starting again from the beginning cannot help: the
// host cannot be reached, broke off again, is not trusted or refuses us for
// now, or the disk cannot take more.
// The partial file and its resume data are kept for the next attempt.
bool isFinal(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled &) {
        return true;
    } catch (const LauncherError &e) {
        using Kind = LauncherError::Kind;
        return e.kind() == Kind::offline || e.kind() == Kind::rateLimited || e.kind() == Kind::interrupted
            || e.kind() == Kind::untrusted;
    } catch (const FileError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What a download finds before its first transfer: the archive copied
// already (a local source), or the resume data still of use, or what went
// wrong. The folder, the leftovers and the resume data are the disk's.
struct Prepared {
    std::exception_ptr error;
    bool copied = false;
    std::optional<ResumeData> resume;
};

Prepared prepareArchive(const QString &downloads, const DownloadRequest &request)
{
    Prepared prepared;
    try {
        makeFolder(downloads);
        const QString target = QDir(downloads).filePath(request.name);
        const QString expected = request.sha256.toLower();
        QFile::remove(target);

        if (request.url.isLocalFile()) {
            const QString source = request.url.toLocalFile();
            // A file larger than the signed size cannot be the archive.
            if (request.size > 0 && QFileInfo(source).size() > request.size)
                throw LauncherError::checksum(request.name);
            if (!QFile::copy(source, target))
                throw FileError(QFileInfo::exists(source) ? EIO : ENOENT, source, u"copy"_s);
            if (files::sha256(target) != expected) {
                QFile::remove(target);
                throw LauncherError::checksum(request.name);
            }
            prepared.copied = true;
            return prepared;
        }

        const QString resumeFile = target + u".resume"_s;
        const QString partial = target + u".partial"_s;
        std::optional<ResumeData> &resume = prepared.resume;
        // A resume file that is no regular file (a FIFO would hold the job on
        // its thread), or is larger than resume data can be, is of no use either.
        if (const platform::FileContents stored
            = platform::readRegularFile(resumeFile, platform::fileLimit::small);
            stored.ok())
            resume = ResumeData::decode(stored.bytes);
        // Resume data for another address, or without the bytes it speaks of, is
        // of no use. Usable resume data stays on disk until an answer replaces it.
        if (resume
            && (resume->url != request.url || !resume->hasValidator() || QFileInfo(partial).size() <= 0
                || !QFileInfo(partial).isFile()))
            resume.reset();
        if (!resume)
            QFile::remove(resumeFile);
    } catch (...) {
        prepared.error = std::current_exception();
    }
    return prepared;
}

} // namespace

QCoro::Task<QString> downloadArchive(QString downloads, DownloadRequest request, std::stop_token token)
{
    const QString target = QDir(downloads).filePath(request.name);
    const QString expected = request.sha256.toLower();
    const QString resumeFile = target + u".resume"_s;
    const QString partial = target + u".partial"_s;
    // The folder, the leftovers, a local copy and its digest: on the pool,
    // never on the thread that awaits the download.
    QFuture<Prepared> preparing = QtConcurrent::run(prepareArchive, downloads, request);
    Prepared prepared = co_await preparing;
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    if (prepared.copied)
        co_return target;
    std::optional<ResumeData> resume = std::move(prepared.resume);

    std::optional<QByteArray> digest;
    if (resume) {
        std::exception_ptr failure;
        try {
            digest = co_await runTransfer(request, partial, resumeFile, resume, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // Whatever else went wrong with the resumed transfer, one fresh start
        // from the beginning follows.
        if (failure && isFinal(failure))
            std::rethrow_exception(failure);
        if (digest && *digest != expected.toLatin1())
            digest.reset();
    }
    if (!digest) {
        resume.reset();
        digest = co_await runTransfer(request, partial, resumeFile, resume, token);
    }

    QFile::remove(resumeFile);
    if (*digest != expected.toLatin1()) {
        QFile::remove(partial);
        throw LauncherError::checksum(request.name);
    }
    if (!QFile::rename(partial, target))
        throw FileError(EIO, target, u"move"_s);
    co_return target;
}

} // namespace vh
