#pragma once

// What the desktop shows of a long job while the user looks elsewhere: the
// job's overall progress on the launcher's taskbar or dock entry while it
// runs, and a notification when it ends while the window is not active.
// It only watches the model; the model never knows about it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vh {

class LauncherModel;

class DesktopFeedback : public QObject {
    Q_OBJECT
public:
    // `windowActive` tells whether the user is looking at the launcher now;
    // `desktopEntry` is the launcher's desktop entry without ".desktop".
    DesktopFeedback(LauncherModel &model, std::function<bool()> windowActive, QString desktopEntry,
        QObject *parent = nullptr);
    ~DesktopFeedback() override;

    // The notification summary for the page a job ended on, or nullopt when
    // the end is not worth a notification (a stop, a quit, an unfinished page).
    static std::optional<QString> endText(const LauncherModel &model);

    // Progress changes smaller than this are not sent to the desktop: the
    // engine reports far more often than a taskbar can show.
    static constexpr double progressStep = 0.01;

private:
    void jobChanged();
    void progressChanged();
    void notify(QString summary);

    QPointer<LauncherModel> m_model;
    std::function<bool()> m_windowActive;
    QString m_desktopEntry;
    bool m_running = false;
    std::optional<double> m_shown;
    // The last notification, replaced by the next so that they do not pile up.
    uint m_lastNotification = 0;
};

} // namespace vh
