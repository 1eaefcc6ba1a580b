#pragma once

// The one workflow model behind the window. It owns every piece of workflow
// state: the page to show, what is installed and what the feed offers, the
// user's file slots, the running job and its steps, and the flags of playing
// and quitting. The window only reads its properties and calls its
// operations; everything runs on the main thread, and every wait is a
// coroutine suspension.
//
// The code is split by concern: launcher_model.cpp (state and startup),
// model_feed.cpp (feed and network), model_slots.cpp (file slots),
// model_jobs.cpp (jobs and the engine job), model_drive.cpp (the engine
// stream and failures), model_play.cpp (playing, the held job and stopping
// for a quit), model_revert.cpp (going back, moving and removing),
// model_selfupdate.cpp (the launcher's own update), model_autorun.cpp
// (unattended mode), model_preview.cpp (preview mode), model_steps.cpp (the
// record of what the steps took) and model_disk.cpp (the job's disk need and
// the watch on the volume).

#include "VarnholdLauncher/model/state_file.h"
#include "VarnholdLauncher/model/steps_model.h"
#include "VarnholdLauncher/model/values.h"
#include "core/async/async.h"
#include "core/checks/game_file_check.h"
#include "core/engine/engine.h"
#include "core/feed/manifest.h"
#include "core/feed/trust.h"
#include "core/packs/disk_need.h"
#include "core/storage/errors.h"
#include "core/storage/paths.h"
#include "platform/running_applications.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;
class QTimer;

namespace vh {

namespace platform {
class UserDefaults;
}
class NetworkWatch;

// What a failed engine run left behind.
struct EngineFailure : std::exception {
    struct Item {
        std::optional<QString> code;
        QString msg;
        bool operator==(const Item &) const = default;
    };
    QList<Item> items;
    qint32 code = 0;
    QStringList stderrTail;

    const char *what() const noexcept override { return "engine failure"; }
};

class LauncherModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one model.")

    // Stored state.
    Q_PROPERTY(vh::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariant installed READ installedValue NOTIFY installedChanged)
    Q_PROPERTY(QVariant latest READ latestValue NOTIFY latestChanged)
    Q_PROPERTY(QVariant latestURL READ latestURLValue NOTIFY latestURLChanged)
    Q_PROPERTY(QString feedError READ feedErrorText NOTIFY feedErrorChanged)
    Q_PROPERTY(QString launcherNotice READ launcherNoticeText NOTIFY launcherNoticeChanged)
    Q_PROPERTY(vh::StepsModel *steps READ steps CONSTANT)
    Q_PROPERTY(QString working READ working NOTIFY workingChanged)
    Q_PROPERTY(QString logPath READ logPathText NOTIFY logPathChanged)
    Q_PROPERTY(bool canRevert READ canRevert NOTIFY canRevertChanged)
    Q_PROPERTY(QVariant packs READ packsValue NOTIFY packsChanged)
    Q_PROPERTY(QVariant revertedFrom READ revertedFromValue NOTIFY revertedFromChanged)
    Q_PROPERTY(bool hasGameFiles READ hasGameFiles NOTIFY hasGameFilesChanged)
    Q_PROPERTY(QString gameDamaged READ gameDamagedText NOTIFY gameDamagedChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(bool quitGamePrompt READ quitGamePrompt WRITE setQuitGamePrompt NOTIFY quitGamePromptChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(QUrl baseGame READ baseGame NOTIFY baseGameChanged)
    Q_PROPERTY(QUrl gameUpdate READ gameUpdate NOTIFY gameUpdateChanged)
    Q_PROPERTY(QUrl dlc READ dlc NOTIFY dlcChanged)
    Q_PROPERTY(QUrl keys READ keys NOTIFY keysChanged)
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QVariantMap verdicts READ verdictsValue NOTIFY verdictsChanged)
    Q_PROPERTY(QStringList checking READ checkingValue NOTIFY checkingChanged)
    Q_PROPERTY(bool jobRunning READ jobRunning NOTIFY jobChanged)
    Q_PROPERTY(QString jobKind READ jobKindName NOTIFY jobChanged)
    Q_PROPERTY(bool jobOK READ jobOK NOTIFY jobOKChanged)
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)

