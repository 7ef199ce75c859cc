/*
 * Sends status and named commands through a CommandChannel to a server inside the test process and
 * compares both the decoded answers and the exact request lines. The fixture's server answers by
 * looking at the line it receives and records it. One test then opens the directory to other users
 * and expects that no request arrives at all.
 */
#include "runtime/CommandChannel.h"

#include "runtime/CommandChannelPrinting.h"
#include "runtime/LocalListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace vu {
namespace {

// A server on an in-process listener that answers the status and the owner-link commands.
class CommandChannelServerTest : public testing::Test {
protected:
    std::vector<std::string> requests() { return server.requests(); }

    test::TempDir tmp;
    test::RecordingServer server { tmp / "default", [](const std::string& line) -> std::string {
                                      // Compared as a whole line, line break included, so a status
                                      // request in any other form falls through to "unknown".
                                      if (line == "{\"kind\":\"status\"}\n")
                                          return "{\"kind\":\"running\",\"port\":4123}";
                                      if (line.find("\"owner-link\"") != std::string::npos)
                                          return "{\"kind\":\"answer\",\"value\":"
                                                 "\"http://127.0.0.1:4123/_vu-drem/sign-in/owner/?a=/b#s3cret\"}";
                                      return "{\"kind\":\"unknown\"}";
                                  } };
    // Refers into server, so it has to be declared after it.
    const std::filesystem::path& dir = server.directory();
};

TEST_F(CommandChannelServerTest, StatusOwnerLinkAndUnknownCommandsGoOverTheSocket)
{
    CommandChannel channel(dir);
    auto origin = test::runTask(channel.origin());
    ASSERT_TRUE(origin) << origin.error().describe();
    EXPECT_EQ(origin->string(), "http://127.0.0.1:4123");

    auto link = test::runTask(channel.ownerLink(*origin));
    ASSERT_TRUE(link) << link.error().describe();
    EXPECT_EQ(link->string(), "http://127.0.0.1:4123/_vu-drem/sign-in/owner/?a=/b#s3cret");

    auto other = test::runTask(CommandChannel(dir).run<std::string>("kestro-open", CommandChannel::Args { { "path", "/x" } }));
    EXPECT_EQ(other, std::unexpected(CommandChannelError::unknownCommand("kestro-open")));

    // One connection's worth of text per call, in call order, with the keys sorted: "args" comes
    // before "kind".
    EXPECT_EQ(requests(), (std::vector<std::string> {
                              "{\"kind\":\"status\"}\n",
                              "{\"kind\":\"command\",\"name\":\"owner-link\"}\n",
                              "{\"args\":{\"path\":\"/x\"},\"kind\":\"command\",\"name\":\"kestro-open\"}\n",
                          }));
}

TEST_F(CommandChannelServerTest, ADataDirectoryOpenToOthersIsRefusedForNamedCommandsAndHidesTheOrigin)
{
    ::chmod(dir.c_str(), 0755);
    CommandChannel channel(dir);
    EXPECT_EQ(test::runTask(channel.run<std::string>("owner-link")), std::unexpected(CommandChannelError::notOwners()));
    // The same refusal reads differently here, because a status exchange that fails is reported as
    // an answer without a JSON object.
    EXPECT_EQ(test::runTask(channel.origin()), std::unexpected(CommandChannelError::unexpected("no JSON object")));
    EXPECT_TRUE(requests().empty());
}

} // namespace
} // namespace vu
