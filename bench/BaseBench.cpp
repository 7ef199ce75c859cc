// The floor for later latency goals: a posted job's round trip and a burst of them, a task resumption, a worker
// hop; and what a change of the user defaults costs the thread that makes it.

#include "base/Defaults.h"
#include "base/Latch.h"
#include "base/MainLoop.h"
#include "base/Task.h"
#include "base/Worker.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

void iterateUntil(const bool& done)
{
    while (!done)
        g_main_context_iteration(g_main_context_default(), TRUE);
}

void PostedJobRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        bool done = false;
        vu::postToMain([&] { done = true; });
        iterateUntil(done);
    }
}
BENCHMARK(PostedJobRoundTrip);

// A thousand jobs posted from another thread, all run on the main thread: the hand-over's cost per job.
void PostedJobBurstFromAnotherThread(benchmark::State& state)
{
    constexpr int jobs = 1000;
    for (auto _ : state) {
        int ran = 0;
        bool done = false;
        std::thread poster([&] {
            for (int i = 0; i < jobs; ++i)
                vu::postToMain([&] { done = ++ran == jobs; });
        });
        iterateUntil(done);
        poster.join();
    }
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(PostedJobBurstFromAnotherThread);

void TaskResumption(benchmark::State& state)
{
    auto leaf = []() -> vu::Task<int> { co_return 1; };
    for (auto _ : state) {
        int got = 0;
        vu::spawn([](auto leaf, int& out) -> vu::Task<void> { out = co_await leaf(); }(leaf, got));
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(TaskResumption);

void LatchHandOffFromAnotherThread(benchmark::State& state)
{
    for (auto _ : state) {
        vu::Latch<int> latch;
        bool done = false;
        vu::spawn([](vu::Latch<int>& l, bool& d) -> vu::Task<void> {
            co_await l.value();
            d = true;
        }(latch, done));
        vu::runOnWorker([&] { latch.set(1); });
        iterateUntil(done);
    }
}
BENCHMARK(LatchHandOffFromAnotherThread);

void WorkerHop(benchmark::State& state)
{
    for (auto _ : state) {
        bool done = false;
        vu::spawn([](bool& d) -> vu::Task<void> {
            int v = co_await vu::onWorker([] { return 1; });
            benchmark::DoNotOptimize(v);
            d = true;
        }(done));
        iterateUntil(done);
    }
}
BENCHMARK(WorkerHop);

// The calling thread's share of a change; the write and its sync happen on the defaults' own thread.
void DefaultsSet(benchmark::State& state)
{
    char folder[] = "/tmp/vu-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        vu::FileDefaults defaults(std::filesystem::path(folder) / "defaults.json");
        int i = 0;
        for (auto _ : state)
            defaults.set("key", ++i);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(DefaultsSet);

} // namespace
