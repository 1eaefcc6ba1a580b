#pragma once

// Runs a coroutine to its end inside a nested event loop, as the window's
// main thread would, with a time limit that fails the test instead of hanging.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <variant>

namespace vh::test {

using namespace std::chrono_literals;

template<typename T> T runTask(QCoro::Task<T> &&task, std::chrono::milliseconds limit = 60s)
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto finish = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                result.emplace();
            } else {
                result.emplace(co_await inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = finish(std::move(task));
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) {
        // The coroutine still refers to this frame; there is no safe way on.
        std::fprintf(stderr, "runTask: the coroutine did not finish within %lld ms\n",
            static_cast<long long>(limit.count()));
        std::abort();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Spins the event loop for a while (for callbacks that must not arrive).
inline void spin(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vh::test
