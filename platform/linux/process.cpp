#include "platform/process.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vh::platform {

struct ChildProcess::Shared {
    QString executable;
    QStringList arguments;
    bool nullInput = false;
    bool endsWithParent = true;
    DataHandler out;
    DataHandler err;
    TerminationHandler terminated;
    std::chrono::microseconds pause {0};

    // Guards the identifier against reuse: the child is reaped only under
    // this lock, after `ended` was set, so a signal is never sent to a
    // process that merely inherited the number.
    mutable std::mutex mutex;
    pid_t pid = 0;
    bool launched = false;
    bool ended = false;

    void signal(int number) const
    {
        std::lock_guard lock(mutex);
        if (launched && !ended)
            ::kill(pid, number);
    }
};

namespace {

[[noreturn]] void failInChild(int reportFd, int error)
{
    // Nothing useful can be done when the report itself fails.
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Makes `fd` the child's descriptor `target`, kept open across exec. A
// launcher started with that descriptor closed may have been given the same
// number for the pipe; dup2 would then leave it closing at exec.
bool placeInChild(int fd, int target)
{
    if (fd < 0)
        return true;
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) >= 0;
}

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// What a standard-output pipe is asked to hold. A child that writes faster
// than we read then goes on working while we parse, instead of waiting for
// every 64 KiB (the kernel's default) to be taken; 1 MiB is the most an
// ordinary user may ask for by default.
constexpr int outputPipeSize = 1 << 20;

void readAll(int fd, const ChildProcess::DataHandler &handler, std::chrono::microseconds pause)
{
    // One read can take all the pipe holds: big reads keep the number of
    // wake-ups low when the child writes fast.
    const int reported = ::fcntl(fd, F_GETPIPE_SZ);
    const ssize_t pipeSize = reported > 0 ? reported : 64 * 1024;
    std::vector<char> buffer(size_t(std::max<ssize_t>(pipeSize, 256 * 1024)));
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        handler(QByteArrayView(buffer.data(), n));
        if (pause.count() > 0 && n < pipeSize / 4)
            std::this_thread::sleep_for(pause);
    }
    ::close(fd);
    handler(QByteArrayView());
}

int statusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return WTERMSIG(raw);
    return raw;
}

void waitFor(const std::shared_ptr<ChildProcess::Shared> &shared, pid_t pid)
{
    siginfo_t info {};
    // Wait without reaping first, so the identifier stays ours until `ended`
    // is set under the lock.
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    int raw = 0;
    {
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) { }
    }
    if (shared->terminated)
        shared->terminated(statusOf(raw));
}

} // namespace

ChildProcess::ChildProcess()
    : m_shared(std::make_shared<Shared>())
{ }

ChildProcess::~ChildProcess() = default;

void ChildProcess::setExecutable(const QString &path)
{
    m_shared->executable = path;
}
void ChildProcess::setArguments(const QStringList &arguments)
{
    m_shared->arguments = arguments;
}
void ChildProcess::setStandardInputNull(bool null)
{
    m_shared->nullInput = null;
}
void ChildProcess::setEndsWithParent(bool ends)
{
    m_shared->endsWithParent = ends;
}
void ChildProcess::setStandardOutputHandler(DataHandler handler)
{
    m_shared->out = std::move(handler);
}
void ChildProcess::setStandardErrorHandler(DataHandler handler)
{
    m_shared->err = std::move(handler);
}
void ChildProcess::setTerminationHandler(TerminationHandler handler)
{
    m_shared->terminated = std::move(handler);
}
void ChildProcess::setReadPause(std::chrono::microseconds pause)
{
    m_shared->pause = pause;
}
const QString &ChildProcess::executable() const
{
    return m_shared->executable;
}
const QStringList &ChildProcess::arguments() const
{
    return m_shared->arguments;
}

