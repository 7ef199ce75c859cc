/*
 * Exercises the coroutine runtime: Task, the clocks, Latch, the combinators and the worker pool.
 * On the main thread, spawn runs a task at once up to its first real wait, and
 * ManualClock::advance resumes due sleeps within the call. A cancelled wait resumes only through
 * the main loop, so a test must drain that loop after cancel() before it looks at results. Objects
 * that a task refers to must outlive its last resumption, which is why some tests run the loop
 * once more before they return.
 */
#include "base/Clock.h"
#include "base/Combinators.h"
#include "base/Latch.h"
#include "base/Log.h"
#include "base/Worker.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace vu {
namespace {

TEST(Task, ValuesFlowThroughNestedTasks)
{
    auto inner = [](int x) -> Task<int> { co_return x * 2; };
    auto outer = [inner]() -> Task<int> { co_return co_await inner(3) + co_await inner(4); };
    // The inner tasks give 6 and 8, and both results must survive until the sum is formed.
    EXPECT_EQ(test::runTask(outer()), 14);
}

TEST(Task, ExceptionReachesTheAwaiter)
{
    auto failing = []() -> Task<int> {
        throw std::logic_error("boom");
        // Never reached, but a co_return in the body makes the lambda a coroutine, so the throw
        // happens inside the task and not in the plain call.
        co_return 1;
    };
    auto outer = [failing]() -> Task<std::string> {
        try {
            co_await failing();
        } catch (const std::logic_error& e) {
            co_return e.what();
        }
        co_return "";
    };
    EXPECT_EQ(test::runTask(outer()), "boom");
}

TEST(Task, CancelledSleepEndsAtOnceAndNothingAfterItRuns)
{
    ManualClock clock;
    bool sleptFully = false, resumed = false, ranAfter = false;
    auto task = [&]() -> Task<void> {
        // Cancellation does not unwind the task: sleepFor answers false and the body goes on. Code
        // that must not run after a cancelled sleep has to test the result, as the next lines do.
        sleptFully = co_await clock.sleepFor(10s);
        resumed = true;
        if (sleptFully)
            ranAfter = true;
    };
    auto handle = spawn(task());
    // spawn has already run the body up to its sleep, so there is a wait for cancel() to end.
    EXPECT_EQ(clock.sleepers(), 1u);
    handle.cancel();
    EXPECT_FALSE(resumed); // through the main loop, never inside cancel()
    test::drainMainLoop();
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(sleptFully);
    EXPECT_FALSE(ranAfter);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Task, RealSleepOnTheContinuousClock)
{
    auto& clock = Clock::continuous();
    auto start = clock.now();
    EXPECT_TRUE(test::runTask(clock.sleepFor(30ms)));
    // Only the lower bound is checked, since a busy machine may wake the sleep late.
    EXPECT_GE(clock.now() - start, 30ms);
}

TEST(Task, CancellationReachesNestedAwaits)
{
    ManualClock clock;
    // Stays empty until the inner sleep has ended, which tells a task that never resumed from one
    // that was cancelled.
    std::optional<bool> innerResult;
    auto inner = [&]() -> Task<bool> { co_return co_await clock.sleepFor(1h); };
    auto outer = [&]() -> Task<void> { innerResult = co_await inner(); };
    auto handle = spawn(outer());
    handle.cancel();
    test::drainMainLoop();
    ASSERT_TRUE(innerResult.has_value());
    EXPECT_FALSE(*innerResult);
}

TEST(Task, ShieldedTaskIgnoresTheCallersCancellation)
{
    ManualClock clock;
    std::optional<bool> slept;
    // The cancel reaches the outer task but not the shielded sleep, which runs its full second and
    // answers true.
    auto task = [&]() -> Task<void> { slept = co_await shielded(clock.sleepFor(1s)); };
    auto handle = spawn(task());
    handle.cancel();
    EXPECT_FALSE(slept.has_value());
    clock.advance(1s);
    EXPECT_EQ(slept, true);
}

TEST(ManualClock, AdvanceWakesExactlyTheDueSleepsInOrder)
{
    ManualClock clock;
    std::vector<int> woke;
    auto sleeper = [&](Duration d, int id) -> Task<void> {
        co_await clock.sleepFor(d);
        woke.push_back(id);
    };
    auto a = spawn(sleeper(3s, 3));
    auto b = spawn(sleeper(1s, 1));
    auto c = spawn(sleeper(2s, 2));
    // At 1.5s only the 1s sleep is due. The second step reaches 3s and wakes the 2s and then the
    // 3s sleeper, by due time and not by the order of spawning.
    clock.advance(1500ms);
    EXPECT_EQ(woke, (std::vector<int> { 1 }));
    clock.advance(1500ms);
    EXPECT_EQ(woke, (std::vector<int> { 1, 2, 3 }));
}

TEST(ManualClock, SleepsStartedByWokenTasksWakeWithinTheSameAdvance)
{
    ManualClock clock;
    int ticks = 0;
    auto loop = [&]() -> Task<void> {
        // The loop has no other way out than a cancelled sleep, which answers false.
        while (co_await clock.sleepFor(20ms))
            ++ticks;
    };
    auto handle = spawn(loop());
    clock.advance(2s);
    // Each new sleep counts from the moment the last one was due, not from the end of the advance:
    // 2000ms / 20ms = 100, with the last tick due exactly at the end.
    EXPECT_EQ(ticks, 100);
    handle.cancel();
    // The cancelled sleep resumes through the main loop, which must run while the clock is still here.
    EXPECT_TRUE(runMainLoopUntil([&] { return handle.isDone(); }, 5s));
}

TEST(Worker, ResultResumesOnTheMainThread)
{
    auto task = []() -> Task<std::pair<bool, bool>> {
        // The lambda runs on the worker and reports its thread; the line after the await reports
        // where the task went on.
        bool workerWasMain = co_await onWorker([] { return isMainThread(); });
        co_return std::pair { workerWasMain, isMainThread() };
    };
    auto [onWorkerMain, afterMain] = test::runTask(task());
    EXPECT_FALSE(onWorkerMain);
    EXPECT_TRUE(afterMain);
}

// The first job spins until the second one sets the latch. If both had to share one thread, or
// whenAll started the second only after the first, neither would finish and the 10s limit would
// end the test.
TEST(Worker, JobsThatWaitOnEachOtherBothGetAThread)
{
    auto task = []() -> Task<int> {
        // Shared by both jobs, so the latch lives for as long as either worker still uses it.
        auto latch = std::make_shared<Latch<int>>();
        auto waiting = [latch]() -> Task<int> {
            auto job = [latch] {
                // Blocks its worker until the second job runs.
                while (!latch->isSet())
                    std::this_thread::sleep_for(1ms);
                return 1;
            };
            co_return co_await onWorker(std::move(job));
        };
        auto setting = [latch]() -> Task<int> {
            auto job = [latch] {
                latch->set(2);
                return 2;
            };
            co_return co_await onWorker(std::move(job));
        };
        auto results = co_await whenAll(waiting(), setting());
        co_return std::get<0>(results) + std::get<1>(results);
    };
    EXPECT_EQ(test::runTask(task(), 10s), 3);
}

TEST(Combinators, FirstOfCancelsTheLoser)
{
    ManualClock clock;
    std::optional<bool> loserSlept;
    auto fast = [&]() -> Task<int> {
        co_await clock.sleepFor(1s);
        co_return 1;
    };
    auto slow = [&]() -> Task<int> {
        // firstOf cancels the loser but lets its body run on, so false is recorded here after the
        // one-hour sleep is cut short.
        loserSlept = co_await clock.sleepFor(1h);
        co_return 2;
    };
    std::optional<int> winner;
    auto task = [&]() -> Task<void> { winner = co_await firstOf(fast(), slow()); };
    auto handle = spawn(task());
    clock.advance(1s);
    test::drainMainLoop(); // the loser resumes cancelled through the main loop
    EXPECT_EQ(winner, 1);
    EXPECT_EQ(loserSlept, false);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Combinators, WhenAllKeepsTheOrderGiven)
{
    ManualClock clock;
    auto after = [&](Duration d, int v) -> Task<int> {
        co_await clock.sleepFor(d);
        co_return v;
    };
    // The tasks finish in the order 2, 3, 1, yet the results keep the positions in this vector.
    std::vector<Task<int>> tasks;
    tasks.push_back(after(3s, 1));
    tasks.push_back(after(1s, 2));
    tasks.push_back(after(2s, 3));
    std::optional<std::vector<int>> all;
    auto task = [&]() -> Task<void> { all = co_await whenAll(std::move(tasks)); };
    auto handle = spawn(task());
    clock.advance(3s);
    EXPECT_EQ(all, (std::vector<int> { 1, 2, 3 }));
}

TEST(Latch, SetTwiceKeepsTheFirstValue)
{
    Latch<int> latch;
    latch.set(1);
    latch.set(2);
    auto task = [&]() -> Task<std::optional<int>> { co_return co_await latch.value(); };
    EXPECT_EQ(test::runTask(task()), 1);
}

TEST(Latch, ValueAfterSetReturnsAtOnceEvenWhenCancelled)
{
    Latch<int> latch;
    latch.set(7);
    std::optional<int> got;
    auto task = [&]() -> Task<void> { got = co_await latch.value(); };
    auto token = CancelState::make();
    token->cancel();
    // The token is cancelled before the task starts, but a latch that is already set is answered
    // before cancellation is considered. No loop is run, so the value must be there when spawn
    // returns.
    spawn(task(), token);
    EXPECT_EQ(got, 7);
}

TEST(Latch, WaitCancelledBeforeItRegistersReturnsNoneAtOnce)
{
    Latch<int> latch;
    bool finished = false;
    // Starts with a value, so the empty result checked below can only have been written by the
    // task.
    std::optional<int> got = 5;
    auto task = [&]() -> Task<void> {
        got = co_await latch.value();
        finished = true;
    };
    auto token = CancelState::make();
    token->cancel();
    spawn(task(), token);
    EXPECT_TRUE(finished);
    EXPECT_EQ(got, std::nullopt);
}

TEST(Latch, CancelWhileWaitingResumesWithNone)
{
    Latch<int> latch;
    // The outer optional says whether the task resumed, the inner one what the latch answered; a
    // single level could not tell waiting from cancelled.
    std::optional<std::optional<int>> got;
    auto task = [&]() -> Task<void> { got = co_await latch.value(); };
    auto handle = spawn(task());
    EXPECT_FALSE(got.has_value());
    handle.cancel();
    test::drainMainLoop();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
    latch.set(3); // no waiter left to resume
}

TEST(Latch, ManyWaitersFromAnotherThread)
{
    Latch<int> latch;
    int sum = 0, done = 0;
    std::vector<TaskHandle> handles;
    // The lambda is a temporary that dies after this statement while its coroutine still waits. It
    // therefore captures nothing and takes references as parameters, which are kept in the
    // coroutine frame.
    for (int i = 0; i < 5; ++i)
        handles.push_back(spawn([](Latch<int>& l, int& s, int& d) -> Task<void> {
            auto v = co_await l.value();
            s += v.value_or(0);
            ++d;
        }(latch, sum, done)));
    std::thread([&] { latch.set(4); }).join();
    // The latch was set on another thread, so the waiters resume through the main loop, and the
    // plain ints are touched by the main thread only. Five waiters with 4 each make 20.
    ASSERT_TRUE(runMainLoopUntil([&] { return done == 5; }, 5s));
    EXPECT_EQ(sum, 20);
}

TEST(Latch, ValueWithinGivesUpAfterTheLimit)
{
    ManualClock clock;
    Latch<int> latch;
    std::optional<std::optional<int>> got;
    auto task = [&]() -> Task<void> { got = co_await latch.value(clock, 500ms); };
    auto handle = spawn(task());
    // One millisecond short of the limit nothing may happen; the next step lands exactly on 500ms,
    // which already counts as expired.
    clock.advance(499ms);
    EXPECT_FALSE(got.has_value());
    clock.advance(1ms);
    test::drainMainLoop();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
}

TEST(Latch, ValueWithinAnswersTheValueWhenSetInTime)
{
    ManualClock clock;
    Latch<int> latch;
    std::optional<std::optional<int>> got;
    auto task = [&]() -> Task<void> { got = co_await latch.value(clock, 500ms); };
    auto handle = spawn(task());
    latch.set(9);
    test::drainMainLoop();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 9);
    // The sleep that guards the limit must be gone once the value has won, or it would stay on the
    // clock.
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Task, AMillionAwaitsThatFinishAtOnceUseNoStack)
{
    auto ready = [](int x) -> Task<int> { co_return x; };
    auto loop = [ready]() -> Task<long> {
        long sum = 0;
        // If each await that finishes at once left a frame on the stack, this many rounds would
        // overflow it.
        for (int i = 0; i < 1'000'000; ++i)
            sum += co_await ready(1);
        co_return sum;
    };
    EXPECT_EQ(test::runTask(loop()), 1'000'000);
}

