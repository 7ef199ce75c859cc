/*
 * Checks the decisions VuDremCommand takes before any child starts: which environment it passes
 * on, where it looks for Node, which program it chooses for the app, and how a run fails. The
 * table tests call the static functions directly, with real files only where the kind of file or
 * its permissions matter. The runs lack a program, a script or a Node, so they end early, and a
 * count of environment reads shows how far each one got.
 */
#include "runtime/VuDremCommand.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace vu {
namespace {

namespace fs = std::filesystem;
using Environment = VuDremCommand::Environment;

// HOME is replaced whatever it was before, while the other variables pass through. Trailing
// slashes are cut, but a path made only of slashes must keep one, or the root would turn into an
// empty string.
TEST(VuDremEnvironment, SetsHomeWithoutTrailingSlashes)
{
    const struct {
        const char* home;
        const char* expected;
    } cases[] = {
        { "/home/me", "/home/me" },
        { "/home/me/", "/home/me" },
        { "/home/me///", "/home/me" },
        { "/", "/" },
        { "//", "/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        auto environment = vuDremEnvironment({ { "HOME", "/elsewhere" }, { "PATH", "/bin" }, { "LANG", "C" } }, c.home);
        EXPECT_EQ(environment, (Environment { { "HOME", c.expected }, { "PATH", "/bin" }, { "LANG", "C" } }));
    }
}

// Each folder in PATH that is not empty gives one candidate, in order, and the fallback comes
// last. Candidates need not exist; VuDremCommand::node does the sorting out.
TEST(VuDremCommandNode, TakesEachPathFolderInOrderThenTheFallback)
{
    const fs::path fallback = "/fallback/node";
    // The first PATH splits at its colons into five pieces, three of them empty, which leaves two
    // folders and the fallback. A shell would read an empty piece as the current folder; here it
    // is skipped. A relative folder is resolved against the current one.
    const struct {
        const char* name;
        std::optional<std::string> path;
        std::vector<fs::path> candidates;
    } cases[] = {
        { "empty pieces dropped", ":/usr/local/bin::/opt/local/bin:", { "/usr/local/bin/node", "/opt/local/bin/node", fallback } },
        { "trailing slash", "/usr/local/bin/", { "/usr/local/bin/node", fallback } },
        { "no PATH", std::nullopt, { fallback } },
        { "empty PATH", "", { fallback } },
        { "relative folder", "tools/bin", { fs::current_path() / "tools/bin/node", fallback } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PATH is set only when the case has a value, so a missing PATH and an empty one are
        // tested as separate inputs.
        Environment environment { { "HOME", "/home/me" } };
        if (c.path)
            environment["PATH"] = *c.path;
        EXPECT_EQ(VuDremCommand::nodeCandidates(environment, fallback), c.candidates);
    }
}

TEST(VuDremCommandNode, PassesOverFoldersAndFilesItCannotRun)
{
    test::TempDir temp;
    // A folder normally has execute permission too, so a check of permission alone would accept
    // this one.
    fs::create_directories(temp / "folder/node");
    fs::create_directories(temp / "plain");
    std::ofstream(temp / "plain/node") << "#!/bin/sh\n";
    ::chmod((temp / "plain/node").c_str(), 0644);
    // The real file is not called "node", so the search can reach it only through the link or as
    // the fallback.
    fs::create_directories(temp / "real");
    std::ofstream(temp / "real/node-20") << "#!/bin/sh\n";
    ::chmod((temp / "real/node-20").c_str(), 0755);
    fs::create_directories(temp / "linked");
    fs::create_symlink(temp / "real/node-20", temp / "linked/node");
    fs::create_directories(temp / "dangling");
    fs::create_symlink(temp / "absent", temp / "dangling/node");

    // The four unusable folders come before the good one, so the expected answer is reached only
    // if each of them is passed over without ending the search.
    const auto folders = (temp / "missing").string() + ":" + (temp / "folder").string() + ":" + (temp / "plain").string()
        + ":" + (temp / "dangling").string() + ":" + (temp / "linked").string();
    // The link itself is what runs, not its target.
    EXPECT_EQ(VuDremCommand::node({ { "PATH", folders } }, temp / "real/node-20"), temp / "linked/node");
    // With nothing runnable in PATH the fallback is used, but it must pass the same test: an
    // absent fallback gives no Node at all.
    EXPECT_EQ(VuDremCommand::node({ { "PATH", (temp / "plain").string() } }, temp / "real/node-20"), temp / "real/node-20");
    EXPECT_EQ(VuDremCommand::node({ { "PATH", (temp / "plain").string() } }, temp / "absent"), std::nullopt);
}

// A payload wins even when a checkout is also known. A checkout is made absolute and normalized,
// so "/src/vu/../vu-drem/./" becomes "/src/vu-drem", and an empty path counts as no checkout.
TEST(VuDremCommandForApp, ChoosesTheProgramFromThePayloadOrTheBundle)
{
    // Fixed here because the home of each command is compared with it below.
    test::ScopedEnv home("HOME", "/home/someone");
    // The expected program and forApp are given the same object, so the programs do not differ by
    // their copies.
    auto copies = std::make_shared<RuntimeCopies>("/copies");
    const struct {
        const char* name;
        std::optional<fs::path> payload;
        std::optional<fs::path> checkout;
        VuDremCommand::Program program;
    } cases[] = {
        { "payload first", fs::path("/usr/share/vu-app/runtime"), fs::path("/src/vu-drem"),
          VuDremCommand::Program::runtime("/usr/share/vu-app/runtime", copies) },
        { "checkout standardized", std::nullopt, fs::path("/src/vu/../vu-drem/./"), VuDremCommand::Program::checkout("/src/vu-drem") },
        { "checkout with a trailing slash", std::nullopt, fs::path("/src/vu-drem/"), VuDremCommand::Program::checkout("/src/vu-drem") },
        { "relative checkout", std::nullopt, fs::path("work/vu-drem"), VuDremCommand::Program::checkout(fs::current_path() / "work/vu-drem") },
        { "empty checkout", std::nullopt, fs::path(""), VuDremCommand::Program::none() },
        { "no checkout", std::nullopt, std::nullopt, VuDremCommand::Program::none() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppIdentity bundle;
        bundle.vuCheckout = c.checkout;
        auto command = VuDremCommand::forApp(c.payload, copies, bundle);
        EXPECT_EQ(command->program(), c.program);
        EXPECT_EQ(command->home(), fs::path("/home/someone"));
        EXPECT_EQ(command->fallbackNode(), homebrewNode);
    }
}

// Holds the read count, which tells a run that failed before it needed the login environment from
// one that failed while searching for Node.
class VuDremCommandFailures : public testing::Test {
protected:
    VuDremCommand::EnvironmentFunction counted(Environment environment)
    {
        return [this, environment]() -> Task<Environment> {
            // Counted inside the coroutine's body, so it is the read itself that counts, not the
            // making of the function.
            ++reads;
            co_return environment;
        };
    }

    test::TempDir temp;
    int reads = 0;
};

TEST_F(VuDremCommandFailures, WithoutAProgramEveryRunFailsAtOnce)
{
    VuDremCommand command(VuDremCommand::Program::none(), temp.path(), temp / "node", counted({}));
    auto outcome = test::runTask(command.run({ "list", "--json" }, std::chrono::seconds(10)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), VuDremCommandFailure(VuDremCommandError::noVuDrem()));
    EXPECT_EQ(reads, 0);
}

TEST_F(VuDremCommandFailures, ACheckoutWithoutItsScriptIsNamed)
{
    // The checkout folder is never created. The error names that folder, not the script that was
    // looked for inside it.
    VuDremCommand command(VuDremCommand::Program::checkout(temp / "checkout"), temp.path(), temp / "node", counted({}));
    auto outcome = test::runTask(command.run({ "list" }, std::chrono::seconds(10)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), VuDremCommandFailure(VuDremCommandError::noCheckout(temp / "checkout")));
    EXPECT_EQ(outcome.error().describe(), "noCheckout(file://" + (temp / "checkout").string() + ")");
    EXPECT_EQ(reads, 0) << "the login environment is read only for a checkout that is there";
}

TEST_F(VuDremCommandFailures, NoNodeIsNotRemembered)
{
    fs::create_directories(temp / "checkout/apps/drem/src");
    std::ofstream(temp / "checkout/apps/drem/src/bin.ts") << "";
    // The environment has no PATH, which leaves the absent fallback as the only candidate.
    VuDremCommand command(VuDremCommand::Program::checkout(temp / "checkout"), temp.path(), temp / "absent/node",
                          counted({ { "HOME", "/elsewhere" } }));
    for (int run = 1; run <= 2; ++run) {
        auto outcome = test::runTask(command.run({ "list" }, std::chrono::seconds(10)));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), VuDremCommandFailure(VuDremCommandError::noNode()));
        EXPECT_EQ(reads, run) << "each run reads the environment again";
        EXPECT_EQ(command.node(), std::nullopt);
    }
}

// Starts a run on a second thread and checks that both the read of the login environment and the
// completion happen on the main thread.
TEST_F(VuDremCommandFailures, ARunStartedOffTheMainThreadMovesThere)
{
    fs::create_directories(temp / "checkout/apps/drem/src");
    std::ofstream(temp / "checkout/apps/drem/src/bin.ts") << "";
    // Optional, so that "never happened" differs from "happened on the wrong thread"; the checks
    // at the end fail for both.
    std::optional<bool> readOnMain;
    VuDremCommand command(VuDremCommand::Program::checkout(temp / "checkout"), temp.path(), temp / "absent/node",
                          [&]() -> Task<Environment> {
                              readOnMain = isMainThread();
                              co_return Environment {};
                          });
    std::optional<std::expected<ChildOutcome, VuDremCommandFailure>> outcome;
    std::optional<bool> endedOnMain;
    // spawn() refuses another thread, so the run is started there by hand, as a task resumed there would be.
    std::thread elsewhere([&] {
        // The thread's function returns before the run has ended, so this callback is moved into
        // the detached run. What it refers to belongs to the test body, which waits for the
        // outcome.
        auto done = [&](std::expected<ChildOutcome, VuDremCommandFailure> o) {
            endedOnMain = isMainThread();
            outcome = std::move(o);
        };
        detail::runDetached(command.run({ "list" }, std::chrono::seconds(10)), std::move(done))
            .start(CancelState::make());
    });
    // The main thread is blocked here and runs no loop, so starting the run must not wait for work
    // on the main thread. That work goes on in the loop below.
    elsewhere.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(*outcome, std::unexpected(VuDremCommandFailure(VuDremCommandError::noNode())));
    EXPECT_EQ(readOnMain, true);
    EXPECT_EQ(endedOnMain, true);
}

} // namespace
} // namespace vu
