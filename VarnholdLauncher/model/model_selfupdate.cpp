// The launcher's own update: when the feed names a newer launcher, fetch,
// check and swap it in as a two-row job, then hand over to the new copy.

#include "VarnholdLauncher/model/launcher_model.h"
#include "core/selfupdate/put_back.h"
#include "core/selfupdate/self_update.h"
#include "platform/open_application.h"
#include "platform/relaunch.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// The running launcher's location for the self-update rules. A build-tree
// run has no bundle: its program's folder is what would have to be
// replaced, and the rules say why that cannot be done.
QUrl ownLocation(const std::optional<QString> &bundle)
{
    return QUrl::fromLocalFile(bundle ? *bundle : QCoreApplication::applicationDirPath());
}

// The newest byte count of the launcher download waiting for the main
// thread; one hand-over is in flight at a time.
struct Received {
    std::atomic<qint64> done {0};
    std::atomic<bool> posted {false};
};

} // namespace

void LauncherModel::checkForUpdates()
{
    checkForUpdatesTask();
}

QCoro::Task<> LauncherModel::checkForUpdatesTask()
{
    const QPointer<LauncherModel> self(this);
    store(m_launcherNotice, std::optional<QString>(), &LauncherModel::launcherNoticeChanged);
    co_await refreshFeed(std::nullopt);
    if (!self || !launcherUpdate() || m_job)
        co_return;
    // The user is in the middle of choosing game files, or of a job.
    if (m_phase == Phase::welcome() && !nothingChosen())
        co_return;
    if (m_phase == Phase::working())
        co_return;
    const bool installedNew = co_await updateLauncherTask();
    if (self && installedNew)
        relaunch();
}

void LauncherModel::updateLauncher()
{
    updateLauncherTask();
}

QCoro::Task<bool> LauncherModel::updateLauncherTask()
{
    if (!m_latest || !m_latestURL || !m_latest->launcher)
        co_return false;
    const Manifest manifest = *m_latest;
    const QUrl address = *m_latestURL;
    const Manifest::LauncherAsset entry = *manifest.launcher;
    // A build that did not start here is not tried again; a newer one is.
    if (m_ownBuild >= entry.build || entry.build <= m_putBackBuild || m_job)
        co_return false;
    store(m_launcherNotice, std::optional<QString>(), &LauncherModel::launcherNoticeChanged);

    if (const auto reason = SelfUpdate::cannotReplace(ownLocation(m_ownBundle))) {
        const QString notice = u"A new launcher ("_s + entry.version
            + u") is out, but this copy cannot update itself: "_s + *reason + u"."_s;
        store(m_launcherNotice, std::optional(notice), &LauncherModel::launcherNoticeChanged);
        if (m_ownBuild < entry.minBuild)
            setPhase(
                Phase::failed(LauncherError::tooOld(entry.minBuild).errorDescription() + u" "_s + notice));
        co_return false;
    }

    Phase back = m_phase;
    if (back == Phase::loading() || back == Phase::working())
        back = m_installed ? Phase::home() : Phase::welcome();
    store(m_jobOK, false, &LauncherModel::jobOKChanged);

    const QPointer<LauncherModel> self(this);
    if (!m_job) {
        beginChanges();
        setJob(std::nullopt, Job::launcherUpdate);
        store(m_working, u"Updating the launcher"_s, &LauncherModel::workingChanged);
        setPhase(Phase::working());
        store(m_logPath, std::optional<QString>(), &LauncherModel::logPathChanged);
        setStopping(false);
        StepRow download;
        download.id = u"ldownload"_s;
        download.title = u"Downloading launcher "_s + entry.version;
        download.typical = 5;
        StepRow install;
        install.id = u"linstall"_s;
        install.title = u"Checking and installing it"_s;
        install.typical = 2;
        m_steps->setRows({download, install});
        endChanges();

        const quint64 serial = ++m_jobSerial;
        auto body = [this, manifest, address, back, serial](std::stop_token stop) -> QCoro::Task<> {
            co_await launcherUpdateJob(manifest, address, back, stop);
            if (serial != m_jobSerial)
                co_return;
            beginChanges();
            setJob(std::nullopt, std::nullopt);
            setStopping(false);
            endChanges();
        };
        TaskHandle<> handle = TaskHandle<>::start(std::move(body));
        if (!handle.isFinished() && serial == m_jobSerial)
            setJob(handle, Job::launcherUpdate);
    }
    co_await jobEnded();
    co_return self &&m_jobOK;
}

