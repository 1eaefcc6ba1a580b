// Playing the game, the job held while the game runs, and stopping a job
// before the launcher quits.

#include "VarnholdLauncher/model/launcher_model.h"
#include "platform/file_manager.h"
#include "platform/open_application.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// A location as the kernel would report it: links resolved where it exists,
// else only cleaned, so that a copy reached through a link still matches.
QString canonical(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() ? clean : resolved;
}

// The running game among the processes: the app at `appPath`, or any app
// under `rootPath`. Every step may wait on the kernel (the links resolved,
// other processes' /proc entries), so the model runs it off the GUI thread.
// Only bundles that can be the game have their Info.plist read.
std::optional<platform::RunningApplication> findGame(
    const QString &appPath, const QString &rootPath, const QString &bundleID)
{
    const QString app = canonical(appPath);
    const QString root = canonical(rootPath);
    const auto isGame = [&](const QString &bundle) {
        const QString path = canonical(bundle);
        return path == app || Paths::isInside(path, root);
    };
    for (const platform::RunningApplication &candidate : platform::runningApplications(bundleID, isGame)) {
        if (candidate.isTerminated() || candidate.bundlePath().isEmpty())
            continue;
        if (isGame(candidate.bundlePath()))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

void LauncherModel::setQuitting(bool quitting)
{
    store(m_quitting, quitting, &LauncherModel::quittingChanged);
}

std::optional<platform::RunningApplication> LauncherModel::runningGame() const
{
    return findGame(currentAppLocation().toLocalFile(), m_paths.root().toLocalFile(), m_installedBundleID);
}

QString LauncherModel::gameUnknownText()
{
    return u"Could not tell whether Varnhold is running. Quit Varnhold if it is open, then try again."_s;
}

QCoro::Task<LauncherModel::GameSearch> LauncherModel::searchRunningGame(std::function<void()> alongside) const
{
    auto look
        = [app = currentAppLocation().toLocalFile(), root = m_paths.root().toLocalFile(),
              bundleID = m_installedBundleID, before = m_beforeGameScan, alongside = std::move(alongside)] {
              if (before)
                  before();
              if (alongside)
                  alongside();
              return findGame(app, root, bundleID);
          };
    std::optional<std::optional<platform::RunningApplication>> found;
    try {
        found = co_await runBounded(std::move(look), m_gameScanLimit);
    } catch (...) {
        // No thread for the scan: nobody can tell either.
    }
    if (!found)
        co_return GameSearch {GameSearch::Kind::unknown, std::nullopt};
    if (!*found)
        co_return GameSearch {GameSearch::Kind::notRunning, std::nullopt};
    co_return GameSearch {GameSearch::Kind::running, *found};
}

void LauncherModel::whenGameClosed(std::function<void()> go, std::function<void()> again, JobGate gate)
{
    m_afterLookGo = std::move(go);
    m_afterLookAgain = std::move(again);
    m_lookGate = std::move(gate);
    TaskHandle<> look = TaskHandle<>::start([this](std::stop_token) { return lookForGameTask(); });
    // A look that ended without waiting has already run what follows it.
    if (!look.isFinished())
        m_gameLook = look;
}

QCoro::Task<> LauncherModel::lookForGameTask()
{
    const QPointer<LauncherModel> self(this);
    const JobGate gate = std::exchange(m_lookGate, {});
    const GameSearch search = co_await searchRunningGame(gate.read);
    if (!self)
        co_return;
    m_gameLook.reset();
    const std::function<void()> go = std::exchange(m_afterLookGo, {});
    std::function<void()> again = std::exchange(m_afterLookAgain, {});
    // Unknown: the scan, and so the gate's read, did not end in time.
    if (search.kind != GameSearch::Kind::unknown && gate.decide && !gate.decide())
        co_return;
    switch (search.kind) {
    case GameSearch::Kind::notRunning:
        if (go)
            go();
        break;
    case GameSearch::Kind::running:
        m_waitingJob = std::move(again);
        setQuitGamePrompt(true);
        break;
    case GameSearch::Kind::unknown:
        setPhase(Phase::failed(gameUnknownText()));
        break;
    }
}

void LauncherModel::play()
{
    playTask();
}

QCoro::Task<> LauncherModel::playTask()
{
    const QPointer<LauncherModel> self(this);
    const GameSearch search = co_await searchRunningGame();
    if (!self)
        co_return;
    if (search.kind == GameSearch::Kind::unknown) {
        setPhase(Phase::failed(gameUnknownText()));
        co_return;
    }
    if (search.game) {
        search.game->activate();
        co_return;
    }
    QMap<QString, QString> environment {{u"VH_FROM_LAUNCHER"_s, u"1"_s}};
    if (!m_env.value(u"VH_LAUNCHER_ROOT"_s).isEmpty()) {
        environment.insert(u"VH_APP_SUPPORT"_s,
            QDir::cleanPath(Paths::append(m_paths.root(), u"TestSupport"_s).toLocalFile()));
    }
    const QString app = QDir::cleanPath(currentAppLocation().toLocalFile());
    const std::optional<QString> failure = co_await platform::openApplication(app, environment);
    if (!self)
        co_return;
    if (failure) {
        setPhase(Phase::failed(u"Varnhold did not open: "_s + *failure));
        co_return;
    }
    // The game is open: the launcher has nothing more to do.
    setQuitting(true);
    emit quitRequested();
}

void LauncherModel::quitGameAndContinue()
{
    quitGameAndContinueTask();
}

QString LauncherModel::gameWouldNotQuitText()
{
    return u"Varnhold did not quit when asked. Quit it yourself, then try again."_s;
}

QCoro::Task<> LauncherModel::quitGameAndContinueTask()
{
    const QPointer<LauncherModel> self(this);
    // The answer hides the prompt whatever comes next: a prompt left up
    // would swallow every later request to show it.
    setQuitGamePrompt(false);
    const GameSearch search = co_await searchRunningGame();
    if (!self)
        co_return;
    if (search.kind == GameSearch::Kind::unknown) {
        // The held job stays held; the user asks again.
        setPhase(Phase::failed(gameUnknownText()));
        co_return;
    }
    if (const auto &game = search.game) {
        game->terminate();
        int polls = 0;
        while (!game->isTerminated() && polls < m_gamePolls) {
            try {
                co_await sleep(m_gamePoll);
            } catch (const Cancelled &) { }
            if (!self)
                co_return;
            ++polls;
        }
        // A game that will not quit keeps the job held, and the user learns
        // why nothing started; asking again shows the prompt again.
        if (!game->isTerminated()) {
            if (!m_job)
                setPhase(Phase::failed(gameWouldNotQuitText()));
            co_return;
        }
    }
    const std::function<void()> held = std::exchange(m_waitingJob, {});
    if (held)
        held();
    // The held job looks for the game once more; this task ends once the
    // job has started or is held again.
    if (m_gameLook) {
        const TaskHandle<> look = *m_gameLook;
        try {
            co_await look.result();
        } catch (...) {
            // A look never fails; what it found is already shown.
        }
    }
}

void LauncherModel::cancelWaitingJob()
{
    setQuitGamePrompt(false);
    m_waitingJob = {};
}

QCoro::Task<> LauncherModel::stopForQuit()
{
    cancel();
    if (!m_job)
        co_return;
    const QPointer<LauncherModel> self(this);
    const TaskHandle<> running = *m_job;
    const bool ended = co_await running.waitFor(m_stopGrace);
    if (!self)
        co_return;
    if (!ended && m_engineRun) {
        m_engineRun->terminate();
        // The job ends once the engine's end has been read; quitting before
        // that would leave the engine behind.
        co_await running.waitFor(m_stopGrace);
    }
}

void LauncherModel::showGame()
{
    reveal(QDir::cleanPath(currentAppLocation().toLocalFile()));
}

QCoro::Task<> LauncherModel::reveal(QString path)
{
    const QPointer<LauncherModel> self(this);
    const platform::RevealRoute route = co_await platform::revealInFileManager(path);
    if (!self)
        co_return;
    const QString unshown = route == platform::RevealRoute::none ? path : QString();
    if (unshown != m_unshownPath) {
        m_unshownPath = unshown;
        emit unshownPathChanged();
    }
}

void LauncherModel::dismissUnshown()
{
    if (m_unshownPath.isEmpty())
        return;
    m_unshownPath.clear();
    emit unshownPathChanged();
}

QCoro::Task<std::optional<QString>> LauncherModel::logToShow() const
{
    if (m_logPath)
        co_return m_logPath;
    // A listing of the folder and a stat of each entry: on the pool.
    QFuture<std::optional<QString>> listing
        = QtConcurrent::run([folder = m_paths.logs().toLocalFile(), hook = m_beforeDiskLook] {
              if (hook)
                  hook();
              return newestLog(folder);
          });
    co_return co_await listing;
}

std::optional<QString> LauncherModel::newestLog(const QString &folder)
{
    const QDir logs(folder);
    std::optional<QString> newest;
    QDateTime newestDate;
    for (const QFileInfo &entry : logs.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.suffix() != u"log"_s)
            continue;
        QDateTime date = entry.lastModified();
        // An unreadable date counts as the distant past.
        if (!date.isValid())
            date = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
        if (!newest || date > newestDate) {
            newest = entry.filePath();
            newestDate = date;
        }
    }
    return newest;
}

void LauncherModel::showLog()
{
    // The task runs on by itself; its frame goes when it ends.
    showLogTask();
}

QCoro::Task<> LauncherModel::showLogTask()
{
    const QPointer<LauncherModel> self(this);
    const std::optional<QString> target = co_await logToShow();
    if (self && target)
        co_await self->reveal(*target);
}

} // namespace vh
