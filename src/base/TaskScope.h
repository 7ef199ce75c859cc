#pragma once
// TaskScope: the tasks that one object starts and owns. Tasks spawned in it run under the scope's cancellation;
// cancel() ends them through the main loop. Destroying the scope (with its owner) destroys every task still
// running there and then: their locals are destroyed, what they await lets go of them, and none of their code
// runs again (not even when a destroyed task's local wakes a sibling), so no task outlives its owner's `this`.
// Main thread only.
//
// A task must not destroy its own scope from its body (hand that to the main loop); the onDone of spawn()
// runs after the task's frame is gone and may.

#include "base/MainLoop.h"
#include "base/Task.h"

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

namespace vu {

class TaskScope;

namespace detail {

struct ScopedRun {
    struct promise_type {
        CancelToken cancel;
        TaskScope* scope = nullptr;
        std::uint64_t id = 0;
        std::move_only_function<void()> after; // runs once the frame is gone

        ScopedRun get_return_object() noexcept
        {
            return ScopedRun { std::coroutine_handle<promise_type>::from_promise(*this) };
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Last {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type> self) noexcept;
            void await_resume() noexcept { }
        };
        Last final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    // Answers the running coroutine's own promise without suspending.
    struct OwnPromise {
        promise_type* promise = nullptr;
        bool await_ready() noexcept { return false; }
        bool await_suspend(std::coroutine_handle<promise_type> h) noexcept
        {
            promise = &h.promise();
            return false;
        }
        promise_type* await_resume() noexcept { return promise; }
    };

    std::coroutine_handle<promise_type> handle;
};

template<class T, class F>
ScopedRun runScoped(Task<T> task, F onDone)
{
    ScopedRun::OwnPromise own;
    auto* promise = co_await own;
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        promise->after = [onDone = std::move(onDone)]() mutable { onDone(); };
    } else {
        auto value = co_await std::move(task);
        promise->after = [onDone = std::move(onDone), value = std::move(value)]() mutable { onDone(std::move(value)); };
    }
}

} // namespace detail

class TaskScope {
public:
    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope()
    {
        ending_ = true;
        ++detail::endingScopes;
        while (!running_.empty()) {
            auto it = running_.begin();
            auto handle = it->second;
            running_.erase(it);
            handle.destroy();
        }
        --detail::endingScopes;
    }

    // Starts the task now (it runs until its first suspension before spawn returns).
    template<class T>
    void spawn(Task<T> task)
    {
        if constexpr (std::is_void_v<T>)
            spawn(std::move(task), [] { });
        else
            spawn(std::move(task), [](T&&) { });
    }

    // Starts the task and hands its result to onDone when it finishes (not when the scope ends first).
    template<class T, class F>
    void spawn(Task<T> task, F onDone)
    {
        assertMainThread("TaskScope::spawn");
        if (ending_)
            return;
        auto run = detail::runScoped(std::move(task), std::move(onDone));
        auto& promise = run.handle.promise();
        promise.scope = this;
        promise.id = nextId_++;
        promise.cancel = token_->child();
        running_.emplace(promise.id, run.handle);
        run.handle.resume();
    }

    // Cancels every task running now; tasks spawned later start afresh.
    void cancel() { std::exchange(token_, CancelState::make())->cancel(); }

    // The number of tasks running.
    std::size_t size() const { return running_.size(); }
    bool empty() const { return running_.empty(); }

private:
    friend struct detail::ScopedRun::promise_type::Last;
    std::map<std::uint64_t, std::coroutine_handle<>> running_;
    std::uint64_t nextId_ = 1;
    CancelToken token_ = CancelState::make();
    bool ending_ = false;
};

inline void detail::ScopedRun::promise_type::Last::await_suspend(std::coroutine_handle<promise_type> self) noexcept
{
    auto& promise = self.promise();
    auto after = std::move(promise.after);
    auto* scope = promise.scope;
    const bool ending = scope->ending_;
    scope->running_.erase(promise.id);
    self.destroy();
    // A task that still finished while its scope ends (woken by something other than a latch) hands nothing
    // to an owner whose members are going.
    if (after && !ending)
        after();
}

} // namespace vu
