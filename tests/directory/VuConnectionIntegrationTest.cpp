/*
 * Runs LocalConnection against a real socket in a temporary directory, so the command channel, the
 * parsing of its replies and the check on the owner link are tested together. The fixture's
 * listener answers each line with canned JSON for port 4123. origin() is built from the status
 * reply, and signInLink() asks for the owner link and accepts it only if it belongs to the address
 * given.
 */
#include "directory/VuConnection.h"

#include "runtime/LocalListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vu {
namespace {

// A local server on an in-process listener: running on port 4123, with an owner link for that port.
class LocalConnectionServerTest : public testing::Test {
protected:
    // Runs inside the initializer of dir, so the directory exists with its mode set before the
    // listener, declared after it, opens a socket there.
    static std::filesystem::path madeDirectory(std::filesystem::path path)
    {
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), 0700);
        return path;
    }

    test::TempDir tmp;
    std::filesystem::path dir = madeDirectory(tmp / "default");
    test::LocalListener listener { dir / "server.sock", [](auto& c) {
                                      auto line = c.readLine();
                                      if (line == "{\"kind\":\"status\"}\n")
                                          c.write("{\"kind\":\"running\",\"port\":4123}\n");
                                      else
                                          c.write("{\"kind\":\"answer\",\"value\":"
                                                  "\"http://127.0.0.1:4123/_vu-drem/sign-in/owner/#s3cret\"}\n");
                                  } };
};

TEST_F(LocalConnectionServerTest, TheOriginAndTheOwnerLinkComeFromTheChannel)
{
    LocalConnection connection { CommandChannel(dir) };
    auto origin = test::runTask(connection.origin());
    ASSERT_TRUE(origin) << origin.error().describe();
    EXPECT_EQ(origin->string(), "http://127.0.0.1:4123");

    // Only the origin of the page matters: its path "/some/page" does not appear in the link.
    auto link = test::runTask(connection.signInLink(*Url::parse("http://127.0.0.1:4123/some/page")));
    ASSERT_TRUE(link) << link.error().describe();
    EXPECT_EQ(link->string(), "http://127.0.0.1:4123/_vu-drem/sign-in/owner/#s3cret");

    // A link for another port than the one asked about is not the server's.
    auto other = test::runTask(connection.signInLink(*Url::parse("http://127.0.0.1:4999")));
    EXPECT_EQ(other, std::unexpected(VuConnectionError(CommandChannelError::unexpected("an owner link that is not the Vu's"))));
}

} // namespace
} // namespace vu
