#include "core/packs/packs.h"

#include "core/async/async.h"
#include "core/async/network.h"
#include "core/feed/manifest.h"
#include "core/packs/file_list.h"
#include "core/packs/pack_download.h"
#include "platform/archive.h"
#include "platform/code_signature.h"
#include "platform/file_lock.h"
#include "platform/regular_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QtConcurrent>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

QString folderPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.toLocalFile());
}

// Runs `work` on the thread pool and yields what it threw, of any type, so
// that the awaiting coroutine can rethrow it unchanged. (A plain function, not
// a coroutine: GCC 12 mishandles callables passed by value to coroutines.)
template<typename Work> QFuture<std::exception_ptr> inBackground(Work work)
{
    return QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

void rethrow(const std::exception_ptr &error)
{
    if (error)
        std::rethrow_exception(error);
}

// A mark or file list of a pack folder; nothing when it is missing, is no
// regular file or is larger than a list of its kind can be.
std::optional<QByteArray> readFile(const QString &path, qint64 limit)
{
    platform::FileContents contents = platform::readRegularFile(path, limit);
    if (!contents.ok())
        return std::nullopt;
    return std::move(contents.bytes);
}

// Marks are written plainly, without a sync: they are only ever written
// inside the staging folder, whose rename is what makes them count.
void writeMark(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        throw FileError(out.error() == QFileDevice::PermissionsError ? EACCES : EIO, path, u"write"_s);
    }
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw FileError(EIO, path, u"write"_s);
}

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Removes a file, link or folder tree. A folder is made writable and
// searchable for its owner before its entries go, so read-only folders of a
// pack (or a mode-000 folder a failed unpack left) do not stop the removal.
// Links are removed, never followed. Returns the first error.
std::error_code removeTree(const std::filesystem::path &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return {};
    if (error)
        return error;
    std::error_code first;
    if (status.type() == fs::file_type::directory) {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        // The entries are taken first: a folder is not changed while listed.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        first = error;
        for (const fs::path &entry : entries) {
            const std::error_code failed = removeTree(entry);
            if (failed && !first)
                first = failed;
        }
    }
    fs::remove(path, error);
    return first ? first : error;
}

[[noreturn]] void fileFailed(const std::error_code &error, const QString &path, const QString &operation)
{
    throw FileError(error.value(), path, operation);
}

// Whether a pack folder holds the archive with checksum `sha`, and with
// `verify` whether its contents still match its file list.
bool inPlace(const QString &folder, const QString &sha, bool verify)
{
    const auto marker = readFile(folder + u"/.unpacked"_s, platform::fileLimit::small);
    if (!marker)
        return false;
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(*marker);
    if (decode.hasError() || text.trimmed() != sha)
        return false;
    if (!verify)
        return true;
    const auto stored = readFile(folder + u"/.files"_s, platform::fileLimit::fileList);
    if (!stored)
        return false;
    try {
        return files::fileList(folder) == *stored;
    } catch (const std::exception &) {
        return false; // a listing error: not in place
    }
}

