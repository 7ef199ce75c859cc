/*
 * A one-way cancelled flag with a map of handlers, chained from parent to child. The parent's
 * handler and the child's back link are both weak, so neither token keeps the other alive. One
 * lock covers the map and the setting of the flag.
 */
#include "base/Cancel.h"

#include <vector>

namespace vu {

CancelToken CancelState::make() { return CancelToken(new CancelState()); }

CancelToken CancelState::child()
{
    auto child = make();
    std::weak_ptr<CancelState> weakChild = child;
    auto id = onCancel([weakChild] {
        if (auto c = weakChild.lock())
            c->cancel();
    });
    // An id of 0 means this token was cancelled already and will run no handler, so the child is
    // cancelled here.
    if (id == 0) {
        child->cancel();
    } else {
        child->parent_ = weak_from_this();
        child->parentHandler_ = id;
    }
    return child;
}

CancelState::~CancelState()
{
    if (auto parent = parent_.lock())
        parent->remove(parentHandler_);
}

void CancelState::cancel()
{
    std::map<std::uint64_t, std::function<void()>> taken;
    {
        std::lock_guard guard(lock_);
        if (cancelled_.load(std::memory_order_relaxed))
            return;
        cancelled_.store(true, std::memory_order_release);
        // Emptying the map under the lock lets handlers call onCancel() or remove() without
        // deadlock. Removing an id already taken finds nothing, and that handler still runs.
        taken.swap(handlers_);
    }
    // A handler may drop the last outside reference to this token.
    auto keepAlive = shared_from_this();
    for (auto& [id, handler] : taken)
        handler();
}

std::uint64_t CancelState::onCancel(std::function<void()> handler)
{
    // Sharing the lock with cancel() means a handler is either in the map before the swap or
    // refused with 0, never lost between.
    std::lock_guard guard(lock_);
    if (cancelled_.load(std::memory_order_relaxed))
        return 0;
    auto id = nextId_++;
    handlers_.emplace(id, std::move(handler));
    return id;
}

void CancelState::remove(std::uint64_t id)
{
    if (id == 0)
        return;
    std::function<void()> dropped;
    {
        std::lock_guard guard(lock_);
        auto it = handlers_.find(id);
        if (it == handlers_.end())
            return;
        dropped = std::move(it->second);
        handlers_.erase(it);
    }
    // `dropped` is destroyed outside the lock: it may own the last reference to another token.
}

} // namespace vu
