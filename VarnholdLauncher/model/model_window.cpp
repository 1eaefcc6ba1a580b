// The few answers only the window asks for.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QFileInfo>

namespace vh {

void LauncherModel::dismissFailure()
{
    beginChanges();
    readState();
    setPhase(m_installed ? Phase::home() : Phase::welcome());
    endChanges();
}

bool LauncherModel::canShowLog() const
{
    // Asked again on every change of the model's inputs, which covers a job
    // creating the folder: its end changes the job record and the page.
    return m_logPath.has_value() || QFileInfo(m_paths.logs().toLocalFile()).isDir();
}

} // namespace vh