void unpackNow(const QString &archive, const QString &destination, const QString &sha,
    const std::optional<Packs::SignedProgram> &program)
{
    namespace fs = std::filesystem;
    const QString staging = destination + u".part"_s;
    const QString aside = destination + u".old"_s;
    // What an earlier, interrupted attempt left: an unpack must start from an
    // empty staging folder, or its list would hold files of another archive.
    if (const std::error_code error = removeTree(nativePath(staging)))
        fileFailed(error, staging, u"remove"_s);
    removeTree(nativePath(aside));
    // The folders this unpack makes above the staging folder ("releases/2.0.1"
    // for a new version's runtime) go again when it fails, so no empty one
    // is left behind.
    std::vector<fs::path> made;
    for (fs::path at = nativePath(staging).parent_path(); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(at, ignored)))
            break;
        made.push_back(at);
    }
    std::error_code error;
    fs::create_directories(nativePath(staging), error);
    if (error)
        fileFailed(error, staging, u"create folder"_s);

    auto discard = qScopeGuard([&staging, &made] {
        removeTree(nativePath(staging));
        for (const fs::path &folder : made) {
            std::error_code ignored;
            fs::remove(folder, ignored); // only an empty folder goes
        }
    });
    const platform::archive::UnpackResult unpacked = platform::archive::unpackTarGz(archive, staging);
    if (!unpacked.ok())
        throw UnpackFailure(QFileInfo(archive).fileName(), unpacked.failure);
    // The unpack hashed every file as it wrote it; the list only walks the
    // folder for names.
    files::KnownDigests known;
    known.reserve(qsizetype(unpacked.files.size()));
    for (const auto &file : unpacked.files)
        known.insert(file.path, file.sha256);
    writeMark(staging + u"/.files"_s, files::fileList(staging, known));
    writeMark(staging + u"/.unpacked"_s, sha.toUtf8());
    // A pack whose program is not signed never replaces a good one.
    if (program)
        Packs::verifySigned(QUrl::fromLocalFile(staging + u'/' + program->path), program->team);

    const QString parent = QFileInfo(destination).path();
    fs::create_directories(nativePath(parent), error);
    if (error)
        fileFailed(error, parent, u"create folder"_s);
    // The old folder goes aside in one rename, so the new one can always be
    // moved in, whatever the old one holds; only then is it removed.
    const fs::file_status old = fs::symlink_status(nativePath(destination), error);
    const bool replacing = old.type() != fs::file_type::not_found;
    if (replacing) {
        fs::rename(nativePath(destination), nativePath(aside), error);
        if (error)
            fileFailed(error, destination, u"move"_s);
    }
    fs::rename(nativePath(staging), nativePath(destination), error);
    if (error) {
        std::error_code ignored;
        if (replacing)
            fs::rename(nativePath(aside), nativePath(destination), ignored);
        fileFailed(error, destination, u"move"_s);
    }
    discard.dismiss();
    if (replacing)
        removeTree(nativePath(aside)); // clean-up: a failure only leaves it for the next unpack
}

} // namespace

UnpackFailure::UnpackFailure(const QString &archiveName, QString detail)
    : LauncherError(LauncherError::unpack(archiveName))
    , m_detail(std::move(detail))
{ }

const QString Packs::busyText = u"Another install is running for this game (another copy of the launcher?). "
                                u"Wait for it to end, then try again."_s;

Packs::Packs(Paths paths, Trust trust)
    : idleTimeout(net::defaultIdleTimeout)
    , m_paths(std::move(paths))
    , m_trust(std::move(trust))
{ }

