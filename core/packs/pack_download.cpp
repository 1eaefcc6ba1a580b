#include "core/packs/pack_download.h"

#include "core/async/async.h"
#include "core/async/network.h"
#include "core/packs/download_writer.h"
#include "core/packs/file_list.h"
#include "platform/crypto.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vh {

using namespace Qt::StringLiterals;

void ProgressWatcher::observe(QNetworkReply *reply, qint64 offset) const
{
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [report = m_report, offset](qint64 received, qint64) {
            if (report)
                report(offset + received);
        });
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

namespace {

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// A resumed answer that does not continue the partial file.
struct RangeRefused { };

// Aborts a reply once no data has arrived for `limit`. It looks a few times
// per time-out instead of re-arming a timer for every chunk.
class IdleWatch {
public:
    IdleWatch(QNetworkReply *reply, std::chrono::milliseconds limit)
        : m_limit(limit.count())
    {
        if (m_limit <= 0)
            return;
        m_quiet.start();
        m_timer.setInterval(std::clamp<qint64>(m_limit / 8, 10, 1000));
        QObject::connect(&m_timer, &QTimer::timeout, reply, [this, reply] {
            if (m_quiet.hasExpired(m_limit)) {
                m_timer.stop();
                reply->abort();
            }
        });
        m_timer.start();
    }
    void touch() { m_quiet.restart(); }

private:
    qint64 m_limit;
    QElapsedTimer m_quiet;
    QTimer m_timer;
};

void writeResume(const QString &path, const ResumeData &data)
{
    if (!data.hasValidator())
        return;
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(data.encode());
        out.commit(); // resume data is a help, not a promise: failures are ignored
    }
}

std::optional<qint64> contentRangeStart(const QByteArray &header)
{
    // "bytes FIRST-LAST/TOTAL"
    if (!header.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = header.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 first = header.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? std::optional(first) : std::nullopt;
}

// One transfer into the partial file; returns the SHA-256 (hex) of the whole
// file once the body is complete. Everything is passed by reference to named
// values of the caller: GCC 12 may destroy by-value aggregates and braced
// temporaries twice when they cross a co_await.
QCoro::Task<QByteArray> transfer(const DownloadRequest &request, const QString &partial,
    const QString &resumeFile, const std::optional<ResumeData> &resume, const std::stop_token &token)
{
    auto sha = std::make_shared<platform::Sha256>();
    qint64 offset = 0;
    if (resume) {
        offset = QFileInfo(partial).size();
        // What the partial file holds is hashed off the main thread, so that
        // the digest at the end covers the whole archive without a second pass.
        const auto hashPartial = [path = partial, offset] {
            auto state = std::make_shared<platform::Sha256>();
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                return state;
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            for (qint64 left = offset; left > 0;) {
                const qint64 got = in.read(buffer.data(), std::min<qint64>(left, buffer.size()));
                if (got <= 0)
                    break;
                state->update(buffer.constData(), got);
                left -= got;
            }
            return state;
        };
        QFuture<std::shared_ptr<platform::Sha256>> hashing = QtConcurrent::run(hashPartial);
        sha = co_await hashing;
    }

    // The writer thread asks for more through this thread's event loop; the
    // hook is dropped once this transfer is over.
    auto pull = std::make_shared<std::function<void()>>();
    QObject *here = detail::threadContext();
    DownloadWriter writer(partial, offset, sha, [pull, here] {
        QMetaObject::invokeMethod(
            here,
            [pull] {
                if (*pull)
                    (*pull)();
            },
            Qt::QueuedConnection);
    });
    if (!writer.open())
        throw FileError(QFileInfo::exists(partial) ? EACCES : ENOENT, partial, u"open"_s);

    // Qt's own transfer time-out re-arms itself through a queued call for
    // every few kilobytes received; a coarse watch of our own costs nothing
    // per chunk and ends a stalled transfer the same way (an abort that
    // transferError() reports as timed out).
    QNetworkRequest req = net::request(request.url, request.idleTimeout);
    req.setTransferTimeout(0);
    // Release hosts hand downloads on to a storage host; follow such
    // redirects, but never from https down to plain http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (resume) {
        req.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        const QString validator = resume->etag.isEmpty() ? resume->lastModified : resume->etag;
        req.setRawHeader("If-Range", validator.toUtf8());
    }
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(request.session->get(req));
    // While the writer keeps up, the reply buffers without a limit: Qt then
    // hands over data in fewer, larger pieces. Once the writer falls behind,
    // the buffer is capped, so a slow disk holds the socket back instead of
    // filling memory.
    constexpr qint64 heldBackBuffer = 16 << 20;
    reply->setReadBufferSize(0);

    IdleWatch idle(reply.get(), request.idleTimeout);

    enum class State { waiting, writing, ignoring } state = State::waiting;
    bool refusedRange = false;
    ResumeData record {request.url, offset, {}, {}};
    const ProgressWatcher watcher(request.progress);

    const auto onHeaders = [&] {
        idle.touch();
        if (state != State::waiting)
            return;
        const auto status = net::httpStatus(reply.get());
        // A redirect's own answer decides nothing: the one it leads to does.
        if (!status || (*status >= 300 && *status < 400))
            return;
        if (*status == 206 && resume) {
            if (contentRangeStart(reply->rawHeader("Content-Range")) != offset) {
                refusedRange = true;
                state = State::ignoring;
                reply->abort();
                return;
            }
        } else if (*status == 200 && offset > 0) {
            // The server sends the whole file: start it again from zero.
            writer.restart();
            offset = 0;
        } else if (*status != 200 && *status != 206) {
            state = State::ignoring;
            return;
        }
        state = State::writing;
        record.received = offset;
        record.etag = QString::fromUtf8(reply->rawHeader("ETag"));
        record.lastModified = QString::fromUtf8(reply->rawHeader("Last-Modified"));
        writeResume(resumeFile, record);
        watcher.observe(reply.get(), offset);
    };
    const auto onData = [&] {
        onHeaders();
        if (state == State::writing && !writer.wantsMore()) {
            reply->setReadBufferSize(heldBackBuffer);
            return; // the writer calls back once it has caught up
        }
        if (reply->readBufferSize() != 0)
            reply->setReadBufferSize(0);
        const QByteArray data = reply->readAll();
        if (state == State::writing && !data.isEmpty())
            writer.push(data);
    };
    *pull = onData;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), onHeaders);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), onData);

    bool cancelled = false;
    try {
        co_await net::finished(reply.get(), token);
    } catch (const Cancelled &) {
        cancelled = true;
    }
    *pull = nullptr;
    onHeaders();
    if (state == State::writing)
        writer.push(reply->readAll());
    QFuture<void> flushing = QtConcurrent::run([&writer] { writer.finish(); });
    co_await flushing;
    record.received = writer.size();
    const auto keepResumeData = [&] { writeResume(resumeFile, record); };
    if (cancelled) {
        keepResumeData();
        throw Cancelled();
    }
    if (writer.failed())
        throw FileError(ENOSPC, partial, u"write"_s);
    if (refusedRange)
        throw RangeRefused {};

    const auto status = net::httpStatus(reply.get());
    const bool success = status && (*status == 200 || *status == 206);
    if (reply->error() != QNetworkReply::NoError && (!status || success)) {
        keepResumeData();
        const NetworkError error = net::transferError(reply.get());
        if (net::isOffline(error.code()))
            throw LauncherError::offline();
        throw error;
    }
    if (!success) {
        QFile::remove(partial);
        QFile::remove(resumeFile);
        throw LauncherError::http(request.url.toString(QUrl::FullyEncoded), status.value_or(0));
    }
    co_return writer.digest();
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileError(QFileInfo::exists(path) ? EEXIST : EACCES, path, u"create folder"_s);
}

} // namespace

