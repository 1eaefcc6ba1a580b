#pragma once

// The runtime and tools packs of a release: making sure both lie unpacked,
// intact and signed under the launcher root before the install engine runs,
// fetching only what is missing.
//
// A pack folder holds two marks beside its contents: ".unpacked", the SHA-256
// text of the archive it came from, and ".files", its file list. Both are
// written into the staging folder (the pack folder's path + ".part") before it
// is moved into place, so a folder with a matching ".unpacked" always holds a
// completely unpacked archive. A folder it replaces is first renamed aside
// (the pack folder's path + ".old") and removed once the new one is in.
//
// Pack work on one launcher root runs in one process at a time: it holds a
// lock on the root's "downloads" folder while it fetches and unpacks.

#include "core/async/network.h"
#include "core/feed/trust.h"
#include "core/packs/disk_need.h"
#include "core/packs/pack_download.h"
#include "core/storage/errors.h"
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

// An unpack that failed: LauncherError::unpack for the user, with the reason
// (the entry that was refused, the write that failed) for diagnosis.
class UnpackFailure : public LauncherError {
public:
    UnpackFailure(const QString &archiveName, QString detail);
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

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

    // A program of a pack that must carry `team`'s signature; `path` is
    // relative to the pack folder.
    struct SignedProgram {
        QString path;
        QString team;
    };

    // Unpacks an archive into `folder` through its staging folder. With
    // `program`, its signature is proven in the staging folder, before the
    // folder (and any pack it replaces) is touched.
    QCoro::Task<> unpack(const QUrl &archive, const QUrl &folder, const QString &sha,
        const std::optional<SignedProgram> &program = std::nullopt) const;

    // Throws LauncherError::signature unless `program` is validly signed by `team`.
    static void verifySigned(const QUrl &program, const QString &team);

    static QString sha256(const QUrl &file);
    static QString fileList(const QUrl &folder);
    // Absent when the folder has no ".files"; false when that is no regular
    // file, is too large to be a list, or the folder cannot be listed;
    // otherwise whether the stored list matches a fresh one.
    static std::optional<bool> contentsIntact(const QUrl &folder);

    // The text a pack job gets when another process is already doing pack
    // work on the same launcher root (LauncherError::engine's payload): the
    // same the install engine's "busy" gives.
    static const QString busyText;

    // Seams: the free space the space check sees (default: paths().freeBytes()),
    // the idle time after which a silent transfer ends as offline, and the
    // rate below which a trickling one does.
    std::function<qint64()> freeBytes;
    std::chrono::milliseconds idleTimeout;
    // The slowest average a transfer may keep up over a window before it
    // ends as offline.
    net::RateFloor rateFloor;
    // What the job needs after the packs (the engine's output and the kept
    // app). With it, the space check counts the whole job and its text says
    // where and what each phase needs; the free space is read again before
    // each unpack, and an unpack that runs out of room says the disk is full.
    std::optional<DiskNeed> laterNeed;
    // The HTTP stack of download(): libcurl for the packs. Only the packs'
    // transfers were moved to it; the launcher's own archive keeps Qt's
    // network stack, as every other request does.
    DownloadRequest::Stack stack = DownloadRequest::Stack::curl;

private:
    Paths m_paths;
    Trust m_trust;
};

} // namespace vh
