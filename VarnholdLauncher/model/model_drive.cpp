// Following one engine run: its events move the step rows, its errors are
// gathered, and a failed run becomes the page the user sees.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>

#include <limits>

namespace vh {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// How long the model applies queued engine events before it lets the event
// loop turn: a flood of lines must not starve the window.
constexpr qint64 sliceMilliseconds = 4;

// How long a failed run's end waits for the rest of its standard error.
constexpr std::chrono::milliseconds stderrGrace {2'000};

int clamped(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

QCoro::Task<> LauncherModel::drive(Engine engine, QString command, Engine::Input input, std::stop_token stop)
{
    const QPointer<LauncherModel> self(this);
    const std::shared_ptr<EngineRun> run = engine.start(command, input);
    m_engineRun = run;
    if (m_stopping)
        run->interrupt();
    // A job cancelled from outside (the model going away) stops its engine
    // the way the user's Stop does.
    const std::stop_callback onStop(stop, [run] { run->interrupt(); });

    qint32 status = 0;
    QList<EngineFailure::Item> items;
    QElapsedTimer slice;
    slice.start();
    // Events are applied in groups: everything that arrived together, cut
    // into slices, is announced once per group, one change per row.
    beginChanges();
    for (;;) {
        if (slice.elapsed() >= sliceMilliseconds) {
            endChanges();
            co_await sleep(0ms);
            if (!self)
                throw Cancelled();
            beginChanges();
            slice.restart();
        }
        auto next = run->output().next();
        const bool ready = next.await_ready();
        if (!ready)
            endChanges();
        const std::optional<EngineOutput> value = co_await std::move(next);
        if (!self)
            throw Cancelled();
        if (!ready) {
            beginChanges();
            slice.restart();
        }
        if (!value)
            break;
        if (value->isExit())
            status = value->code;
        else if (auto item = apply(value->event))
            items.append(std::move(*item));
    }
    endChanges();
    if (m_engineRun == run)
        m_engineRun.reset();

    if (status == 0)
        co_return;
    const bool interrupted = std::any_of(items.cbegin(), items.cend(),
        [](const EngineFailure::Item &item) { return item.code == u"interrupted"_s; });
    if (m_stopping || interrupted)
        throw Cancelled();
    // The exit can be read before the engine's last lines on standard
    // error, and without an error event those lines are the page's reason.
    if (items.isEmpty()) {
        (void)co_await run->stderrClosed().waitFor(stderrGrace);
        if (!self)
            throw Cancelled();
    }
    EngineFailure failure;
    failure.items = std::move(items);
    failure.code = status;
    failure.stderrTail = run->stderrTail();
    throw failure;
}

std::optional<EngineFailure::Item> LauncherModel::apply(const EngineEvent &event)
{
    if (event.log)
        store(m_logPath, event.log, &LauncherModel::logPathChanged);

    if (event.event == u"step"_s) {
        if (!event.step || !event.state)
            return std::nullopt;
        const QString &state = *event.state;
        if (state == u"start"_s) {
            mark(*event.step, StepRow::State::running, std::nullopt);
            if (event.typicalS) {
                const int row = m_steps->indexOf(*event.step);
                if (row >= 0)
                    m_steps->change(row, [&](StepRow &step) { step.typical = *event.typicalS; });
            }
        } else if (state == u"done"_s) {
            mark(*event.step, StepRow::State::done, event.seconds);
        } else if (state == u"kept"_s) {
            mark(*event.step, StepRow::State::kept, event.seconds);
        } else if (state == u"fail"_s) {
            mark(*event.step, StepRow::State::failed, std::nullopt);
        }
    } else if (event.event == u"progress"_s) {
        if (event.step && event.done && event.total)
            progress(*event.step, *event.done, *event.total);
    } else if (event.event == u"error"_s) {
        return EngineFailure::Item {event.code, event.msg.value_or(u"unknown error"_s)};
    }
    return std::nullopt;
}

void LauncherModel::mark(const QString &id, StepRow::State state, std::optional<double> seconds)
{
    const int row = m_steps->indexOf(id);
    if (row < 0)
        return;
    m_steps->change(row, [&](StepRow &step) {
        step.state = state;
        if (seconds)
            step.seconds = seconds;
    });
}

void LauncherModel::progress(const QString &id, qint64 done, qint64 total)
{
    const int row = m_steps->indexOf(id);
    if (row < 0)
        return;
    m_steps->change(row, [&](StepRow &step) {
        step.done = clamped(done);
        step.total = clamped(total);
    });
}

QString LauncherModel::silentErrorText(const QString &log)
{
    return u"The install engine reported an error without a message. Its log is "_s + log + u"."_s;
}

LauncherModel::FailurePage LauncherModel::judge(const EngineFailure &failure, const QString &log)
{
    const auto &items = failure.items;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->code == u"game_damaged"_s)
            return {Phase::welcome(), it->msg};
    }
    for (const auto &item : items) {
        if (item.code == u"busy"_s) {
            return {
                Phase::failed(u"Another install is running for this game (another copy of the launcher?). "
                              u"Wait for it to end, then try again."_s),
                std::nullopt};
        }
    }
    if (!items.isEmpty()) {
        QStringList messages;
        for (const auto &item : items) {
            // A blank message would leave the page without a word of what happened.
            const QString message = item.msg.trimmed().isEmpty() ? silentErrorText(log) : item.msg;
            if (messages.contains(message))
                continue;
            messages.append(message);
        }
        for (QString &message : messages) {
            if (!message.isEmpty())
                message[0] = message[0].toUpper();
        }
        // Compared before capitalising: "x" and "X" are different messages.
        return {Phase::failed(messages.join(u"\n\n"_s)), std::nullopt};
    }
    QString last;
    for (auto it = failure.stderrTail.crbegin(); it != failure.stderrTail.crend(); ++it) {
        if (!it->trimmed().isEmpty()) {
            last = *it;
            break;
        }
    }
    QString text
        = u"The install engine stopped unexpectedly (code "_s + QString::number(failure.code) + u")"_s;
    if (!last.isEmpty())
        text += u": "_s + last;
    text += u". The log has the details."_s;
    return {Phase::failed(text), std::nullopt};
}

void LauncherModel::handle(const EngineFailure &failure)
{
    // The engine's own log when it named one, else where its standard error goes.
    const QString log = m_logPath.value_or(
        QDir::cleanPath(Paths::append(m_paths.logs(), u"engine-stderr.log"_s).toLocalFile()));
    const FailurePage page = judge(failure, log);
    if (page.gameDamaged)
        store(m_gameDamaged, page.gameDamaged, &LauncherModel::gameDamagedChanged);
    setPhase(page.phase);
}

} // namespace vh
