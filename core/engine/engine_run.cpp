#include "core/engine/engine_run.h"

#include "core/engine/line_splitter.h"
#include "platform/process.h"

#include <QDateTime>
#include <QFile>

#include <deque>
#include <thread>

namespace vh {

using namespace Qt::StringLiterals;

EngineOutputStream::EngineOutputStream() = default;

EngineOutputStream::Awaiter::Awaiter(EngineOutputStream *stream, std::stop_token token)
    : m_stream(stream)
{
    if (m_stream->m_at >= m_stream->m_batch.size())
        m_inner.emplace(m_stream->m_channel.next(std::move(token)));
}

bool EngineOutputStream::Awaiter::await_ready()
{
    return !m_inner || m_inner->await_ready();
}

bool EngineOutputStream::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    return m_inner->await_suspend(handle);
}

std::optional<EngineOutput> EngineOutputStream::Awaiter::await_resume()
{
    if (m_inner) {
        std::optional<Batch> batch = m_inner->await_resume();
        if (!batch)
            return std::nullopt;
        m_stream->m_batch = std::move(*batch);
        m_stream->m_at = 0;
    }
    return std::move(m_stream->m_batch[m_stream->m_at++]);
}

namespace {

using Batch = EngineOutputStream::Batch;

// The standard-error log of one run: appended to, after a header line.
struct StderrLog {
    QFile file;
    bool open = false;

    StderrLog(const QUrl &location, const QString &command)
        : file(location.toLocalFile())
    {
        // Append mode creates a missing file and writes at its end, so runs
        // follow one another in the same log.
        open = !location.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Append);
        if (!open)
            return;
        const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd HH:mm:ss"_s);
        file.write((u"--- "_s + stamp + u" +0000 install.py "_s + command + u'\n').toUtf8());
        file.flush();
    }
};

// Turns standard output into batches of events. Parsing a fast engine's
// lines costs far more than reading them, so a large read (the engine is
// ahead) is copied into a queue, and the pipe's thread goes back to the pipe
// while a thread of this parser's own parses the copy: the engine keeps
// writing meanwhile. A small read is parsed at once on the pipe's thread when
// nothing is queued, which spares an engine that reports line by line a
// hand-over per read. Either way every read is parsed by one thread at a time
// and strictly in the order it was read. The queue is short, so an engine
// that outruns the parser waits on a full pipe instead of filling memory.
class OutParser final : public EngineEventSink, public std::enable_shared_from_this<OutParser> {
public:
    // Big enough that a hand-over per batch costs nothing next to parsing
    // it, small enough that a batch stays in the cache until it is taken.
    static constexpr qsizetype batchLimit = 1024;
    // Reads smaller than this are parsed where they were read, when they can.
    static constexpr qsizetype inlineLimit = 128 << 10;
    // Reads waiting to be parsed before the pipe's thread waits too.
    static constexpr size_t queueLimit = 4;

    OutParser(Channel<Batch> channel, std::function<void()> onEnd)
        : m_channel(std::move(channel))
        , m_onEnd(std::move(onEnd))
        , m_splitter([this](QByteArrayView line) { EngineEvent::parseLines(line, *this); },
              [this](QByteArrayView lines) { EngineEvent::parseLines(lines, *this); })
    { }

    // From the pipe's thread: one read's bytes, or the end of the output
    // when `chunk` is empty.
    void take(QByteArrayView chunk)
    {
        std::unique_lock lock(m_lock);
        if (!m_busy && m_queue.empty() && chunk.size() < inlineLimit) {
            // Nothing is left before this read, and nothing can be queued
            // behind it while this thread parses it.
            m_busy = true;
            lock.unlock();
            parse(chunk);
            lock.lock();
            m_busy = false;
            if (chunk.isEmpty()) {
                m_ended = true;
                m_ready.notify_one();
            }
            return;
        }
        if (!m_started) {
            // Started only when needed, so that most runs never make it.
            m_started = true;
            std::thread([self = shared_from_this()] { self->run(); }).detach();
        }
        m_room.wait(lock, [&] { return m_queue.size() < queueLimit; });
        m_queue.emplace_back(chunk.toByteArray()); // empty: the end
        m_ready.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_ready.wait(lock, [&] { return !m_queue.empty() || m_ended; });
            if (m_queue.empty())
                return;
            const QByteArray chunk = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            m_room.notify_one();
            lock.unlock();
            parse(chunk);
            lock.lock();
            m_busy = false;
            if (chunk.isEmpty())
                return;
        }
    }

    void parse(QByteArrayView chunk)
    {
        if (chunk.isEmpty())
            m_splitter.finish();
        else
            m_splitter.feed(chunk);
        flush();
        if (chunk.isEmpty())
            m_onEnd();
    }

    // Events are built where the consumer will find them, in the batch.
    EngineEvent &slot() override
    {
        if (!m_slotOpen) {
            if (m_pending.isEmpty())
                m_pending.reserve(batchLimit);
            m_pending.emplace_back();
            m_slotOpen = true;
        }
        return m_pending.last().event;
    }
    void keep() override
    {
        m_slotOpen = false;
        if (m_pending.size() >= batchLimit)
            flush();
    }
    void flush()
    {
        if (m_slotOpen) {
            m_pending.removeLast();
            m_slotOpen = false;
        }
        if (!m_pending.isEmpty())
            m_channel.push(std::exchange(m_pending, {}));
    }

    const Channel<Batch> m_channel;
    const std::function<void()> m_onEnd;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<QByteArray> m_queue;
    bool m_started = false;
    bool m_busy = false;  // a read is being parsed
    bool m_ended = false; // the end was parsed on the pipe's thread
    // Used by the thread that parses.
    LineSplitter m_splitter;
    Batch m_pending;
    bool m_slotOpen = false; // the last of m_pending is the slot, not an event
};

} // namespace

