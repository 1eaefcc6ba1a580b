#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace vh::platform {

// A child process whose output pipes are read on threads of their own and
// whose end is noticed by a waiting thread, so that nothing of it depends on
// an event loop. Configure it, attach handlers, then launch() once.
//
// Handlers run on those background threads: each pipe's handler gets every
// chunk read, in order, and finally one empty chunk at end of file; the
// termination handler gets the termination status once the process has ended
// (its exit code, or the number of the signal that ended it). The threads hold
// what they need, so a ChildProcess may be dropped while its child runs: the
// handlers keep being called, and the child is neither signalled nor killed.
class ChildProcess {
public:
    using DataHandler = std::function<void(QByteArrayView chunk)>;
    using TerminationHandler = std::function<void(int status)>;

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void setExecutable(const QString &path);
    void setArguments(const QStringList &arguments);
    // Standard input reads from the null device instead of the launcher's.
    void setStandardInputNull(bool null);
    // The child is sent SIGTERM when this process dies (see launch()); a
    // child meant to outlive it, such as the launcher copy a watcher starts
    // and then leaves running, turns that off.
    void setEndsWithParent(bool ends);
    // A pipe is made only for a stream with a handler; otherwise the stream
    // is inherited from this process.
    void setStandardOutputHandler(DataHandler handler);
    void setStandardErrorHandler(DataHandler handler);
    void setTerminationHandler(TerminationHandler handler);
    // After a read that returned less than a pipe's worth, wait this long
    // before reading again, so that a child writing many small lines fills
    // the pipe instead of waking its reader (and paying for that) per line.
    // Delivery is late by at most this much. Zero (the default) reads at once.
    void setReadPause(std::chrono::microseconds pause);

    const QString &executable() const;
    const QStringList &arguments() const;

    // Starts the child with this process's environment and working folder.
    // The child is sent SIGTERM when this process dies, however it dies (a
    // child whose parent died while it was being started ends at once), so
    // it never runs on unsupervised. The system ties that to the thread that
    // launched it: launch from a thread that lives as long as the process.
    // Throws std::system_error (its code().message() is the system's text)
    // when it cannot be started; no handler is ever called then.
    void launch();

    bool isRunning() const;
    qint64 processId() const;
    // Send SIGINT / SIGTERM if the child still runs; otherwise do nothing.
    // Never reaches another process that later took the same identifier.
    void interrupt();
    void terminate();
    // SIGKILL, for a child that ignored the requests above.
    void kill();

    // What the pipe and waiting threads share with this object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vh::platform
