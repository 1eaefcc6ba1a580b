#pragma once

// The launcher's async building blocks. Everything the window drives runs as
// QCoro::Task coroutines on the main thread; background threads only produce
// values. These types carry values and wake-ups from any thread back to the
// thread that awaits them, and make every wait cancellable through a
// std::stop_token (cancellation surfaces as vh::Cancelled).

#include "core/storage/errors.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace vh {

// Throws Cancelled when the token has been asked to stop.
void throwIfCancelled(const std::stop_token &token);

namespace detail {

// A QObject living on the calling thread, used as the target that resumes
// coroutines there. It lives as long as the thread.
QObject *threadContext();

// One suspended coroutine. Whichever of "the value is here", "time is up" and
// "stop was requested" comes first wins and resumes it, exactly once, on the
// thread it suspended on.
struct Waiter {
    enum Outcome : int { pending = 0, ready = 1, timedOut = 2, cancelled = 3 };
    std::coroutine_handle<> handle;
    QPointer<QObject> context;
    std::atomic<int> outcome {pending};

    // Returns true when this call decided the outcome (and scheduled the resume).
    bool wake(Outcome why);
};

// The part of an awaiter shared by Event and Channel: a stop callback and an
// optional timer that race the wake-up.
class WaitGuard {
public:
    void arm(const std::shared_ptr<Waiter> &waiter, const std::stop_token &token,
        std::optional<std::chrono::milliseconds> limit);
    void disarm() { m_stop.reset(); }

private:
    struct Wake {
        std::shared_ptr<Waiter> waiter;
        void operator()() const { waiter->wake(Waiter::cancelled); }
    };
    // Held by pointer: a stop callback cannot move, but awaiters must.
    std::unique_ptr<std::stop_callback<Wake>> m_stop;
};

} // namespace detail

// A one-shot event: set() from any thread wakes every coroutine that awaits
// it. Awaiting an event that is already set does not suspend.
class Event {
public:
    Event();
    void set() const;
    bool isSet() const;

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<struct EventState> state, std::stop_token token,
            std::optional<std::chrono::milliseconds> limit);
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> handle);
        // True when the event was set, false when the time limit passed first.
        bool await_resume();

    private:
        std::shared_ptr<struct EventState> m_state;
        std::stop_token m_token;
        std::optional<std::chrono::milliseconds> m_limit;
        std::shared_ptr<detail::Waiter> m_waiter;
        detail::WaitGuard m_guard;
    };

    // Waits until set; throws Cancelled when the token stops first.
    Awaiter wait(std::stop_token token = {}) const { return Awaiter(m_state, std::move(token), {}); }
    // Waits at most `limit`; yields whether the event was set.
    Awaiter waitFor(std::chrono::milliseconds limit, std::stop_token token = {}) const
    {
        return Awaiter(m_state, std::move(token), limit);
    }

private:
    std::shared_ptr<struct EventState> m_state;
};

struct EventState {
    std::mutex mutex;
    bool set = false;
    std::vector<std::shared_ptr<detail::Waiter>> waiters;
};

// Suspends for `duration` on the event loop; throws Cancelled when stopped.
QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token token = {});

namespace detail {

template<typename T> struct BoundedResult {
    Event done;
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<std::optional<T>> awaitBounded(
    std::shared_ptr<BoundedResult<T>> result, std::chrono::milliseconds limit)
{
    const bool ended = co_await result->done.waitFor(limit);
    if (!ended)
        co_return std::nullopt;
    if (result->error)
        std::rethrow_exception(result->error);
    co_return std::move(result->value);
}

} // namespace detail

// Runs `work` on a thread of its own and waits at most `limit` for what it
// returns: nullopt when time ran out first; what it threw is rethrown. For
// work that may wait on something outside the launcher (another process's
// /proc entries, a mount that no longer answers): the thread is none of the
// pool's, so a wait that never ends costs one idle thread and never the
// pool, and being detached it never holds up the end of the process. A late
// value is dropped. (A plain function that starts the thread: GCC 12
// mishandles callables passed by value to coroutines.)
template<typename Work> auto runBounded(Work work, std::chrono::milliseconds limit)
{
    using T = std::invoke_result_t<Work &>;
    auto result = std::make_shared<detail::BoundedResult<T>>();
    std::thread([result, work = std::move(work)]() mutable {
        try {
            result->value.emplace(work());
        } catch (...) {
            result->error = std::current_exception();
        }
        result->done.set();
    }).detach();
    return detail::awaitBounded<T>(std::move(result), limit);
}

// A single-consumer queue. Any thread may push; one coroutine on the thread
// that made the channel awaits next(). Values come out in the order they went
// in; after close() the consumer drains what is left and then gets nullopt.
template<typename T> class Channel {
    struct State {
        std::mutex mutex;
        std::deque<T> items;
        bool closed = false;
        std::shared_ptr<detail::Waiter> waiter;
    };

public:
    Channel()
        : m_state(std::make_shared<State>())
        , m_ready(std::make_shared<std::deque<T>>())
    { }

    void push(T value) const { put(std::move(value), false); }
    // Pushes the last value and closes the channel in one step, so the
    // consumer can never see the end without the final value.
    void pushFinal(T value) const { put(std::move(value), true); }
    void close() const
    {
        std::shared_ptr<detail::Waiter> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
            waiter = std::move(m_state->waiter);
        }
        if (waiter)
            waiter->wake(detail::Waiter::ready);
    }

