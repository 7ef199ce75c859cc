#pragma once
// Task<T>: a lazy coroutine that runs on the main thread. It starts when awaited (or spawned), inherits the
// awaiting task's CancelToken, and resumes its awaiter when it finishes. A task is awaited once. Exceptions are
// programming errors: one escaping a task is rethrown to its awaiter, and one escaping a spawned task ends the
// process.

#include "base/Cancel.h"
#include "base/MainLoop.h"

#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vu {

template<class T = void>
class Task;

namespace detail {

// The number of task scopes ending now (main thread only). While one ends, a waiter woken on the main thread
// resumes through the main loop rather than inside the call that woke it: a destroyed task's local may wake a
// sibling of the same scope, which is then destroyed before the loop turns, so none of its code runs again.
inline int endingScopes = 0;

[[noreturn]] inline void taskMisuse(const char* what)
{
    std::fprintf(stderr, "programming error: %s\n", what);
    std::abort();
}

struct TaskPromiseBase {
    CancelToken cancel;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool awaited = false;
    // While the awaiter's await_suspend is still on the stack: a task that ends then hands back to it rather
    // than resuming the awaiter from inside itself, so finishing without suspending costs no stack.
    bool starting = false;
    bool finished = false;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template<class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept
        {
            auto& promise = self.promise();
            promise.finished = true;
            if (promise.starting)
                return std::noop_coroutine();
            auto next = promise.continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template<class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template<class U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template<>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { }
};

} // namespace detail

template<class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;
    using value_type = T;

    Task() = default;
    explicit Task(Handle h) noexcept : handle_(h) { }
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) { }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (handle_)
            handle_.destroy();
    }

    // Runs this task under `token` instead of the awaiter's: the awaiter's cancellation no longer reaches it.
    Task&& withCancellation(CancelToken token) &&
    {
        handle_.promise().cancel = std::move(token);
        return std::move(*this);
    }

    bool await_ready() const noexcept { return false; }

    // Runs the task at once; the awaiter suspends only when the task does.
    template<class P>
    bool await_suspend(std::coroutine_handle<P> awaiter) noexcept
    {
        if (!handle_)
            detail::taskMisuse("awaiting an empty Task (moved from, or default-made)");
        auto& promise = handle_.promise();
        if (promise.awaited)
            detail::taskMisuse("a Task awaited twice");
        promise.awaited = true;
        if (!promise.cancel)
            promise.cancel = awaiter.promise().cancel ? awaiter.promise().cancel : CancelState::make();
        promise.continuation = awaiter;
        promise.starting = true;
        handle_.resume();
        promise.starting = false;
        return !promise.finished;
    }

    T await_resume()
    {
        auto& promise = handle_.promise();
        if (promise.error)
            std::rethrow_exception(promise.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*promise.value);
    }

    Handle handle() const noexcept { return handle_; }

private:
    Handle handle_;
};

namespace detail {

template<class T>
Task<T> TaskPromise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// A fire-and-forget coroutine that owns itself: it is started by start() and frees itself at its end.
struct Detached {
    struct promise_type {
        CancelToken cancel;
        Detached get_return_object() noexcept
        {
            return Detached { std::coroutine_handle<promise_type>::from_promise(*this) };
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;

    void start(CancelToken token)
    {
        handle.promise().cancel = std::move(token);
        handle.resume();
    }
};

} // namespace detail

// Answers the running task's CancelToken without suspending.
struct CurrentCancellation {
    CancelToken token;
    bool await_ready() const noexcept { return false; }
    template<class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept
    {
        token = h.promise().cancel;
        return false;
    }
    CancelToken await_resume() noexcept { return token ? token : CancelState::make(); }
};
inline CurrentCancellation currentCancellation() { return {}; }

// Runs a task under a fresh token, so the awaiter's cancellation does not reach it (clean-up that must finish).
template<class T>
Task<T> shielded(Task<T> task)
{
    co_return co_await std::move(task).withCancellation(CancelState::make());
}
template<>
inline Task<void> shielded(Task<void> task)
{
    co_await std::move(task).withCancellation(CancelState::make());
}

// A spawned task: cancel() reaches everything it awaits; isDone() turns true when it has finished.
class TaskHandle {
public:
    TaskHandle() = default;
    void cancel() const
    {
        if (state_)
            state_->token->cancel();
    }
    bool isDone() const { return !state_ || state_->done; }
    bool isCancelled() const { return state_ && state_->token->isCancelled(); }

    struct State {
        CancelToken token;
        bool done = false;
    };
    explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) { }

private:
    std::shared_ptr<State> state_;
};

namespace detail {
template<class T, class F>
Detached runDetached(Task<T> task, F onDone)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        onDone();
    } else {
        onDone(co_await std::move(task));
    }
}
} // namespace detail

// Starts a task on the main thread now (it runs until its first suspension before spawn returns).
// Off the main thread it aborts: a task runs on the main thread only.
template<class T>
TaskHandle spawn(Task<T> task, CancelToken token = CancelState::make())
{
    assertMainThread("spawn");
    auto state = std::make_shared<TaskHandle::State>();
    state->token = token;
    if constexpr (std::is_void_v<T>)
        detail::runDetached(std::move(task), [state] { state->done = true; }).start(std::move(token));
    else
        detail::runDetached(std::move(task), [state](T&&) { state->done = true; }).start(std::move(token));
    return TaskHandle(std::move(state));
}

// Starts a task and hands its result to onDone on the main thread.
template<class T, class F>
TaskHandle spawn(Task<T> task, F onDone, CancelToken token = CancelState::make())
{
    assertMainThread("spawn");
    auto state = std::make_shared<TaskHandle::State>();
    state->token = token;
    if constexpr (std::is_void_v<T>) {
        detail::runDetached(std::move(task), [state, onDone = std::move(onDone)]() mutable {
            state->done = true;
            onDone();
        }).start(std::move(token));
    } else {
        detail::runDetached(std::move(task), [state, onDone = std::move(onDone)](T&& v) mutable {
            state->done = true;
            onDone(std::move(v));
        }).start(std::move(token));
    }
    return TaskHandle(std::move(state));
}

} // namespace vu
