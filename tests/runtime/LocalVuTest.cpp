/*
 * Drives LocalVu from a request to its final state, with coroutine fakes answering in place of
 * real child processes, copies and shell reads. FakeServer holds the answers, counts the calls and
 * hands itself to a LocalVu through services(), so a test sets its answers first and then asks for
 * a start or stop. Draining the main loop takes the server to its next wait, advancing the manual
 * clock ends the sleeps that are due, and a second drain lets their results be applied. The checks
 * then read the state, what followers heard, the recorded runs and the log.
 */
#include "runtime/LocalVu.h"
#include "runtime/LocalVus.h"

#include "base/Latch.h"
#include "base/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;

namespace vu {
namespace {

// A server whose channel, copies and child runs are fakes on a manual clock.
struct FakeServer {
    // One call of the run service, as LocalVu made it. Environment and directory stay optional so
    // that a run given none can be told from a run given an empty value.
    struct Run {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::optional<LocalVu::Environment> environment;
        std::optional<std::filesystem::path> directory;
        Duration deadline;
    };

    // Stands still until a test advances it, so a run that sleeps stays in flight for as long as
    // the test needs.
    ManualClock clock;
    // What the ask service reports: true ends a start in attached, false sends it on to the copy.
    bool answers = false;
    int asks = 0, copies = 0, environmentReads = 0;
    // Has to hold a value whenever a copy is asked for, as copy() dereferences it; the constructor
    // fills it.
    std::optional<RuntimeCopies::Result> copyResult;
    // What a run of each command word ("--version", "start", "stop") answers; timedOut ones sleep first.
    std::map<std::string, LocalVu::ChildResult> results;
    // Answered, in order, before `results` by the first runs of a command word.
    std::map<std::string, std::deque<LocalVu::ChildResult>> firstResults;
    // What a renewal answers: by default the copy still matches its manifest.
    RuntimeCopies::Renewal renewal = std::nullopt;
    int renewals = 0;
    // When set, an environment read waits for it; `cancelled` tells that the read was cancelled meanwhile.
    std::shared_ptr<Latch<std::monostate>> environmentGate;
    // environmentDone is set whether the read was let through or cancelled. copiedWhileReading
    // tells that the copy was asked for between the start and the end of the first read.
    bool environmentCancelled = false, environmentDone = false, copiedWhileReading = false;
    // How long a stop sleeps on the manual clock. At zero it ends without a wait.
    Duration stopTakes = 0s;
    // In the order of the calls, with runs that haven't ended yet included.
    std::vector<Run> runs;

    // Operations still queued must not outlive the fakes they call.
    ~FakeServer() { test::drainMainLoop(); }

    // Gives an equal value at each call, so a test can build its expected paths from it without
    // keeping the copy that the server got.
    static RuntimeCopy runtimeCopy()
    {
        return RuntimeCopy { std::string(64, 'a'), "/rt/" + std::string(64, 'a'),
                             RuntimeBuild { "c1", std::chrono::sys_seconds(std::chrono::seconds(1714564800)), "v20" } };
    }

    // For a child that did start. One that couldn't be started is written as
    // std::unexpected(ChildStartError) instead.
    static LocalVu::ChildResult ended(ChildEnd end, std::string errors = "")
    {
        return ChildOutcome(end, "", std::move(errors));
    }

    // The defaults make a whole start succeed: nobody answers the ask, the copy is made, and each
    // command word exits with 0. A test then changes only what it is about.
    FakeServer()
    {
        copyResult = runtimeCopy();
        results.insert_or_assign("--version", ended(ChildEnd::exited(0)));
        results.insert_or_assign("start", ended(ChildEnd::exited(0)));
        results.insert_or_assign("stop", ended(ChildEnd::exited(0)));
    }

