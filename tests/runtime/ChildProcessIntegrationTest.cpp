/*
 * Runs real programs, mainly /bin/sh scripts, as children and checks how they end, what they print
 * and what they inherit. Most tests call two blocking helpers and compare the outcome these
 * return. The tests of the injected clock and of cancellation start the task on the main loop and
 * turn that loop by hand, because they have to act while the child lives. Many checks read /proc,
 * so they need Linux. The last tests replace the wait function that ChildProcess calls, a setting
 * their fixture undoes after each test.
 */
#include "runtime/ChildProcess.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

using Outcome = std::expected<ChildOutcome, ChildStartError>;

// The 30 s default keeps a hung child from stalling the suite: it comes back as timedOut. Without
// an environment or directory the child takes those of the test process.
Outcome run(std::filesystem::path program, std::vector<std::string> arguments, bool keepOutput = true,
            Duration deadline = 30s, std::optional<ChildProcess::Environment> environment = std::nullopt,
            std::optional<std::filesystem::path> directory = std::nullopt)
{
    return test::runTask(ChildProcess::run(std::move(program), std::move(arguments), std::move(environment),
                                           std::move(directory), keepOutput, deadline));
}

Outcome sh(const std::string& script, bool keepOutput = true, Duration deadline = 30s)
{
    return run("/bin/sh", { "-c", script }, keepOutput, deadline);
}

double secondsSince(Instant start) { return std::chrono::duration<double>(ContinuousClock::now() - start).count(); }

// Gone, or a zombie waiting for init: either way the process runs no more.
bool hasEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the command name, which stands in parentheses and may itself hold a
    // ")", so the last one counts: in "12 (a) b) Z 1" the letter two past it is Z. Empty text
    // means /proc has no entry for the pid.
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

pid_t readPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    // Stays 0 while the file is missing or empty, so callers can poll until it is not 0.
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(ChildProcess, ExitZeroWithNothingWritten)
{
    auto outcome = run("/bin/true", {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::exited(0));
    EXPECT_TRUE(outcome->end.succeeded());
    EXPECT_EQ(outcome->output, "");
    EXPECT_EQ(outcome->errors, "");
    EXPECT_EQ(outcome->lastErrorLine, std::nullopt);
}

TEST(ChildProcess, ExitCodeStreamsAndLastErrorLine)
{
    struct Case {
        const char* script;
        ChildEnd end;
        std::string output;
        std::optional<std::string> lastErrorLine;
    };
    // The doubled backslashes leave the escapes to the shell's printf: \377 becomes the single
    // byte 0xFF, which is not UTF-8 and comes back as U+FFFD. In the last case $$ is the shell's
    // own pid, so the shell itself dies of signal 9 and exits with no code.
    const Case cases[] = {
        { "printf 'warning: x\\n\\n  the failure  \\n\\n\\n' >&2; exit 3", ChildEnd::exited(3), "", "the failure" },
        { "printf '\\n  \\n\\n' >&2; echo out", ChildEnd::exited(0), "out\n", std::nullopt },
        { "printf 'bad \\377 byte\\n' >&2; exit 255", ChildEnd::exited(255), "", "bad \xEF\xBF\xBD byte" },
        { "echo last words >&2; kill -9 $$", ChildEnd::signalled(9), "", "last words" },
    };
    for (const auto& c : cases) {
        auto outcome = sh(c.script);
        ASSERT_TRUE(outcome.has_value()) << c.script;
        EXPECT_EQ(outcome->end, c.end) << c.script;
        EXPECT_EQ(outcome->output, c.output) << c.script;
        EXPECT_EQ(outcome->lastErrorLine, c.lastErrorLine) << c.script;
    }
}

TEST(ChildProcess, MissingProgramOrDirectoryFailsToStart)
{
    test::TempDir dir;
    // Created without execute permission, so starting it gives EACCES where a missing file gives
    // ENOENT.
    std::ofstream(dir / "plain") << "not a program\n";
    EXPECT_EQ(run("/nonexistent/program", {}), Outcome(std::unexpected(ChildStartError { ENOENT })));
    EXPECT_EQ(run(dir / "plain", {}), Outcome(std::unexpected(ChildStartError { EACCES })));
    EXPECT_EQ(run("/bin/true", {}, true, 30s, std::nullopt, dir / "missing"),
              Outcome(std::unexpected(ChildStartError { ENOENT })));
    // No PATH search: a bare name is not found along PATH.
    EXPECT_EQ(run("true", {}), Outcome(std::unexpected(ChildStartError { ENOENT })));
}

TEST(ChildProcess, EnvironmentDirectoryAndArgumentsReachTheChild)
{
    test::TempDir dir;
    // The first argument after the script becomes $0 and "one two" stays a single $1. The line
    // break inside TWO makes sort see "c" as a line of its own; with no locale in the environment
    // it sorts by byte, which puts "c" after the capitals.
    auto outcome = run("/bin/sh", { "-c", "pwd; env | sort; echo \"$0|$1\"", "zero", "one two" }, true, 30s,
                       ChildProcess::Environment { { "ONE", "1" }, { "TWO", "a=b\nc" } }, dir.path());
    ASSERT_TRUE(outcome.has_value());
    // sh adds PWD of its own; nothing of the app's environment comes through.
    EXPECT_EQ(outcome->output, dir.path().string() + "\nONE=1\nPWD=" + dir.path().string()
                                   + "\nTWO=a=b\nc\nzero|one two\n");

    ::setenv("VU_INHERITED_PROBE", "yes", 1);
    auto inherited = sh("echo \"$VU_INHERITED_PROBE\"; pwd");
    ::unsetenv("VU_INHERITED_PROBE");
    ASSERT_TRUE(inherited.has_value());
    EXPECT_EQ(inherited->output, "yes\n" + std::filesystem::current_path().string() + "\n");
}

TEST(ChildProcess, StandardInputIsAtEndOfFileAndUnkeptOutputIsDevNull)
{
    // read fails at end of file, which selects "eof". $$ is the shell's pid, so readlink reports
    // the shell's descriptor and not its own.
    auto input = sh("if read line; then echo got; else echo eof; fi; readlink /proc/$$/fd/0");
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->output, "eof\n/dev/null\n");

    // Inside $(...) descriptor 1 is the substitution's pipe, but /proc/$$ still names the outer
    // shell, whose standard output is the one in question. The answer leaves by standard error
    // because standard output is discarded.
    auto unkept = sh("echo to stdout; target=$(readlink /proc/$$/fd/1); echo \"$target\" >&2", false);
    ASSERT_TRUE(unkept.has_value());
    EXPECT_EQ(unkept->output, "");
    EXPECT_EQ(unkept->lastErrorLine, "/dev/null");
}

