// Jobs: the one-job rule, the engine job from either pack source, and the
// user's install, update, repair and stop commands.

#include "VarnholdLauncher/model/launcher_model.h"
#include "core/packs/packs.h"
#include "core/storage/platform_words.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace vh {

using namespace Qt::StringLiterals;

// The newest download report waiting for the main thread. Reports come on
// the transfer's threads far more often than a row can be repainted, so only
// one hand-over is in flight at a time and it carries the latest figures.
struct LauncherModel::ProgressMailbox {
    std::atomic<qint64> done {0};
    std::atomic<qint64> total {0};
    std::atomic<bool> posted {false};
};

bool LauncherModel::packsInPlace(const StateFile::Packs &folders)
{
    const Engine engine(Paths(folders.runtime), folders.runtime, folders.tools, {}, std::nullopt);
    // An unpack that finished left its mark; the folder must still hold the
    // program the engine is run with from it.
    const auto inPlace = [](const QUrl &folder, const QString &program) {
        const QString path = QDir::cleanPath(folder.toLocalFile());
        return QFileInfo(path).isDir() && QFileInfo(path + u"/.unpacked"_s).isFile()
            && QFileInfo(program).isFile();
    };
    return inPlace(folders.runtime, engine.script()) && inPlace(folders.tools, engine.executable());
}

QString LauncherModel::stoppedText()
{
    return u"Stopped. Run it again to continue where it left off."_s;
}

void LauncherModel::startJob(
    Job job, QString title, QList<StepRow> steps, bool needsGameClosed, JobBody body, JobGate gate)
{
    // A look for the game that is under way will start a job of its own.
    if (m_job || m_gameLook)
        return;
    // Every job with a gate looks for the game, which gives the gate's read
    // its thread.
    if (!needsGameClosed && !gate.read) {
        beginJob(job, std::move(title), std::move(steps), std::move(body));
        return;
    }
    const QPointer<LauncherModel> self(this);
    whenGameClosed(
        [self, job, title, steps, body] {
            if (self)
                self->beginJob(job, title, steps, body);
        },
        [self, job, title, steps, body, gate] {
            if (self)
                self->startJob(job, title, steps, true, body, gate);
        },
        gate);
}

void LauncherModel::beginJob(Job job, QString title, QList<StepRow> steps, JobBody body)
{
    if (m_job)
        return;
    beginChanges();
    setJob(std::nullopt, job);
    store(m_working, title, &LauncherModel::workingChanged);
    setPhase(Phase::working());
    store(m_logPath, std::optional<QString>(), &LauncherModel::logPathChanged);
    setStopping(false);
    m_steps->setRows(std::move(steps));
    m_steps->beginJob();
    endChanges();

    const quint64 serial = ++m_jobSerial;
    const QPointer<LauncherModel> self(this);
    auto wrapped = [this, self, body, serial](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await body(stop);
        } catch (...) {
            // Bodies set their own pages; nothing may escape the job.
        }
        if (!self || serial != m_jobSerial)
            co_return;
        beginChanges();
        m_steps->endJob();
        setJob(std::nullopt, std::nullopt);
        m_engineRun.reset();
        setStopping(false);
        endChanges();
    };
    TaskHandle<> handle = TaskHandle<>::start(std::move(wrapped));
    // A body that ended without waiting has already cleared the record.
    if (!handle.isFinished() && serial == m_jobSerial)
        setJob(handle, job);
}

void LauncherModel::runEngineJob(
    Job job, QString title, QString command, Engine::Input input, PackSource from, bool verify, JobGate gate)
{
    QList<StepRow> steps = from.kind == PackSource::Kind::feed ? Steps::downloadAndEngine() : Steps::engine();
    startJob(
        job, std::move(title), std::move(steps), true,
        [this, command, input, from, verify](
            std::stop_token stop) { return engineJob(command, input, from, verify, std::move(stop)); },
        std::move(gate));
}