QCoro::Task<> LauncherModel::launcherUpdateJob(
    Manifest manifest, QUrl address, Phase back, std::stop_token stop)
{
    const QPointer<LauncherModel> self(this);
    const Manifest::LauncherAsset entry = *manifest.launcher;
    const qint64 totalMiB = std::max<qint64>(entry.size >> 20, 1);
    try {
        mark(u"ldownload"_s, StepRow::State::running, std::nullopt);
        const SelfUpdate updater(m_paths, m_trust);
        const auto box = std::make_shared<Received>();
        // A named callable: GCC 12 destroys a temporary callable passed by
        // value to a coroutine twice, and this one holds a shared pointer.
        const std::function<void(qint64)> report = [this, totalMiB, box](qint64 received) {
            box->done.store(received);
            if (box->posted.exchange(true))
                return;
            QMetaObject::invokeMethod(
                this,
                [this, box, totalMiB] {
                    box->posted.store(false);
                    progress(u"ldownload"_s, box->done.load() >> 20, totalMiB);
                },
                Qt::QueuedConnection);
        };
        const QUrl fresh = co_await updater.prepare(manifest, address, m_session, report, stop);
        throwIfCancelled(stop);
        mark(u"ldownload"_s, StepRow::State::done, std::nullopt);
        mark(u"linstall"_s, StepRow::State::running, std::nullopt);

        // The swap moves whole bundles and may copy across volumes: off the
        // main thread.
        const QUrl current = ownLocation(m_ownBundle);
        QFuture<std::exception_ptr> swapping
            = QtConcurrent::run([updater, fresh, current]() -> std::exception_ptr {
                  try {
                      updater.install(fresh, current, true);
                  } catch (...) {
                      return std::current_exception();
                  }
                  return nullptr;
              });
        // Awaited on a line of its own: GCC 12 mishandles a co_await in a
        // condition (a use after free of the frame's temporaries).
        const std::exception_ptr failed = co_await swapping;
        if (failed)
            std::rethrow_exception(failed);
        if (!self)
            co_return;
        mark(u"linstall"_s, StepRow::State::done, std::nullopt);
        store(m_jobOK, true, &LauncherModel::jobOKChanged);
        // The page stays on "working" until the new copy takes over.
    } catch (const Cancelled &) {
        if (self)
            setPhase(back);
    } catch (...) {
        if (!self)
            co_return;
        const QString notice = u"Couldn't update the launcher to "_s + entry.version + u": "_s
            + describe(std::current_exception());
        store(m_launcherNotice, std::optional(notice), &LauncherModel::launcherNoticeChanged);
        if (m_ownBuild < entry.minBuild)
            setPhase(
                Phase::failed(LauncherError::tooOld(entry.minBuild).errorDescription() + u" "_s + notice));
        else
            setPhase(back);
    }
}

void LauncherModel::relaunch()
{
    relaunchTask();
}

QCoro::Task<bool> LauncherModel::relaunchTask()
{
    const QPointer<LauncherModel> self(this);
    std::optional<QString> failure = u"this launcher does not run from an app bundle"_s;
    if (m_ownBundle) {
        // This copy's program, now kept as the previous copy, watches the
        // new one start and puts itself back when it does not. Without a kept
        // copy (the move there failed) there is nothing to put back.
        RelaunchWatch watch;
        watch.waitFor = QCoreApplication::applicationPid();
        watch.paths = m_paths;
        watch.bundle = *m_ownBundle;
        if (m_latest && m_latest->launcher) {
            watch.version = m_latest->launcher->version;
            watch.build = m_latest->launcher->build;
        }
        const auto watcher
            = watch.build > 0 ? platform::bundleExecutable(watch.previousCopy()) : std::nullopt;
        if (watcher)
            failure = co_await platform::startWatcher(*watcher, watch.arguments(), m_env);
        else
            failure = co_await platform::startRelaunch(*m_ownBundle, m_env);
    }
    if (!self)
        co_return false;
    if (failure) {
        store(m_launcherNotice,
            std::optional(
                u"The new launcher is installed. Quit and open Varnhold Launcher again to use it."_s),
            &LauncherModel::launcherNoticeChanged);
        co_return false;
    }
    setQuitting(true);
    emit quitRequested();
    co_return true;
}

void LauncherModel::notePutBack()
{
    const QString watchedVariable = QString::fromLatin1(RelaunchWatch::watchedVariable);
    const bool watched = m_env.value(watchedVariable) == u"1"_s;
    // Not handed on to a later relaunch, the engine or the game.
    m_env.remove(watchedVariable);
    // The launcher's own small file, read as a regular file with a cap.
    const std::optional<PutBack> record = PutBack::read(m_paths);
    const bool tell = record && !record->noticed;
    if (record) {
        m_putBackBuild = record->build;
        if (tell)
            store(m_launcherNotice, std::optional(record->notice()), &LauncherModel::launcherNoticeChanged);
    }
    if (!watched && !tell)
        return;
    // The writes go off the GUI thread; nothing waits for them. The watcher
    // polls for the mark, and the notice is told once.
    const Paths paths = m_paths;
    const qint64 id = QCoreApplication::applicationPid();
    (void)QtConcurrent::run([paths, id, watched, tell, record] {
        // A mark that cannot be written reads as a copy that did not start;
        // a notice that cannot be marked as told is told again next time.
        try {
            if (watched)
                PutBack::markStarted(paths, id);
        } catch (const std::system_error &) { }
        try {
            if (tell) {
                PutBack told = *record;
                told.noticed = true;
                told.write(paths);
            }
        } catch (const std::system_error &) { }
    });
}

} // namespace vh
