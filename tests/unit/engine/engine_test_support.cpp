/*
 * Runs shell scripts or a copied engine script as real child processes and turns their
 * asynchronous output into plain lists a test can compare. The stream helpers wrap a coroutine in
 * runTask(), so a test reads them as ordinary calls. Draining takes values out of the stream, so a
 * later call on the same stream goes on where the last one stopped. EngineRoot lays out its packs
 * on disk first, and the engines it makes only point at them.
 */
#include "engine_test_support.h"

#include <platform/process.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace vh::test {

using namespace Qt::StringLiterals;

QList<EngineOutput> drainUntil(EngineOutputStream &stream,
    const std::function<bool(const EngineOutput &)> &stop, std::chrono::milliseconds limit)
{
    // A named local, since the coroutine reaches its captures through this closure, which must
    // outlive every suspension.
    auto body = [&]() -> QCoro::Task<QList<EngineOutput>> {
        QList<EngineOutput> values;
        while (auto value = co_await stream.next()) {
            values.append(*value);
            if (stop(*value))
                break;
        }
        co_return values;
    };
    return runTask(body(), limit);
}

QList<EngineOutput> drain(EngineOutputStream &stream, std::chrono::milliseconds limit)
{
    return drainUntil(
        stream, [](const EngineOutput &) { return false; }, limit);
}

bool silentFor(EngineOutputStream &stream, std::chrono::milliseconds duration)
{
    std::stop_source stop;
    QTimer::singleShot(duration, [&] { stop.request_stop(); });
    auto body = [&]() -> QCoro::Task<bool> {
        // A value and the end of the stream both count as not silent; only the cancelled wait
        // gives true.
        try {
            co_await stream.next(stop.get_token());
            co_return false;
        } catch (const Cancelled &) {
            co_return true;
        }
    };
    // The limit lies 10 s past the timer, so for 300 ms the cancel is due long before the 10.3 s
    // run out.
    return runTask(body(), duration + 10s);
}

std::shared_ptr<EngineRun> startShell(const QString &script, const QString &log, const QString &command)
{
    auto process = std::make_unique<platform::ChildProcess>();
    process->setExecutable(u"/bin/sh"_s);
    process->setArguments({u"-c"_s, script});
    process->setStandardInputNull(true);
    auto run = std::make_shared<EngineRun>(std::move(process), QUrl::fromLocalFile(log), command);
    // Launched through the run, as `process` is empty after the move.
    run->process().launch();
    return run;
}

QList<EngineEvent> eventsOf(const QList<EngineOutput> &outputs)
{
    QList<EngineEvent> events;
    for (const EngineOutput &output : outputs) {
        if (!output.isExit())
            events.append(output.event);
    }
    return events;
}

// A list rather than one code, so that comparing with {7} also fails on a missing or repeated
// exit.
QList<qint32> exitsOf(const QList<EngineOutput> &outputs)
{
    QList<qint32> codes;
    for (const EngineOutput &output : outputs) {
        if (output.isExit())
            codes.append(output.code);
    }
    return codes;
}

EngineRoot::EngineRoot(const QString &script)
    : m_script(script.isEmpty() ? QStringLiteral(VH_ENGINE_DIR "/install.py") : script)
{
    m_tools = QUrl::fromLocalFile(m_dir.mkdir(u"tools/3"_s) + u'/');
    m_dir.mkdir(u"tools/3/python/bin"_s);
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    EXPECT_FALSE(python.isEmpty());
    EXPECT_TRUE(QFile::link(python, m_dir.file(u"tools/3/python/bin/python3"_s)));
    // Comes last in the body and needs m_script set, because it copies that script into the pack.
    m_runtime = addRuntime(u"1.0.1"_s, 101);
}

QUrl EngineRoot::addRuntime(const QString &version, int build)
{
    const QString runtime = u"releases/"_s + version + u"/runtime"_s;
    m_dir.mkdir(runtime + u"/repo/vh/tools"_s);
    // QFile::copy() never overwrites, so adding the same version twice to one root fails here.
    EXPECT_TRUE(QFile::copy(m_script, m_dir.file(runtime + u"/repo/vh/tools/install.py"_s)));
    m_dir.write(runtime + u"/manifest.json"_s,
        u"{\"version\": \"%1\", \"build\": %2}\n"_s.arg(version).arg(build).toUtf8());
    return QUrl::fromLocalFile(m_dir.file(runtime) + u'/');
}

Paths EngineRoot::paths() const
{
    return Paths(m_dir.url());
}

Engine EngineRoot::engine(std::optional<QString> bundleID) const
{
    return engineWith(m_runtime, std::move(bundleID));
}

Engine EngineRoot::engineWith(const QUrl &runtime, std::optional<QString> bundleID) const
{
    return Engine(paths(), runtime, m_tools, paths().gameApps(), std::move(bundleID));
}

QString readText(const QString &path)
{
    QFile file(path);
    // A log not created yet reads as empty, which lets waitForLogEnd() keep polling until it
    // appears.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool waitForLogEnd(const QString &path, const QString &end, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The text is checked before the deadline, so even a zero limit gets one look.
    while (!readText(path).endsWith(end)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        spin(10ms);
    }
    return true;
}

} // namespace vh::test