void ChildProcess::launch()
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->launched)
        throw std::system_error(EALREADY, std::generic_category(), "already launched");

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    auto cleanUp = [&] {
        for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]})
            closeQuietly(*fd);
    };
    if ((shared->out && ::pipe2(outPipe, O_CLOEXEC) != 0)
        || (shared->err && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        const int error = errno;
        cleanUp();
        throw std::system_error(error, std::generic_category(), "pipe");
    }
    // A refusal (the user's pipe quota is spent) leaves the default size.
    if (shared->out)
        ::fcntl(outPipe[0], F_SETPIPE_SZ, outputPipeSize);

    // Everything the child needs is made before fork: between fork and exec
    // only async-signal-safe calls are allowed, so the child must not allocate.
    const QByteArray program = QFile::encodeName(shared->executable);
    std::vector<QByteArray> storage;
    storage.push_back(program);
    for (const QString &argument : shared->arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    char **const envp = environ;

    int nullFd = -1;
    int report[2] = {-1, -1};
    auto closeAll = [&] {
        cleanUp();
        closeQuietly(nullFd);
        closeQuietly(report[0]);
        closeQuietly(report[1]);
    };
    if ((shared->nullInput && (nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        || ::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        closeAll();
        throw std::system_error(error, std::generic_category(), "launch");
    }

    // No signal may reach the child while it still carries this process's
    // handlers (a quit handler would write into our own pipe): everything is
    // blocked across fork, and the child resets the handlers before it
    // unblocks.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = ::getpid();

    pid_t pid = 0;
    int error = 0;
    {
        std::lock_guard lock(shared->mutex);
        pid = ::fork();
        if (pid == 0) {
            // The child starts with default signal handling and nothing
            // blocked, so SIGINT and SIGTERM reach it even when this process
            // ignores them.
            struct sigaction defaults { };
            defaults.sa_handler = SIG_DFL;
            sigemptyset(&defaults.sa_mask);
            for (int number : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT})
                ::sigaction(number, &defaults, nullptr);
            // It is asked to end, as a stop would, when the launcher dies
            // however it dies. A launcher that died before this was set has
            // already handed the child to another parent: it ends now.
            if (shared->endsWithParent) {
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (::getppid() != parent)
                    ::raise(SIGTERM);
            }
            if (!placeInChild(nullFd, STDIN_FILENO) || !placeInChild(outPipe[1], STDOUT_FILENO)
                || !placeInChild(errPipe[1], STDERR_FILENO)) {
                failInChild(report[1], errno);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(program.constData(), argv.data(), envp);
            failInChild(report[1], errno);
        }
        if (pid < 0) {
            error = errno;
        } else {
            shared->pid = pid;
            shared->launched = true;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    closeQuietly(report[1]);
    closeQuietly(nullFd);
    closeQuietly(outPipe[1]);
    closeQuietly(errPipe[1]);
    if (pid > 0) {
        // The report pipe closes at exec; bytes before that are exec's error.
        ssize_t got = 0;
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
        if (got != ssize_t(sizeof error))
            error = 0;
    }
    closeQuietly(report[0]);
    if (error != 0) {
        if (pid > 0) {
            // The child never ran the program: collect it, and let no
            // handler hear of it.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
            std::lock_guard lock(shared->mutex);
            shared->launched = false;
            shared->pid = 0;
        }
        cleanUp();
        throw std::system_error(error, std::generic_category(), program.toStdString());
    }

    // Each thread holds the shared part, so handlers outlive this object.
    if (shared->out)
        std::thread([shared, fd = outPipe[0]] { readAll(fd, shared->out, shared->pause); }).detach();
    if (shared->err)
        std::thread([shared, fd = errPipe[0]] { readAll(fd, shared->err, shared->pause); }).detach();
    std::thread([shared, pid] { waitFor(shared, pid); }).detach();
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->launched && !m_shared->ended;
}

qint64 ChildProcess::processId() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->launched ? qint64(m_shared->pid) : 0;
}

void ChildProcess::interrupt()
{
    m_shared->signal(SIGINT);
}

void ChildProcess::terminate()
{
    m_shared->signal(SIGTERM);
}

void ChildProcess::kill()
{
    m_shared->signal(SIGKILL);
}

} // namespace vh::platform
