#include "core/engine/engine.h"

#include "core/storage/errors.h"
#include "platform/process.h"

#include <QDir>

#include <system_error>
#include <utility>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

QString pathOf(const QUrl &url)
{
    QString path = url.toLocalFile();
    // Directory URLs end in "/"; the engine gets plain paths.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

bool Engine::Input::operator==(const Input &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::packages:
        return packages == other.packages && keys == other.keys;
    case Kind::folder:
        return folder == other.folder;
    case Kind::none:
        return true;
    }
    return false;
}

Engine::Engine(Paths paths, QUrl runtime, QUrl tools, QUrl appDir, std::optional<QString> bundleID)
    : paths(std::move(paths))
    , runtime(std::move(runtime))
    , tools(std::move(tools))
    , appDir(std::move(appDir))
    , bundleID(std::move(bundleID))
{ }

QString Engine::executable() const
{
    return pathOf(Paths::append(tools, u"python/bin/python3"_s));
}

QString Engine::script() const
{
    return pathOf(Paths::append(runtime, u"repo/vh/tools/install.py"_s));
}

QStringList Engine::arguments(const QString &command, const Input &input) const
{
    QStringList args {u"-I"_s, u"-B"_s, script(), command, u"--root"_s, pathOf(paths.root()), u"--json"_s};
    // Whole, case-sensitive words: "Install" is just another word.
    const bool builds = command == u"install"_s || command == u"repair"_s;
    if (builds || command == u"check"_s)
        args << u"--runtime"_s << pathOf(runtime) << u"--tools"_s << pathOf(tools);
    if (builds || command == u"revert"_s)
        args << u"--app-dir"_s << pathOf(appDir);
    if (builds && bundleID)
        args << u"--bundle-id"_s << *bundleID;
    switch (input.kind) {
    case Input::Kind::packages:
        args << u"--game"_s;
        for (const QUrl &package : input.packages)
            args << pathOf(package);
        args << u"--keys"_s << pathOf(input.keys);
        break;
    case Input::Kind::folder:
        args << u"--from"_s << pathOf(input.folder);
        break;
    case Input::Kind::none:
        break;
    }
    return args;
}

std::shared_ptr<EngineRun> Engine::start(const QString &command, const Input &input) const
{
    auto process = std::make_unique<platform::ChildProcess>();
    process->setExecutable(executable());
    process->setArguments(arguments(command, input));
    process->setStandardInputNull(true);
    // Without a logs folder the run goes on, only without its log.
    QDir().mkpath(paths.logs().toLocalFile());
    auto run = std::make_shared<EngineRun>(
        std::move(process), Paths::append(paths.logs(), u"engine-stderr.log"_s), command);
    try {
        run->process().launch();
    } catch (const std::system_error &error) {
        throw LauncherError::engine(
            u"The install engine did not start: "_s + QString::fromLocal8Bit(error.code().message()));
    }
    return run;
}

EngineStream Engine::run(const QString &command, const Input &input) const
{
    try {
        return EngineStream(start(command, input), nullptr);
    } catch (...) {
        return EngineStream(nullptr, std::current_exception());
    }
}

EngineStream::EngineStream(std::shared_ptr<EngineRun> run, std::exception_ptr failure)
    : m_run(std::move(run))
    , m_failure(std::move(failure))
{ }

EngineStream::~EngineStream()
{
    stopEngine();
}

void EngineStream::stopEngine()
{
    if (m_run && !m_ended)
        m_run->interrupt();
}

QCoro::Task<std::optional<Engine::Output>> EngineStream::next(std::stop_token token)
{
    if (m_failure) {
        // Thrown once, like the error that ends a stream; after it, the end.
        m_ended = true;
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
    if (!m_run || m_ended)
        co_return std::nullopt;
    std::optional<Engine::Output> value;
    try {
        value = co_await m_run->output().next(token);
    } catch (const Cancelled &) {
        stopEngine();
        throw;
    }
    if (!value || value->isExit())
        m_ended = true;
    co_return value;
}

} // namespace vh