QCoro::Task<Packs::Folders> Packs::ensure(const Manifest &manifestIn, const QUrl &manifestURL, bool verify,
    QNetworkAccessManager *session, std::function<void(qint64, qint64)> progress, std::stop_token token) const
{
    // Copies first: the caller's values need not outlive the first suspension.
    const Packs self = *this;
    const Manifest manifest = manifestIn;
    const QUrl address = manifestURL;

    if (!manifest.installable())
        throw LauncherError::newerFormat();
    manifest.validate();

    const Folders folders {
        self.m_paths.runtime(manifest.runtime.version), self.m_paths.tools(manifest.tools.version)};
    const std::optional<QString> team = self.m_trust.team(manifest);
    struct Pending {
        Manifest::Asset asset;
        QUrl folder;
        QString program; // relative to the pack folder
    };
    QList<Pending> pending;
    const QList<Pending> packs {{manifest.runtime, folders.runtime, u"host/Thornhost"_s},
        {manifest.tools, folders.tools, u"python/bin/python3"_s}};
    for (const Pending &pack : packs) {
        const QString folder = folderPath(pack.folder);
        bool present = false;
        const auto judge = [&] { present = inPlace(folder, pack.asset.sha256, verify); };
        QFuture<std::exception_ptr> judging = inBackground(judge);
        rethrow(co_await judging);
        if (!present)
            pending.append(pack);
    }

    qint64 total = 0;
    for (const Pending &pack : pending)
        total += pack.asset.size;
    const auto freeNow = [self] { return self.freeBytes ? self.freeBytes() : self.m_paths.freeBytes(); };
    const QString where = QDir::cleanPath(self.m_paths.root().toLocalFile());
    // The need from here on: the packs from `first` and what comes after them.
    const auto needFrom = [&pending, &self](qsizetype first, bool downloaded) {
        qint64 bytes = 0;
        for (qsizetype i = first; i < pending.size(); ++i)
            bytes += pending[i].asset.size;
        DiskNeed need = DiskNeed::forPacks(bytes);
        if (downloaded && first < pending.size())
            need.download -= pending[first].asset.size;
        if (self.laterNeed) {
            need.engine = self.laterNeed->engine;
            need.previous = self.laterNeed->previous;
        }
        return need;
    };
    {
        const DiskNeed need = needFrom(0, false);
        const double needed = 5.0 * double(total) / 1e9 + 0.5 + double(need.engine + need.previous) / 1e9;
        const double free = double(freeNow()) / 1e9;
        if (free < needed) {
            if (!self.laterNeed)
                throw LauncherError::disk(needed, free);
            throw LauncherError::disk(needed, free, where, need.phases());
        }
    }

    // One pack job per root: a second process would write the same archive
    // and staging folders. The lock goes with this frame.
    std::optional<platform::FileLock> lock;
    const QString downloads = folderPath(self.m_paths.downloads());
    if (!pending.isEmpty()) {
        std::error_code error;
        std::filesystem::create_directories(nativePath(downloads), error);
        if (error)
            fileFailed(error, downloads, u"create folder"_s);
        lock.emplace(downloads);
        if (lock->status() == platform::FileLock::Status::busy)
            throw LauncherError::engine(busyText);
        if (!lock->held())
            throw FileError(lock->errorNumber(), downloads, u"lock"_s);
    }

    // Each archive goes once it is unpacked, whatever happened, removed off
    // this thread: unlinking a large file that was just written makes the
    // kernel drop all of its cached pages (and wait for those being written
    // back), which took up to a second for a 1 GB pack on a busy machine. The
    // next pack is fetched meanwhile; every removal ends before the lock on
    // "downloads" goes, so no later pack job can see a name being removed.
    QList<QFuture<std::exception_ptr>> removals;
    std::exception_ptr roadFailure;
    // The next pack is fetched while this one unpacks: the two use different
    // resources (the network and one core, the disk and the others), and one
    // after the other the road took the sum of both. The fetch has a stop of
    // its own, so a failed unpack ends it before the failure is reported.
    std::stop_source fetching;
    const std::stop_callback relay(token, [&fetching] { fetching.request_stop(); });
    const auto fetch = [&self, &pending, &address, &downloads, &progress, session](
                           qsizetype index, std::stop_token stop) -> QCoro::Task<QUrl> {
        const Pending &pack = pending[index];
        qint64 done = 0;
        for (qsizetype i = 0; i < index; ++i)
            done += pending[i].asset.size;
        const qint64 total = [&pending] {
            qint64 bytes = 0;
            for (const Pending &each : pending)
                bytes += each.asset.size;
            return bytes;
        }();
        const QUrl url = Manifest::assetURL(pack.asset.name, pack.asset.url, address);
        const std::function<void(qint64)> report = [progress, done, total](qint64 bytes) {
            if (progress)
                progress(done + bytes, total);
        };
        // An archive that an interrupted run fetched completely (no resume
        // data beside it) and that still matches is unpacked as it is.
        const QString keptPath = downloads + u'/' + pack.asset.name;
        if (QFileInfo(keptPath).isFile() && !QFileInfo::exists(keptPath + u".resume"_s)) {
            bool matches = false;
            const QString expected = pack.asset.sha256.toLower();
            const auto check = [&] {
                try {
                    matches = files::sha256(keptPath) == expected;
                } catch (const FileError &) {
                    matches = false; // unreadable: fetched again
                }
            };
            QFuture<std::exception_ptr> checking = inBackground(check);
            rethrow(co_await checking);
            if (matches) {
                report(pack.asset.size);
                co_return QUrl::fromLocalFile(keptPath);
            }
        }
        co_return co_await self.download(
            url, pack.asset.name, pack.asset.sha256, pack.asset.size, session, report, std::move(stop));
    };
    std::optional<QCoro::Task<QUrl>> next;
    // Ends a fetch that runs beside a failed unpack, and waits for it: its
    // frame refers to this one's.
    const auto dropNext = [&next, &fetching]() -> QCoro::Task<> {
        if (!next)
            co_return;
        fetching.request_stop();
        try {
            co_await std::move(*next);
        } catch (...) {
            // the road's own failure is what is reported
        }
        next.reset();
    };
    try {
        if (!pending.isEmpty())
            next.emplace(fetch(0, fetching.get_token()));
        for (qsizetype index = 0; index < pending.size(); ++index) {
            const Pending &pack = pending[index];
            QUrl archive;
            {
                QCoro::Task<QUrl> fetched = std::move(*next);
                next.reset();
                archive = co_await std::move(fetched);
            }
            std::exception_ptr failure;
            const DiskNeed need = needFrom(index, true);
            bool noSpace = false;
            try {
                throwIfCancelled(token);
                if (self.laterNeed) {
                    // The space of the archives removed so far counts.
                    for (QFuture<std::exception_ptr> &removal : removals)
                        co_await removal;
                    removals.clear();
                    // Another program may have filled the volume since the check.
                    qint64 free = 0;
                    const auto look = [&free, &freeNow] { free = freeNow(); };
                    QFuture<std::exception_ptr> looking = inBackground(look);
                    rethrow(co_await looking);
                    if (free < need.total())
                        throw LauncherError::diskFull(
                            where, need.gigabytes(), double(free) / 1e9, need.phases());
                }
                std::optional<SignedProgram> program;
                if (team)
                    program = SignedProgram {pack.program, *team};
                if (index + 1 < pending.size())
                    next.emplace(fetch(index + 1, fetching.get_token()));
                co_await self.unpack(archive, pack.folder, pack.asset.sha256, program);
            } catch (const UnpackFailure &unpackFailure) {
                failure = std::current_exception();
                noSpace = DiskNeed::isNoSpace(unpackFailure.detail());
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                co_await dropNext();
            if (noSpace && self.laterNeed) {
                // A write the volume refused: the disk is full, which says more
                // than "could not be unpacked".
                qint64 free = 0;
                const auto look = [&free, &freeNow] { free = freeNow(); };
                QFuture<std::exception_ptr> looking = inBackground(look);
                co_await looking;
                failure = std::make_exception_ptr(
                    LauncherError::diskFull(where, need.gigabytes(), double(free) / 1e9, need.phases()));
            }
            const QString archivePath = archive.toLocalFile();
            removals.append(inBackground([archivePath] { QFile::remove(archivePath); }));
            if (failure)
                std::rethrow_exception(failure);
        }
    } catch (...) {
        roadFailure = std::current_exception();
    }
    co_await dropNext();
    for (QFuture<std::exception_ptr> &removal : removals)
        co_await removal;
    if (roadFailure)
        std::rethrow_exception(roadFailure);

    if (team) {
        verifySigned(Paths::append(folders.runtime, u"host/Thornhost"_s), *team);
        verifySigned(Paths::append(folders.tools, u"python/bin/python3"_s), *team);
    }
    co_return folders;
}

QCoro::Task<QUrl> Packs::download(const QUrl &url, const QString &name, const QString &sha256, qint64 size,
    QNetworkAccessManager *session, std::function<void(qint64)> progress, std::stop_token token) const
{
    DownloadRequest request {
        url, name, sha256, size, session, std::move(progress), idleTimeout, rateFloor, {}, {}, stack};
    const QString downloads = folderPath(m_paths.downloads());
    co_return QUrl::fromLocalFile(co_await downloadArchive(downloads, std::move(request), std::move(token)));
}

QCoro::Task<> Packs::unpack(const QUrl &archive, const QUrl &folder, const QString &sha,
    const std::optional<SignedProgram> &program) const
{
    const QString archivePath = archive.toLocalFile();
    const QString destination = folderPath(folder);
    const QString text = sha;
    const std::optional<SignedProgram> check = program;
    const auto work = [=] { unpackNow(archivePath, destination, text, check); };
    QFuture<std::exception_ptr> unpacking = inBackground(work);
    rethrow(co_await unpacking);
}

void Packs::verifySigned(const QUrl &program, const QString &team)
{
    namespace codesign = platform::codesign;
    const QString path = program.toLocalFile();
    const auto requirement = codesign::compileRequirement(Trust::requirement(team, std::nullopt));
    if (!requirement || codesign::checkValidity(path, codesign::checkAllArchitectures, requirement))
        throw LauncherError::signature(QFileInfo(path).fileName());
}

QString Packs::sha256(const QUrl &file)
{
    return files::sha256(file.toLocalFile());
}

QString Packs::fileList(const QUrl &folder)
{
    return QString::fromUtf8(files::fileList(folderPath(folder)));
}

std::optional<bool> Packs::contentsIntact(const QUrl &folder)
{
    const QString path = folderPath(folder);
    const platform::FileContents stored
        = platform::readRegularFile(path + u"/.files"_s, platform::fileLimit::fileList);
    // No list at all says nothing; a list that cannot be read (no regular
    // file, too large) is as damaged as one that does not match.
    if (stored.error == ENOENT)
        return std::nullopt;
    if (!stored.ok())
        return false;
    try {
        return files::fileList(path) == stored.bytes;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace vh
