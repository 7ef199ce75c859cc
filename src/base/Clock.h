#pragma once
// Time for deadlines and sleeps, on the continuous clock (CLOCK_BOOTTIME: monotonic, counting while the
// machine sleeps). Everything that waits takes a Clock, so tests can run on a ManualClock without sleeping.

#include "base/Task.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace vu {

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using Instant = ContinuousClock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Sleeps until `when` on the main thread. Answers true when the time came, false when cancelled first.
    virtual Task<bool> sleepUntil(Instant when) = 0;
    Task<bool> sleepFor(Duration d) { return sleepUntil(now() + d); }

    // The real continuous clock, shared by the whole app.
    static Clock& continuous();
};

// A clock that moves only when told. Sleeps are woken by advance(), in deadline order.
class ManualClock final : public Clock {
public:
    ManualClock();
    ~ManualClock() override;

    Instant now() const override { return now_; }
    Task<bool> sleepUntil(Instant when) override;

    // Moves time forward by d, stepping through each due sleep in deadline order and waking it (on the
    // calling thread, the main thread); sleeps that the woken tasks start are woken too when due by then.
    void advance(Duration d);

    // The number of sleeps waiting now.
    std::size_t sleepers() const;

    struct Sleeper;

private:
    Instant now_;
    std::uint64_t nextSeq_ = 0;
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

} // namespace vu
