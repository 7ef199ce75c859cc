/*
 * Starts the packaged server program under a temporary home, talks to it through a CommandChannel
 * and stops it again. SetUp skips the test when the payload is not there; otherwise the start
 * command must succeed before the channel is used. The answer to owner-link can be replaced
 * through a file in that home, which lets the test offer a link to another server.
 */
#include "runtime/CommandChannel.h"

#include "runtime/CommandChannelPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vu {
namespace {

// A stand-in server "default" under a short temporary home, started for the test and stopped after it.
class StandInTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        if (!share || !std::filesystem::exists(std::filesystem::path(share) / "runtime/MANIFEST"))
            GTEST_SKIP() << "no runtime payload (VU_SHARE_DIR is set by CTest)";
        runtime = std::filesystem::path(share) / "runtime";
        ASSERT_EQ(vuDrem("start"), 0);
        started = true;
    }

    void TearDown() override
    {
        // TearDown also runs after a skip or a failed start, when there is nothing to stop.
        if (started) {
            EXPECT_EQ(vuDrem("stop"), 0);
        }
    }

    // Runs the program with HOME set to the test's home and waits for its exit status.
    int vuDrem(const std::string& command)
    {
        std::vector<std::string> env { "HOME=" + home.path().string() };
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("HOME="))
                env.emplace_back(*e);
        // Pointers are taken only once env is complete, since a growing vector moves its strings
        // and would leave them dangling.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string node = (runtime / "node/bin/node").string();
        std::string program = (runtime / "vu-drem/node_modules/@mollwick-works/vu-drem/dist/vu-drem.js").string();
        std::vector<char*> argv { node.data(), program.data(), const_cast<char*>(command.c_str()), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the directory in the child only; the test process keeps its own.
        posix_spawn_file_actions_addchdir_np(&actions, home.path().c_str());
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        // Death by a signal maps to 128 plus its number, 137 for SIGKILL, so it cannot look like
        // the 0 of success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void answerOwnerLinkWith(const std::string& link)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the next request.
        std::ofstream(home / ".vu-standin.json")
            << compactJson({ { "server", { { "answers", { { "owner-link", { { "kind", "answer" }, { "value", link } } } } } } } });
    }

    // Declared before channel, whose initializer builds its path from it.
    test::TempDir home;
    std::filesystem::path runtime;
    bool started = false;
    CommandChannel channel { home / "Library/Application Support/Vu/vus/default" };
};

TEST_F(StandInTest, StatusAndOwnerLink)
{
    auto origin = test::runTask(channel.origin());
    ASSERT_TRUE(origin) << origin.error().describe();
    EXPECT_TRUE(origin->string().starts_with("http://127.0.0.1:")) << origin->string();
    ASSERT_TRUE(origin->port());

    // The server's own owner link passes every check.
    auto own = test::runTask(channel.ownerLink(*origin));
    ASSERT_TRUE(own) << own.error().describe();
    EXPECT_TRUE(own->string().starts_with(origin->string() + "/_vu-drem/sign-in/owner/#")) << own->string();
    EXPECT_TRUE(own->fragment() && !own->fragment()->empty());

    // Path and fragment are in order and only the port differs from the origin's, so the port
    // alone causes the refusal.
    answerOwnerLinkWith("http://127.0.0.1:1/_vu-drem/sign-in/owner/#elsewhere");
    EXPECT_EQ(test::runTask(channel.ownerLink(*origin)),
              std::unexpected(CommandChannelError::unexpected("an owner link that is not the Vu's")));

    EXPECT_EQ(test::runTask(channel.run<std::string>("no-such-command")),
              std::unexpected(CommandChannelError::unknownCommand("no-such-command")));
}

} // namespace
} // namespace vu
