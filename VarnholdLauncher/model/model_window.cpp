// The few answers only the window asks for.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QPointer>

namespace vh {

void LauncherModel::dismissFailure()
{
    // The task runs on by itself; its frame goes when it ends.
    dismissFailureTask();
}

QCoro::Task<> LauncherModel::dismissFailureTask()
{
    const QPointer<LauncherModel> self(this);
    co_await readState();
    if (self)
        setPhase(m_installed ? Phase::home() : Phase::welcome());
}

bool LauncherModel::canShowLog() const
{
    // Whether the folder is there is known from the last state read, which
    // every job's end does: a job creating the folder is covered.
    return m_logPath.has_value() || m_hasLogs;
}

} // namespace vh
