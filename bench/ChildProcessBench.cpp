// The cost of running a child through ChildProcess::run (pipes, drain, reaper thread, main-loop hops) against
// the bare floor of posix_spawn and waitpid of the same program. Goal: run is at most twice the floor.

#include "runtime/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

void RunOfTrue(benchmark::State& state)
{
    for (auto _ : state) {
        bool done = false;
        bool succeeded = false;
        vu::spawn(vu::ChildProcess::run("/bin/true", {}, std::nullopt, std::nullopt, state.range(0) != 0,
                                        std::chrono::seconds(30)),
                  [&](std::expected<vu::ChildOutcome, vu::ChildStartError>&& outcome) {
                      succeeded = outcome && outcome->end.succeeded();
                      done = true;
                  });
        while (!done)
            g_main_context_iteration(g_main_context_default(), TRUE);
        if (!succeeded)
            state.SkipWithError("run of /bin/true did not succeed");
    }
}
BENCHMARK(RunOfTrue)->Arg(0)->Arg(1)->ArgName("keepOutput")->UseRealTime();

void BareSpawnAndWaitOfTrue(benchmark::State& state)
{
    char path[] = "/bin/true";
    char* argv[] = { path, nullptr };
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid)
            state.SkipWithError("posix_spawn of /bin/true failed");
    }
}
BENCHMARK(BareSpawnAndWaitOfTrue)->UseRealTime();

} // namespace
