#pragma once
// Blocking work off the main thread: `co_await onWorker(fn)` runs fn on a pooled worker thread and resumes the
// awaiting task on the main thread with fn's result. The wait is not cut short by cancellation; fn that
// accepts a CancelToken gets the task's token so it can stop early by itself. A waiting coroutine that is
// destroyed (its task scope ended) abandons the wait: fn still runs to its end, and its result is dropped.

#include "base/Cancel.h"
#include "base/MainLoop.h"
#include "base/Task.h"

#include <variant>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vu {

// At most this many worker threads run at once; later jobs wait in order for a thread. Threads are added
// while every worker is busy and leave after idling a while.
inline constexpr int maxWorkerThreads = 32;

// Runs job on a worker thread. A job may block on files, sockets, processes and the main thread, and may wait
// for jobs queued before it; it must not wait for a job queued after it, which may find every thread taken.
void runOnWorker(std::function<void()> job);

namespace detail {

template<class R>
using WorkerValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

template<class R>
struct WorkerAwaiter {
    struct Shared {
        std::function<R(CancelToken)> fn;
        std::optional<WorkerValue<R>> result;
        std::exception_ptr error;
        std::coroutine_handle<> handle;
        bool abandoned = false; // main thread only
    };
    std::shared_ptr<Shared> shared;

    explicit WorkerAwaiter(std::function<R(CancelToken)> fn) : shared(std::make_shared<Shared>())
    {
        shared->fn = std::move(fn);
    }
    WorkerAwaiter(const WorkerAwaiter&) = delete;
    WorkerAwaiter& operator=(const WorkerAwaiter&) = delete;
    ~WorkerAwaiter() { shared->abandoned = true; }

    bool await_ready() const noexcept { return false; }

    template<class P>
    void await_suspend(std::coroutine_handle<P> h)
    {
        CancelToken token = h.promise().cancel ? h.promise().cancel : CancelState::make();
        shared->handle = h;
        runOnWorker([shared = shared, token] {
            try {
                if constexpr (std::is_void_v<R>) {
                    shared->fn(token);
                    shared->result.emplace();
                } else {
                    shared->result.emplace(shared->fn(token));
                }
            } catch (...) {
                shared->error = std::current_exception();
            }
            postToMain([shared] {
                if (!shared->abandoned)
                    shared->handle.resume();
            });
        });
    }

    R await_resume()
    {
        if (shared->error)
            std::rethrow_exception(shared->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*shared->result);
    }
};

} // namespace detail

template<class F>
auto onWorker(F fn)
{
    if constexpr (std::is_invocable_v<F&, CancelToken>) {
        using R = std::invoke_result_t<F&, CancelToken>;
        return detail::WorkerAwaiter<R>(std::function<R(CancelToken)>(std::move(fn)));
    } else {
        using R = std::invoke_result_t<F&>;
        auto ignoringToken = [fn = std::move(fn)](CancelToken) mutable { return fn(); };
        return detail::WorkerAwaiter<R>(std::function<R(CancelToken)>(std::move(ignoringToken)));
    }
}

} // namespace vu
