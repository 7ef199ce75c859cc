/*
 * Runs lookUp over a CommandChannel against a LocalListener on a socket file in a temporary
 * directory. The first request gets an answer and the second a refusal, so one test covers both
 * results and the text sent.
 */
#include "directory/VuLookUp.h"

#include "runtime/CommandChannelPrinting.h"
#include "runtime/LocalListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace vu {
namespace {

TEST(VuLookUpServer, AsksTheServerAndPassesItsRefusalOn)
{
    test::TempDir tmp;
    auto dir = tmp / "default";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    // Guards received, which the listener's handler fills and the test body reads. The handler
    // holds references to it, to lock and to answered, so all three are declared before the
    // listener and outlive it.
    std::mutex lock;
    std::vector<std::string> received;
    std::atomic<int> answered { 0 };
    test::LocalListener listener { dir / "server.sock", [&](auto& c) {
                                      auto line = c.readLine();
                                      {
                                          std::lock_guard guard(lock);
                                          received.push_back(line);
                                      }
                                      // answered++ yields 0 for the first request only; each later
                                      // one is told unknown.
                                      c.write(answered++ == 0 ? R"({"kind":"answer","value":{"kind":"notClaimed"}})" "\n"
                                                              : R"({"kind":"unknown"})" "\n");
                                  } };

    CommandChannel channel(dir);
    EXPECT_EQ(test::runTask(lookUp(channel, "lab", "/a?b")), VuLookUp::notClaimed());
    EXPECT_EQ(test::runTask(lookUp(channel, "lab", "/a?b")), std::unexpected(CommandChannelError::unknownCommand("vu-look-up")));
    std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "{\"args\":{\"route\":\"/a?b\",\"vu\":\"lab\"},\"kind\":\"command\",\"name\":\"vu-look-up\"}\n");
}

} // namespace
} // namespace vu
