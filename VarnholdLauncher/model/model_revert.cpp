// Going back to the previous version, moving an app an earlier launcher put
// elsewhere into the launcher's folder, moving the game to the Trash, and
// leaving the setup page for the installed game.

#include "VarnholdLauncher/model/launcher_model.h"
#include "core/storage/file_moves.h"
#include "platform/file_exchange.h"
#include "platform/trash.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The end of a job that goes back or moves the app: the state is read again
// first, whatever happened, so the home page shows what is on disk.
template<typename Body>
QCoro::Task<> finishing(
    LauncherModel *model, Body body, QString otherwise, std::function<void(const EngineFailure &)> handle)
{
    std::exception_ptr failure;
    try {
        co_await body();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const QPointer<LauncherModel> self(model);
    co_await model->readState();
    if (!self)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        // A stopped revert or move is no failure: the app is where it was.
        model->setPhase(Phase::home());
    } catch (const EngineFailure &engineFailure) {
        handle(engineFailure);
    } catch (...) {
        model->setPhase(Phase::failed(otherwise + describe(failure)));
    }
}

} // namespace

void LauncherModel::revert()
{
    if (!m_packs || !m_canRevert)
        return;
    startJob(Job::revert, u"Going back to the previous version"_s, {}, true, [this](std::stop_token stop) {
        return finishing(
            this,
            [this, stop]() -> QCoro::Task<> {
                if (!m_packs)
                    throw LauncherError::engine(u"no packs are recorded for the installed game"_s);
                const Engine engine(
                    m_paths, m_packs->runtime, m_packs->tools, m_paths.gameApps(), std::nullopt);
                co_await drive(engine, u"revert"_s, Engine::Input::nothing(), stop);
                co_await readState();
                setPhase(Phase::home());
            },
            u"Could not go back to the previous version: "_s, [this](const EngineFailure &f) { handle(f); });
    });
}

void LauncherModel::relocate()
{
    // Without the packs that built it the engine cannot assemble the app
    // anew; it stays where it is, still playable, until an update or a
    // repair brings packs again.
    if (!m_packs)
        return;
    // Whether the packs are still in place: stats of the launcher's own
    // folders, on the look's thread.
    auto inPlace = std::make_shared<std::atomic<bool>>(false);
    JobGate gate {[inPlace, packs = *m_packs] { inPlace->store(packsInPlace(packs)); },
        [inPlace] { return inPlace->load(); }};
    const QUrl old = currentAppLocation();
    startJob(
        Job::relocate, u"Moving Varnhold into the launcher"_s, Steps::engine(), true,
        [this, old](std::stop_token stop) {
            return finishing(
                this,
                [this, old, stop]() -> QCoro::Task<> {
                    if (!m_packs)
                        throw LauncherError::engine(u"no packs are recorded for the installed game"_s);
                    const Engine engine(
                        m_paths, m_packs->runtime, m_packs->tools, m_paths.gameApps(), bundleID());
                    co_await drive(engine, u"install"_s, Engine::Input::nothing(), stop);
                    co_await readState();
                    co_await retire(old);
                    setPhase(Phase::home());
                },
                u"Could not move Varnhold into the launcher's folder: "_s,
                [this](const EngineFailure &f) { handle(f); });
        },
        std::move(gate));
}

