/*
 * Runs the watch over a newly swapped-in launcher and keeps the two small files it relies on. The
 * orders travel as text: arguments() writes them, parse() reads them back in the watcher process,
 * and run() carries them out. run() clears the old mark, launches the new copy and polls
 * startedBy() until the mark holds that child's process identifier. If that does not happen in
 * time, it ends the child, exchanges the bundles, writes the record and starts the previous copy.
 * The order matters: the child is ended before its bundle moves, and the record is written before
 * its reader starts.
 */
#include "put_back.h"

#include "core/feed/trust.h"
#include "core/selfupdate/self_update.h"
#include "platform/file_exchange.h"
#include "platform/open_application.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/relaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vh {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Both files are a few dozen bytes; anything longer is not ours.
constexpr qint64 sizeCap = 4096;

// Asks for one byte more than the cap, so that a file of exactly 4096 bytes passes while a longer
// one shows itself by the extra byte and is refused. An empty file yields empty bytes, not
// nullopt; both callers then reject it when they parse it.
std::optional<QByteArray> readSmall(const QUrl &location)
{
    QFile file;
    if (platform::openRegularFile(file, location.toLocalFile()) != 0)
        return std::nullopt;
    const QByteArray bytes = file.read(sizeCap + 1);
    if (bytes.size() > sizeCap)
        return std::nullopt;
    return bytes;
}

// QSaveFile writes beside the target and renames on commit, so the polling watcher sees either the
// old content or the whole new one, never half a number.
void writeSmall(const QUrl &location, const QByteArray &bytes)
{
    const QString path = location.toLocalFile();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::system_error(EACCES, std::generic_category(), QFileInfo(path).path().toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::system_error(EIO, std::generic_category(), path.toStdString());
}

} // namespace

QUrl PutBack::record(const Paths &paths)
{
    return Paths::append(paths.root(), u"build/launcher-put-back.json"_s);
}

QUrl PutBack::startedMark(const Paths &paths)
{
    return Paths::append(paths.root(), u"build/launcher-started"_s);
}