    static Task<bool> ask(FakeServer* f)
    {
        ++f->asks;
        co_return f->answers;
    }
    static Task<RuntimeCopies::Result> copy(FakeServer* f)
    {
        ++f->copies;
        // The count goes up when a read begins and environmentDone is set when it ends, so both
        // together mean a read in progress. A read without a gate runs through in one go, so only
        // a gated one can make this true.
        f->copiedWhileReading = f->environmentReads == 1 && !f->environmentDone;
        co_return *f->copyResult;
    }
    static Task<LocalVu::Environment> environment(FakeServer* f)
    {
        ++f->environmentReads;
        // The local shared pointer keeps the latch alive for as long as this coroutine waits on
        // it.
        if (auto gate = f->environmentGate) {
            // The wait gives no value when it is cancelled, and that is how a cancelled read is
            // told from one let through.
            auto opened = co_await gate->value();
            f->environmentCancelled = !opened;
        }
        f->environmentDone = true;
        co_return LocalVu::Environment { { "PATH", "/login/bin" }, { "TOKEN", "secret" } };
    }
    static Task<RuntimeCopies::Renewal> renew(FakeServer* f)
    {
        ++f->renewals;
        co_return f->renewal;
    }
    // Takes the call by value, so that the coroutine has its own copy to read after a sleep.
    static Task<LocalVu::ChildResult> run(FakeServer* f, Run call)
    {
        // Recorded before any sleep, so a test can see a run that is still in flight.
        f->runs.push_back(call);
        // The command word is the last argument: "stop" in { drem, "--vu", "work", "stop" }. For a
        // word with nothing queued this creates an empty queue, while the lookup in `results`
        // below throws for an unknown word.
        auto& first = f->firstResults[call.arguments.back()];
        auto result = f->results.at(call.arguments.back());
        if (!first.empty()) {
            // A queued answer serves one run. With a single failure queued for start, the first
            // start fails and the second gets the exit 0 from `results`.
            result = first.front();
            first.pop_front();
        }
        // A timed-out run uses up the deadline it was given before it reports, so the clock shows
        // which deadline LocalVu passed. The result is tested first, because a child that didn't
        // start has no end to look at.
        if (result && result->end.is<ChildEnd::TimedOut>())
            co_await f->clock.sleepFor(call.deadline);
        else if (call.arguments.back() == "stop" && f->stopTakes > 0s)
            co_await f->clock.sleepFor(f->stopTakes);
        co_return result;
    }

    LocalVu::Services services()
    {
        LocalVu::Services s;
        // These lambdas are not coroutines themselves. They call static ones that take the fake as
        // a parameter, which is kept in the coroutine's frame, whereas captures belong to the
        // lambda object and needn't live until a resume.
        s.ask = [this] { return ask(this); };
        s.copy = [this](std::filesystem::path) { return copy(this); };
        s.renew = [this](std::filesystem::path) { return renew(this); };
        s.environment = [this] { return environment(this); };
        s.run = [this](std::filesystem::path program, std::vector<std::string> arguments,
                       std::optional<LocalVu::Environment> environment, std::optional<std::filesystem::path> directory,
                       Duration deadline) {
            return run(this, Run { std::move(program), std::move(arguments), std::move(environment),
                                   std::move(directory), deadline });
        };
        // PATH and HOME differ from the login PATH and from `home` below, so a test can tell from
        // the values which source a run's environment was built from.
        s.processEnvironment = [] { return LocalVu::Environment { { "PATH", "/usr/bin" }, { "HOME", "/elsewhere" } }; };
        s.home = "/home/u";
        return s;
    }

