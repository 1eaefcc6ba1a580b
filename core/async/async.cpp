#include "core/async/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace vh {

void throwIfCancelled(const std::stop_token &token)
{
    if (token.stop_requested())
        throw Cancelled();
}

namespace detail {

QObject *threadContext()
{
    // One per thread, destroyed on that thread when it ends.
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

bool Waiter::wake(Outcome why)
{
    int expected = pending;
    if (!outcome.compare_exchange_strong(expected, why))
        return false;
    // Always resume through the event loop of the waiting thread: the waker
    // may be a producer thread, a stop callback or a timer, and the coroutine
    // must continue where it suspended, never inside the waker's stack.
    auto h = handle;
    QMetaObject::invokeMethod(
        context.data(), [h] { h.resume(); }, Qt::QueuedConnection);
    return true;
}

void WaitGuard::arm(const std::shared_ptr<Waiter> &waiter, const std::stop_token &token,
    std::optional<std::chrono::milliseconds> limit)
{
    if (limit) {
        std::weak_ptr<Waiter> weak = waiter;
        // Precise: Qt makes longer timers coarse, which may fire up to 5 %
        // early, and the waits given here are promises (8 s, 20 s, 0.5 s).
        QTimer::singleShot(*limit, Qt::PreciseTimer, waiter->context.data(), [weak] {
            if (auto w = weak.lock())
                w->wake(Waiter::timedOut);
        });
    }
    if (token.stop_possible())
        m_stop = std::make_unique<std::stop_callback<Wake>>(token, Wake {waiter});
}

} // namespace detail

Event::Event()
    : m_state(std::make_shared<EventState>())
{ }

void Event::set() const
{
    std::vector<std::shared_ptr<detail::Waiter>> waiters;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->set = true;
        waiters.swap(m_state->waiters);
    }
    for (auto &waiter : waiters)
        waiter->wake(detail::Waiter::ready);
}

bool Event::isSet() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->set;
}

Event::Awaiter::Awaiter(
    std::shared_ptr<EventState> state, std::stop_token token, std::optional<std::chrono::milliseconds> limit)
    : m_state(std::move(state))
    , m_token(std::move(token))
    , m_limit(limit)
{ }

bool Event::Awaiter::await_ready() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->set;
}

bool Event::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<detail::Waiter>();
    m_waiter->handle = handle;
    m_waiter->context = detail::threadContext();
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->set) {
            m_waiter.reset();
            return false;
        }
        m_state->waiters.push_back(m_waiter);
    }
    m_guard.arm(m_waiter, m_token, m_limit);
    return true;
}

bool Event::Awaiter::await_resume()
{
    m_guard.disarm();
    if (!m_waiter)
        return true;
    const int outcome = m_waiter->outcome.load();
    if (outcome != detail::Waiter::ready) {
        std::lock_guard lock(m_state->mutex);
        std::erase(m_state->waiters, m_waiter);
    }
    if (outcome == detail::Waiter::cancelled)
        throw Cancelled();
    return outcome == detail::Waiter::ready;
}

QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfCancelled(token);
    Event never;
    co_await never.waitFor(duration, std::move(token));
}

} // namespace vh