std::optional<PutBack> PutBack::read(const Paths &paths)
{
    const auto bytes = readSmall(record(paths));
    if (!bytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    const QJsonValue version = object.value(u"version"_s);
    const QJsonValue build = object.value(u"build"_s);
    // The build must be a whole number from 1 to 2147483647. A fraction fails the last comparison:
    // for 12.5 toInt() gives 0, which differs from 12.5. A missing "noticed" reads as false.
    if (!version.isString() || !build.isDouble() || build.toDouble() < 1 || build.toDouble() > 2147483647.0
        || build.toDouble() != double(build.toInt()))
        return std::nullopt;
    return PutBack {version.toString(), build.toInt(), object.value(u"noticed"_s).toBool()};
}

void PutBack::write(const Paths &paths) const
{
    const QJsonObject object {{u"version"_s, version}, {u"build"_s, build}, {u"noticed"_s, noticed}};
    writeSmall(record(paths), QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void PutBack::markStarted(const Paths &paths, qint64 processId)
{
    writeSmall(startedMark(paths), QByteArray::number(processId) + '\n');
}

std::optional<qint64> PutBack::startedBy(const Paths &paths)
{
    const auto bytes = readSmall(startedMark(paths));
    if (!bytes)
        return std::nullopt;
    bool ok = false;
    // Trimming drops the newline that markStarted() adds, so "4321\n" gives 4321. Zero, negative
    // or non-numeric content counts as no mark.
    const qint64 id = bytes->trimmed().toLongLong(&ok);
    return ok && id > 0 ? std::optional(id) : std::nullopt;
}

QString PutBack::notice() const
{
    return u"The new launcher (version %1) did not start, so the previous one was put back."_s.arg(version);
}

QStringList RelaunchWatch::arguments() const
{
    // The order must match the indexes in parse(), which gets these values without the leading
    // option. The bound travels as whole seconds.
    return {QString::fromLatin1(option), QString::number(waitFor), paths.root().toLocalFile(), bundle,
        version, QString::number(build), QString::number(bound.count())};
}

std::optional<RelaunchWatch> RelaunchWatch::parse(const QStringList &values)
{
    if (values.size() != 6)
        return std::nullopt;
    bool pidOK = false;
    bool buildOK = false;
    bool boundOK = false;
    RelaunchWatch watch;
    watch.waitFor = values[0].toLongLong(&pidOK);
    watch.paths = Paths(QUrl::fromLocalFile(values[1] + u'/'));
    watch.bundle = values[2];
    watch.version = values[3];
    watch.build = values[4].toInt(&buildOK);
    watch.bound = std::chrono::seconds(values[5].toInt(&boundOK));
    // A conversion that fails yields 0, so the flags are needed to tell bad text from a real 0,
    // which waitFor may be. Relative paths are refused because they would depend on the watcher's
    // working directory.
    if (!pidOK || !buildOK || !boundOK || watch.waitFor < 0 || watch.bound.count() < 1
        || !QDir::isAbsolutePath(values[1]) || !QDir::isAbsolutePath(watch.bundle))
        return std::nullopt;
    return watch;
}

QString RelaunchWatch::previousCopy() const
{
    // previous() uses only the paths, so an empty Trust is enough here. install() keeps the
    // replaced app under the bundle's own file name, which is why that name is added.
    const QUrl folder = SelfUpdate(paths, Trust()).previous();
    return QDir::cleanPath(folder.toLocalFile() + u'/' + QFileInfo(bundle).fileName());
}

RelaunchWatch::Outcome RelaunchWatch::run(QString *why) const
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return Outcome::failed;
    };

    // The old launcher hands over only once it has ended, as a plain
    // relaunch does.
    while (platform::processRuns(waitFor))
        QThread::msleep(200);

    // Removed before the launch: a mark from an earlier run could hold the same number as the new
    // child, since process identifiers are reused, and would pass for a start.
    QFile::remove(PutBack::startedMark(paths).toLocalFile());
    // Taken before watchedVariable is set, so that the previous copy, started with it at the end,
    // is not told that it is watched.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    // The new copy is this process's child, so its end (an exit, a crash)
    // is seen at once; it does not die with the watcher.
    struct Ended {
        std::atomic<bool> done {false};
    };
    // Shared with the termination handler, which may still be called after run() has returned for
    // a started copy; a flag on the stack would be gone by then.
    const auto ended = std::make_shared<Ended>();
    platform::ChildProcess child;
    bool launched = false;
    if (const auto program = platform::bundleExecutable(bundle)) {
        qputenv(watchedVariable, "1");
        child.setExecutable(*program);
        child.setStandardInputNull(true);
        // The watcher ends once the copy has started; the copy goes on.
        child.setEndsWithParent(false);
        child.setTerminationHandler([ended](int) { ended->done.store(true); });
        try {
            child.launch();
            launched = true;
        } catch (const std::system_error &) { }
        qunsetenv(watchedVariable);
    }

    if (launched) {
        // A steady clock keeps the bound right when the system time is changed meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            // A copy that marked its start and then ended still started.
            if (PutBack::startedBy(paths) == child.processId())
                return Outcome::started;
            if (ended->done.load())
                break;
            QThread::msleep(100);
        }
        // One last look: the copy may have written its mark after the loop's last read and then
        // ended, or the deadline may have passed in between.
        if (PutBack::startedBy(paths) == child.processId())
            return Outcome::started;
        // A copy that hangs is asked to end, then made to.
        if (!ended->done.load()) {
            child.terminate();
            for (int waited = 0; waited < 30 && !ended->done.load(); ++waited)
                QThread::msleep(100);
            if (!ended->done.load())
                child.kill();
            // Up to 3 seconds after the request and 5 more after the kill, so that the copy has
            // normally ended before its bundle is exchanged.
            for (int waited = 0; waited < 50 && !ended->done.load(); ++waited)
                QThread::msleep(100);
        }
    }

    const QString previous = previousCopy();
    if (!QFileInfo(previous).isDir())
        return fail(u"no previous copy at "_s + previous);
    // Afterwards the previous copy lies at `bundle` and the failed one in its old place, so the
    // program is looked up again under the same path below.
    const platform::ExchangeResult exchanged = platform::exchangePaths(bundle, previous);
    if (!exchanged.ok())
        return fail(u"cannot put the previous copy back: "_s + exchanged.reason);
    QFile::remove(PutBack::startedMark(paths).toLocalFile());
    try {
        PutBack {version, build, false}.write(paths);
    } catch (const std::system_error &) {
        // The previous copy still runs; it only cannot say why.
    }
    const auto program = platform::bundleExecutable(bundle);
    if (!program)
        return fail(u"the previous copy has no program"_s);
    if (const auto error = platform::startDetachedNow(*program, {}, environment))
        return fail(*error);
    return Outcome::putBack;
}

} // namespace vh