    class Awaiter {
    public:
        Awaiter(const Channel *channel, std::stop_token token)
            : m_channel(channel)
            , m_token(std::move(token))
        { }
        bool await_ready() { return !m_channel->m_ready->empty() || m_channel->refill(); }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            m_waiter = std::make_shared<detail::Waiter>();
            m_waiter->handle = handle;
            m_waiter->context = detail::threadContext();
            {
                std::lock_guard lock(m_channel->m_state->mutex);
                if (!m_channel->m_state->items.empty() || m_channel->m_state->closed) {
                    m_waiter.reset();
                    return false;
                }
                m_channel->m_state->waiter = m_waiter;
            }
            m_guard.arm(m_waiter, m_token, {});
            return true;
        }
        std::optional<T> await_resume()
        {
            m_guard.disarm();
            if (m_waiter && m_waiter->outcome.load() == detail::Waiter::cancelled) {
                std::lock_guard lock(m_channel->m_state->mutex);
                if (m_channel->m_state->waiter == m_waiter)
                    m_channel->m_state->waiter.reset();
                throw Cancelled();
            }
            auto &ready = *m_channel->m_ready;
            if (ready.empty() && !m_channel->refill())
                return std::nullopt;
            T value = std::move(ready.front());
            ready.pop_front();
            return value;
        }

    private:
        const Channel *m_channel;
        std::stop_token m_token;
        std::shared_ptr<detail::Waiter> m_waiter;
        detail::WaitGuard m_guard;
    };

    // The next value, or nullopt once the channel is closed and drained.
    Awaiter next(std::stop_token token = {}) const { return Awaiter(this, std::move(token)); }

private:
    void put(T value, bool last) const
    {
        std::shared_ptr<detail::Waiter> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return;
            m_state->items.push_back(std::move(value));
            m_state->closed = last;
            waiter = std::move(m_state->waiter);
        }
        if (waiter)
            waiter->wake(detail::Waiter::ready);
    }

    // Moves everything queued so far to the consumer's side in one swap, so
    // producers and the consumer meet on the lock once per batch, not per value.
    bool refill() const
    {
        std::lock_guard lock(m_state->mutex);
        m_ready->swap(m_state->items);
        return !m_ready->empty();
    }

    std::shared_ptr<State> m_state;
    std::shared_ptr<std::deque<T>> m_ready; // touched by the consumer only
};

// A running coroutine with its stop source: it can be cancelled, awaited by
// any number of coroutines, and waited for with a time limit. The body is
// started at once and receives the handle's stop token.
template<typename T = void> class TaskHandle {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        std::stop_source stop;
        Event done;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

public:
    TaskHandle() = default;

    template<typename Body> static TaskHandle start(Body &&body)
    {
        TaskHandle handle;
        handle.m_state = std::make_shared<State>();
        drive(handle.m_state, std::forward<Body>(body));
        return handle;
    }

    bool isValid() const { return m_state != nullptr; }
    void cancel() const
    {
        if (m_state)
            m_state->stop.request_stop();
    }
    bool isCancelled() const { return m_state && m_state->stop.stop_requested(); }
    bool isFinished() const { return !m_state || m_state->done.isSet(); }
    std::stop_token stopToken() const { return m_state ? m_state->stop.get_token() : std::stop_token {}; }

    // The body's result; rethrows what the body threw (Cancelled included).
    QCoro::Task<T> result() const
    {
        auto state = m_state;
        co_await state->done.wait();
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            co_return *state->value;
    }

    // Waits at most `limit` for the body to end; yields whether it did.
    QCoro::Task<bool> waitFor(std::chrono::milliseconds limit) const
    {
        auto state = m_state;
        if (!state)
            co_return true;
        co_return co_await state->done.waitFor(limit);
    }

private:
    template<typename Body> static QCoro::Task<> drive(std::shared_ptr<State> state, Body body)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body(state->stop.get_token());
                state->value.emplace();
            } else {
                state->value.emplace(co_await body(state->stop.get_token()));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done.set();
    }

    std::shared_ptr<State> m_state;
};

} // namespace vh
