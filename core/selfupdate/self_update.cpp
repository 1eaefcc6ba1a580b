#include "core/selfupdate/self_update.h"

#include "core/async/async.h"
#include "core/packs/packs.h"
#include "core/storage/errors.h"
#include "platform/code_signature.h"
#include "platform/ditto.h"
#include "platform/property_list.h"

#include <vh/build_settings.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// A bundle location as a plain path without the trailing "/" of a directory URL.
QString bundlePath(const QUrl &app)
{
    return QDir::cleanPath(app.toLocalFile());
}

// The path extension as the file system reports it: the text after the last
// "." of the last component, where a leading "." does not count.
QString pathExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QVariantMap infoDictionary(const QString &app)
{
    return platform::readPropertyList(app + u"/Contents/Info.plist"_s).value_or(QVariantMap {});
}

// "CFBundleVersion" when it is text, else nullopt.
std::optional<QString> versionText(const QVariantMap &info)
{
    const QVariant value = info.value(u"CFBundleVersion"_s);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// A decimal integer: an optional "+" or "-", then ASCII digits only.
std::optional<int> parseBuild(const QString &text)
{
    qsizetype at = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        at = 1;
    if (at == text.size())
        return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

void makeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileError(error.value(), path, u"create"_s);
}

FileError launchError(const QString &program)
{
    const QFileInfo info(program);
    return FileError(info.exists() ? EACCES : ENOENT, program, u"start"_s);
}

} // namespace

SelfUpdate::SelfUpdate(Paths paths, Trust trust)
    : m_paths(std::move(paths))
    , m_trust(std::move(trust))
{ }

QString SelfUpdate::bundleID()
{
    return settings::launcherBundleId();
}

QUrl SelfUpdate::previous() const
{
    return Paths::append(m_paths.root(), u"build/launcher-previous.noindex/"_s);
}

QUrl SelfUpdate::staging() const
{
    return Paths::append(m_paths.downloads(), u"launcher.noindex/"_s);
}

QString SelfUpdate::crossVolumeCopyName()
{
    return u".Varnhold Launcher.update.app"_s;
}

std::optional<QString> SelfUpdate::cannotReplace(const QUrl &app)
{
    // access(W_OK) underneath: for an ordinary user the folder's permissions
    // decide; for root only a read-only mount or an immutable folder says no,
    // which is exactly when even root could not swap the app.
    return cannotReplace(app, [](const QString &folder) { return QFileInfo(folder).isWritable(); });
}

std::optional<QString> SelfUpdate::cannotReplace(
    const QUrl &app, const std::function<bool(const QString &folder)> &isWritableFolder)
{
    const QString path = bundlePath(app);
    if (pathExtension(path) != u"app"_s)
        return u"not an app bundle"_s;
    if (path.contains(u"/AppTranslocation/"_s))
        return u"macOS runs this copy from a temporary place; move Varnhold Launcher to Applications"_s;
    // The system's packages own what lies under /usr (but for /usr/local):
    // even where the folder is writable, as for root, replacing the copy
    // there would leave the package manager with files it no longer knows.
    if (path.startsWith(u"/usr/"_s) && !path.startsWith(u"/usr/local/"_s))
        return u"it was installed by the system's package manager, so its updates come with the package"_s;
    const QString folder = QFileInfo(path).path();
    const bool writable = isWritableFolder(folder);
    if (path.startsWith(u"/Volumes/"_s) && !writable)
        return u"it runs from its disk image; drag it to Applications"_s;
    if (writable)
        return std::nullopt;
    return u"it cannot write to "_s + folder;
}

int SelfUpdate::build(const QUrl &app)
{
    const auto text = versionText(infoDictionary(bundlePath(app)));
    return text ? parseBuild(*text).value_or(0) : 0;
}