namespace {

// Moves the old app into the previous-app place, and answers whether a
// previous app lies there afterwards. The kept previous build is replaced
// only once the old copy has arrived beside it (on its volume, copied there
// when it came from another one), so a move that fails on the way never
// costs the build the user could go back to.
bool retireInto(const QString &oldPath, const QString &previous, const QString &root)
{
    const QString holder = QFileInfo(previous).path();
    // A file where the folder belongs is no kept copy; it gives way.
    if (existsAt(holder) && !QFileInfo(holder).isDir())
        QFile::remove(holder);
    QDir().mkpath(holder);
    const QString arriving = previous + u".part"_s;
    removeQuietly(arriving);
    if (moveItem(oldPath, arriving)) {
        if (!existsAt(previous)) {
            QDir().rename(arriving, previous);
        } else if (platform::exchangePaths(arriving, previous).ok()) {
            removeQuietly(arriving);
        } else {
            // A file system that cannot exchange: the kept one steps aside
            // until the new one is in.
            const QString aside = previous + u".old"_s;
            removeQuietly(aside);
            if (QDir().rename(previous, aside)) {
                if (QDir().rename(arriving, previous))
                    removeQuietly(aside);
                else
                    QDir().rename(aside, previous);
            }
        }
    }
    const QString left = QFileInfo(oldPath).path();
    if (Paths::isInside(left, root)) {
        const QDir folder(left);
        if (folder.exists()
            && folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            QDir().rmdir(left);
    }
    return QFileInfo(previous).isDir();
}

} // namespace

QCoro::Task<> LauncherModel::retire(QUrl old)
{
    const QString oldPath = QDir::cleanPath(old.toLocalFile());
    if (oldPath == QDir::cleanPath(currentAppLocation().toLocalFile()))
        co_return;
    const QString previous = QDir::cleanPath(m_paths.previousApp().toLocalFile());
    const QString root = QDir::cleanPath(m_paths.root().toLocalFile());
    const QPointer<LauncherModel> self(this);
    // Reads the old app and moves whole bundles, maybe across volumes: off
    // the main thread. Each step is best effort: the new app is in place
    // whatever happens here.
    QFuture<std::optional<bool>> moving
        = QtConcurrent::run([old, oldPath, previous, root]() -> std::optional<bool> {
              // Only a copy this launcher made is ever moved.
              if (!existsAt(oldPath) || !managed(old))
                  return std::nullopt;
              return retireInto(oldPath, previous, root);
          });
    const std::optional<bool> kept = co_await moving;
    if (self && kept)
        store(m_canRevert, *kept, &LauncherModel::canRevertChanged);
}

namespace {

// The launcher's own folders that exist under `root`, then an app of ours
// kept outside `apps`. Stats only, but of a folder that may sit on a slow
// or stalled disk: callers run it off the main thread.
QStringList removalItems(const QUrl &root, const QString &app, const QString &apps, bool managedApp)
{
    QStringList items;
    for (const QString &entry :
        {u"data"_s, u"build"_s, u"releases"_s, u"tools"_s, u"downloads"_s, u"Game.noindex"_s, u"Game"_s}) {
        const QString path = QDir::cleanPath(Paths::append(root, entry).toLocalFile());
        if (existsAt(path))
            items.append(path);
    }
    // An app inside "Game.noindex" goes with that folder; one elsewhere goes by itself.
    if (managedApp && !Paths::isInside(app, apps))
        items.append(app);
    return items;
}

} // namespace

QStringList LauncherModel::removalList() const
{
    return removalItems(m_paths.root(), QDir::cleanPath(currentAppLocation().toLocalFile()),
        QDir::cleanPath(m_paths.gameApps().toLocalFile()), managedApp());
}

void LauncherModel::removeGameData()
{
    if (m_job || m_gameLook)
        return;
    const QPointer<LauncherModel> self(this);
    whenGameClosed(
        [self] {
            if (self)
                self->trashGameData();
        },
        [self] {
            if (self)
                self->removeGameData();
        });
}

QCoro::Task<> LauncherModel::trashGameData()
{
    const QPointer<LauncherModel> self(this);
    const QUrl root = m_paths.root();
    const QString app = QDir::cleanPath(currentAppLocation().toLocalFile());
    const QString apps = QDir::cleanPath(m_paths.gameApps().toLocalFile());
    QFuture<QStringList> listing = QtConcurrent::run(removalItems, root, app, apps, managedApp());
    const QStringList items = co_await listing;
    if (!self)
        co_return;
    const std::optional<QString> failure = co_await platform::moveToTrash(items);
    if (!self)
        co_return;
    if (failure) {
        setPhase(Phase::failed(u"Could not move the game data to the Trash: "_s + *failure));
        co_return;
    }
    co_await readState();
    if (!self)
        co_return;
    beginChanges();
    store(m_gameDamaged, std::optional<QString>(), &LauncherModel::gameDamagedChanged);
    setPhase(Phase::welcome());
    endChanges();
}

void LauncherModel::backToInstalledGame()
{
    if (!m_installed || m_job)
        return;
    // The task runs on by itself; its frame goes when it ends.
    backToInstalledGameTask();
}

QCoro::Task<> LauncherModel::backToInstalledGameTask()
{
    const QPointer<LauncherModel> self(this);
    beginChanges();
    for (const Slot slot : allSlots)
        set(slot, std::nullopt);
    endChanges();
    co_await readState();
    if (self)
        setPhase(m_installed ? Phase::home() : Phase::welcome());
}

} // namespace vh