QCoro::Task<QString> downloadArchive(QString downloads, DownloadRequest request, std::stop_token token)
{
    makeFolder(downloads);
    const QDir folder(downloads);
    const QString target = folder.filePath(request.name);
    const QString expected = request.sha256.toLower();
    QFile::remove(target);

    if (request.url.isLocalFile()) {
        const QString source = request.url.toLocalFile();
        if (!QFile::copy(source, target))
            throw FileError(QFileInfo::exists(source) ? EIO : ENOENT, source, u"copy"_s);
        if (files::sha256(target) != expected) {
            QFile::remove(target);
            throw LauncherError::checksum(request.name);
        }
        co_return target;
    }

    const QString resumeFile = target + u".resume"_s;
    const QString partial = target + u".partial"_s;
    std::optional<ResumeData> resume;
    {
        QFile in(resumeFile);
        if (in.open(QIODevice::ReadOnly))
            resume = ResumeData::decode(in.readAll());
        QFile::remove(resumeFile);
    }
    // Resume data for another address, or without the bytes it speaks of, is
    // of no use.
    if (resume
        && (resume->url != request.url || !resume->hasValidator() || QFileInfo(partial).size() <= 0
            || !QFileInfo(partial).isFile()))
        resume.reset();

    std::optional<QByteArray> digest;
    if (resume) {
        bool again = false;
        try {
            digest = co_await transfer(request, partial, resumeFile, resume, token);
        } catch (const Cancelled &) {
            throw;
        } catch (...) {
            // Whatever else went wrong with the resumed transfer, one fresh
            // start from the beginning follows.
            again = true;
        }
        if (!again && digest != expected.toLatin1())
            digest.reset();
    }
    if (!digest) {
        resume.reset();
        digest = co_await transfer(request, partial, resumeFile, resume, token);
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