EngineRun::EngineRun(
    std::unique_ptr<platform::ChildProcess> process, const QUrl &stderrLog, const QString &command)
    : m_process(std::move(process))
    , m_core(std::make_shared<Core>())
{
    const Channel<Batch> cont = m_output.producer();
    const std::weak_ptr<Core> weak = m_core;

    auto out = std::make_shared<OutParser>(cont, [cont, weak] { finished(weak, cont, true, 0); });

    auto log = std::make_shared<StderrLog>(stderrLog, command);
    auto errSplitter = std::make_shared<LineSplitter>([log, weak](QByteArrayView line) {
        if (log->open) {
            log->file.write(line.data(), line.size());
            log->file.write("\n", 1);
        }
        if (const auto core = weak.lock()) {
            QString text = QString::fromUtf8(line);
            std::lock_guard lock(core->lock);
            core->tail.append(std::move(text));
            if (core->tail.size() > tailLimit)
                core->tail.remove(0, core->tail.size() - tailLimit);
        }
    });

    // An engine reports far more often than a window can show; a short pause
    // between small reads lets its lines gather in the pipe, so it is not
    // slowed down by a wake-up of the reader per line.
    m_process->setReadPause(std::chrono::milliseconds(2));
    const std::weak_ptr<platform::ChildProcess> child = m_process;
    m_process->setStandardOutputHandler([out, weak, child](QByteArrayView chunk) {
        if (const auto core = weak.lock();
            core && !chunk.isEmpty() && !core->heard.exchange(true) && core->stopAsked) {
            if (const auto running = child.lock())
                running->interrupt();
        }
        out->take(chunk);
    });
    m_process->setStandardErrorHandler([errSplitter, log, closed = m_stderrClosed](QByteArrayView chunk) {
        if (chunk.isEmpty()) {
            errSplitter->finish();
            if (log->open)
                log->file.close();
            log->open = false;
            closed.set();
            return;
        }
        errSplitter->feed(chunk);
        if (log->open)
            log->file.flush();
    });
    m_process->setTerminationHandler(
        [cont, weak](int status) { finished(weak, cont, false, qint32(status)); });
}

EngineRun::~EngineRun() = default;

void EngineRun::finished(const std::weak_ptr<Core> &weak, const Channel<Batch> &cont, bool out, qint32 code)
{
    const auto core = weak.lock();
    if (!core)
        return;
    qint32 exitCode = 0;
    {
        std::lock_guard lock(core->lock);
        if (out) {
            core->outDone = true;
        } else {
            core->exitCode = code;
            core->ended = true;
            core->endedChanged.notify_all();
        }
        if (!core->outDone || !core->exitCode)
            return;
        exitCode = *core->exitCode;
    }
    cont.pushFinal({EngineOutput::makeExit(exitCode)});
}

void EngineRun::interrupt()
{
    m_core->stopAsked = true;
    m_process->interrupt();
}

void EngineRun::terminate(std::chrono::milliseconds killAfter)
{
    if (!m_process->isRunning())
        return;
    m_process->terminate();
    // The termination handler only reaches the run through a weak reference;
    // holding the core here keeps it able to report the end to this watch.
    std::thread([process = m_process, core = m_core, killAfter] {
        std::unique_lock lock(core->lock);
        if (core->endedChanged.wait_for(lock, killAfter, [&] { return core->ended; }))
            return;
        lock.unlock();
        process->kill();
    }).detach();
}

bool EngineRun::isRunning() const
{
    return m_process->isRunning();
}

QStringList EngineRun::stderrTail() const
{
    std::lock_guard lock(m_core->lock);
    return m_core->tail;
}

} // namespace vh
