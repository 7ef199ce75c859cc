// The tests' private dbus-daemon ends with the test process, also one killed outright: a daemon left behind
// holds the test's standard error, and ctest reading it waits for good.

#include "TestPanel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Run only by the test below, in a process of its own: starts the bus, names its daemon, and dies at once.
TEST(PrivateSessionBusIntegrationTest, DISABLED_KilledHoldingTheBus)
{
    auto& bus = test::PrivateSessionBus::get();
    std::printf("daemon %d at %s\n", int(bus.pid()), bus.address().c_str());
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

TEST(PrivateSessionBusIntegrationTest, EndsWhenItsTestIsKilled)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const char* argv[] = { "/proc/self/exe", "--gtest_filter=PrivateSessionBusIntegrationTest.DISABLED_*",
                           "--gtest_also_run_disabled_tests", nullptr };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ends[1], 1);
        ::dup2(ends[1], 2);
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(ends[1]);

    // Everything the test and its daemon write, up to the end of the pipe: its last holder gone.
    std::string output;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!closed && std::chrono::steady_clock::now() < end) {
        pollfd readable { ends[0], POLLIN, 0 };
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, std::size_t(n));
        else
            closed = n == 0;
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << output;

    const auto named = output.find("daemon ");
    ASSERT_NE(named, std::string::npos) << output;
    const int daemon = std::stoi(output.substr(named + 7));
    ASSERT_GT(daemon, 0) << output;
    ASSERT_NE(output.find(" at unix:", named), std::string::npos) << "the daemon did not start: " << output;
    EXPECT_TRUE(closed) << "the daemon outlived its test and holds its output";
    if (!closed)
        ::kill(daemon, SIGKILL);
}

} // namespace
} // namespace vu
