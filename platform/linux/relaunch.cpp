#include "platform/relaunch.h"

#include "platform/linux/detached_spawn.h"
#include "platform/open_application.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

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

} // namespace vh::platform