TEST(TaskDeathTest, AwaitingATaskTwiceAbortsWithAMessage)
{
    auto twice = []() -> Task<void> {
        // Kept in a variable so that it can be awaited twice. The second await ends the process
        // instead of throwing, hence the death test.
        auto inner = []() -> Task<int> { co_return 1; }();
        co_await inner;
        co_await inner;
    };
    EXPECT_DEATH(test::runTask(twice()), "a Task awaited twice");
}

TEST(TaskDeathTest, SpawningOffTheMainThreadAbortsWithAMessage)
{
    auto task = []() -> Task<void> { co_return; };
    auto spawnOnAThread = [&] {
        std::thread([&] { spawn(task()); }).join();
    };
    EXPECT_DEATH(spawnOnAThread(), "spawn called off the main thread");
}

// A token is shared by what it reaches: one on the stack would fail on its first cancel() or child().
static_assert(!std::is_default_constructible_v<CancelState>);

TEST(Task, StoppingEveryTaskOfAMapWhoseTasksLeaveItIsSafe)
{
    ManualClock clock;
    std::map<int, TaskHandle> running;
    auto work = [&](int id) -> Task<void> {
        co_await clock.sleepFor(1h);
        // The task removes its own handle from the map. If cancel() resumed it on the spot, this
        // would invalidate the iterator of the loop below, so the map must still hold all five
        // entries until the main loop runs.
        running.erase(id);
    };
    for (int id = 0; id < 5; ++id)
        running.emplace(id, spawn(work(id)));
    for (auto& [id, handle] : running)
        handle.cancel();
    EXPECT_EQ(running.size(), 5u);
    test::drainMainLoop();
    EXPECT_TRUE(running.empty());
}