void SelfUpdate::check(const QUrl &app, int build, const std::optional<QString> &team) const
{
    const QString path = bundlePath(app);
    const QVariantMap info = infoDictionary(path);
    const QVariant identifier = info.value(u"CFBundleIdentifier"_s);
    if (identifier.typeId() != QMetaType::QString || identifier.toString() != bundleID())
        throw LauncherError::badLauncher(u"it is not Varnhold Launcher"_s);

    const auto version = versionText(info);
    if (!version || parseBuild(*version) != build) {
        throw LauncherError::badLauncher(u"it is build "_s + version.value_or(u"?"_s)
            + u", the release names "_s + QString::number(build));
    }

    const QString fileName = QFileInfo(path).fileName();
    std::optional<platform::codesign::Requirement> requirement;
    if (team) {
        requirement = platform::codesign::compileRequirement(Trust::requirement(*team, bundleID()));
        if (!requirement)
            throw LauncherError::signature(fileName);
    }
    using namespace platform::codesign;
    const unsigned flags = checkAllArchitectures | checkNestedCode | strictValidate;
    if (checkValidity(path, flags, requirement))
        throw LauncherError::signature(fileName);
}

QCoro::Task<int> SelfUpdate::runTool(QString path, QStringList arguments, std::stop_token token)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const Event done;
    QObject::connect(process.get(), &QProcess::finished, process.get(), [done] { done.set(); });
    QObject::connect(
        process.get(), &QProcess::errorOccurred, process.get(), [done](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                done.set();
        });
    process->start();
    bool cancelled = false;
    try {
        co_await done.wait(token);
    } catch (const Cancelled &) {
        cancelled = true;
    }
    if (cancelled) {
        process->kill();
        // Reaped through the event loop; the main thread is not held up.
        co_await done.waitFor(std::chrono::seconds(5));
        throw Cancelled();
    }
    if (process->error() == QProcess::FailedToStart)
        throw launchError(path);
    if (process->exitStatus() == QProcess::CrashExit)
        co_return process->exitCode() != 0 ? process->exitCode() : -1;
    co_return process->exitCode();
}

QCoro::Task<QUrl> SelfUpdate::prepare(const Manifest &manifest, const QUrl &from,
    QNetworkAccessManager *session, std::function<void(qint64)> progress, std::stop_token token) const
{
    if (!manifest.launcher)
        throw LauncherError::badLauncher(u"the release names no launcher"_s);
    // Copies first: neither the caller's manifest nor this object has to
    // outlive the first suspension.
    const SelfUpdate self = *this;
    const Manifest::LauncherAsset entry = *manifest.launcher;
    const std::optional<QString> team = m_trust.team(manifest);
    // The name becomes a file name under "downloads"; a manifest that did not
    // come through the feed's validation must not pick another place.
    if (!Manifest::isSafeName(entry.name))
        throw LauncherError::badManifest(u"unsafe launcher name \""_s + entry.name + u'"');
    const QUrl address = Manifest::assetURL(entry.name, entry.url, from);
    // Named, not a temporary of the co_await expression (see below).
    Packs packs(self.m_paths, self.m_trust);
    packs.stack = DownloadRequest::Stack::qt;
    const QUrl archive = co_await packs.download(
        address, entry.name, entry.sha256, entry.size, session, std::move(progress), token);
    const QString archivePath = archive.toLocalFile();
    const auto removeArchive = qScopeGuard([&] { QFile::remove(archivePath); });
    throwIfCancelled(token);

    const QString folder = QDir::cleanPath(self.staging().toLocalFile());
    QDir(folder).removeRecursively();
    makeFolder(folder);
    const platform::ToolCommand unzip = platform::unzipCommand(archivePath, folder);
    const int unzipped = co_await runTool(unzip.program, unzip.arguments, token);
    if (unzipped != 0)
        throw LauncherError::unpack(entry.name);

    // Sorted by name, so that of several apps the same one is always taken.
    const QFileInfoList items
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QString app;
    for (const QFileInfo &item : items) {
        if (pathExtension(item.filePath()) == u"app"_s) {
            app = item.filePath();
            break;
        }
    }
    if (app.isEmpty())
        throw LauncherError::unpack(entry.name);

    // The check hashes the whole bundle; the main thread must not wait on it.
    // The future is a named local: GCC destroys lambda temporaries of a
    // co_await expression twice.
    QFuture<std::exception_ptr> checking = QtConcurrent::run([self, app, build = entry.build, team] {
        try {
            self.check(QUrl::fromLocalFile(app + u'/'), build, team);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr failure = co_await checking;
    if (failure)
        std::rethrow_exception(failure);
    co_return QUrl::fromLocalFile(app + u'/');
}

} // namespace vh
