/*
 * Starts detached processes and tells whether a process still runs. startRelaunch and startWatcher
 * strip two variables from their own copy of the environment and spawn on a worker thread;
 * startDetachedNow spawns on the calling thread and passes the environment unchanged. These three
 * return an empty optional on success and an error text otherwise.
 */
#include "platform/relaunch.h"

#include "platform/linux/detached_spawn.h"
#include "platform/open_application.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <csignal>

namespace vh::platform {

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> startRelaunch(
    QString bundlePath, QProcessEnvironment environment, qint64 waitFor)
{
    QString why;
    const auto program = bundleExecutable(bundlePath, &why);
    if (!program)
        co_return why;
    environment.remove(u"VH_LAUNCHER_AUTORUN"_s);
    environment.remove(u"VH_LAUNCHER_PREVIEW"_s);
    const qint64 pid = waitFor > 0 ? waitFor : QCoreApplication::applicationPid();
    // After the script, "sh" becomes $0, the pid $1 and the program $2, so the path is not pasted
    // into the script text. With waitFor 0 in process 4321, $1 is 4321.
    const QStringList arguments {
        u"-c"_s, QString::fromLatin1(relaunchScript), u"sh"_s, QString::number(pid), *program};
    const QStringList entries = environment.toStringList();
    // A named future: GCC destroys lambda temporaries of a co_await
    // expression twice.
    QFuture<int> spawning = QtConcurrent::run(
        [arguments, entries] { return detail::spawnDetached(u"/bin/sh"_s, arguments, entries); });
    const int error = co_await spawning;
    if (error != 0)
        co_return u"cannot start /bin/sh: %1"_s.arg(detail::errorFragment(error));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> startWatcher(
    QString program, QStringList arguments, QProcessEnvironment environment)
{
    environment.remove(u"VH_LAUNCHER_AUTORUN"_s);
    environment.remove(u"VH_LAUNCHER_PREVIEW"_s);
    const QStringList entries = environment.toStringList();
    QFuture<int> spawning = QtConcurrent::run(
        [program, arguments, entries] { return detail::spawnDetached(program, arguments, entries); });
    const int error = co_await spawning;
    if (error != 0)
        co_return u"cannot start %1: %2"_s.arg(program, detail::errorFragment(error));
    co_return std::nullopt;
}

std::optional<QString> startDetachedNow(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    const int error = detail::spawnDetached(program, arguments, environment.toStringList());
    if (error != 0)
        return u"cannot start %1: %2"_s.arg(program, detail::errorFragment(error));
    return std::nullopt;
}

bool processRuns(qint64 processId)
{
    // kill() takes 0 and negative numbers as process groups or as every process, so they are
    // refused first.
    if (processId <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not
    // be signalled by us.
    if (::kill(pid_t(processId), 0) != 0 && errno != EPERM)
        return false;
    // A zombie still answers kill(); its state in /proc says it has ended.
    QFile status(u"/proc/%1/stat"_s.arg(processId));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    const QByteArray line = status.read(512);
    // The command name may itself hold parentheses, so the last one ends it and the state stands
    // two characters on. In "42 (a) b) Z 1" that is index 8, with the Z at 10, so the result is
    // false. A line too short to hold a state counts as running.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] != 'Z';
}

} // namespace vh::platform