TEST(ChildProcess, NoDescriptorOfTheAppLeaksAndSignalsAreReset)
{
    // A descriptor without close-on-exec, and a blocked signal on the spawning thread: neither may reach it.
    int stray = ::open("/dev/null", O_RDONLY);
    // Below 3 it would take the place of a standard descriptor and the listing could not show a
    // leak.
    ASSERT_GE(stray, 3);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // A blocked mask and an ignored signal both survive exec, so the child is free of them only if
    // the spawn resets them.
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    ::signal(SIGUSR2, SIG_IGN);

    // A plain command the shell waits for: a pipeline would show the shell's own pipe ends while it sets it up.
    auto fds = sh("ls /proc/$$/fd; :");
    auto status = run("/bin/grep", { "-E", "^(SigBlk|SigIgn)", "/proc/self/status" });

    ::signal(SIGUSR2, SIG_DFL);
    // Undone before the assertions, since a failed ASSERT returns at once and would leave the
    // changed signal state to later tests.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(stray);

    ASSERT_TRUE(fds.has_value());
    // The ":" after ls keeps ls from being the last command, which some shells exec in place; $$
    // would then be ls itself, with its open directory as a further descriptor.
    EXPECT_EQ(fds->output, "0\n1\n2\n");
    ASSERT_TRUE(status.has_value());
    std::istringstream lines(status->output);
    std::string name, blockedMask, ignoredMask;
    lines >> name >> blockedMask >> name >> ignoredMask;
    // Signal n is bit n-1 in these masks, so the 0x7fffffff below covers signals 1 to 31.
    EXPECT_EQ(blockedMask, "0000000000000000");
    // glibc's spawn leaves its two internal signals (32 and 33) ignored; every ordinary signal is default.
    EXPECT_EQ(std::stoull(ignoredMask, nullptr, 16) & 0x7fffffffull, 0u) << ignoredMask;
}

TEST(ChildProcess, LeadsANewProcessGroup)
{
    // Field 5 of stat is the process group. Splitting at spaces works because the command name,
    // "(sh)", has none.
    auto outcome = sh("echo $$; cut -d' ' -f5 /proc/$$/stat");
    ASSERT_TRUE(outcome.has_value());
    std::istringstream lines(outcome->output);
    pid_t pid = 0, group = 0;
    lines >> pid >> group;
    EXPECT_NE(pid, 0);
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
}

