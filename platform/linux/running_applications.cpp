#include "platform/running_applications.h"

#include "platform/property_list.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

struct ProcessStat {
    char state = 0;
    qint64 parent = 0;
    quint64 startTime = 0;
};

QByteArray procPath(qint64 pid, const char *entry)
{
    return "/proc/" + QByteArray::number(pid) + '/' + entry;
}

// Plain reads: the scan opens a few files of every process, and QFile's
// set-up cost was most of the scan's time.
std::optional<QByteArray> readSmallFile(const QByteArray &path, qsizetype limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < limit) {
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(limit - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    ::close(fd);
    bytes.truncate(total);
    return bytes;
}

// Fields after the command name, which is in parentheses and may itself hold
// spaces and parentheses: the state is the first, the parent the second, the
// start time the 20th.
std::optional<ProcessStat> readStat(qint64 pid)
{
    const auto text = readSmallFile(procPath(pid, "stat"), 4096);
    if (!text)
        return std::nullopt;
    const qsizetype close = text->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text->mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessStat {fields[0][0], fields[1].toLongLong(), start};
}

bool ended(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

QString readLink(const QByteArray &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (length <= 0 || length >= buffer.size())
        return {};
    buffer.truncate(length);
    // A program whose file was replaced or removed while it runs.
    if (buffer.endsWith(" (deleted)"))
        buffer.chop(10);
    return QFile::decodeName(buffer);
}

QString canonical(const QString &path)
{
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString result = QFile::decodeName(resolved);
    ::free(resolved);
    return result;
}

// The innermost "X.app" whose Contents/MacOS/ holds `program`.
std::optional<QString> bundleHolding(const QString &program)
{
    const QString marker = u".app/Contents/MacOS/"_s;
    qsizetype from = program.size();
    while (from > 0) {
        const qsizetype at = program.lastIndexOf(marker, from - 1);
        if (at < 0)
            return std::nullopt;
        const qsizetype nameStart = program.lastIndexOf(u'/', at) + 1;
        // "X.app" needs a name before ".app", and something must follow MacOS/.
        if (at > nameStart && at + marker.size() < program.size())
            return program.left(at + 4);
        from = at;
    }
    return std::nullopt;
}

// The program an interpreter runs: the first argument that is no option,
// resolved against the process's working folder as the interpreter resolved
// it. It counts only when its text lies under "X.app/Contents/MacOS/" and
// lstat finds an executable regular file there. It is never opened: the arguments are
// another program's, and may name a FIFO, a device or a file on a mount that
// no longer answers.
QString scriptOf(qint64 pid)
{
    const auto cmdline = readSmallFile(procPath(pid, "cmdline"), 16 * 1024);
    if (!cmdline)
        return {};
    const QList<QByteArray> arguments = cmdline->split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
        QString path = QFile::decodeName(argument);
        if (!path.startsWith(u'/')) {
            const QString cwd = readLink(procPath(pid, "cwd"));
            if (cwd.isEmpty())
                return {};
            path = cwd + u'/' + path;
        }
        if (!bundleHolding(path))
            return {};
        struct stat info { };
        // A program the kernel could run, as a bundle's programs are: a file
        // the program merely reads (a log, notes) does not make it the app.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
            return {};
        return canonical(path);
    }
    return {};
}

bool isBusName(const QString &name)
{
    static const QRegularExpression form(u"^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"_s);
    return name.size() <= 255 && form.match(name).hasMatch();
}

} // namespace

RunningApplication::RunningApplication(
    qint64 processId, quint64 startTime, QString bundlePath, QString bundleIdentifier)
    : m_processId(processId)
    , m_startTime(startTime)
    , m_bundlePath(std::move(bundlePath))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{ }

bool RunningApplication::isTerminated() const
{
    const auto stat = readStat(m_processId);
    return !stat || stat->startTime != m_startTime || ended(stat->state);
}

bool RunningApplication::terminate() const
{
    // Through a descriptor of the process, checked after it was taken, so the
    // request cannot reach a newer process with the same identifier.
    // (Through syscall(): the C library's wrappers lack C linkage in C++.)
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(m_processId), 0));
    if (fd < 0)
        return false;
    bool sent = false;
    if (!isTerminated())
        sent = ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
    ::close(fd);
    return sent;
}

void RunningApplication::activate() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !isBusName(m_bundleIdentifier))
        return;
    QString path = u"/"_s + m_bundleIdentifier;
    path.replace(u'.', u'/').replace(u'-', u'_');
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_bundleIdentifier, path, u"org.freedesktop.Application"_s, u"Activate"_s);
    call << QVariantMap {};
    // Never start a second copy through bus activation; only a running app
    // that listens may answer, and its answer is not needed.
    call.setAutoStartService(false);
    bus.send(call);
}

QList<RunningApplication> runningApplications(const QString &bundleIdentifier)
{
    return runningApplications(bundleIdentifier, {});
}

QList<RunningApplication> runningApplications(
    const QString &bundleIdentifier, const std::function<bool(const QString &bundlePath)> &wanted)
{
    QList<RunningApplication> found;
    QList<qint64> parents; // of each found process
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const uid_t me = ::geteuid();
    QHash<QString, QString> identifiers;
    QList<qint64> pids;
    while (const dirent *entry = ::readdir(proc)) {
        bool numeric = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&numeric);
        if (numeric && pid > 0)
            pids.append(pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());

    for (const qint64 pid : pids) {
        struct stat owner { };
        if (::stat(procPath(pid, "").constData(), &owner) != 0 || owner.st_uid != me)
            continue;
        std::optional<QString> bundle = bundleHolding(readLink(procPath(pid, "exe")));
        if (!bundle) {
            const QString script = scriptOf(pid);
            if (script.isEmpty())
                continue;
            bundle = bundleHolding(script);
            if (!bundle)
                continue;
        }
        auto known = identifiers.constFind(*bundle);
        if (known == identifiers.cend()) {
            const bool looked = !wanted || wanted(*bundle);
            const auto info = looked ? readPropertyList(*bundle + u"/Contents/Info.plist"_s)
                                     : std::optional<QVariantMap>();
            known = identifiers.insert(
                *bundle, info ? info->value(u"CFBundleIdentifier"_s).toString() : QString());
        }
        if (known->isEmpty() || *known != bundleIdentifier)
            continue;
        const auto stat = readStat(pid);
        if (stat && !ended(stat->state)) {
            found.append(RunningApplication(pid, stat->startTime, *bundle, bundleIdentifier));
            parents.append(stat->parent);
        }
    }
    // A process the app forked from itself (a shell script's child before it
    // execs, a helper of the same program) is that app, not another copy.
    QList<RunningApplication> apps;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const bool forked = std::any_of(found.cbegin(), found.cend(), [&](const RunningApplication &other) {
            return other.processId() == parents[i] && other.bundlePath() == found[i].bundlePath();
        });
        if (!forked)
            apps.append(found[i]);
    }
    return apps;
}

} // namespace vh::platform
