/*
 * Starts the program inside an app bundle as a detached process and reports failure as text.
 * bundleExecutable finds the program path through Info.plist; openApplication builds the
 * environment and has spawnDetached run on a worker thread. An empty optional means failure from
 * the first and success from the second.
 */
#include "platform/open_application.h"

#include "platform/linux/detached_spawn.h"
#include "platform/property_list.h"

#include <QCoroFuture>
#include <QDir>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

namespace vh::platform {

using namespace Qt::StringLiterals;

// The path is built from text alone; whether a program exists there is not checked. For
// /apps/X.app naming "run" it is /apps/X.app/Contents/MacOS/run. `why` may be null and is written
// only on failure.
std::optional<QString> bundleExecutable(const QString &bundlePath, QString *why)
{
    const QDir bundle(bundlePath);
    const auto info = readPropertyList(bundle.filePath(u"Contents/Info.plist"_s));
    if (!info) {
        if (why)
            *why = u"the app has no readable Contents/Info.plist"_s;
        return std::nullopt;
    }
    const QString name = info->value(u"CFBundleExecutable"_s).toString();
    // A name from the bundle must not lead out of Contents/MacOS.
    if (name.isEmpty() || name.contains(u'/') || name == u"."_s || name == u".."_s
        || name.contains(QChar(0))) {
        if (why)
            *why = u"the app's Info.plist names no program (CFBundleExecutable)"_s;
        return std::nullopt;
    }
    return QDir::cleanPath(bundle.absoluteFilePath(u"Contents/MacOS/"_s + name));
}

QCoro::Task<std::optional<QString>> openApplication(QString bundlePath, QMap<QString, QString> environment)
{
    QString why;
    const auto program = bundleExecutable(bundlePath, &why);
    if (!program)
        co_return why;

    // Inherited VH_ variables are removed before the caller's are added, so a VH_ name is present
    // only when `environment` holds it. For other names the caller's value replaces the inherited
    // one.
    QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
    const QStringList inherited = merged.keys();
    for (const QString &name : inherited) {
        if (name.startsWith(u"VH_"_s))
            merged.remove(name);
    }
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        merged.insert(it.key(), it.value());

    const QString relative = QDir(bundlePath).relativeFilePath(*program);
    const QStringList entries = merged.toStringList();
    // A named future: GCC destroys lambda temporaries of a co_await
    // expression twice.
    QFuture<int> spawning
        = QtConcurrent::run([path = *program, entries] { return detail::spawnDetached(path, {}, entries); });
    const int error = co_await spawning;
    if (error != 0)
        co_return u"cannot start %1: %2"_s.arg(relative, detail::errorFragment(error));
    co_return std::nullopt;
}

} // namespace vh::platform
