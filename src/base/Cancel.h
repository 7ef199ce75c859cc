#pragma once
// Cooperative cancellation. A task carries a CancelToken; what it awaits registers a handler on it and, when
// the token is cancelled, finishes early with a result that says so (never an exception).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vu {

class CancelState;
using CancelToken = std::shared_ptr<CancelState>;

class CancelState : public std::enable_shared_from_this<CancelState> {
public:
    static CancelToken make();

    // A token that is cancelled whenever this one is, and can also be cancelled on its own.
    CancelToken child();

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Cancels once; handlers run on the calling thread, outside the lock, in order of registration.
    void cancel();

    // Registers a handler for cancellation. Answers 0, registering nothing, when already cancelled: the
    // caller then acts as cancelled at once. Handlers must tolerate running while their owner finishes.
    std::uint64_t onCancel(std::function<void()> handler);
    void remove(std::uint64_t id);

    ~CancelState();
    CancelState(const CancelState&) = delete;
    CancelState& operator=(const CancelState&) = delete;

private:
    // Only make() creates one: cancel() and child() need the state to be shared.
    CancelState() = default;

    std::atomic<bool> cancelled_ { false };
    std::mutex lock_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void()>> handlers_;
    std::weak_ptr<CancelState> parent_;
    std::uint64_t parentHandler_ = 0;
};

} // namespace vu
