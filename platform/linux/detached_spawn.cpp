/*
 * Starts a program through two forks and learns over a pipe whether exec worked. The intermediate
 * process opens a new session, forks again and exits, so the launcher can reap it at once and the
 * program is left without the launcher as parent. Any failing step in either child writes its
 * errno to the pipe, and the launcher reads that number, or end of file once exec has succeeded.
 */
#include "platform/linux/detached_spawn.h"

#include "platform/file_exchange.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vh::platform::detail {

namespace {

// Everything exec needs, made before fork: after fork only async-signal-safe
// calls are allowed, so the child must not allocate.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;

    explicit CStrings(const QStringList &texts, const QString &first = {})
    {
        // Only argv passes a first entry, the program as argv[0]; for the environment it stays
        // null and nothing is added.
        if (!first.isNull())
            storage.push_back(QFile::encodeName(first));
        for (const QString &text : texts)
            storage.push_back(text.toLocal8Bit());
        // A second pass, once storage has stopped growing, so that no pointer is taken from an
        // entry that may still move. The pointers are valid only as long as this object lives.
        for (QByteArray &bytes : storage)
            pointers.push_back(bytes.data());
        pointers.push_back(nullptr);
    }
};

[[noreturn]] void failInChild(int reportFd, int error)
{
    // Nothing useful can be done when the report itself fails.
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

void resetSignals()
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP)
            ::sigaction(number, &defaults, nullptr);
    }
}

} // namespace

int spawnDetached(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    const QByteArray path = QFile::encodeName(program);
    CStrings argv(arguments, program);
    CStrings envp(environment);

    int report[2];
    // Close-on-exec is what signals success: exec closes the last write end and the launcher's
    // read returns 0.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        ::close(report[0]);
        if (::setsid() < 0)
            failInChild(report[1], errno);
        // The second fork also leaves the program without the role of session leader, so opening a
        // terminal cannot make it its controlling terminal.
        const pid_t last = ::fork();
        if (last < 0)
            failInChild(report[1], errno);
        if (last > 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            failInChild(report[1], errno);
        for (int fd = 0; fd <= 2; ++fd) {
            if (::dup2(null, fd) < 0)
                failInChild(report[1], errno);
        }
        // If the launcher ran with a standard stream closed, open() may have returned 0, 1 or 2;
        // that descriptor is now in use and must stay open.
        if (null > 2)
            ::close(null);
        resetSignals();
        ::execve(path.constData(), argv.pointers.data(), envp.pointers.data());
        failInChild(report[1], errno);
    }

    ::close(report[1]);
    int status = 0;
    // Collects the intermediate process so it does not remain a zombie; a signal arriving
    // meanwhile only restarts the wait.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
    ::close(report[0]);
    if (got == ssize_t(sizeof error))
        return error;
    // Reached when no error number came through. An intermediate process that was killed, for
    // example, never got to report, so its status is the only evidence.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ECHILD;
    return 0;
}

QString errorFragment(int errorNumber)
{
    QString text = systemErrorText(errorNumber);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace vh::platform::detail
