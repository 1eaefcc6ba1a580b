// Playing and quitting, going back, moving and removing, the launcher's own
// update and the unattended and preview modes. They sit on the job machinery
// (startJob, drive, the step list); what is here so far are the entry points
// with their guards, and the pieces of the quit protocol that need no game.

#include "VarnholdLauncher/model/launcher_model.h"

namespace vh {

using namespace std::chrono_literals;

std::optional<RunningGame> LauncherModel::runningGame() const
{
    // Finding the game among the running processes comes with play().
    return std::nullopt;
}

void LauncherModel::play() { }

void LauncherModel::quitGameAndContinue()
{
    if (runningGame())
        return;
    setQuitGamePrompt(false);
    const std::function<void()> held = std::exchange(m_waitingJob, {});
    if (held)
        held();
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
    const TaskHandle<> running = *m_job;
    co_await running.waitFor(20s);
    if (m_engineRun)
        m_engineRun->terminate();
}

void LauncherModel::showGame() { }

void LauncherModel::showLog() { }

void LauncherModel::revert() { }

void LauncherModel::relocate() { }

void LauncherModel::removeGameData() { }

void LauncherModel::backToInstalledGame() { }

void LauncherModel::checkForUpdates() { }

void LauncherModel::updateLauncher()
{
    updateLauncherTask();
}

QCoro::Task<bool> LauncherModel::updateLauncherTask()
{
    co_return false;
}

void LauncherModel::relaunch() { }

QCoro::Task<> LauncherModel::autorun(QString job)
{
    Q_UNUSED(job);
    co_return;
}

} // namespace vh
