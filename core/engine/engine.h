#pragma once

#include "core/engine/engine_event.h"
#include "core/engine/engine_run.h"
#include "core/storage/paths.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace vh {

class EngineStream;

// One setup of the install engine: which packs run it and where it builds.
// It turns a command word and the user's game files into the engine's exact
// command line and starts it.
class Engine {
public:
    using Output = EngineOutput;

    // Which game files the engine is to use.
    struct Input {
        enum class Kind { packages, folder, none };

        Kind kind = Kind::none;
        QList<QUrl> packages; // base, update, optional DLC, in the order given
        QUrl keys;
        QUrl folder;

        static Input fromPackages(QList<QUrl> packages, QUrl keys)
        {
            return {Kind::packages, packages, keys, {}};
        }
        static Input fromFolder(QUrl folder) { return {Kind::folder, {}, {}, folder}; }
        static Input nothing() { return {}; }

        // Equal by case and by that case's payload only.
        bool operator==(const Input &other) const;
    };

    Engine(Paths paths, QUrl runtime, QUrl tools, QUrl appDir, std::optional<QString> bundleID);

    Paths paths;
    QUrl runtime;
    QUrl tools;
    QUrl appDir;
    std::optional<QString> bundleID;

    // The interpreter, "python/bin/python3" in the tools folder.
    QString executable() const;
    // The engine script, "repo/vh/tools/install.py" in the runtime folder.
    QString script() const;
    // The interpreter's arguments for `command`; pure.
    QStringList arguments(const QString &command, const Input &input) const;

    // Starts the engine and returns the run that follows it. Throws
    // LauncherError::engine when the interpreter cannot be started.
    std::shared_ptr<EngineRun> start(const QString &command, const Input &input) const;

    // The same as start, as one stream that carries a launch failure as its
    // error (thrown by the first next()).
    EngineStream run(const QString &command, const Input &input) const;
};

// A started engine run packaged as one stream. A consumer that stops early,
// by cancelling its wait or by dropping the stream before the exit, stops the
// engine with an interrupt, as the user's Stop would.
class EngineStream {
public:
    EngineStream(std::shared_ptr<EngineRun> run, std::exception_ptr failure);
    EngineStream(EngineStream &&) noexcept = default;
    EngineStream &operator=(EngineStream &&) = delete;
    ~EngineStream();

    // The next value or nullopt at the end; rethrows the launch failure, and
    // Cancelled when the token stops first.
    QCoro::Task<std::optional<Engine::Output>> next(std::stop_token token = {});

    const std::shared_ptr<EngineRun> &engineRun() const { return m_run; }

private:
    void stopEngine();

    std::shared_ptr<EngineRun> m_run;
    std::exception_ptr m_failure;
    bool m_ended = false;
};

} // namespace vh
