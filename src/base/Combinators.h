#pragma once
// Waiting for several tasks at once. Children run concurrently on the main thread under child tokens of the
// awaiting task; the combinator returns only after every child has finished (losers are cancelled first).
// An exception escaping a child cancels the other children and, once all have finished, is rethrown to the
// awaiter (the first one, when several throw). The children belong to the combinator: destroying it while
// it waits destroys them too.

#include "base/Latch.h"
#include "base/Task.h"

#include <stdexcept>
#include <tuple>
#include <variant>
#include <vector>

namespace vu {

// void results are carried as std::monostate.
template<class T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template<class T>
Task<TaskValue<T>> asValue(Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        co_return std::monostate {};
    } else {
        co_return co_await std::move(task);
    }
}

// How many children are still running, and who waits for the last of them.
struct Join {
    std::size_t left = 0;
    std::coroutine_handle<> waiter;
    std::exception_ptr error;
    std::vector<CancelToken> tokens;

    void fail(std::exception_ptr e)
    {
        if (!error)
            error = std::move(e);
        for (auto& token : tokens)
            token->cancel();
    }
};

// One child of a combinator. It reports its end from its final suspension, where it may be destroyed at once,
// so the awaiter resumed there may free it.
struct Child {
    struct promise_type {
        CancelToken cancel;
        std::shared_ptr<Join> join;

        Child get_return_object() noexcept { return Child { std::coroutine_handle<promise_type>::from_promise(*this) }; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Last {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept
            {
                auto& join = *self.promise().join;
                if (--join.left == 0 && join.waiter)
                    return std::exchange(join.waiter, {});
                return std::noop_coroutine();
            }
            void await_resume() noexcept { }
        };
        Last final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    explicit Child(std::coroutine_handle<promise_type> h) : handle(h) { }
    Child(Child&& other) noexcept : handle(std::exchange(other.handle, {})) { }
    Child& operator=(Child&&) = delete;
    ~Child()
    {
        if (handle)
            handle.destroy();
    }

    void start(std::shared_ptr<Join> join, CancelToken token)
    {
        handle.promise().join = std::move(join);
        handle.promise().cancel = std::move(token);
        handle.resume();
    }

    std::coroutine_handle<promise_type> handle;
};

template<class T, class F>
Child runChild(Task<T> task, std::shared_ptr<Join> join, F onValue)
{
    std::optional<TaskValue<T>> value;
    try {
        value.emplace(co_await asValue(std::move(task)));
    } catch (...) {
        join->fail(std::current_exception());
    }
    if (value)
        onValue(std::move(*value));
}

// Resumes when every child has finished.
struct JoinAwaiter {
    std::shared_ptr<Join> join;
    bool await_ready() const noexcept { return join->left == 0; }
    void await_suspend(std::coroutine_handle<> h) noexcept { join->waiter = h; }
    void await_resume()
    {
        if (join->error)
            std::rethrow_exception(join->error);
    }
};

} // namespace detail

// The result of whichever task finishes first; the others are cancelled and awaited. An empty list is a
// programming error, thrown to the awaiter.
template<class T>
Task<T> firstOf(std::vector<Task<T>> tasks)
{
    if (tasks.empty())
        throw std::invalid_argument("firstOf needs at least one task");
    auto parent = co_await currentCancellation();
    auto join = std::make_shared<detail::Join>();
    join->left = tasks.size();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        join->tokens.push_back(parent->child());
    std::optional<TaskValue<T>> winner;
    std::vector<detail::Child> children;
    children.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto decide = [&winner, join = join.get(), i](TaskValue<T>&& v) {
            if (winner || join->error)
                return;
            winner.emplace(std::move(v));
            for (std::size_t j = 0; j < join->tokens.size(); ++j)
                if (j != i)
                    join->tokens[j]->cancel();
        };
        children.push_back(detail::runChild(std::move(tasks[i]), join, std::move(decide)));
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i].start(join, join->tokens[i]);
    detail::JoinAwaiter joined { join };
    co_await joined;
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*winner);
}

template<class T, class... More>
Task<T> firstOf(Task<T> first, More... more)
{
    std::vector<Task<T>> tasks;
    tasks.push_back(std::move(first));
    (tasks.push_back(std::move(more)), ...);
    return firstOf(std::move(tasks));
}

// Every task's result, in the order given.
template<class T>
Task<std::vector<TaskValue<T>>> whenAll(std::vector<Task<T>> tasks)
{
    if (tasks.empty())
        co_return std::vector<TaskValue<T>> {};
    auto parent = co_await currentCancellation();
    auto join = std::make_shared<detail::Join>();
    join->left = tasks.size();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        join->tokens.push_back(parent->child());
    std::vector<std::optional<TaskValue<T>>> results(tasks.size());
    std::vector<detail::Child> children;
    children.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto keep = [&results, i](TaskValue<T>&& v) { results[i].emplace(std::move(v)); };
        children.push_back(detail::runChild(std::move(tasks[i]), join, std::move(keep)));
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i].start(join, join->tokens[i]);
    detail::JoinAwaiter joined { join };
    co_await joined;
    std::vector<TaskValue<T>> out;
    out.reserve(results.size());
    for (auto& r : results)
        out.push_back(std::move(*r));
    co_return out;
}

// Two tasks of different types side by side.
template<class A, class B>
Task<std::tuple<TaskValue<A>, TaskValue<B>>> whenAll(Task<A> a, Task<B> b)
{
    auto parent = co_await currentCancellation();
    auto join = std::make_shared<detail::Join>();
    join->left = 2;
    join->tokens = { parent->child(), parent->child() };
    std::optional<TaskValue<A>> first;
    std::optional<TaskValue<B>> second;
    auto keepFirst = [&first](TaskValue<A>&& v) { first.emplace(std::move(v)); };
    auto keepSecond = [&second](TaskValue<B>&& v) { second.emplace(std::move(v)); };
    std::vector<detail::Child> children;
    children.push_back(detail::runChild(std::move(a), join, std::move(keepFirst)));
    children.push_back(detail::runChild(std::move(b), join, std::move(keepSecond)));
    children[0].start(join, join->tokens[0]);
    children[1].start(join, join->tokens[1]);
    detail::JoinAwaiter joined { join };
    co_await joined;
    co_return std::tuple<TaskValue<A>, TaskValue<B>> { std::move(*first), std::move(*second) };
}

} // namespace vu