void LauncherModel::postDownloadProgress(qint64 done, qint64 total)
{
    const std::shared_ptr<ProgressMailbox> box = m_downloadProgress;
    box->done.store(done);
    box->total.store(total);
    if (box->posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, box] {
            box->posted.store(false);
            const qint64 bytes = box->done.load();
            const qint64 total = box->total.load();
            m_steps->reportBytes(u"download"_s, bytes, total);
            progress(u"download"_s, bytes >> 20, total >> 20);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> LauncherModel::engineJob(
    QString command, Engine::Input input, PackSource from, bool verify, std::stop_token stop)
{
    const QPointer<LauncherModel> self(this);
    std::exception_ptr failure;
    co_await loadStepTimes(input);
    if (!self)
        co_return;
    m_diskFull.reset();
    m_jobNeed = co_await measureDiskNeed(input);
    if (!self)
        co_return;
    try {
        QUrl runtime = from.runtime;
        QUrl tools = from.tools;
        if (from.kind == PackSource::Kind::feed) {
            if (!m_latest) {
                refresh();
                if (m_refreshTask) {
                    const TaskHandle<> fetch = *m_refreshTask;
                    try {
                        co_await fetch.result();
                    } catch (...) {
                        // The fetch records its own failure in feedError.
                    }
                }
            }
            if (!m_latest || !m_latestURL)
                throw LauncherError::engine(m_feedError.value_or(u"No release to install."_s));
            // The release and its address are copied: a refresh that lands
            // during the download must not change what is being installed.
            const Manifest manifest = *m_latest;
            const QUrl address = *m_latestURL;
            if (manifest.launcher && m_ownBuild < manifest.launcher->minBuild)
                throw LauncherError::tooOld(manifest.launcher->minBuild);
            if (!manifest.installable())
                throw LauncherError::newerFormat();
            if (!manifest.runsOnThisMac())
                throw LauncherError::macOS(manifest.macosMin);

            mark(u"download"_s, StepRow::State::running, std::nullopt);
            m_downloadProgress = std::make_shared<ProgressMailbox>();
            Packs packs(m_paths, m_trust);
            if (m_transferIdleLimit)
                packs.idleTimeout = *m_transferIdleLimit;
            packs.laterNeed = m_jobNeed;
            // Named, not a temporary: GCC 12 destroys temporary callables
            // passed by value to a coroutine twice.
            const std::function<void(qint64, qint64)> report
                = [this](qint64 done, qint64 total) { postDownloadProgress(done, total); };
            const Packs::Folders folders
                = co_await packs.ensure(manifest, address, verify, m_session, report, stop);
            mark(u"download"_s, StepRow::State::done, std::nullopt);
            runtime = folders.runtime;
            tools = folders.tools;
        } else if (const auto team = m_trust.team()) {
            // Signature checks hash whole programs: on the thread pool.
            const auto checking = [runtime, tools, team = *team]() -> std::exception_ptr {
                try {
                    Packs::verifySigned(Paths::append(runtime, u"host/Thornhost"_s), team);
                    Packs::verifySigned(Paths::append(tools, u"python/bin/python3"_s), team);
                } catch (...) {
                    return std::current_exception();
                }
                return nullptr;
            };
            QFuture<std::exception_ptr> signatures = QtConcurrent::run(checking);
            const std::exception_ptr bad = co_await signatures;
            if (bad)
                std::rethrow_exception(bad);
        }

        throwIfCancelled(stop);
        // The packs took their share; the engine's own need is read against
        // the volume again (for repair from the installed packs, the first time).
        const qint64 free = co_await freeBytesNow();
        if (!self)
            co_return;
        if (from.kind == PackSource::Kind::installed && double(free) / 1e9 < m_jobNeed.gigabytes())
            throw LauncherError::disk(
                m_jobNeed.gigabytes(), double(free) / 1e9, diskWhere(), m_jobNeed.phases());
        if (free < engineNeedLeft().total())
            throw diskFullError(free);
        const Engine engine(m_paths, runtime, tools, m_paths.gameApps(), bundleID());
        watchDisk(true);
        co_await drive(engine, command, input, stop);
        watchDisk(false);
        co_await saveStepTimes();
        if (!self)
            co_return;

        co_await readState();
        if (!self)
            co_return;
        beginChanges();
        store(m_gameDamaged, std::optional<QString>(), &LauncherModel::gameDamagedChanged);
        setPhase(Phase::home());
        for (const Slot slot : allSlots)
            set(slot, std::nullopt);
        endChanges();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    watchDisk(false);
    // An engine that ran out of room says "No space left on device" without
    // a word of where or how much: the disk text says both.
    bool outOfRoom = false;
    try {
        std::rethrow_exception(failure);
    } catch (const EngineFailure &engineFailure) {
        // An engine that could not even write its error event (its log is
        // on the full disk too) leaves only its last words on standard error.
        outOfRoom = std::any_of(engineFailure.items.cbegin(), engineFailure.items.cend(),
                        [](const EngineFailure::Item &item) { return DiskNeed::isNoSpace(item.msg); })
            || (engineFailure.items.isEmpty()
                && std::any_of(engineFailure.stderrTail.cbegin(), engineFailure.stderrTail.cend(),
                    [](const QString &line) { return DiskNeed::isNoSpace(line); }));
    } catch (...) { }
    if (outOfRoom && !m_diskFull) {
        const qint64 free = co_await freeBytesNow();
        if (!self)
            co_return;
        m_diskFull = diskFullError(free);
    }
    // What finished before the failure or the stop was measured all the same.
    co_await saveStepTimes();
    if (!self)
        co_return;

    // Whatever the engine left on disk is what the home page shows.
    co_await readState();
    if (!self)
        co_return;
    beginChanges();
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        setPhase(Phase::failed(m_diskFull ? m_diskFull->errorDescription() : stoppedText()));
    } catch (const EngineFailure &engineFailure) {
        if (m_diskFull)
            setPhase(Phase::failed(m_diskFull->errorDescription()));
        else
            handle(engineFailure);
    } catch (...) {
        setPhase(Phase::failed(describe(failure)));
    }
    endChanges();
}

void LauncherModel::install()
{
    if (m_job)
        return;
    const bool reuse = m_hasGameFiles && nothingChosen() && !m_gameDamaged;
    if (!reuse && !gameInputReady())
        return;
    const bool asUpdate = m_installed && updateAvailable();
    const Job job = asUpdate ? Job::update : Job::install;
    const QString title = asUpdate ? u"Updating"_s : u"Installing"_s;
    runEngineJob(
        job, title, u"install"_s, reuse ? Engine::Input::nothing() : gameInput(), PackSource::feed(), false);
}

void LauncherModel::update()
{
    if (!updateAvailable() || m_job || m_gameLook)
        return;
    // Whether the game files are still there: two stats under the root, on
    // the look's thread.
    auto present = std::make_shared<std::atomic<bool>>(false);
    JobGate gate {[present, paths = m_paths] { present->store(paths.hasGameFiles()); },
        [this, present] {
            store(m_hasGameFiles, present->load(), &LauncherModel::hasGameFilesChanged);
            if (!upgrade().needsFiles)
                return true;
            // The setup page asks for the files; install() then runs the update.
            setPhase(Phase::welcome());
            return false;
        }};
    runEngineJob(Job::update, u"Updating"_s, u"install"_s, Engine::Input::nothing(), PackSource::feed(),
        false, std::move(gate));
}

void LauncherModel::repair()
{
    startRepair();
}

QCoro::Task<> LauncherModel::startRepair()
{
    if (!m_installed || m_job)
        co_return;
    const InstalledGame installed = *m_installed;
    const std::optional<StateFile::Packs> folders = m_packs;
    const QPointer<LauncherModel> self(this);

    struct Judgement {
        bool intact = false;
        std::optional<int> build;
    };
    // Listing and hashing pack folders reads many files: on the thread pool.
    QFuture<Judgement> judging = QtConcurrent::run([folders] {
        Judgement result;
        if (!folders)
            return result;
        // A folder that is gone or half there is as damaged as one whose
        // files changed: the feed's packs are fetched again.
        result.intact = packsInPlace(*folders)
            && Packs::contentsIntact(folders->runtime) != std::optional(false)
            && Packs::contentsIntact(folders->tools) != std::optional(false);
        result.build = packBuild(folders->runtime);
        return result;
    });
    const Judgement judged = co_await judging;
    if (!self || m_job)
        co_return;

    if (judged.intact && judged.build == installed.build) {
        runEngineJob(Job::repair, u"Repairing"_s, u"repair"_s, Engine::Input::nothing(),
            PackSource::installed(folders->runtime, folders->tools), false);
        co_return;
    }
    if (!m_latest || m_latest->build != installed.build) {
        setPhase(Phase::failed(u"Repair needs the files of version "_s + installed.version
            + u", and they are no longer on "_s + platformWords().thisComputer
            + u" or on GitHub. Update to the latest version instead, or remove the game and install it again."_s));
        co_return;
    }
    runEngineJob(
        Job::repair, u"Repairing"_s, u"repair"_s, Engine::Input::nothing(), PackSource::feed(), true);
}

void LauncherModel::cancel()
{
    if (!m_job || m_stopping)
        return;
    setStopping(true);
    if (m_engineRun)
        m_engineRun->interrupt();
    else
        m_job->cancel();
}

} // namespace vh
