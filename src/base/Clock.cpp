/*
 * Two clocks behind one interface: one waits on a kernel timer watched by the GLib main context,
 * the other on a list that advance() works through. In both, a sleeper awaits a latch that is set
 * to true when its time comes, and an empty answer from the latch is reported as false.
 */
#include "base/Clock.h"

#include "base/Latch.h"
#include "base/MainLoop.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <system_error>

namespace vu {

ContinuousClock::time_point ContinuousClock::now() noexcept
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

namespace {

// One armed timerfd on the continuous clock, watched by the main context; fires once.
class BootTimer {
public:
    BootTimer(Instant when, Latch<bool>& latch) : latch_(latch)
    {
        fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
        auto since = when.time_since_epoch();
        itimerspec armed {};
        // Splits the deadline into whole seconds and the rest: 2.5 s becomes tv_sec 2 and tv_nsec
        // 500000000.
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
        armed.it_value.tv_sec = secs.count();
        armed.it_value.tv_nsec = (since - secs).count();
        if (armed.it_value.tv_sec <= 0 && armed.it_value.tv_nsec <= 0)
            armed.it_value.tv_nsec = 1; // all zero would disarm the timer
        // The deadline is absolute on the boot clock, so one already past fires at once.
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &armed, nullptr);
        source_ = g_unix_fd_add(fd_, G_IO_IN, &BootTimer::fired, this);
    }
    ~BootTimer()
    {
        // A source still attached would call fired() with a dangling pointer, so it goes first,
        // before its descriptor is closed.
        if (source_)
            g_source_remove(source_);
        close(fd_);
    }
    BootTimer(const BootTimer&) = delete;
    BootTimer& operator=(const BootTimer&) = delete;

private:
    static gboolean fired(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<BootTimer*>(data);
        // Cleared before the latch is set, because returning G_SOURCE_REMOVE drops the source and
        // the destructor must not remove it again. Nothing of self is touched after set(), so
        // whoever it wakes may destroy the timer.
        self->source_ = 0;
        self->latch_.set(true);
        return G_SOURCE_REMOVE;
    }

    int fd_ = -1;
    guint source_ = 0;
    Latch<bool>& latch_;
};

class ContinuousClockImpl final : public Clock {
public:
    Instant now() const override { return ContinuousClock::now(); }
    Task<bool> sleepUntil(Instant when) override
    {
        // Declared before the timer, which holds a reference to it and so must be destroyed first.
        Latch<bool> latch;
        BootTimer timer(when, latch);
        auto fired = co_await latch.value();
        co_return fired.has_value();
    }
};

} // namespace

Clock& Clock::continuous()
{
    static ContinuousClockImpl clock;
    return clock;
}

struct ManualClock::Sleeper {
    Instant when;
    std::uint64_t seq;
    Latch<bool> latch;
};

// Starts well away from zero so `now() - d` never wraps.
ManualClock::ManualClock() : now_(Instant(std::chrono::hours(1000))) { }
ManualClock::~ManualClock() = default;

Task<bool> ManualClock::sleepUntil(Instant when)
{
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->when = when;
    sleeper->seq = nextSeq_++;
    // A deadline already reached sets the latch up front and never enters the list.
    if (when <= now_)
        sleeper->latch.set(true);
    else
        sleepers_.push_back(sleeper);
    // Also when the sleeping coroutine is destroyed rather than resumed.
    struct Leave {
        // Refers to the clock's own list, so the clock must outlive every coroutine sleeping on
        // it.
        std::vector<std::shared_ptr<Sleeper>>& sleepers;
        std::shared_ptr<Sleeper> sleeper;
        ~Leave() { std::erase(sleepers, sleeper); }
    };
    Leave leave { sleepers_, sleeper };
    auto fired = co_await sleeper->latch.value();
    co_return fired.has_value();
}

void ManualClock::advance(Duration d)
{
    const Instant target = now_ + d;
    // Each round searches afresh, since a woken task may add or drop sleepers. From 0 with sleeps
    // due at 3 and 5, advancing by 10 wakes them with now_ at 3, then 5, and ends at 10; a sleep
    // until 7 begun by the first is woken as well. Equal deadlines go by seq, the order in which
    // the sleeps began.
    for (;;) {
        std::shared_ptr<Sleeper> next;
        for (auto& s : sleepers_)
            if (s->when <= target && !s->latch.isSet()
                && (!next || s->when < next->when || (s->when == next->when && s->seq < next->seq)))
                next = s;
        if (!next)
            break;
        now_ = std::max(now_, next->when);
        // Taken off the list before waking, so it can't be picked twice; next keeps it alive
        // meanwhile.
        std::erase(sleepers_, next);
        next->latch.set(true);
    }
    now_ = target;
}

std::size_t ManualClock::sleepers() const
{
    return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                                  [](auto& s) { return !s->latch.isSet(); }));
}

} // namespace vu
