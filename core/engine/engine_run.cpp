#include "core/engine/engine_run.h"

#include "core/engine/line_splitter.h"
#include "platform/process.h"

#include <QDateTime>
#include <QFile>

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

// State of the standard-output thread: the events of a read are handed over
// in batches as they are parsed, so the consumer works on the first events
// of a large read while the reader still parses the rest.
struct OutReader {
    // Big enough that a hand-over per batch costs nothing next to parsing
    // it, small enough that a batch stays in the cache until it is taken.
    static constexpr qsizetype batchLimit = 1024;

    Batch pending;
    std::unique_ptr<LineSplitter> splitter;
    Channel<Batch> channel;

    void add(EngineEvent &&event)
    {
        if (pending.isEmpty())
            pending.reserve(batchLimit);
        pending.append(EngineOutput::makeEvent(std::move(event)));
        if (pending.size() >= batchLimit)
            flush();
    }
    void flush()
    {
        if (!pending.isEmpty())
            channel.push(std::exchange(pending, {}));
    }
};

} // namespace

EngineRun::EngineRun(
    std::unique_ptr<platform::ChildProcess> process, const QUrl &stderrLog, const QString &command)
    : m_process(std::move(process))
    , m_core(std::make_shared<Core>())
{
    const Channel<Batch> cont = m_output.producer();
    const std::weak_ptr<Core> weak = m_core;

    auto out = std::make_shared<OutReader>();
    out->channel = cont;
    OutReader *reader = out.get();
    out->splitter = std::make_unique<LineSplitter>(
        [reader](QByteArrayView line) {
            if (auto event = EngineEvent::parseUtf8(line))
                reader->add(std::move(*event));
        },
        [reader](QByteArrayView lines) {
            EngineEvent::parseLines(lines, [reader](EngineEvent &&event) { reader->add(std::move(event)); });
        });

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
    m_process->setStandardOutputHandler([out, weak](QByteArrayView chunk) {
        if (chunk.isEmpty())
            out->splitter->finish();
        else
            out->splitter->feed(chunk);
        out->flush();
        if (chunk.isEmpty())
            finished(weak, out->channel, true, 0);
    });
    m_process->setStandardErrorHandler([errSplitter, log](QByteArrayView chunk) {
        if (chunk.isEmpty()) {
            errSplitter->finish();
            if (log->open)
                log->file.close();
            log->open = false;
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