    // The services hold this fake's address, so it has to outlive the server's work. Tests declare
    // the fake before the server, which destroys the server first.
    std::shared_ptr<LocalVu> make(std::string name = "default",
                                  std::optional<std::filesystem::path> payload = std::filesystem::path("/app/runtime"))
    {
        return LocalVu::make(std::move(name), CommandChannel("/nowhere"), std::move(payload), 60s, services());
    }
};

// Records every state a server passes through.
std::vector<std::string> trace(const std::shared_ptr<LocalVu>& vu, std::vector<std::string>& into)
{
    // The vector is held by reference and filled at later changes, so it has to live as long as
    // the server may report. Callers read `into`, since the returned copy is taken before those
    // changes.
    vu->follow([&into](const LocalVuState& s) { into.push_back(s.description()); });
    return into;
}

TEST(LocalVu, AServerThatAnswersIsAttachedWithNoCopyAndNoRun)
{
    LogCapture log;
    FakeServer fake;
    fake.answers = true;
    auto vu = fake.make();
    std::vector<std::string> states;
    trace(vu, states);
    vu->startAsked();
    test::drainMainLoop();
    // Followers are told of changes, so the idle state from before the request is not in the list.
    EXPECT_EQ(states, (std::vector<std::string> { "checking", "attached" }));
    EXPECT_EQ(fake.copies, 0);
    EXPECT_TRUE(fake.runs.empty());
    EXPECT_EQ(log.messages(LogCategory::localVu),
              (std::vector<std::string> { "local Vu: checking (default)", "local Vu: attached (default)" }));
}

TEST(LocalVu, NoAnswerLeadsToAFullStartWithTheLoginEnvironment)
{
    FakeServer fake;
    auto vu = fake.make();
    std::vector<std::string> states;
    trace(vu, states);
    vu->startAsked();
    test::drainMainLoop();
    EXPECT_EQ(states, (std::vector<std::string> { "checking", "copying", "warming " + std::string(64, 'a'), "starting",
                                                  "started" }));
    EXPECT_EQ(fake.environmentReads, 1);
    ASSERT_EQ(fake.runs.size(), 2u);
    // The first run only checks that the copy's Node works, with no environment or directory
    // passed along and a shorter deadline than the start.
    auto& warm = fake.runs[0];
    EXPECT_EQ(warm.program, FakeServer::runtimeCopy().node());
    EXPECT_EQ(warm.arguments, (std::vector<std::string> { "--version" }));
    EXPECT_EQ(warm.environment, std::nullopt);
    EXPECT_EQ(warm.directory, std::nullopt);
    EXPECT_EQ(warm.deadline, 30s);
    auto& start = fake.runs[1];
    // The program gets the script's path first and the command word last.
    EXPECT_EQ(start.arguments, (std::vector<std::string> { FakeServer::runtimeCopy().drem().string(), "start" }));
    // PATH and TOKEN come from the login environment and HOME from the home service. The process's
    // own values, /usr/bin and /elsewhere, must not show up here.
    EXPECT_EQ(start.environment,
              (LocalVu::Environment { { "HOME", "/home/u" }, { "PATH", "/login/bin" }, { "TOKEN", "secret" } }));
    EXPECT_EQ(start.directory, std::filesystem::path("/home/u"));
    EXPECT_EQ(start.deadline, 60s);
}

TEST(LocalVu, TheLoginEnvironmentIsReadWhileTheRuntimeIsCopied)
{
    FakeServer fake;
    // With the gate closed the read stays open until the test lets it go, which makes the overlap
    // with the copy visible.
    fake.environmentGate = std::make_shared<Latch<std::monostate>>();
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    // The copy is made while the shell is still being read, and the start waits for both.
    EXPECT_TRUE(fake.copiedWhileReading);
    // The copy is already made, but the copied event carries the copy and the environment
    // together, so the state can't move before the read ends.
    EXPECT_EQ(vu->state(), LocalVuState::copying());
    fake.environmentGate->set({});
    test::drainMainLoop();
    EXPECT_EQ(vu->state(), LocalVuState::started());
    EXPECT_FALSE(fake.environmentCancelled);
}

TEST(LocalVu, AFailedCopyCancelsTheLoginEnvironmentRead)
{
    FakeServer fake;
    fake.environmentGate = std::make_shared<Latch<std::monostate>>();
    // The copy fails at once while the gate keeps the read waiting, and nobody opens the gate in
    // this test.
    fake.copyResult = std::unexpected(RuntimeCopyFailure(RuntimeCopyError::unlisted(".hidden")));
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::copy()));
    // As the gate stays closed, the read can only have ended by being cancelled.
    EXPECT_TRUE(fake.environmentDone);
    EXPECT_TRUE(fake.environmentCancelled) << "the shell read goes on after the copy failed";
}

