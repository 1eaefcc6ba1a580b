#pragma once

// The running copies of an app, found by its bundle identifier.

#include <QList>
#include <QString>

#include <functional>

namespace vh::platform {

// One running process of an app bundle. A value: it names the process by its
// identifier and start time, so that it never acts on a later process that
// happened to get the same identifier.
class RunningApplication {
public:
    RunningApplication(qint64 processId, quint64 startTime, QString bundlePath, QString bundleIdentifier);

    // The bundle the process runs from, with symbolic links resolved (as the
    // kernel reports the program's location).
    const QString &bundlePath() const { return m_bundlePath; }
    const QString &bundleIdentifier() const { return m_bundleIdentifier; }
    qint64 processId() const { return m_processId; }

    // Asks the program to quit (SIGTERM), as an ordinary quit request. False
    // when it had already ended or the request could not be sent.
    bool terminate() const;
    // Whether the process has ended (a process that ended but whose parent
    // has not collected it yet counts as ended).
    bool isTerminated() const;
    // Brings the app to the front where the desktop offers a way: it asks the
    // app on the session bus (org.freedesktop.Application.Activate under its
    // bundle identifier). Where nothing answers, nothing happens and nothing
    // is reported; returns at once.
    void activate() const;

private:
    qint64 m_processId;
    quint64 m_startTime;
    QString m_bundlePath;
    QString m_bundleIdentifier;
};

// The current user's processes whose program lies under
// "X.app/Contents/MacOS/" of a bundle whose Contents/Info.plist has
// `bundleIdentifier` as CFBundleIdentifier, in process-identifier order. The
// program is the process's executable or, for an interpreted program, the
// first argument of its command line that is no option, when that path lies
// under "X.app/Contents/MacOS/" and is an executable regular file (judged by
// lstat; it is never opened). Reads /proc once: a few milliseconds, on the calling thread,
// which should not be the GUI thread: reading another process's command line
// waits for that process's memory map, and a path on a mount that no longer
// answers waits for the mount.
QList<RunningApplication> runningApplications(const QString &bundleIdentifier);
// The same, for the bundles that `wanted` accepts: the Info.plist of any
// other bundle is never read.
QList<RunningApplication> runningApplications(
    const QString &bundleIdentifier, const std::function<bool(const QString &bundlePath)> &wanted);

} // namespace vh::platform
