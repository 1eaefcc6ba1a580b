#pragma once

// Handing over to a new copy of the launcher: a small helper that outlives
// this process, waits for it to end and then starts the app again.

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace vh::platform {

// The helper's script, run by /bin/sh with the process identifier to wait for
// as $1 and the program to start as $2. The values are parameters, never part
// of the script's text.
inline constexpr char relaunchScript[]
    = R"(while /bin/kill -0 "$1" 2>/dev/null; do /bin/sleep 0.2; done; exec "$2")";

// Starts "/bin/sh -c <relaunchScript> sh <pid> <program>", detached from this
// process (its own session, standard streams on the null device), where
// <program> is the executable of the bundle at `bundlePath` as its Info.plist
// names it now (after a swap: the new copy's). Once the process `waitFor`
// (this process when 0) has ended, the helper execs that program as a new
// instance. Its environment is `environment` less "VH_LAUNCHER_AUTORUN" and
// "VH_LAUNCHER_PREVIEW", so the new launcher starts normally.
//
// Completes with nullopt once the helper runs, otherwise why it could not
// start, as a lower-case fragment. Never throws.
QCoro::Task<std::optional<QString>> startRelaunch(
    QString bundlePath, QProcessEnvironment environment, qint64 waitFor = 0);

// Starts `program` with `arguments` detached as above, with `environment`
// less "VH_LAUNCHER_AUTORUN" and "VH_LAUNCHER_PREVIEW": the watcher that a
// relaunch after a self-update hands over to. Completes with nullopt once it
// runs, otherwise why not, as a lower-case fragment. Never throws.
QCoro::Task<std::optional<QString>> startWatcher(
    QString program, QStringList arguments, QProcessEnvironment environment);

// The same, blocking for the moment the start takes, for a program that has
// no event loop (the watcher itself). The environment is used as given.
std::optional<QString> startDetachedNow(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

// Whether a process with this identifier exists (one that ended but was not
// yet reaped by its parent counts as ended).
bool processRuns(qint64 processId);

} // namespace vh::platform
