#pragma once
// Followers of a state: handlers run on the main thread in order of registration, only when the owner says
// the state really changed, never at registration. The list is read once per change: a follower added or
// removed by a handler counts from the next change, so a handler may unfollow itself or another while called.
// An object that follows another follows with itself as owner: its handler is then never called once the
// owner is gone, even by a notification that an earlier handler turned into the owner's end.

#include "base/Uuid.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vu {

template<class... Args>
class Followers {
public:
    using Handler = std::function<void(Args...)>;

    Uuid follow(Handler handler)
    {
        auto token = Uuid::random();
        entries_.push_back(std::make_shared<Entry>(Entry { token, std::move(handler) }));
        return token;
    }

    // Calls handler(owner, args...) while the owner lives; the follower holds it weakly.
    template<class Owner, class F>
    Uuid follow(std::weak_ptr<Owner> owner, F handler)
    {
        return follow([owner = std::move(owner), handler = std::move(handler)](const Args&... args) {
            if (auto alive = owner.lock())
                handler(*alive, args...);
        });
    }

    void unfollow(const Uuid& token)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->token == token) {
                entries_.erase(it);
                return;
            }
        }
    }

    // Calls every handler registered when the call began, in order.
    void notify(const Args&... args)
    {
        auto snapshot = entries_;
        for (auto& entry : snapshot)
            entry->handler(args...);
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Uuid token;
        Handler handler;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

// A value whose followers hear of it only when a stored value differs from the old one.
template<class T>
class Observable {
public:
    explicit Observable(T initial = T {}) : value_(std::move(initial)) { }

    const T& get() const { return value_; }

    // Answers whether the value changed (and followers were told).
    bool set(T value)
    {
        if (value == value_)
            return false;
        value_ = std::move(value);
        const T told = value_; // a follower may set again while the others are told
        followers_.notify(told);
        return true;
    }

    Uuid follow(std::function<void(const T&)> handler) { return followers_.follow(std::move(handler)); }
    template<class Owner, class F>
    Uuid follow(std::weak_ptr<Owner> owner, F handler)
    {
        return followers_.follow(std::move(owner), std::move(handler));
    }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    T value_;
    Followers<T> followers_;
};

} // namespace vu
