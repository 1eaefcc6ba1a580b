#pragma once

// Shared pieces of the engine tests: real child processes, a launcher root
// with packs whose interpreter is the system's python3, and helpers that
// drain an engine run's stream on the event loop.

#include <core/engine/engine.h>
#include <support/coro_test.h>
#include <support/temp_dir.h>

#include <QList>
#include <QString>

#include <functional>

namespace vh::test {

// Everything the stream delivers, up to and including its end.
QList<EngineOutput> drain(EngineOutputStream &stream, std::chrono::milliseconds limit = 60s);

// Values until one satisfies `stop` (included), or the end of the stream.
QList<EngineOutput> drainUntil(EngineOutputStream &stream,
    const std::function<bool(const EngineOutput &)> &stop, std::chrono::milliseconds limit = 60s);

// Whether the stream stays silent for `duration`.
bool silentFor(EngineOutputStream &stream, std::chrono::milliseconds duration);

// A run of `/bin/sh -c script`, wired and launched like the engine's.
std::shared_ptr<EngineRun> startShell(
    const QString &script, const QString &log, const QString &command = QStringLiteral("test"));

// The events only, in order.
QList<EngineEvent> eventsOf(const QList<EngineOutput> &outputs);
// The exit statuses among the values (a correct stream has exactly one, last).
QList<qint32> exitsOf(const QList<EngineOutput> &outputs);

// A launcher root holding a tools pack (python/bin/python3 -> the system's
// python3) and a runtime pack whose engine script is `script` (by default the
// demo engine) and whose manifest names `version` and `build`.
class EngineRoot {
public:
    explicit EngineRoot(const QString &script = {});
    const TempDir &dir() const { return m_dir; }
    Paths paths() const;
    // A runtime pack of another version beside the first.
    QUrl addRuntime(const QString &version, int build);
    Engine engine(std::optional<QString> bundleID = std::nullopt) const;
    Engine engineWith(const QUrl &runtime, std::optional<QString> bundleID = std::nullopt) const;
    QUrl runtime() const { return m_runtime; }
    QUrl tools() const { return m_tools; }
    QString root() const { return m_dir.path(); }

private:
    TempDir m_dir;
    QString m_script;
    QUrl m_runtime;
    QUrl m_tools;
};

QString readText(const QString &path);

// Whether the file's text ends in `end` within `limit`, polling: standard
// error reaches the log on its own thread, possibly after the exit.
bool waitForLogEnd(const QString &path, const QString &end, std::chrono::milliseconds limit = 5s);

} // namespace vh::test
