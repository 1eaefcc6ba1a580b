#pragma once

#include "core/async/async.h"
#include "core/engine/engine_event.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace vh {

namespace platform {
class ChildProcess;
}

// The consumer's side of an engine run: events in line order, then the exit
// status, then the end. Meant for one consumer on the thread that made it.
// Values travel in batches (all events of one pipe read at a time), so a fast
// engine costs one hand-over per read instead of one per line.
class EngineOutputStream {
public:
    using Batch = QList<EngineOutput>;

    EngineOutputStream();

    class Awaiter {
    public:
        Awaiter(EngineOutputStream *stream, std::stop_token token);
        bool await_ready();
        bool await_suspend(std::coroutine_handle<> handle);
        // The next value, or nullopt once the exit was taken. Throws
        // Cancelled when the token stops while waiting.
        std::optional<EngineOutput> await_resume();

    private:
        EngineOutputStream *m_stream;
        std::optional<Channel<Batch>::Awaiter> m_inner;
    };

    Awaiter next(std::stop_token token = {}) { return Awaiter(this, std::move(token)); }

    // The producing side, usable from any thread.
    const Channel<Batch> &producer() const { return m_channel; }

private:
    Channel<Batch> m_channel;
    Batch m_batch;
    qsizetype m_at = 0;
};

// Owns one engine process and follows it: both output pipes are read on
// background threads, standard-output lines become events, standard-error
// lines go to the log file and the last 20 stay in memory. The exit status is
// delivered exactly once, last, after standard output was read to its end.
class EngineRun {
public:
    // Wires pipes, log and termination handling to a process that is not yet
    // launched; launching is the caller's (Engine::start).
    EngineRun(std::unique_ptr<platform::ChildProcess> process, const QUrl &stderrLog, const QString &command);
    ~EngineRun();
    EngineRun(const EngineRun &) = delete;
    EngineRun &operator=(const EngineRun &) = delete;

    EngineOutputStream &output() { return m_output; }
    platform::ChildProcess &process() { return *m_process; }

    // SIGINT: the engine ends its current step and exits. No-op once ended.
    // A stop asked before the engine's first line is asked again when that
    // line arrives: until the engine speaks, its handler may not be in place
    // (an interpreter started through a shell script that catches SIGINT and
    // then execs it would lose the signal with the shell).
    void interrupt();
    // SIGTERM: the launcher has to quit. No-op once ended. An engine that is
    // still running `killAfter` later is killed (SIGKILL), so that no engine
    // outlives a launcher that waited for it. The wait runs on a thread of
    // its own and holds the process, so it needs no event loop and survives
    // this object.
    void terminate(std::chrono::milliseconds killAfter = killGrace);
    bool isRunning() const;

    // The last standard-error lines, oldest first, at most 20.
    QStringList stderrTail() const;
    // Set once standard error has been read to its end. The exit does not
    // wait for it (a program the engine left behind may hold it open), so a
    // consumer that wants the engine's last words waits for this, briefly.
    const Event &stderrClosed() const { return m_stderrClosed; }

    static constexpr qsizetype tailLimit = 20;
    // How long an engine may take to leave after SIGTERM.
    static constexpr std::chrono::milliseconds killGrace {3'000};

private:
    // What the pipe threads may reach only while the run exists.
    struct Core {
        mutable std::mutex lock;
        QStringList tail;
        bool outDone = false;
        std::optional<qint32> exitCode;
        // The process has ended (whether or not its output was read out).
        bool ended = false;
        std::condition_variable endedChanged;
        // A stop was asked / the engine has written to standard output.
        std::atomic<bool> stopAsked {false};
        std::atomic<bool> heard {false};
    };

    static void finished(const std::weak_ptr<Core> &core, const Channel<EngineOutputStream::Batch> &cont,
        bool out, qint32 code);

    EngineOutputStream m_output;
    Event m_stderrClosed;
    std::shared_ptr<platform::ChildProcess> m_process;
    std::shared_ptr<Core> m_core;
};

} // namespace vh