TEST(ChildProcess, OutputIsCutAtOneMebibyteAndTheChildStillCompletes)
{
    // About 3.4 MB of distinct lines, so the bytes kept are visibly the first ones.
    auto outcome = sh("seq 1 500000; echo done >&2");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::exited(0));
    // Reaching this echo shows that output past the cap is still read: a child with a full pipe
    // and no reader would block in seq until the deadline.
    EXPECT_EQ(outcome->lastErrorLine, "done");
    std::string expected;
    for (int i = 1; expected.size() < ChildProcess::outputCap; ++i)
        expected += std::to_string(i) + "\n";
    // The loop overshoots, and this cuts back to the cap, usually inside a line. With 1048576
    // bytes the text ends in "16566", the start of 165669.
    expected.resize(ChildProcess::outputCap);
    ASSERT_EQ(outcome->output.size(), ChildProcess::outputCap);
    EXPECT_EQ(outcome->output, expected);

    auto errors = sh("seq 1 500000 >&2", false);
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->end, ChildEnd::exited(0));
    EXPECT_EQ(errors->errors, expected);
}

TEST(ChildProcess, DeadlineEndsTheGroup)
{
    auto start = ContinuousClock::now();
    // One process only: an orphaned grandchild would stay in the group until init reaps it.
    auto outcome = sh("echo started >&2; exec sleep 30", true, 1s);
    const double took = secondsSince(start);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::timedOut());
    EXPECT_EQ(outcome->lastErrorLine, "started"); // what was written before is kept
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1.9); // it died of the SIGTERM, well inside the grace
}

TEST(ChildProcess, ChildIgnoringSigtermIsKilledAfterTheGrace)
{
    test::TempDir dir;
    auto start = ContinuousClock::now();
    // An ignored signal stays ignored in children, so the background sleep withstands SIGTERM as
    // the shell does.
    auto outcome = sh("trap '' TERM; sleep 30 & echo $! > " + (dir / "sleeper").string() + "; wait", false, 1s);
    const double took = secondsSince(start);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::timedOut());
    // Deadline of 1 s plus grace of 2 s makes 3 s, less a little slack.
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 4.5);
    EXPECT_TRUE(hasEnded(readPid(dir / "sleeper"))); // the whole group got the SIGKILL
}

TEST(ChildProcess, DeadlineAndGraceFollowTheGivenClock)
{
    test::TempDir dir;
    ManualClock clock;
    std::optional<Outcome> outcome;
    auto script = "trap '' TERM; echo $$ > " + (dir / "child").string() + "; exec sleep 30";
    spawn(ChildProcess::run("/bin/sh", { "-c", script }, std::nullopt, std::nullopt, false, 1s, clock),
          [&](Outcome&& o) { outcome.emplace(std::move(o)); });
    // exec keeps both the pid and the ignored SIGTERM, so the pid in the file is that of the
    // sleep, and only SIGKILL ends it.
    ASSERT_TRUE(runMainLoopUntil([&] { return readPid(dir / "child") != 0; }, 10s));
    const pid_t child = readPid(dir / "child");
    auto alive = [&] { return !hasEnded(child); };
    // Checked before each advance, so that the time moves for a wait that is already registered.
    auto sleeping = [&] { return clock.sleepers() == 1; };

    ASSERT_TRUE(runMainLoopUntil(sleeping, 10s)); // the deadline
    clock.advance(999ms);
    // Lets work that is already due run, or an early end could go unseen by the check below.
    test::drainMainLoop();
    EXPECT_TRUE(alive()) << "ended before its deadline";

    clock.advance(1ms); // the deadline: SIGTERM, which the child ignores
    ASSERT_TRUE(runMainLoopUntil(sleeping, 10s)); // the first step of the grace
    // 1980 ms and the later 20 ms add up to the 2 s grace; a new sleeper after this step shows
    // that the grace is still running.
    clock.advance(1980ms);
    ASSERT_TRUE(runMainLoopUntil(sleeping, 10s));
    EXPECT_TRUE(alive()) << "killed before the grace was over";
    EXPECT_FALSE(outcome.has_value());

    clock.advance(20ms); // the grace is over: SIGKILL, with no real waiting for the grace
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 10s));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->end, ChildEnd::timedOut());
    EXPECT_FALSE(alive());
}

