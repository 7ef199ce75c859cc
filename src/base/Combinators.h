#pragma once
// Waiting for several tasks at once. Children run concurrently on the main thread under child tokens of the
// awaiting task; the combinator returns only after every child has finished (losers are cancelled first).

#include "base/Latch.h"
#include "base/Task.h"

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
} // namespace detail

// The result of whichever task finishes first; the others are cancelled and awaited.
template<class T>
Task<T> firstOf(std::vector<Task<T>> tasks)
{
    struct State {
        std::optional<TaskValue<T>> winner;
        std::vector<CancelToken> tokens;
        std::size_t left = 0;
        Latch<std::monostate> allDone;
    };
    auto parent = co_await currentCancellation();
    auto state = std::make_shared<State>();
    state->left = tasks.size();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        state->tokens.push_back(parent->child());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        detail::runDetached(detail::asValue(std::move(tasks[i])), [state, i](TaskValue<T>&& v) {
            if (!state->winner) {
                state->winner.emplace(std::move(v));
                for (std::size_t j = 0; j < state->tokens.size(); ++j)
                    if (j != i)
                        state->tokens[j]->cancel();
            }
            if (--state->left == 0)
                state->allDone.set({});
        }).start(state->tokens[i]);
    }
    co_await shielded([](std::shared_ptr<State> s) -> Task<void> { co_await s->allDone.value(); }(state));
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->winner);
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
    struct State {
        std::vector<std::optional<TaskValue<T>>> results;
        std::size_t left = 0;
        Latch<std::monostate> allDone;
    };
    auto parent = co_await currentCancellation();
    auto state = std::make_shared<State>();
    state->results.resize(tasks.size());
    state->left = tasks.size();
    if (tasks.empty())
        co_return std::vector<TaskValue<T>> {};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        detail::runDetached(detail::asValue(std::move(tasks[i])), [state, i](TaskValue<T>&& v) {
            state->results[i].emplace(std::move(v));
            if (--state->left == 0)
                state->allDone.set({});
        }).start(parent->child());
    }
    co_await shielded([](std::shared_ptr<State> s) -> Task<void> { co_await s->allDone.value(); }(state));
    std::vector<TaskValue<T>> out;
    out.reserve(state->results.size());
    for (auto& r : state->results)
        out.push_back(std::move(*r));
    co_return out;
}

// Two tasks of different types side by side.
template<class A, class B>
Task<std::tuple<TaskValue<A>, TaskValue<B>>> whenAll(Task<A> a, Task<B> b)
{
    struct State {
        std::optional<TaskValue<A>> first;
        std::optional<TaskValue<B>> second;
        int left = 2;
        Latch<std::monostate> allDone;
    };
    auto parent = co_await currentCancellation();
    auto state = std::make_shared<State>();
    auto finish = [state] {
        if (--state->left == 0)
            state->allDone.set({});
    };
    detail::runDetached(detail::asValue(std::move(a)), [state, finish](TaskValue<A>&& v) {
        state->first.emplace(std::move(v));
        finish();
    }).start(parent->child());
    detail::runDetached(detail::asValue(std::move(b)), [state, finish](TaskValue<B>&& v) {
        state->second.emplace(std::move(v));
        finish();
    }).start(parent->child());
    co_await shielded([](std::shared_ptr<State> s) -> Task<void> { co_await s->allDone.value(); }(state));
    co_return std::tuple<TaskValue<A>, TaskValue<B>> { std::move(*state->first), std::move(*state->second) };
}

} // namespace vu
