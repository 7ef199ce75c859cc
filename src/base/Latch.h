#pragma once
// Latch<T>: a one-shot value with any number of asynchronous waiters. set() may be called from any thread;
// the first value stays. Waiters resume on the main thread, never while the latch's lock is held.

#include "base/Cancel.h"
#include "base/MainLoop.h"
#include "base/Task.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vu {

class Clock;

template<class T>
class Latch {
public:
    Latch() : state_(std::make_shared<State>()) { }
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    // Stores the value if none is stored yet and wakes every waiter; later calls change nothing. On the main
    // thread waiters resume inside the call, else (and while a task scope ends) through the main loop. A
    // waiter may destroy the latch.
    void set(T value)
    {
        auto state = state_; // a resumed waiter may destroy this latch
        std::map<std::uint64_t, std::shared_ptr<Waiter>> taken;
        {
            std::lock_guard guard(state->lock);
            if (state->stored)
                return;
            state->stored.emplace(std::move(value));
            taken.swap(state->waiters);
        }
        for (auto& [id, waiter] : taken)
            waiter->result = *state->stored;
        const bool inside = isMainThread() && detail::endingScopes == 0;
        for (auto& [id, waiter] : taken) {
            if (inside)
                waiter->resume();
            else
                postToMain([waiter] { waiter->resume(); });
        }
    }

    bool isSet() const
    {
        std::lock_guard guard(state_->lock);
        return state_->stored.has_value();
    }

    // The stored value, waiting for it if needed; none only when the waiting task is cancelled first. A
    // cancelled wait resumes through the main loop, never inside cancel().
    auto value() { return Awaiter { state_ }; }

    // Like value(), but gives up after `limit` on the clock and answers none.
    Task<std::optional<T>> value(Clock& clock, std::chrono::nanoseconds limit);

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::optional<T> result;
        // Set on the main thread when the waiting coroutine is destroyed before it was resumed.
        bool abandoned = false;
        void resume()
        {
            if (!abandoned)
                handle.resume();
        }
    };
    struct State {
        mutable std::mutex lock;
        std::optional<T> stored;
        std::uint64_t nextWait = 1;
        std::map<std::uint64_t, std::shared_ptr<Waiter>> waiters;
        std::set<std::uint64_t> gaveUp;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
        CancelToken token;
        std::uint64_t cancelHandler = 0;
        std::uint64_t id = 0;

        Awaiter(std::shared_ptr<State> s) : state(std::move(s)) { }
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;

        // A coroutine destroyed while it waits leaves nothing behind that could resume it.
        ~Awaiter()
        {
            if (!waiter || id == 0)
                return;
            waiter->abandoned = true;
            if (token)
                token->remove(cancelHandler);
            std::lock_guard guard(state->lock);
            state->waiters.erase(id);
            state->gaveUp.erase(id);
        }

        bool await_ready()
        {
            std::lock_guard guard(state->lock);
            if (state->stored)
                waiter->result = *state->stored;
            return state->stored.has_value();
        }

        template<class P>
        bool await_suspend(std::coroutine_handle<P> h)
        {
            waiter->handle = h;
            token = h.promise().cancel;
            {
                std::lock_guard guard(state->lock);
                id = state->nextWait++;
            }
            bool cancelledAlready = false;
            if (token) {
                std::weak_ptr<State> weakState = state;
                cancelHandler = token->onCancel([weakState, id = id] {
                    auto s = weakState.lock();
                    if (!s)
                        return;
                    std::shared_ptr<Waiter> removed;
                    {
                        std::lock_guard guard(s->lock);
                        auto it = s->waiters.find(id);
                        if (it != s->waiters.end()) {
                            removed = std::move(it->second);
                            s->waiters.erase(it);
                        } else if (!s->stored) {
                            s->gaveUp.insert(id);
                        }
                    }
                    if (removed)
                        postToMain([removed] { removed->resume(); });
                });
                cancelledAlready = cancelHandler == 0;
            }
            std::lock_guard guard(state->lock);
            if (state->stored) {
                waiter->result = *state->stored;
                return false;
            }
            if (cancelledAlready)
                return false;
            if (state->gaveUp.erase(id))
                return false;
            state->waiters.emplace(id, waiter);
            return true;
        }

        std::optional<T> await_resume()
        {
            if (token)
                token->remove(std::exchange(cancelHandler, 0));
            id = 0;
            return std::move(waiter->result);
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace vu

#include "base/Clock.h"
#include "base/Combinators.h"

namespace vu {

template<class T>
Task<std::optional<T>> Latch<T>::value(Clock& clock, std::chrono::nanoseconds limit)
{
    auto waiting = [](Latch& latch) -> Task<std::optional<T>> { co_return co_await latch.value(); };
    auto timing = [](Clock& c, std::chrono::nanoseconds d) -> Task<std::optional<T>> {
        co_await c.sleepFor(d);
        co_return std::nullopt;
    };
    co_return co_await firstOf(waiting(*this), timing(clock, limit));
}

} // namespace vu