TEST(LocalVu, AFollowerThatAppliesAnEventMakesTheLaterOnesSeeTheNewerState)
{
    FakeServer fake;
    fake.answers = true;
    fake.stopTakes = 5s;
    auto vu = fake.make();
    std::vector<std::string> first, second;
    // Asking for a stop inside the callback moves the server to stopping while the round for
    // attached is still going. Both followers hear of stopping first; then the outer round reaches
    // the second follower and hands it the state of that moment, which is stopping again.
    vu->follow([&](const LocalVuState& s) {
        first.push_back(s.description());
        if (s == LocalVuState::attached())
            vu->stopAsked();
    });
    vu->follow([&](const LocalVuState& s) { second.push_back(s.description()); });
    vu->startAsked();
    test::drainMainLoop();
    EXPECT_EQ(first, (std::vector<std::string> { "checking", "attached", "stopping" }));
    // Told of attached after the first follower had moved the server on, the second reads the state anew.
    EXPECT_EQ(second, (std::vector<std::string> { "checking", "stopping", "stopping" }));
    EXPECT_EQ(vu->state(), LocalVuState::stopping());
    // Ends the stop that still sleeps on the clock, so that it doesn't wait on past the end of the
    // test.
    fake.clock.advance(5s);
    test::drainMainLoop();
}

// The default server adds no option. Any other name goes in before the command word, which stays
// last, and the fake's run relies on that.
TEST(LocalVu, ArgumentsNameEveryServerButTheDefault)
{
    auto copy = FakeServer::runtimeCopy();
    EXPECT_EQ(LocalVu::arguments(copy, "default", "start"),
              (std::vector<std::string> { copy.drem().string(), "start" }));
    EXPECT_EQ(LocalVu::arguments(copy, "work", "stop"),
              (std::vector<std::string> { copy.drem().string(), "--vu", "work", "stop" }));
}

TEST(LocalVu, StartOutcomesBecomeFailures)
{
    // The expected errors are the log lines at error level and no others. In the first case the
    // last line of the standard error becomes the failure's line and the path after "; see " its
    // log, while the earlier "warning" is left out.
    struct Case {
        std::string name;
        LocalVu::ChildResult result;
        LocalVuState state;
        std::vector<std::string> errors;
    } cases[] = {
        { "a line naming its log",
          FakeServer::ended(ChildEnd::exited(2), "warning\nport in use; see /tmp/a.log\n"),
          LocalVuState::failed(LocalVuFailure::drem("port in use; see /tmp/a.log", "/tmp/a.log")),
          { "local Vu: vu-drem start ended exited(2)" } },
        { "no standard error", FakeServer::ended(ChildEnd::exited(2)),
          LocalVuState::failed(LocalVuFailure::drem(std::nullopt, std::nullopt)),
          { "local Vu: vu-drem start ended exited(2)" } },
        { "a signal", FakeServer::ended(ChildEnd::signalled(9), "killed"),
          LocalVuState::failed(LocalVuFailure::drem("killed", std::nullopt)),
          { "local Vu: vu-drem start ended signalled(9)" } },
        { "an unknown end", FakeServer::ended(ChildEnd::waitFailed(ECHILD)),
          LocalVuState::failed(LocalVuFailure::drem(std::nullopt, std::nullopt)),
          { "local Vu: vu-drem start ended waitFailed(ECHILD)" } },
        { "no start", std::unexpected(ChildStartError { ENOENT }), LocalVuState::failed(LocalVuFailure::notSpawned()),
          { "local Vu: vu-drem did not start: childStart(ENOENT)" } },
        { "past the deadline", FakeServer::ended(ChildEnd::timedOut()),
          LocalVuState::failed(LocalVuFailure::timedOut()), {} },
    };
    for (auto& c : cases) {
        LogCapture log;
        FakeServer fake;
        // Replaces the exit 0 that the constructor put in; a plain insert would leave that entry
        // in place.
        fake.results.insert_or_assign("start", c.result);
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        // Only the timed-out case still sleeps at this point. The others ended in the first drain,
        // so the advance changes nothing for them.
        fake.clock.advance(60s);
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), c.state) << c.name << ": " << vu->state().description();
        std::vector<std::string> errors;
        // State changes are logged too, so the lines are sorted out by level before the
        // comparison.
        for (auto& line : log.lines())
            if (line.level == LogLevel::error)
                errors.push_back(line.message);
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

