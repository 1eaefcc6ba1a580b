#pragma once

// The runtime and tools packs of a release: making sure both lie unpacked,
// intact and signed under the launcher root before the install engine runs,
// fetching only what is missing.
//
// A pack folder holds two marks beside its contents: ".unpacked", the SHA-256
// text of the archive it came from, and ".files", its file list. Both are
// written into the staging folder (the pack folder's path + ".part") before it
// is moved into place, so a folder with a matching ".unpacked" always holds a
// completely unpacked archive.

#include "core/async/network.h"
#include "core/feed/trust.h"
#include "core/storage/paths.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace vh {

class Manifest;

class Packs {
public:
    Packs(Paths paths, Trust trust);

    const Paths &paths() const { return m_paths; }
    const Trust &trust() const { return m_trust; }

    struct Folders {
        QUrl runtime; // directory URLs, ready for the engine
        QUrl tools;
    };

    // Fetches, checks and unpacks whichever of the manifest's two packs is not
    // in place, then proves the signatures of their programs. `progress`
    // receives (bytes done, bytes to do) over the packs fetched in this call.
    QCoro::Task<Folders> ensure(const Manifest &manifest, const QUrl &manifestURL, bool verify,
        QNetworkAccessManager *session, std::function<void(qint64, qint64)> progress,
        std::stop_token token = {}) const;

    // Downloads one archive into "downloads" and returns the verified file.
    // A `size` above 0 is the most that is read: a longer body fails the
    // checksum.
    QCoro::Task<QUrl> download(const QUrl &url, const QString &name, const QString &sha256, qint64 size,
        QNetworkAccessManager *session, std::function<void(qint64)> progress,
        std::stop_token token = {}) const;

    // Unpacks an archive into `folder` through its staging folder.
    QCoro::Task<> unpack(const QUrl &archive, const QUrl &folder, const QString &sha) const;

    // Throws LauncherError::signature unless `program` is validly signed by `team`.
    static void verifySigned(const QUrl &program, const QString &team);

    static QString sha256(const QUrl &file);
    static QString fileList(const QUrl &folder);
    // Absent when the folder has no readable ".files"; false when it cannot
    // be listed; otherwise whether the stored list matches a fresh one.
    static std::optional<bool> contentsIntact(const QUrl &folder);

    // Seams: the free space the space check sees (default: paths().freeBytes()),
    // the idle time after which a silent transfer ends as offline, and the
    // rate below which a trickling one does.
    std::function<qint64()> freeBytes;
    std::chrono::milliseconds idleTimeout;
    // The slowest average a transfer may keep up over a window before it
    // ends as offline.
    net::RateFloor rateFloor;

private:
    Paths m_paths;
    Trust m_trust;
};

} // namespace vh