TEST(Combinators, FirstOfAnswersAWinnerThatCancelsItsOwnTask)
{
    ManualClock clock;
    TaskHandle handle;
    auto winner = [&]() -> Task<int> {
        co_await clock.sleepFor(1s);
        // Cancels the task that is waiting for this very result. The handle is assigned once spawn
        // returns, long before the clock reaches 1s. The winner's 1 must still arrive although its
        // awaiter is cancelled by then.
        handle.cancel();
        co_return 1;
    };
    auto loser = [&]() -> Task<int> {
        co_await clock.sleepFor(1h);
        co_return 2;
    };
    std::optional<int> got;
    auto task = [&]() -> Task<void> { got = co_await firstOf(winner(), loser()); };
    handle = spawn(task());
    clock.advance(1s);
    test::drainMainLoop();
    EXPECT_EQ(got, 1);
}

TEST(Combinators, FirstOfNothingIsAnErrorForTheAwaiter)
{
    auto task = []() -> Task<std::string> {
        try {
            std::vector<Task<int>> none;
            // With no children nobody could ever win, so the await throws instead of waiting
            // forever.
            co_await firstOf(std::move(none));
        } catch (const std::invalid_argument&) {
            co_return "refused";
        }
        co_return "answered";
    };
    EXPECT_EQ(test::runTask(task()), "refused");
}