    // Derived answers: computed on every read, announced by derivedChanged
    // whenever one of their inputs changed.
    Q_PROPERTY(QUrl feedOverride READ feedOverrideValue NOTIFY derivedChanged)
    Q_PROPERTY(QString bundleID READ bundleIDText NOTIFY derivedChanged)
    Q_PROPERTY(int ownBuild READ ownBuild CONSTANT)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY derivedChanged)
    Q_PROPERTY(vh::UpgradePlanValue upgrade READ upgradeValue NOTIFY derivedChanged)
    Q_PROPERTY(QVariant launcherUpdate READ launcherUpdateValue NOTIFY derivedChanged)
    Q_PROPERTY(bool appNeedsMove READ appNeedsMove NOTIFY derivedChanged)
    Q_PROPERTY(bool managedApp READ managedApp NOTIFY derivedChanged)
    Q_PROPERTY(bool hasGameData READ hasGameData NOTIFY derivedChanged)
    Q_PROPERTY(bool gameInputReady READ gameInputReady NOTIFY derivedChanged)
    Q_PROPERTY(bool nothingChosen READ nothingChosen NOTIFY derivedChanged)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY derivedChanged)
    Q_PROPERTY(QString etaText READ etaTextValue NOTIFY derivedChanged)
    Q_PROPERTY(QVariant runningStep READ runningStepValue NOTIFY derivedChanged)
    // For the window: the recorded app path ("" when none), the current app
    // location, and whether there is a log to show.
    Q_PROPERTY(QUrl appPath READ appPathValue NOTIFY derivedChanged)
    Q_PROPERTY(QUrl appLocation READ currentAppLocation NOTIFY derivedChanged)
    Q_PROPERTY(bool canShowLog READ canShowLog NOTIFY derivedChanged)
    Q_PROPERTY(QString unshownPath READ unshownPath NOTIFY unshownPathChanged)

