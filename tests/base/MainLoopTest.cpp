/*
 * Checks the order in which jobs posted to the main loop run, whether posted from other threads,
 * from the test or from a running job. Posting only queues a job; the test then runs the loop
 * until a condition holds or a time limit passes, and the result tells which.
 */
#include "base/MainLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace vu {
namespace {

TEST(MainLoop, JobsPostedFromManyThreadsAllRunInTheOrderEachThreadPostedThem)
{
    constexpr int threads = 8, each = 2000;
    // Written only inside the jobs, which the loop runs one after another on this thread, so
    // neither seen nor ran needs a lock.
    std::vector<std::vector<int>> seen(threads);
    int ran = 0;
    std::vector<std::thread> posting;
    for (int t = 0; t < threads; ++t)
        posting.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                postToMain([&, t, i] {
                    seen[t].push_back(i);
                    ++ran;
                });
        });
    EXPECT_TRUE(runMainLoopUntil([&] { return ran == threads * each; }, 30s));
    for (auto& thread : posting)
        thread.join();
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t { each });
        for (int i = 0; i < each; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST(MainLoop, AJobThatWaitsOnTheLoopSeesTheJobsQueuedAfterIt)
{
    bool later = false, sawLater = false, done = false;
    postToMain([&] {
        // Runs the loop from inside a job. If the nested run could not reach the job queued behind
        // this one, it would give up after 5 s and return false, within the outer limit of 10 s.
        sawLater = runMainLoopUntil([&] { return later; }, 5s);
        done = true;
    });
    postToMain([&] { later = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return done; }, 10s));
    EXPECT_TRUE(sawLater);
}

TEST(MainLoop, AJobPostedByAJobRunsAfterTheOthersAlreadyQueued)
{
    std::vector<int> order;
    postToMain([&] {
        order.push_back(1);
        // Posted while 1 runs, when 2 is already queued, so it has to come last.
        postToMain([&] { order.push_back(3); });
    });
    postToMain([&] { order.push_back(2); });
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

} // namespace
} // namespace vu