TEST(LocalVu, TheStartDeadlineIsSixtySeconds)
{
    FakeServer fake;
    fake.results.insert_or_assign("start", FakeServer::ended(ChildEnd::timedOut()));
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    // The fake sleeps for whatever deadline the run was given. Still starting after 59 seconds and
    // failed one second later, the server must have passed exactly 60.
    fake.clock.advance(59s);
    test::drainMainLoop();
    EXPECT_TRUE(vu->state().isStarting());
    fake.clock.advance(1s);
    test::drainMainLoop();
    EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::timedOut()));
}

TEST(LocalVu, NodeAndCopyFailures)
{
    {
        LogCapture log;
        FakeServer fake;
        // The default renewal says that the copy still matches, so the step isn't tried again and
        // the failure stands.
        fake.results.insert_or_assign("--version", FakeServer::ended(ChildEnd::exited(1)));
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::node()));
        // The reason is logged before the state it leads to, so the line about Node comes fourth,
        // after checking, copying and warming.
        EXPECT_EQ(log.messages(), (std::vector<std::string> { "local Vu: checking (default)", "local Vu: copying (default)",
                                                              "local Vu: warming " + std::string(64, 'a') + " (default)",
                                                              "local Vu: Node did not run: exited(1)",
                                                              "local Vu: failed: node (default)" }));
    }
    {
        LogCapture log;
        FakeServer fake;
        fake.results.insert_or_assign("--version", std::unexpected(ChildStartError { EACCES }));
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        // Index 3 follows the three state lines. A Node that couldn't be started reads "no start",
        // where one that ran and failed shows its exit.
        EXPECT_EQ(log.messages()[3], "local Vu: Node did not run: no start");
    }
    {
        LogCapture log;
        FakeServer fake;
        fake.copyResult = std::unexpected(RuntimeCopyFailure(RuntimeCopyError::noBuild()));
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::copy()));
        EXPECT_EQ(log.messages().back(), "local Vu: failed: copy (default)");
        EXPECT_EQ(log.messages()[log.messages().size() - 2], "local Vu: the runtime was not copied: noBuild");
        // Neither the Node check nor the start may run when there is no copy to run them from.
        EXPECT_TRUE(fake.runs.empty());
    }
}

