#pragma once

// Downloading one archive into "downloads", with resumption and a checksum.
//
// An interrupted transfer keeps its bytes in "downloads/<name>.partial" and
// its resume data in "downloads/<name>.resume": a small JSON object with the
// address ("url"), the bytes received ("received") and the server's
// validators ("etag", "last_modified"). The resume file is rewritten when the
// server's answer arrives and again when the transfer fails, so even a
// launcher that was killed can resume; until an answer replaces them, the
// earlier validators stay. A resumed transfer asks for the rest with Range
// and If-Range; only a 206 that starts where the partial file ends is
// appended, and the partial file is emptied only once a 200 arrives.
//
// Each transfer runs on a thread of its own (libcurl; Qt's network stack
// stays selectable for measuring the two side by side) and hands the body
// in batches straight to a DownloadWriter, waiting while the writer has no
// room, so no byte of a download passes through the caller's thread and
// memory stays bounded whatever the disk.

#include "core/async/network.h"
#include "core/packs/download_writer.h"
#include "core/storage/errors.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace vh {

// Turns the bytes a transfer has received into calls of `report`, which may
// happen on any thread: at most one per tenth of a second, and the last count
// always. A count held back by that limit is reported by the next flush(),
// which the transfer calls on a timer: when the host falls silent right
// after a burst, the figure still catches up with what arrived.
class ProgressWatcher {
public:
    static constexpr std::chrono::milliseconds interval {100};

    explicit ProgressWatcher(std::function<void(qint64)> report)
        : m_report(std::move(report))
    { }
    void received(qint64 total, bool last = false);
    void flush();

private:
    std::function<void(qint64)> m_report;
    std::optional<std::chrono::steady_clock::time_point> m_last;
    std::optional<qint64> m_held; // a count not reported yet
};

struct ResumeData {
    QUrl url;
    qint64 received = 0;
    QString etag;
    QString lastModified;

    bool hasValidator() const { return !etag.isEmpty() || !lastModified.isEmpty(); }
    QByteArray encode() const;
    static std::optional<ResumeData> decode(const QByteArray &bytes);
};

struct DownloadRequest {
    QUrl url;
    QString name;   // the archive's file name in "downloads"
    QString sha256; // expected digest, any case
    // The signed size: a host that sends more is stopped at the first byte
    // past it and the download fails its checksum. 0 reads without a limit.
    qint64 size = 0;
    QNetworkAccessManager *session = nullptr;
    std::function<void(qint64)> progress;
    std::chrono::milliseconds idleTimeout = net::defaultIdleTimeout;
    net::RateFloor rateFloor;
    DownloadWriter::Options writer;
    // Told, on the transfer's thread, how many bytes the transfer holds each
    // time they are handed on; a seam for tests of its memory.
    std::function<void(qint64)> held;
    // The HTTP stack: libcurl for pack downloads; Qt's network stack stays
    // selectable so that the two can be measured side by side.
    enum class Stack { curl, qt };
    Stack stack = Stack::curl;
};

// Downloads into `downloads` (a folder path) and returns the verified
// archive's path. Failures: Cancelled; LauncherError offline (no answer),
// interrupted (the body broke off), untrusted, rateLimited, http or checksum; FileError (a failed write
// carries the system's reason and keeps the partial file and its resume data); NetworkError for other
// transfer errors.
QCoro::Task<QString> downloadArchive(QString downloads, DownloadRequest request, std::stop_token token);

} // namespace vh
