/*
 * Runs VuDremCommand to its end with a real child process and compares what the child saw with
 * what it should have seen. In place of Node the child is a shell script that prints its own path,
 * arguments, folder and variables, one to a line, and linesOf turns that output into a list. The
 * fixture gives each test a home folder and a login environment whose reads are counted. One test
 * runs the program from a runtime copy, one from a checkout, and one has a payload that cannot be
 * copied.
 */
#include "runtime/VuDremCommand.h"

#include "runtime/RuntimePayload.h"
#include "base/Strings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vu {
namespace {

namespace fs = std::filesystem;
using Environment = VuDremCommand::Environment;

// A stand-in Node that reports how it was run: itself, each argument, its directory and two variables.
const std::string Reporter = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$PWD\" \"HOME=$HOME\" \"PATH=$PATH\" \"LOGIN=$LOGIN\"\n";

// Drops empty pieces, so the newline that ends the output adds no entry: "a\nb\n" gives {"a",
// "b"}. An empty argument would vanish the same way, so tests should not pass one.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (auto piece : split(text, '\n'))
        if (!piece.empty())
            lines.emplace_back(piece);
    return lines;
}

class VuDremCommandRuns : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(home); }

    // The lambda is a coroutine and its captures live in the function object, not in the
    // coroutine's frame, so whoever holds the function must keep it until the task has ended.
    VuDremCommand::EnvironmentFunction counted(Environment environment)
    {
        return [this, environment]() -> Task<Environment> {
            ++reads;
            co_return environment;
        };
    }

    // Declared before home, whose initializer uses it.
    test::TempDir temp;
    fs::path home = temp / "home";
    int reads = 0;
};

TEST_F(VuDremCommandRuns, RunsTheCopysNodeWithTheProgramInTheHomeFolder)
{
    test::RuntimePayload payload(temp / "payload");
    // Replaces the payload's default Node and lists the new digest and size. The manifest has to
    // be written after this, or it would describe the old file.
    payload.add(std::string(nodePath), Reporter, 0755);
    payload.writeManifest();
    auto copies = std::make_shared<RuntimeCopies>(temp / "copies");
    // The home is passed with a trailing slash, and both the folder and HOME are expected without
    // it.
    VuDremCommand command(VuDremCommand::Program::runtime(payload.folder(), copies), home.string() + "/", temp / "none",
                          counted({ { "PATH", "/login/bin" }, { "LOGIN", "yes" } }));

    auto outcome = test::runTask(command.run({ "list", "--json" }, std::chrono::seconds(10)));
    ASSERT_TRUE(outcome) << outcome.error().describe();
    EXPECT_TRUE(outcome->end.succeeded()) << outcome->end.describe() << outcome->errors;
    // Asks the same RuntimeCopies again to learn where the copy lies; the first run must have used
    // these very paths, not those in the payload.
    auto copy = test::runTask(copies->copy(payload.folder()));
    ASSERT_TRUE(copy);
    const char* ownPath = std::getenv("PATH");
    EXPECT_EQ(linesOf(outcome->output),
              (std::vector<std::string> { copy->node().string(), copy->drem().string(), "list", "--json", home.string(),
                                          "HOME=" + home.string(), std::string("PATH=") + (ownPath ? ownPath : ""),
                                          "LOGIN=" }));
    EXPECT_EQ(reads, 0) << "the login environment is not read for the runtime";
}

TEST_F(VuDremCommandRuns, RunsACheckoutWithTheNodeOfTheLoginPathAndKeepsIt)
{
    const auto script = temp / "checkout/apps/drem/src/bin.ts";
    fs::create_directories(script.parent_path());
    // An empty script is enough, since the reporter only prints its path.
    std::ofstream(script) << "";
    fs::create_directories(temp / "bin");
    const Environment login { { "PATH", (temp / "bin").string() }, { "LOGIN", "yes" }, { "HOME", "/elsewhere" } };
    VuDremCommand command(VuDremCommand::Program::checkout(temp / "checkout"), home, temp / "none", counted(login));

    // No Node yet: nothing is kept, and a Node installed later is found by the next run.
    auto none = test::runTask(command.run({ "list", "--json" }, std::chrono::seconds(10)));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), VuDremCommandFailure(VuDremCommandError::noNode()));
    std::ofstream(temp / "bin/node") << Reporter;
    fs::permissions(temp / "bin/node", fs::perms(0755));

    // The first pass finds the new Node with a second read of the environment; the second pass
    // uses the kept Node, so the count stays at two.
    for (int run = 0; run < 2; ++run) {
        auto outcome = test::runTask(command.run({ "list", "--json" }, std::chrono::seconds(10)));
        ASSERT_TRUE(outcome) << outcome.error().describe();
        EXPECT_EQ(linesOf(outcome->output),
                  (std::vector<std::string> { (temp / "bin/node").string(), script.string(), "list", "--json",
                                              home.string(), "HOME=" + home.string(), "PATH=" + (temp / "bin").string(),
                                              "LOGIN=yes" }));
    }
    EXPECT_EQ(reads, 2) << "read once for the failed search, once for the Node that is kept";
    ASSERT_TRUE(command.node());
    EXPECT_EQ(command.node()->url, temp / "bin/node");
}

TEST_F(VuDremCommandRuns, PassesOnAFailedCopy)
{
    test::RuntimePayload payload(temp / "payload");
    // Uses write, not add: the file is in the folder but not in the manifest, and that makes the
    // copy fail.
    payload.write(".hidden", "left by a file browser");
    payload.writeManifest();
    auto copies = std::make_shared<RuntimeCopies>(temp / "copies");
    VuDremCommand command(VuDremCommand::Program::runtime(payload.folder(), copies), home, temp / "none", counted({}));
    auto outcome = test::runTask(command.run({ "list", "--json" }, std::chrono::seconds(10)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), VuDremCommandFailure(RuntimeCopyFailure(RuntimeCopyError::unlisted(".hidden"))));
}

} // namespace
} // namespace vu
