/*
 * Checks what happens to coroutines when the TaskScope that holds them is destroyed or cancelled.
 * Destroying the scope destroys its waiting tasks without resuming them, whereas cancel() resumes
 * them through the main loop with a cancelled result. ManualClock, Latch and a blocked worker job
 * hold each task at a known wait, and the vectors that record events sit outside the owner where
 * they must outlive it.
 */
#include "base/TaskScope.h"

#include "base/Clock.h"
#include "base/Combinators.h"
#include "base/Latch.h"
#include "base/Worker.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace vu {
namespace {

// An owner whose tasks touch its members, as the app's model objects do.
struct Owner {
    std::vector<std::string> events;
    // Declared last, so it is destroyed first: the tasks are gone before the members they point
    // to.
    TaskScope tasks;
};

struct Tracked {
    std::vector<std::string>& events;
    ~Tracked() { events.push_back("locals destroyed"); }
};

TEST(TaskScope, EndingDestroysWaitingTasksWhichNeverRunAgain)
{
    ManualClock clock;
    Latch<int> latch;
    std::vector<std::string> outside;
    auto owner = std::make_unique<Owner>();
    // The captures live in the lambda object, not in the coroutine frame, so each lambda must stay
    // a named local for as long as its tasks can run.
    auto sleeping = [&](Owner* self) -> Task<void> {
        Tracked tracked { outside };
        co_await clock.sleepFor(1s);
        self->events.push_back("woke");
    };
    auto waiting = [&](Owner* self) -> Task<void> {
        co_await latch.value();
        self->events.push_back("got");
    };
    auto racing = [&](Owner* self) -> Task<void> {
        co_await firstOf(waiting(self), sleeping(self));
        self->events.push_back("raced");
    };
    owner->tasks.spawn(sleeping(owner.get()));
    owner->tasks.spawn(waiting(owner.get()));
    owner->tasks.spawn(racing(owner.get()));
    EXPECT_EQ(owner->tasks.size(), 3u);
    owner.reset();
    // One entry comes from the sleep spawned directly and one from the sleep inside racing, so the
    // nested frames are destroyed too.
    EXPECT_EQ(outside, (std::vector<std::string> { "locals destroyed", "locals destroyed" }));
    EXPECT_EQ(clock.sleepers(), 0u);
    // A wait still registered with the latch or the clock would now resume a destroyed frame.
    latch.set(1);
    clock.advance(1s);
    test::drainMainLoop();
}

// Sets its latch when destroyed, as a task's local that reports its own end does.
struct SetsOnDestruction {
    Latch<int>& latch;
    ~SetsOnDestruction() { latch.set(7); }
};

// The waking task's local sets the latch while the scope is being torn down, which makes its
// sibling ready to run. Neither that sibling nor its onDone may run then, in either order of
// destruction.
TEST(TaskScope, NoTaskRunsOnceTheScopeEndsEvenWhenASiblingsLocalWakesIt)
{
    // The waking task first (destroyed first), then the other way round.
    for (bool wakerFirst : { true, false }) {
        Latch<int> latch;
        std::vector<std::string> outside;
        auto owner = std::make_unique<Owner>();
        auto waking = [&]() -> Task<void> {
            SetsOnDestruction local { latch };
            co_await latch.value(); // never set while it waits: only its own end sets it
        };
        auto waiting = [&](Owner* self) -> Task<int> {
            auto got = co_await latch.value();
            outside.push_back("waiter ran");
            self->events.push_back("got");
            co_return got.value_or(0);
        };
        auto onDone = [&](int) { outside.push_back("onDone ran"); };
        if (wakerFirst) {
            owner->tasks.spawn(waking());
            owner->tasks.spawn(waiting(owner.get()), onDone);
        } else {
            owner->tasks.spawn(waiting(owner.get()), onDone);
            owner->tasks.spawn(waking());
        }
        owner.reset();
        test::drainMainLoop();
        EXPECT_TRUE(outside.empty()) << (wakerFirst ? "waker first" : "waiter first");
        // Shows that the local really was destroyed, without which the empty list above would
        // prove nothing.
        EXPECT_TRUE(latch.isSet());
    }
}

TEST(TaskScope, EndingAbandonsAWorkerWaitWithoutWaitingForTheJob)
{
    std::atomic<bool> release = false, jobDone = false;
    auto owner = std::make_unique<Owner>();
    auto working = [&](Owner* self) -> Task<void> {
        auto job = [&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
            jobDone = true;
        };
        co_await onWorker(std::move(job));
        self->events.push_back("after the job");
    };
    owner->tasks.spawn(working(owner.get()));
    // The job is still spinning on release, so a destructor that waited for it would hang here.
    owner.reset();
    release = true;
    ASSERT_TRUE(runMainLoopUntil([&] { return jobDone.load(); }, 10s));
    // The condition is never true, so the loop runs for the full 20ms.
    runMainLoopUntil([] { return false; }, 20ms); // the job's hand-over to the main loop finds nobody
}

TEST(TaskScope, CancelEndsTheRunningTasksThroughTheMainLoopAndLaterOnesRun)
{
    ManualClock clock;
    Owner owner;
    auto sleeping = [&]() -> Task<bool> { co_return co_await clock.sleepFor(1s); };
    std::vector<std::string> done;
    owner.tasks.spawn(sleeping(), [&](bool slept) { done.push_back(slept ? "a slept" : "a cancelled"); });
    owner.tasks.cancel();
    EXPECT_TRUE(done.empty());
    test::drainMainLoop();
    // cancel() ends only the tasks present at the call; the scope still takes new ones, and this
    // one sleeps its full second.
    owner.tasks.spawn(sleeping(), [&](bool slept) { done.push_back(slept ? "b slept" : "b cancelled"); });
    clock.advance(1s);
    EXPECT_EQ(done, (std::vector<std::string> { "a cancelled", "b slept" }));
    EXPECT_TRUE(owner.tasks.empty());
}

TEST(TaskScope, OnDoneMayEndTheScope)
{
    ManualClock clock;
    auto owner = std::make_unique<Owner>();
    auto sleeping = [&]() -> Task<int> {
        co_await clock.sleepFor(1s);
        co_return 5;
    };
    int got = 0;
    owner->tasks.spawn(sleeping(), [&](int v) {
        got = v;
        // Destroys the scope from inside its own callback, together with the second sleeper, which
        // is due at the same moment and must no longer be woken by the same advance.
        owner.reset();
    });
    owner->tasks.spawn(sleeping());
    clock.advance(1s);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(owner, nullptr);
}

} // namespace
} // namespace vu