TEST(LocalVu, NoPayloadMeansUnavailableAndNoStop)
{
    FakeServer fake;
    auto vu = fake.make("default", std::nullopt);
    // Known from the missing payload alone, before anything is asked.
    EXPECT_FALSE(vu->canStart());
    vu->startAsked();
    test::drainMainLoop();
    // The server is still asked first, and a running one could be attached to. Only when nobody
    // answers does the missing payload matter.
    EXPECT_EQ(vu->state(), LocalVuState::unavailable());
    EXPECT_EQ(fake.copies, 0);
    bool stopped = false;
    // Without a payload the stop has nothing to run and ends inside spawn, which is why the flag
    // is checked without draining the loop.
    spawn(vu->stop(), [&] { stopped = true; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(vu->state(), LocalVuState::unavailable());
}

TEST(LocalVu, StopRunsWithTheAppsEnvironmentAndEndsStoppedOnlyWhenItEndedWell)
{
    // ranLine is the log line about the command itself, expected just before the line for the
    // state.
    struct Case {
        const char* name;
        LocalVu::ChildResult result;
        LocalVuState state;
        std::string ranLine;
    } cases[] = {
        { "ended well", FakeServer::ended(ChildEnd::exited(0)), LocalVuState::stopped(),
          "local Vu work: vu-drem stop ended exited(0)" },
        { "a line", FakeServer::ended(ChildEnd::exited(3), "socket busy\n"),
          LocalVuState::failed(LocalVuFailure::notStopped("socket busy")), "local Vu work: vu-drem stop ended exited(3)" },
        { "a signal", FakeServer::ended(ChildEnd::signalled(9)),
          LocalVuState::failed(LocalVuFailure::notStopped(std::nullopt)),
          "local Vu work: vu-drem stop ended signalled(9)" },
        { "past the deadline", FakeServer::ended(ChildEnd::timedOut()),
          LocalVuState::failed(LocalVuFailure::stopTimedOut()), "local Vu work: vu-drem stop ended timedOut" },
        { "no start", std::unexpected(ChildStartError { ENOENT }),
          LocalVuState::failed(LocalVuFailure::notStopped(std::nullopt)),
          "local Vu work: vu-drem stop did not run: childStart(ENOENT)" },
    };
    for (auto& c : cases) {
        LogCapture log;
        FakeServer fake;
        fake.results.insert_or_assign("stop", c.result);
        auto vu = fake.make("work");
        bool done = false;
        spawn(vu->stop(), [&] { done = true; });
        // The state has moved by the time spawn returns, before the loop is drained.
        EXPECT_EQ(vu->state(), LocalVuState::stopping());
        test::drainMainLoop();
        // Thirty seconds is the stop's deadline, so this lets the timed-out case end; the others
        // have ended already.
        fake.clock.advance(30s);
        test::drainMainLoop();
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(vu->state(), c.state) << c.name << ": " << vu->state().description();
        // A stop is a single run, with no check of Node before it.
        ASSERT_EQ(fake.runs.size(), 1u);
        EXPECT_EQ(fake.runs[0].arguments,
                  (std::vector<std::string> { FakeServer::runtimeCopy().drem().string(), "--vu", "work", "stop" }));
        // PATH is the process's own and not the login shell's, and HOME comes from the home
        // service here too. No TOKEN is passed to a stop.
        EXPECT_EQ(fake.runs[0].environment, (LocalVu::Environment { { "HOME", "/home/u" }, { "PATH", "/usr/bin" } }));
        EXPECT_EQ(fake.runs[0].deadline, 30s);
        auto messages = log.messages();
        EXPECT_EQ(messages.back(), "local Vu: " + c.state.description() + " (work)") << c.name;
        EXPECT_EQ(messages[messages.size() - 2], c.ranLine) << c.name;
    }
}

TEST(LocalVu, AFailedStopSaysTheServerMayStillRunAndCanBeTriedAgain)
{
    FakeServer fake;
    fake.results.insert_or_assign("stop", FakeServer::ended(ChildEnd::timedOut()));
    auto vu = fake.make();
    vu->stopAsked();
    test::drainMainLoop();
    fake.clock.advance(30s);
    test::drainMainLoop();
    // The failure's reason has to be read from inside the state, so the test ends here if the
    // state is any other.
    const auto failed = vu->state().as<LocalVuState::Failed>();
    ASSERT_TRUE(failed) << vu->state().description();
    EXPECT_EQ(failed->failure.reason(), "Vu may still be running: it took too long to stop.");
    // Not being busy is what allows the next stop: failed is a resting state, and a stop asked
    // from it is carried out.
    EXPECT_FALSE(vu->state().isBusy());
    EXPECT_EQ(LocalVuFailure::notStopped("socket busy").reason(), "Vu may still be running: socket busy");
    EXPECT_EQ(LocalVuFailure::notStopped(std::nullopt).reason(), "Vu may still be running: its stop command failed.");

    fake.results.insert_or_assign("stop", FakeServer::ended(ChildEnd::exited(0)));
    // The stop now exits at once, so the task can run to its end without the clock being advanced.
    test::runTask(vu->stop());
    EXPECT_EQ(vu->state(), LocalVuState::stopped());
    // One run for the stop that timed out and one for the repeated stop.
    EXPECT_EQ(fake.runs.size(), 2u);
}

TEST(LocalVu, StopWhileStartingReturnsAtOnceAndWhileStoppingWaits)
{
    FakeServer fake;
    // A timed-out start sleeps until its deadline, which holds the server in starting while the
    // stop is asked for.
    fake.results.insert_or_assign("start", FakeServer::ended(ChildEnd::timedOut()));
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    ASSERT_EQ(vu->state(), LocalVuState::starting());
    bool returned = false;
    spawn(vu->stop(), [&] { returned = true; });
    // The machine takes no stop while starting, so there is nothing to wait for, and the start
    // goes on as before.
    EXPECT_TRUE(returned);
    EXPECT_EQ(vu->state(), LocalVuState::starting());
    // The start reaches its deadline and fails, which leaves the server in a state that accepts a
    // stop.
    fake.clock.advance(60s);
    test::drainMainLoop();

    fake.stopTakes = 5s;
    vu->stopAsked();
    test::drainMainLoop();
    ASSERT_EQ(vu->state(), LocalVuState::stopping());
    bool waited = false;
    // Asks for no second run but joins the stop under way, so it may return only when that one
    // ends, five seconds on.
    spawn(vu->stop(), [&] { waited = true; });
    EXPECT_FALSE(waited);
    fake.clock.advance(5s);
    test::drainMainLoop();
    EXPECT_TRUE(waited);
    EXPECT_EQ(vu->state(), LocalVuState::stopped());
}

TEST(LocalVu, AStepThatFailsFromADamagedCopyIsTriedOnceMoreWithTheCopyMadeAgain)
{
    // A renewal that found a difference and made the copy again: it holds the new copy and what
    // had differed.
    const auto fresh = RenewedRuntimeCopy { FakeServer::runtimeCopy(), RuntimeCopyError::differs("vu-drem/x.js") };
    struct Case {
        const char* name;
        // Brings in one failure. Those put into firstResults are used up by one run, so the second
        // try succeeds.
        std::function<void(FakeServer&)> damage;
        std::vector<std::string> commands; // the command words run, in order
    } cases[] = {
        { "the build record gone",
          [](FakeServer& f) { f.copyResult = std::unexpected(RuntimeCopyFailure(RuntimeCopyError::noBuild())); },
          { "--version", "start" } },
        { "Node gone", [](FakeServer& f) { f.firstResults["--version"] = { std::unexpected(ChildStartError { ENOENT }) }; },
          { "--version", "--version", "start" } },
        { "a program file edited",
          [](FakeServer& f) { f.firstResults["start"] = { FakeServer::ended(ChildEnd::exited(1), "Node.js v20.11.1\n") }; },
          { "--version", "start", "start" } },
        { "a start that could not be run",
          [](FakeServer& f) { f.firstResults["start"] = { std::unexpected(ChildStartError { ENOENT }) }; },
          { "--version", "start", "start" } },
    };
    // Only the failed step is repeated: when start fails the commands are --version, start, start,
    // with no second check of Node. In the case without a build record copyResult goes on failing,
    // so the start can only succeed with the copy that the renewal gave.
    for (auto& c : cases) {
        LogCapture log;
        FakeServer fake;
        fake.renewal = fresh;
        c.damage(fake);
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), LocalVuState::started()) << c.name << ": " << vu->state().description();
        // One renewal for one start request, whichever step failed.
        EXPECT_EQ(fake.renewals, 1) << c.name;
        std::vector<std::string> commands;
        for (const auto& run : fake.runs)
            commands.push_back(run.arguments.back());
        EXPECT_EQ(commands, c.commands) << c.name;
        auto messages = log.messages();
        // The line names the copy's key and the difference found, which is the only place where a
        // mended copy shows, as the states end in started either way.
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "local Vu: the runtime copy " + fresh.copy.key
                                + " no longer matched its manifest (differs(\"vu-drem/x.js\")): copied again"),
                  messages.end())
            << c.name;
    }
}