// A child that throws cancels its siblings, and the exception reaches the awaiter once all have finished.
TEST(Combinators, AChildsExceptionReachesTheAwaiter)
{
    ManualClock clock;
    std::vector<std::string> events;
    auto failing = [&]() -> Task<int> {
        co_await clock.sleepFor(1s);
        throw std::runtime_error("broken");
    };
    auto sibling = [&]() -> Task<int> {
        bool slept = co_await clock.sleepFor(1h);
        events.push_back(slept ? "sibling slept" : "sibling cancelled");
        co_return 2;
    };
    auto catching = [&](Task<void> inner) -> Task<void> {
        try {
            co_await std::move(inner);
        } catch (const std::runtime_error& e) {
            events.push_back(e.what());
        }
    };
    auto all = [&]() -> Task<void> {
        std::vector<Task<int>> tasks;
        tasks.push_back(failing());
        tasks.push_back(sibling());
        co_await whenAll(std::move(tasks));
    };
    auto first = [&]() -> Task<void> { co_await firstOf(failing(), sibling()); };
    // The makers build a fresh task per round, since a Task can be awaited only once; both
    // combinators must show the same behaviour.
    for (const std::function<Task<void>()>& make : { std::function<Task<void>()>(all), std::function<Task<void>()>(first) }) {
        events.clear();
        auto handle = spawn(catching(make()));
        clock.advance(1s);
        test::drainMainLoop();
        EXPECT_TRUE(handle.isDone());
        // The order matters: the cancelled sibling finishes first, and only then does the
        // exception reach the awaiter.
        EXPECT_EQ(events, (std::vector<std::string> { "sibling cancelled", "broken" }));
    }
}

