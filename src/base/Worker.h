#pragma once
// Blocking work off the main thread: `co_await onWorker(fn)` runs fn on a pooled worker thread and resumes the
// awaiting task on the main thread with fn's result. The wait is not cut short by cancellation; fn that
// accepts a CancelToken gets the task's token so it can stop early by itself.

#include "base/Cancel.h"
#include "base/MainLoop.h"
#include "base/Task.h"

#include <variant>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vu {

// Runs job on a worker thread. Threads are added while every worker is busy and leave after idling a while.
void runOnWorker(std::function<void()> job);

namespace detail {

template<class R>
using WorkerValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

template<class R>
struct WorkerAwaiter {
    std::function<R(CancelToken)> fn;
    std::optional<WorkerValue<R>> result;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }

    template<class P>
    void await_suspend(std::coroutine_handle<P> h)
    {
        CancelToken token = h.promise().cancel ? h.promise().cancel : CancelState::make();
        runOnWorker([this, h, token] {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(token);
                    result.emplace();
                } else {
                    result.emplace(fn(token));
                }
            } catch (...) {
                error = std::current_exception();
            }
            postToMain([h] { h.resume(); });
        });
    }

    R await_resume()
    {
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*result);
    }
};

} // namespace detail

template<class F>
auto onWorker(F fn)
{
    if constexpr (std::is_invocable_v<F&, CancelToken>) {
        using R = std::invoke_result_t<F&, CancelToken>;
        return detail::WorkerAwaiter<R> { std::function<R(CancelToken)>(std::move(fn)) };
    } else {
        using R = std::invoke_result_t<F&>;
        return detail::WorkerAwaiter<R> { [fn = std::move(fn)](CancelToken) mutable { return fn(); } };
    }
}

} // namespace vu
