// The room a job needs on the launcher's volume: measured before the job
// from the chosen files and the installed app, read again before each phase,
// and watched while the engine works, so that a volume another program fills
// ends the job with the disk text (the engine stopped as on Stop, so the next
// run continues) instead of an engine failure.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace vh {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The engine writes its log and state files at any step: this much stays
// free or the engine is stopped.
constexpr qint64 engineFloor = 16 << 20;

qint64 treeBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += std::max<qint64>(it.fileInfo().size(), 0);
    }
    return bytes;
}

} // namespace

QString LauncherModel::diskWhere() const
{
    return QDir::cleanPath(m_paths.root().toLocalFile());
}

QCoro::Task<DiskNeed> LauncherModel::measureDiskNeed(Engine::Input input)
{
    const QString app = currentAppLocation().toLocalFile();
    // The user's files and the app may lie on slow volumes: off the main thread.
    QFuture<DiskNeed> measuring = QtConcurrent::run([input, app] {
        DiskNeed need;
        for (const QUrl &package : input.packages)
            need.engine += std::max<qint64>(QFileInfo(package.toLocalFile()).size(), 0);
        if (input.kind == Engine::Input::Kind::folder)
            need.engine = treeBytes(input.folder.toLocalFile());
        // The installed app stays while the new one is built beside it.
        if (QFileInfo(app).isDir())
            need.previous = treeBytes(app);
        return need;
    });
    co_return co_await measuring;
}

QCoro::Task<qint64> LauncherModel::freeBytesNow() const
{
    const Paths paths = m_paths;
    QFuture<qint64> asking = QtConcurrent::run([paths] { return paths.freeBytes(); });
    co_return co_await asking;
}

DiskNeed LauncherModel::engineNeedLeft() const
{
    DiskNeed left = m_jobNeed;
    const auto finished = [this](const QString &id) {
        const int row = m_steps->indexOf(id);
        if (row < 0)
            return true;
        const StepRow::State state = m_steps->rows()[row].state;
        return state == StepRow::State::done || state == StepRow::State::kept;
    };
    if (finished(u"unpack"_s)) {
        left.engine = 0;
    } else if (const int row = m_steps->indexOf(u"unpack"_s); row >= 0) {
        const StepRow &unpack = m_steps->rows()[row];
        if (unpack.state == StepRow::State::running && unpack.total > 0)
            left.engine = qint64(
                double(left.engine) * (1 - std::clamp(double(unpack.done) / unpack.total, 0.0, 1.0)));
    }
    if (finished(u"app"_s))
        left.previous = 0;
    return left;
}

LauncherError LauncherModel::diskFullError(qint64 freeBytes) const
{
    const DiskNeed left = engineNeedLeft();
    return LauncherError::diskFull(diskWhere(), double(left.total() + engineFloor) / 1e9,
        double(std::max<qint64>(freeBytes, 0)) / 1e9, left.phases());
}

void LauncherModel::watchDisk(bool on)
{
    if (!on) {
        if (m_diskWatch)
            m_diskWatch->stop();
        return;
    }
    if (!m_diskWatch) {
        m_diskWatch = new QTimer(this);
        m_diskWatch->setInterval(500ms);
        connect(m_diskWatch, &QTimer::timeout, this, [this] { askFreeSpace(); });
    }
    m_diskFull.reset();
    m_diskWatch->start();
}

QCoro::Task<> LauncherModel::askFreeSpace()
{
    if (m_diskAsking || !m_engineRun)
        co_return;
    m_diskAsking = true;
    const QPointer<LauncherModel> self(this);
    const Paths paths = m_paths;
    // Awaited rather than continued with QFuture::then(this, ...), whose
    // continuation would post to the model from the pool's thread while
    // the model may be being destroyed.
    QFuture<qint64> asking = QtConcurrent::run([paths] { return paths.freeBytes(); });
    const qint64 free = co_await asking;
    if (!self)
        co_return;
    m_diskAsking = false;
    if (!m_diskWatch->isActive() || !m_engineRun || m_diskFull)
        co_return;
    if (free >= engineNeedLeft().total() + engineFloor)
        co_return;
    // Stopped the way the user's Stop does: the engine ends at a step
    // boundary and the next run continues from there.
    m_diskFull = diskFullError(free);
    m_engineRun->interrupt();
}

} // namespace vh
