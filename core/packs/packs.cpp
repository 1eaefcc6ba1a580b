#include "core/packs/packs.h"

#include "core/async/async.h"
#include "core/async/network.h"
#include "core/feed/manifest.h"
#include "core/packs/file_list.h"
#include "core/packs/pack_download.h"
#include "platform/archive.h"
#include "platform/code_signature.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent>

#include <cerrno>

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

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw FileError(out.error() == QFileDevice::PermissionsError ? EACCES : EIO, path, u"write"_s);
}

// Whether a pack folder holds the archive with checksum `sha`, and with
// `verify` whether its contents still match its file list.
bool inPlace(const QString &folder, const QString &sha, bool verify)
{
    const auto marker = readFile(folder + u"/.unpacked"_s);
    if (!marker)
        return false;
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(*marker);
    if (decode.hasError() || text.trimmed() != sha)
        return false;
    if (!verify)
        return true;
    const auto stored = readFile(folder + u"/.files"_s);
    if (!stored)
        return false;
    try {
        return files::fileList(folder) == *stored;
    } catch (const std::exception &) {
        return false; // a listing error: not in place
    }
}

void unpackNow(const QString &archive, const QString &destination, const QString &sha)
{
    const QString staging = destination + u".part"_s;
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        throw FileError(EACCES, staging, u"create folder"_s);
    const int status = platform::archive::extractTarGz(archive, staging);
    if (status != 0) {
        QDir(staging).removeRecursively();
        throw LauncherError::unpack(QFileInfo(archive).fileName());
    }
    writeAtomically(staging + u"/.files"_s, files::fileList(staging));
    writeAtomically(staging + u"/.unpacked"_s, sha.toUtf8());

    // The old folder loses its mark first, so that if this is interrupted
    // half-way it counts as missing rather than as complete.
    QFile::remove(destination + u"/.unpacked"_s);
    QDir(destination).removeRecursively();
    const QString parent = QFileInfo(destination).path();
    if (!QDir().mkpath(parent))
        throw FileError(EACCES, parent, u"create folder"_s);
    if (!QDir().rename(staging, destination))
        throw FileError(QFileInfo::exists(destination) ? EEXIST : EIO, destination, u"move"_s);
}

} // namespace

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
    struct Pending {
        Manifest::Asset asset;
        QUrl folder;
    };
    QList<Pending> pending;
    const QList<Pending> packs {{manifest.runtime, folders.runtime}, {manifest.tools, folders.tools}};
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
    const double needed = 5.0 * double(total) / 1e9 + 0.5;
    const double free = double(self.freeBytes ? self.freeBytes() : self.m_paths.freeBytes()) / 1e9;
    if (free < needed)
        throw LauncherError::disk(needed, free);

    qint64 done = 0;
    for (const Pending &pack : pending) {
        const QUrl url = Manifest::assetURL(pack.asset.name, pack.asset.url, address);
        const std::function<void(qint64)> report = [progress, done, total](qint64 bytes) {
            if (progress)
                progress(done + bytes, total);
        };
        const QUrl archive = co_await self.download(
            url, pack.asset.name, pack.asset.sha256, pack.asset.size, session, report, token);
        // The archive goes whatever happens next.
        const auto cleanup = qScopeGuard([&archive] { QFile::remove(archive.toLocalFile()); });
        throwIfCancelled(token);
        co_await self.unpack(archive, pack.folder, pack.asset.sha256);
        done += pack.asset.size;
    }

    if (const auto team = self.m_trust.team(manifest)) {
        verifySigned(Paths::append(folders.runtime, u"host/Thornhost"_s), *team);
        verifySigned(Paths::append(folders.tools, u"python/bin/python3"_s), *team);
    }
    co_return folders;
}

QCoro::Task<QUrl> Packs::download(const QUrl &url, const QString &name, const QString &sha256, qint64 size,
    QNetworkAccessManager *session, std::function<void(qint64)> progress, std::stop_token token) const
{
    DownloadRequest request {
        url, name, sha256, size, session, std::move(progress), idleTimeout, rateFloor, {}};
    const QString downloads = folderPath(m_paths.downloads());
    co_return QUrl::fromLocalFile(co_await downloadArchive(downloads, std::move(request), std::move(token)));
}

QCoro::Task<> Packs::unpack(const QUrl &archive, const QUrl &folder, const QString &sha) const
{
    const QString archivePath = archive.toLocalFile();
    const QString destination = folderPath(folder);
    const QString text = sha;
    const auto work = [=] { unpackNow(archivePath, destination, text); };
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
    const auto stored = readFile(path + u"/.files"_s);
    if (!stored)
        return std::nullopt;
    try {
        return files::fileList(path) == *stored;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace vh