public:
    // What a model is made with. Each member left empty takes the process's
    // own: its signing trust, its user defaults, its own bundle's property list.
    struct Options {
        std::optional<Trust> trust;
        std::shared_ptr<platform::UserDefaults> defaults;
        std::optional<QVariantMap> ownInfo;
        // The release host the feed asks when no manifest address is given
        // (the build's by default), and the silence after which a pack
        // transfer counts as lost; tests point and shorten them.
        std::optional<QUrl> releaseHost;
        std::optional<std::chrono::milliseconds> transferIdleLimit;
        // The launcher bundle this process runs from; empty: found from the
        // running executable (none in a build-tree run).
        std::optional<QString> ownBundle;
        // How long a stop before quitting waits for the job before the engine
        // is ended by force.
        std::chrono::milliseconds stopGrace {20'000};
        // How often, and how many times, the model looks whether the game has
        // quit after asking it to.
        std::chrono::milliseconds gamePoll {500};
        int gamePolls = 60;
        // How long a look for the running game may take before the answer
        // is "could not tell".
        std::chrono::milliseconds gameScanLimit {5'000};
        // Runs on the scan's thread before it reads /proc; tests hold a scan
        // there to meet one that does not finish (a mount that stopped answering).
        std::function<void()> beforeGameScan;
        // How long a read of the installed state may take before it counts
        // as a state that cannot be read.
        std::chrono::milliseconds stateReadLimit {5'000};
        // Runs on the worker's thread before the state read, a drop's look
        // at its paths and the listing of the logs; tests hold one there to
        // meet a look that waits on the kernel.
        std::function<void()> beforeDiskLook;
    };

    explicit LauncherModel(QObject *parent = nullptr);
    explicit LauncherModel(Options options, QObject *parent = nullptr);
    ~LauncherModel() override;

    // How long startup waits for the feed before it shows a page.
    static constexpr std::chrono::milliseconds startFeedLimit {8'000};
    // How long a drop waits to learn whether its paths are folders.
    static constexpr std::chrono::milliseconds dropLookLimit {5'000};

    // --- State and startup ---------------------------------------------
    static Paths makePaths();
    const Paths &paths() const { return m_paths; }
    const Trust &trust() const { return m_trust; }
    const QProcessEnvironment &env() const { return m_env; }

    Q_INVOKABLE void start();
    QCoro::Task<> startTask();
    // Reads the state file, the installed app and what lies around them off
    // the main thread, waited for at most the state read limit, and takes
    // what it found.
    QCoro::Task<> readState();
    Q_INVOKABLE void refresh();
    QCoro::Task<> refreshFeed(std::optional<std::chrono::milliseconds> timeout);
    // One report of the network path monitor.
    void networkPathUpdate(bool onlineNow);

    Phase phase() const { return m_phase; }
    void setPhase(Phase phase);
    std::optional<InstalledGame> installed() const { return m_installed; }
    const std::optional<Manifest> &latestManifest() const { return m_latest; }
    const std::optional<QUrl> &latestLocation() const { return m_latestURL; }
    const std::optional<QString> &feedError() const { return m_feedError; }
    const std::optional<QString> &launcherNotice() const { return m_launcherNotice; }
    StepsModel *steps() const { return m_steps; }
    const QList<StepRow> &stepRows() const { return m_steps->rows(); }
    const QString &working() const { return m_working; }
    const std::optional<QString> &logPath() const { return m_logPath; }
    // The store of the launcher's settings, shared with the window's parts.
    const std::shared_ptr<platform::UserDefaults> &defaults() const { return m_defaults; }
    bool canRevert() const { return m_canRevert; }
    const std::optional<StateFile::Packs> &packFolders() const { return m_packs; }
    std::optional<int> revertedFrom() const { return m_revertedFrom; }
    bool hasGameFiles() const { return m_hasGameFiles; }
    const std::optional<QString> &gameDamaged() const { return m_gameDamaged; }
    bool stopping() const { return m_stopping; }
    bool quitGamePrompt() const { return m_quitGamePrompt; }
    void setQuitGamePrompt(bool shown);
    bool online() const { return m_online; }
    // Whether the network path is watched: from the first failed fetch on.
    bool watchingNetwork() const { return m_monitor != nullptr; }
    bool jobRunning() const { return m_job.has_value(); }
    // Whether a job (or the removal) waits for the look for the running game.
    bool lookingForGame() const { return m_gameLook.has_value(); }
    std::optional<Job> jobKind() const { return m_jobKind; }
    const std::optional<TaskHandle<>> &job() const { return m_job; }
    const std::shared_ptr<EngineRun> &engineRun() const { return m_engineRun; }
    bool jobOK() const { return m_jobOK; }
    bool quitting() const { return m_quitting; }
    const QString &installedBundleID() const { return m_installedBundleID; }
    const std::optional<QUrl> &appPath() const { return m_appPath; }
    // appPath, or "Varnhold.app" in the game apps folder.
    QUrl currentAppLocation() const;
    QUrl defaultAppLocation() const;

    std::optional<QUrl> feedOverride() const;
    std::optional<QString> bundleID() const;
    int ownBuild() const { return m_ownBuild; }
    bool updateAvailable() const;
    UpgradePlan upgrade() const;
    std::optional<Manifest::LauncherAsset> launcherUpdate() const;
    bool appNeedsMove() const;
    bool managedApp() const;
    bool hasGameData() const;
    static std::optional<int> packBuild(const QUrl &folder);
    // Both pack folders are there, marked as completely unpacked, and hold
    // the programs the engine runs from them. Looks only at a few paths.
    static bool packsInPlace(const StateFile::Packs &folders);
    // The launcher update `latest` offers a launcher of build `ownBuild`;
    // never a build at or below `putBackBuild`, one that did not start here.
    static std::optional<Manifest::LauncherAsset> launcherUpdateFor(
        int ownBuild, const std::optional<Manifest> &latest, int putBackBuild = 0);

    // --- Game file slots -----------------------------------------------
    Q_INVOKABLE QUrl url(const QString &slot) const;
    Q_INVOKABLE void set(const QString &slot, const QUrl &url);
    Q_INVOKABLE void choose(const QString &slot, const QUrl &url);
    // The verdict of a chosen file whose path is not valid UTF-8.
    static QString notUtf8Text();
    // Why the launcher folder the environment names cannot be used (its path
    // is not valid UTF-8), or nothing.
    static std::optional<QString> unusableRoot();
    // The dropped-files rule, applied to each URL in order.
    Q_INVOKABLE void drop(const QList<QUrl> &urls);

    std::optional<QUrl> url(Slot slot) const;
    void set(Slot slot, std::optional<QUrl> url);
    void choose(const QUrl &url, Slot slot);
    std::optional<GameFileCheck::Verdict> verdict(Slot slot) const;
    bool isChecking(Slot slot) const { return m_checking.contains(slot); }
    bool isCheckingAny() const { return !m_checking.isEmpty(); }
    QList<QUrl> packages() const;
    Engine::Input gameInput() const;
    bool gameInputReady() const;
    bool nothingChosen() const;
    // The slot a dropped file belongs in, or nothing when it is ignored;
    // `isFolder` says whether it names a folder, asked only where
    // dropNeedsKind() says so.
    std::optional<Slot> slotForDrop(const QUrl &url, bool isFolder) const;
    // Whether only the kind of the dropped item (a folder or not) decides.
    static bool dropNeedsKind(const QUrl &url);
    QCoro::Task<> dropTask(QList<QUrl> urls);

    // --- Jobs and steps ------------------------------------------------
    Q_INVOKABLE void install();
    Q_INVOKABLE void update();
    Q_INVOKABLE void repair();
    QCoro::Task<> startRepair();
    Q_INVOKABLE void cancel();
    double overallProgress() const { return m_steps->progress(); }
    // The seconds the running job still needs, as the estimate stands now.
    std::optional<double> remainingSeconds() const { return m_steps->remainingSeconds(); }
    std::optional<QString> etaText() const { return Steps::etaText(remainingSeconds()); }
    std::optional<StepRow> runningStep() const { return Steps::runningStep(stepRows()); }

    // Runs one engine process to its end and applies its events to the step
    // list; throws Cancelled after a stop and EngineFailure after a failure.
    // Every engine-driven job goes through it.
    QCoro::Task<> drive(Engine engine, QString command, Engine::Input input, std::stop_token stop = {});

    // What a failed engine run shows.
    struct FailurePage {
        Phase phase;
        std::optional<QString> gameDamaged;
    };
    // `log` is where the run's log is, named when an error has no message.
    static FailurePage judge(const EngineFailure &failure, const QString &log = {});
    static QString silentErrorText(const QString &log);
    static QString stoppedText();

    // --- Play, quit and stop --------------------------------------------
    Q_INVOKABLE void play();
    QCoro::Task<> playTask();
    // The running copy of the installed game: the current app, or any app
    // inside the launcher root, with the installed bundle identifier. Scans
    // /proc on the calling thread (tests and tools); the model itself looks
    // through searchRunningGame().
    std::optional<platform::RunningApplication> runningGame() const;
    // What a look for the running game found. `unknown`: the scan did not
    // finish within the limit, so nobody can say the game is not running.
    struct GameSearch {
        enum class Kind { notRunning, running, unknown };
        Kind kind = Kind::unknown;
        std::optional<platform::RunningApplication> game;
    };
    // runningGame() on a thread of its own, waited for at most the scan limit.
    // `alongside` runs first on the scan's thread.
    QCoro::Task<GameSearch> searchRunningGame(std::function<void()> alongside = {}) const;
    static QString gameUnknownText();
    Q_INVOKABLE void quitGameAndContinue();
    QCoro::Task<> quitGameAndContinueTask();
    // What the page says when the game was asked to quit and is still running.
    static QString gameWouldNotQuitText();
    Q_INVOKABLE void cancelWaitingJob();
    bool hasWaitingJob() const { return bool(m_waitingJob); }
    // Stops the running job before the launcher quits: the engine is asked to
    // stop, and ended by force when the job has not ended within the grace.
    QCoro::Task<> stopForQuit();
    // Marks the launcher as quitting: a later request to quit is not asked about.
    void setQuitting(bool quitting);
    Q_INVOKABLE void showGame();
    Q_INVOKABLE void showLog();
    // Shows `path` in the file manager; when nothing on the desktop could,
    // the path is kept in unshownPath for the window to say so.
    QCoro::Task<> reveal(QString path);
    // The absolute path that the last show request could not show, or
    // empty; a later request that succeeds, or dismissUnshown(), clears it.
    const QString &unshownPath() const { return m_unshownPath; }
    Q_INVOKABLE void dismissUnshown();
    // What showLog() reveals: the last job's log, else the newest log file
    // (the folder is listed on the pool).
    QCoro::Task<std::optional<QString>> logToShow() const;
    // The newest ".log" file in `folder`; any thread.
    static std::optional<QString> newestLog(const QString &folder);

    // --- Revert, relocate and removal ---------------------------------
    Q_INVOKABLE void revert();
    Q_INVOKABLE void relocate();
    Q_INVOKABLE void removeGameData();
    Q_INVOKABLE void backToInstalledGame();
    // What removeGameData() moves to the Trash now, in order.
    QStringList removalList() const;

    // --- The launcher's own update -------------------------------------
    Q_INVOKABLE void checkForUpdates();
    QCoro::Task<> checkForUpdatesTask();
    Q_INVOKABLE void updateLauncher();
    QCoro::Task<bool> updateLauncherTask();
    void relaunch();
    QCoro::Task<bool> relaunchTask();
    // At start: marks that this copy started, when a relaunch watches it, and
    // learns of a new copy that was put back because it did not start.
    void notePutBack();
    // The bundle this launcher runs from, if any.
    const std::optional<QString> &ownBundle() const { return m_ownBundle; }

    // --- Unattended and preview modes ----------------------------------
    QCoro::Task<> autorun(QString job);
    // The unattended result line for `job`, without the line end; a run
    // stopped by a signal is RED and says which one ("SIGTERM").
    QString autorunLine(const QString &job, const std::optional<QString> &stoppedBy = std::nullopt) const;
    // A quit signal during an unattended run: the job stops as for "Stop and
    // Quit", then the result line says "stopped by SIGTERM" (or the signal's
    // name) and the process ends with 128 + the signal's number, as a shell
    // reports a program a signal ended.
    QCoro::Task<> stopUnattended(int signalNumber);
    // The result line of an unattended run refused because another launcher
    // runs for the same launcher folder.
    static QString anotherLauncherLine(const QString &job);
    bool autorunOK() const;
    void showPreview(const QString &state);
    // The release preview mode shows, decoded from the built-in text.
    static std::optional<Manifest> sampleRelease();
    // The window size "VH_LAUNCHER_PREVIEW_SIZE" asks for: exactly two
    // numbers between the "x"s, else nothing.
    static std::optional<QSizeF> previewSize(const QString &value);

    // --- For the window ---------------------------------------------------
    // Leaves a failure page: the state file is read again, then the home page
    // shows when a game is installed, else the setup page.
    Q_INVOKABLE void dismissFailure();
    // A log path is known or the log folder exists.
    bool canShowLog() const;

    // Resolves when no job runs (at once when none does).
    QCoro::Task<> jobEnded() const;

    // The QML-facing forms of the properties above.
    QVariant installedValue() const;
    QVariant latestValue() const;
    QVariant latestURLValue() const;
    QString feedErrorText() const { return m_feedError.value_or(QString()); }
    QString launcherNoticeText() const { return m_launcherNotice.value_or(QString()); }
    QString logPathText() const { return m_logPath.value_or(QString()); }
    QVariant packsValue() const;
    QVariant revertedFromValue() const;
    QString gameDamagedText() const { return m_gameDamaged.value_or(QString()); }
    QUrl baseGame() const { return url(Slot::base).value_or(QUrl()); }
    QUrl gameUpdate() const { return url(Slot::update).value_or(QUrl()); }
    QUrl dlc() const { return url(Slot::dlc).value_or(QUrl()); }
    QUrl keys() const { return url(Slot::keys).value_or(QUrl()); }
    QUrl folder() const { return url(Slot::folder).value_or(QUrl()); }
    QVariantMap verdictsValue() const;
    QStringList checkingValue() const;
    QString jobKindName() const { return m_jobKind ? jobName(*m_jobKind) : QString(); }
    QUrl feedOverrideValue() const { return feedOverride().value_or(QUrl()); }
    QString bundleIDText() const { return bundleID().value_or(QString()); }
    UpgradePlanValue upgradeValue() const { return UpgradePlanValue(upgrade()); }
    QVariant launcherUpdateValue() const;
    QString etaTextValue() const { return etaText().value_or(QString()); }
    QVariant runningStepValue() const;
    QUrl appPathValue() const { return m_appPath.value_or(QUrl()); }

signals:
    void phaseChanged();
    void installedChanged();
    void latestChanged();
    void latestURLChanged();
    void feedErrorChanged();
    void launcherNoticeChanged();
    void unshownPathChanged();
    void workingChanged();
    void logPathChanged();
    void canRevertChanged();
    void packsChanged();
    void revertedFromChanged();
    void hasGameFilesChanged();
    void gameDamagedChanged();
    void stoppingChanged();
    void quitGamePromptChanged();
    void onlineChanged();
    void baseGameChanged();
    void gameUpdateChanged();
    void dlcChanged();
    void keysChanged();
    void folderChanged();
    void verdictsChanged();
    void checkingChanged();
    void jobChanged();
    void jobOKChanged();
    void quittingChanged();
    void derivedChanged();
    // The model asks the application to end now (the game opened, or the new
    // launcher is about to start); the application delegate answers it.
    void quitRequested();

private:
    using Signal = void (LauncherModel::*)();
    using JobBody = std::function<QCoro::Task<>(std::stop_token)>;
    // What a job must know from the disk before it may start: `read` runs
    // off the GUI thread, beside the look for the running game (and within
    // its time bound), and `decide` then, on the GUI thread, says whether
    // the job goes on (it may show another page instead). Whatever `read`
    // found travels between the two in what both capture.
    struct JobGate {
        std::function<void()> read;
        std::function<bool()> decide;
    };

    // The one compare-and-emit: stores `value`, and when it differs, emits
    // `signal` and marks the derived answers changed.
    template<typename T, typename V> bool store(T &field, V &&value, Signal signal)
    {
        if (field == value)
            return false;
        field = std::forward<V>(value);
        emit(this->*signal)();
        inputsChanged();
        return true;
    }
    void inputsChanged();
    // Groups changes: derived answers and step rows are announced once at the end.
    void beginChanges();
    void endChanges();

    // Startup and feed.
    void watchNetwork();
    // Moves or removes the previous app at its old place; any thread.
    static void tidyPrevious(const Paths &paths);
    static bool managed(const QUrl &app);
    // What readState() finds on disk, gathered on a thread of its own.
    struct StateRead {
        std::optional<StateFile> state;
        std::optional<QUrl> app;
        std::optional<QVariantMap> info;
        bool managedApp = false;
        bool canRevert = false;
        bool hasGameFiles = false;
        bool hasGameData = false;
        bool hasLogs = false;
    };
    static StateRead gatherState(const Paths &paths);
    void applyState(const StateRead &read);
    QCoro::Task<> showLogTask();
    QCoro::Task<> dismissFailureTask();
    QCoro::Task<> backToInstalledGameTask();
    QCoro::Task<> fetchFeed(std::stop_token stop);

    // Slots.
    Signal slotSignal(Slot slot) const;
    void setVerdicts(QHash<Slot, GameFileCheck::Verdict> verdicts);
    void setChecking(QSet<Slot> checking);
    QCoro::Task<> check(Slot slot, QUrl url);
    void applyVerdict(Slot slot, const QUrl &url, const GameFileCheck::Verdict &verdict);

    // Start's self-update step, unattended or not; true when the launcher
    // is handing over to a new copy (or the process is ending).
    QCoro::Task<bool> startSelfUpdate(std::optional<QString> autorunJob);
    // Prints the unattended result line, once per run; false when one was
    // printed already.
    bool printResult(const QString &line);
    // Ends the event loop with `status` once standard output is flushed; the
    // first status asked for stands.
    void endProcess(int status);
    QCoro::Task<> retire(QUrl old);
    QCoro::Task<> trashGameData();
    QCoro::Task<> launcherUpdateJob(Manifest manifest, QUrl address, Phase back, std::stop_token stop);

    // Jobs.
    void startJob(
        Job job, QString title, QList<StepRow> steps, bool needsGameClosed, JobBody body, JobGate gate = {});
    void beginJob(Job job, QString title, QList<StepRow> steps, JobBody body);
    // Looks for the running game, then runs `go` when it is not running, or
    // holds `again` behind the quit prompt when it is; a gate's `decide`
    // comes first and may end it there.
    void whenGameClosed(std::function<void()> go, std::function<void()> again, JobGate gate = {});
    QCoro::Task<> lookForGameTask();
    void runEngineJob(Job job, QString title, QString command, Engine::Input input, PackSource from,
        bool verify, JobGate gate = {});
    QCoro::Task<> engineJob(
        QString command, Engine::Input input, PackSource from, bool verify, std::stop_token stop);
    std::optional<EngineFailure::Item> apply(const EngineEvent &event);
    void handle(const EngineFailure &failure);
    void mark(const QString &id, StepRow::State state, std::optional<double> seconds);
    void progress(const QString &id, qint64 done, qint64 total);
    void postDownloadProgress(qint64 done, qint64 total);
    // The room the engine's work needs (its output, the kept app), the free
    // space read off the main thread, and the watch on it while the engine
    // runs; the watch stops the engine when the rest would not fit.
    QCoro::Task<DiskNeed> measureDiskNeed(Engine::Input input);
    QCoro::Task<qint64> freeBytesNow() const;
    DiskNeed engineNeedLeft() const;
    LauncherError diskFullError(qint64 freeBytes) const;
    QString diskWhere() const;
    void watchDisk(bool on);
    QCoro::Task<> askFreeSpace();
    // What the steps took last time, for the estimate, and this job's
    // figures written back for the next one.
    QCoro::Task<> loadStepTimes(Engine::Input input);
    QCoro::Task<> saveStepTimes();
    void setStopping(bool stopping);
    void setJob(std::optional<TaskHandle<>> job, std::optional<Job> kind);

    // Constants.
    Paths m_paths;
    Trust m_trust;
    std::shared_ptr<platform::UserDefaults> m_defaults;
    QProcessEnvironment m_env;
    int m_ownBuild = 0;
    // The build of a new launcher that did not start and was put back.
    int m_putBackBuild = 0;

    // Stored state.
    Phase m_phase = Phase::loading();
    std::optional<InstalledGame> m_installed;
    std::optional<Manifest> m_latest;
    std::optional<QUrl> m_latestURL;
    std::optional<QString> m_feedError;
    std::optional<QString> m_launcherNotice;
    StepsModel *m_steps = nullptr;
    QString m_working;
    std::optional<QString> m_logPath;
    QString m_unshownPath;
    bool m_canRevert = false;
    std::optional<StateFile::Packs> m_packs;
    std::optional<int> m_revertedFrom;
    bool m_hasGameFiles = false;
    std::optional<QString> m_gameDamaged;
    bool m_stopping = false;
    bool m_quitGamePrompt = false;
    bool m_online = true;
    QHash<Slot, QUrl> m_slots;
    QHash<Slot, GameFileCheck::Verdict> m_verdicts;
    QSet<Slot> m_checking;
    std::optional<TaskHandle<>> m_job;
    std::optional<Job> m_jobKind;
    std::shared_ptr<EngineRun> m_engineRun;
    std::optional<TaskHandle<>> m_refreshTask;
    std::function<void()> m_waitingJob;
    // While a look for the game runs: what follows it, and its task.
    std::function<void()> m_afterLookGo;
    std::function<void()> m_afterLookAgain;
    JobGate m_lookGate;
    std::optional<TaskHandle<>> m_gameLook;
    NetworkWatch *m_monitor = nullptr;
    bool m_jobOK = false;
    QString m_installedBundleID;
    bool m_quitting = false;
    std::optional<QUrl> m_appPath;
    std::optional<QString> m_ownBundle;
    std::chrono::milliseconds m_stopGrace;
    std::chrono::milliseconds m_gamePoll;
    int m_gamePolls;
    std::chrono::milliseconds m_gameScanLimit;
    std::function<void()> m_beforeGameScan;
    std::chrono::milliseconds m_stateReadLimit;
    std::function<void()> m_beforeDiskLook;
    // Disk answers of the last state read.
    bool m_managedApp = false;
    bool m_hasGameData = false;
    bool m_hasLogs = false;

    QNetworkAccessManager *m_session = nullptr;
    std::optional<QUrl> m_releaseHost;
    std::optional<std::chrono::milliseconds> m_transferIdleLimit;
    bool m_resultPrinted = false;
    bool m_stoppingUnattended = false;
    std::optional<int> m_endingWith;
    int m_changeDepth = 0;
    bool m_derivedDirty = false;
    quint64 m_jobSerial = 0;
    // The download progress waiting to be shown (bytes done, bytes to do).
    struct ProgressMailbox;
    std::shared_ptr<ProgressMailbox> m_downloadProgress;
    // The engine's need for the running job, and the disk text once the
    // volume ran out of room for it.
    DiskNeed m_jobNeed;
    std::optional<LauncherError> m_diskFull;
    QTimer *m_diskWatch = nullptr;
    bool m_diskAsking = false;
};

} // namespace vh
