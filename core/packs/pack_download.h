#pragma once

// Downloading one archive into "downloads", with resumption and a checksum.
//
// An interrupted transfer keeps its bytes in "downloads/<name>.partial" and
// its resume data in "downloads/<name>.resume": a small JSON object with the
// address ("url"), the bytes received ("received") and the server's
// validators ("etag", "last_modified"). The resume file is written as soon as
// the server's answer arrives and again when the transfer fails, so even a
// launcher that was killed can resume. A resumed transfer asks for the rest
// with Range and If-Range; only a 206 that starts where the partial file ends
// is appended, a 200 starts the file again from zero.

#include "core/storage/errors.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class QNetworkReply;

namespace vh {

// Turns a reply's download progress into byte counts for `report`, which may
// be called from any thread. `offset` is what an earlier attempt already holds.
class ProgressWatcher {
public:
    explicit ProgressWatcher(std::function<void(qint64)> report)
        : m_report(std::move(report))
    { }
    void observe(QNetworkReply *reply, qint64 offset) const;

private:
    std::function<void(qint64)> m_report;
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
    QNetworkAccessManager *session = nullptr;
    std::function<void(qint64)> progress;
    std::chrono::milliseconds idleTimeout;
};

// Downloads into `downloads` (a folder path) and returns the verified
// archive's path. Failures: Cancelled; LauncherError offline, http or
// checksum; FileError; NetworkError for other transfer errors.
QCoro::Task<QString> downloadArchive(QString downloads, DownloadRequest request, std::stop_token token);

} // namespace vh