TEST(Latch, AWaiterMayDestroyTheLatchsOwner)
{
    struct Owner {
        Latch<int> latch;
    };
    auto owner = std::make_unique<Owner>();
    std::vector<int> got;
    auto waiter = [&](bool destroys) -> Task<void> {
        auto v = co_await owner->latch.value();
        got.push_back(v.value_or(0));
        if (destroys)
            owner.reset();
    };
    auto a = spawn(waiter(true));
    auto b = spawn(waiter(false));
    // set() resumes both waiters within the call. The first one destroys the latch, so set() must
    // not touch its members after that and still has to hand 6 to the second.
    owner->latch.set(6);
    EXPECT_EQ(got, (std::vector<int> { 6, 6 }));
}

TEST(Worker, ThePoolIsCappedAndQueuedJobsRunLater)
{
    std::atomic<bool> release = false;
    std::atomic<int> running = 0, most = 0, finished = 0;
    constexpr int jobs = 400;
    for (int i = 0; i < jobs; ++i)
        runOnWorker([&] {
            const int now = ++running;
            // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
            // stops once another thread has stored a value at least as high.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) { }
            while (!release)
                std::this_thread::sleep_for(1ms);
            --running;
            ++finished;
        });
    for (int i = 0; i < 5000 && running < maxWorkerThreads; ++i)
        std::this_thread::sleep_for(1ms);
    // Gives a thread beyond the limit time to start and show up in the maximum.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(most, maxWorkerThreads);
    release = true;
    // The jobs hold references to the locals above, so the test has to wait for all of them before
    // it returns.
    for (int i = 0; i < 10000 && finished < jobs; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(finished, jobs);
}

} // namespace
} // namespace vu

namespace vu {
namespace {

TEST(Worker, AFullPoolIsLoggedOncePerEpisode)
{
    LogCapture logs;
    const std::vector<std::string> said { "workers: all 32 threads are busy; later jobs wait for one" };
    std::atomic<int> finished = 0;
    for (int episode = 1; episode <= 2; ++episode) {
        std::atomic<bool> release = false;
        // Eight more jobs than threads: the pool fills and the rest must queue, which is what
        // triggers the message.
        constexpr int jobs = maxWorkerThreads + 8;
        for (int i = 0; i < jobs; ++i)
            runOnWorker([&] {
                while (!release)
                    std::this_thread::sleep_for(1ms);
                ++finished;
            });
        std::vector<std::string> expected;
        for (int i = 0; i < episode; ++i)
            expected.push_back(said.front());
        // Checked while the jobs are still held, so the pool is full. Eight queued jobs add one
        // line, not eight, and the second round adds one more.
        EXPECT_EQ(logs.messages(LogCategory::app), expected) << "episode " << episode;
        release = true;
        // finished runs on across the rounds, hence episode * jobs. The wait also keeps this
        // round's release alive until its jobs are done with it.
        for (int i = 0; i < 10000 && finished < episode * jobs; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(finished, episode * jobs) << "every job was taken from the queue, which ends the episode";
    }
}

} // namespace
} // namespace vu
