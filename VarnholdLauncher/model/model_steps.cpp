// The job's step clock: what the steps took last time is read before an
// engine job and written back after it, both off the main thread.

#include "VarnholdLauncher/model/launcher_model.h"
#include "VarnholdLauncher/model/step_times.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vh {

QCoro::Task<> LauncherModel::loadStepTimes(Engine::Input input)
{
    const QPointer<LauncherModel> self(this);
    const QString path = m_paths.stepTimes().toLocalFile();
    struct Loaded {
        StepHistory history;
        double work = 0;
    };
    // The user's files may lie on a slow or stalled volume: asked off the
    // main thread, like the record itself.
    QFuture<Loaded> loading = QtConcurrent::run([path, input] {
        Loaded loaded;
        loaded.history = StepTimes::read(path);
        for (const QUrl &package : input.packages)
            loaded.work += double(std::max<qint64>(QFileInfo(package.toLocalFile()).size(), 0));
        return loaded;
    });
    const Loaded loaded = co_await loading;
    if (!self)
        co_return;
    m_steps->setHistory(loaded.history, loaded.work);
}

QCoro::Task<> LauncherModel::saveStepTimes()
{
    const StepHistory records = m_steps->endJob();
    if (records.isEmpty())
        co_return;
    const QString path = m_paths.stepTimes().toLocalFile();
    QFuture<void> saving = QtConcurrent::run([path, records] {
        // A record that cannot be written only costs the next estimate its
        // figures; the job's own result does not depend on it.
        if (QDir().mkpath(QFileInfo(path).absolutePath()))
            StepTimes::write(path, records);
    });
    co_await saving;
}

} // namespace vh
