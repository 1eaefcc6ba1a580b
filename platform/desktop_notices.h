#pragma once

// What a desktop shows about a long job while the launcher's window is not in
// front: a notification when it ends, its progress on the launcher's taskbar
// or dock entry while it runs. Both go over the session bus and stay silent
// where the desktop has neither (no bus, or nothing that answers).

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vh::platform {

struct DesktopNotification {
    QString summary;
    QString body;
    // The application's name as the notification shows it.
    QString applicationName;
    // The launcher's desktop entry without ".desktop", so that the desktop
    // shows the launcher's icon and groups the notification with it.
    QString desktopEntry;
    // The notification this one replaces (an earlier answer), or 0.
    uint replaces = 0;
};

// Shows `notification` through org.freedesktop.Notifications. Completes with
// the desktop's identifier of the notification, or nullopt when no
// notification service answered within a few seconds. Never throws; callers
// that do not care may drop the task.
QCoro::Task<std::optional<uint>> showNotification(DesktopNotification notification);

// Shows `fraction` (0 to 1, clamped) as the progress of the launcher's
// taskbar entry for the desktop entry `desktopFileId` (e.g.
// "org.example.launcher.desktop"); nullopt hides the progress. Sends the
// com.canonical.Unity.LauncherEntry "Update" signal, which needs no answer.
void setTaskbarProgress(const QString &desktopFileId, std::optional<double> fraction);

} // namespace vh::platform