TEST(LocalVu, ACopyThatStillMatchesOrCannotBeMadeAgainLeavesTheFailure)
{
    // No logged line is expected for a copy that still matches; a renewal that failed has to give
    // its reason.
    struct Case {
        const char* name;
        RuntimeCopies::Renewal renewal;
        std::optional<std::string> logged;
    } cases[] = {
        { "still matching", std::nullopt, std::nullopt },
        { "not made again", std::unexpected(RuntimeCopyFailure(FileError::fromErrno(ENOSPC, "/rt/.staging-1"))),
          "local Vu: the runtime was not copied again: " + FileError::fromErrno(ENOSPC, "/rt/.staging-1").describe() },
    };
    for (auto& c : cases) {
        LogCapture log;
        FakeServer fake;
        fake.renewal = c.renewal;
        fake.results.insert_or_assign("start", FakeServer::ended(ChildEnd::exited(1), "Node.js v20.11.1\n"));
        auto vu = fake.make();
        vu->startAsked();
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::drem("Node.js v20.11.1", std::nullopt))) << c.name;
        EXPECT_EQ(fake.renewals, 1) << c.name;
        // The two runs are the Node check and the one start.
        EXPECT_EQ(fake.runs.size(), 2u) << c.name << ": the start is not tried again";
        auto messages = log.messages();
        if (c.logged) {
            EXPECT_NE(std::find(messages.begin(), messages.end(), *c.logged), messages.end()) << c.name;
        }
        // A later start request may renew again.
        vu->startAsked();
        test::drainMainLoop();
        // The count runs over both requests, so each of them has renewed once.
        EXPECT_EQ(fake.renewals, 2) << c.name;
    }

    // A start past its deadline may have started the server: the copy is not suspected.
    FakeServer fake;
    // Past the deadline it is unknown whether the server came up, so a second start could meet the
    // first one.
    fake.results.insert_or_assign("start", FakeServer::ended(ChildEnd::timedOut()));
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    fake.clock.advance(60s);
    test::drainMainLoop();
    EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::timedOut()));
    EXPECT_EQ(fake.renewals, 0);
}