TEST(ChildProcess, CancelledCallerEndsTheGroupAndGetsTimedOut)
{
    test::TempDir dir;
    auto script = "echo $$ > " + (dir / "child").string() + "; sleep 30 & echo $! > " + (dir / "grandchild").string()
        + "; wait";
    std::optional<Outcome> outcome;
    // The 60 s deadline lies beyond the waits below, so timedOut can only come from the
    // cancellation.
    auto handle = spawn(ChildProcess::run("/bin/sh", { "-c", script }, std::nullopt, std::nullopt, false, 60s),
                        [&](Outcome&& o) { outcome.emplace(std::move(o)); });
    // The script writes this file last, so the child's pid is already there too.
    ASSERT_TRUE(runMainLoopUntil([&] { return readPid(dir / "grandchild") != 0; }, 10s));
    const pid_t child = readPid(dir / "child");
    const pid_t grandchild = readPid(dir / "grandchild");
    handle.cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 10s));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->end, ChildEnd::timedOut());
    // Reaped before run returned: the pid is gone, not a zombie.
    EXPECT_EQ(::kill(child, 0), -1);
    // Signal 0 only tests for existence and succeeds on a zombie, so ESRCH proves the child was
    // reaped. The grandchild is not ours to reap and may remain a zombie, hence hasEnded.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(hasEnded(grandchild));
}

TEST(ChildProcess, DescendantHoldingStandardErrorDelaysTheOutcomeByTheDrainLimit)
{
    auto start = ContinuousClock::now();
    // The sleep gives up standard output but keeps standard error open for 5 s after the shell has
    // exited. The shell's pid, printed first, is also the group id used for the clean-up.
    auto outcome = sh("echo $$ >&2; sleep 5 >/dev/null & exit 4", false);
    const double took = secondsSince(start);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::exited(4));
    ASSERT_TRUE(outcome->lastErrorLine.has_value());
    ::kill(-std::stoi(*outcome->lastErrorLine), SIGKILL); // the sleeper stayed in the child's group
    // The outcome waits about half a second for standard error to close, then comes without it,
    // long before the 5 s are over.
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 2.0);
}

TEST(ChildProcess, SpawnAloneLeadsASessionAndLeavesReapingToTheCaller)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Field 6 of stat is the session id, which equals the pid in a session leader.
    auto pid = ChildProcess::spawn("/bin/sh", { "-c", "cut -d' ' -f6 /proc/$$/stat" }, ChildProcess::Leading::session,
                                   std::nullopt, std::nullopt, ends[1], std::nullopt);
    ::close(ends[1]);
    ASSERT_TRUE(pid.has_value());
    char buffer[64] = {};
    std::string text;
    // Ends at end of file, which comes only once no write end is open: the one here is closed
    // above, the child's when it exits.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid); // still ours to reap
    EXPECT_EQ(ChildEnd::fromWaitStatus(status), ChildEnd::exited(0));
    EXPECT_EQ(text, std::to_string(*pid) + "\n");

    auto missing = ChildProcess::spawn("/nonexistent", {}, ChildProcess::Leading::session, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ChildStartError { ENOENT });
}

// Injected waits: the reaper's view of waitpid, made to fail.
std::atomic<int> interruptionsLeft { 0 };

// Reaps the child for real, so no zombie is left, then reports failure with a status of 0. Code
// that ignored the return value would read that as a clean exit.
pid_t reapThenFail(pid_t pid, int* status, int options)
{
    ::waitpid(pid, status, options);
    *status = 0;
    errno = ECHILD;
    return -1;
}

pid_t interruptedFirst(pid_t pid, int* status, int options)
{
    // fetch_sub gives the value before the subtraction: from 3, three calls fail and the fourth
    // waits for real. The counter goes on below 0 after that, so the test checks for at most 0.
    if (interruptionsLeft.fetch_sub(1) > 0) {
        errno = EINTR;
        return -1;
    }
    return ::waitpid(pid, status, options);
}

class InjectedWait : public testing::Test {
protected:
    // Runs even when an assertion ended the test early, so the injected function does not reach
    // later tests.
    void TearDown() override { ChildProcess::replaceWait(&::waitpid); }
};

TEST_F(InjectedWait, FailedWaitIsAnEndOfItsOwnNotASuccess)
{
    ChildProcess::replaceWait(&reapThenFail);
    auto outcome = sh("echo written >&2; exit 0");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::waitFailed(ECHILD));
    EXPECT_FALSE(outcome->end.succeeded());
    EXPECT_EQ(outcome->end.describe(), "waitFailed(ECHILD)");
    EXPECT_EQ(outcome->lastErrorLine, "written");
}

TEST_F(InjectedWait, InterruptedWaitIsRetried)
{
    interruptionsLeft = 3;
    ChildProcess::replaceWait(&interruptedFirst);
    auto outcome = sh("exit 7");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ChildEnd::exited(7));
    EXPECT_LE(interruptionsLeft.load(), 0);
}

} // namespace
} // namespace vu