TEST(LocalVu, LogNamed)
{
    // By these cases the text after the last "; see " counts, with blanks around it dropped: "a;
    // see /one; see /two" gives /two. The separator has to match exactly, so a comma or a missing
    // space gives none, and so does a rest that is no path, such as "the log" or nothing.
    struct Case {
        std::string line;
        std::optional<std::filesystem::path> log;
    } cases[] = {
        { "failed; see /tmp/vu.log ", "/tmp/vu.log" },
        { "failed; see the log", std::nullopt },
        { "a; see /one; see /two", "/two" },
        { "failed; see \t /tmp/x.log\t", "/tmp/x.log" },
        { "failed, see /tmp/x.log", std::nullopt },
        { "failed;see /tmp/x.log", std::nullopt },
        { "failed; see ", std::nullopt },
    };
    for (auto& c : cases)
        EXPECT_EQ(LocalVu::logNamed(c.line), c.log) << c.line;
}

TEST(LocalVu, FollowersHearEveryChangeInOrderAndMayUnfollowThemselves)
{
    FakeServer fake;
    fake.answers = true;
    auto vu = fake.make();
    std::vector<std::string> calls;
    // Declared ahead and captured by reference, because the id exists only once follow has
    // returned, while the handler needs it at the first change.
    Uuid first;
    first = vu->follow([&](const LocalVuState& s) {
        // The follower leaves in the middle of the round that is calling it. The two after it must
        // still hear of checking, and it must not hear of attached.
        calls.push_back("first " + s.description());
        vu->unfollow(first);
    });
    auto handler = [&](const LocalVuState& s) { calls.push_back("twice " + s.description()); };
    // Following twice with the same handler makes two followers, so each later change is recorded
    // twice.
    vu->follow(handler);
    vu->follow(handler);
    vu->startAsked();
    vu->startAsked(); // no change while checking: nobody hears of it
    test::drainMainLoop();
    EXPECT_EQ(calls, (std::vector<std::string> { "first checking", "twice checking", "twice checking",
                                                 "twice attached", "twice attached" }));
}

TEST(LocalVu, DescriptionsNeverShowTheEnvironment)
{
    LogCapture log;
    FakeServer fake;
    auto vu = fake.make();
    vu->startAsked();
    test::drainMainLoop();
    // The start has read the login environment by now, so the TOKEN value would turn up here if
    // any logged state or run printed what it carries.
    for (auto& line : log.messages())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

} // namespace
} // namespace vu
