/*
 * Runs the Kestro command functions over a real CommandChannel against a recording server in the
 * same process. The server picks a canned JSON line by the request's name, so a test can check
 * both directions: the value decoded from the answer and the exact text that was sent. A second
 * test points the channel at a directory without a server and checks the error that comes back.
 */
#include "directory/KestroCommands.h"

#include "runtime/CommandChannelPrinting.h"
#include "runtime/LocalListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

namespace vu {
namespace {

// Must match the id spelled out in the canned answers below, since the status test compares the
// two.
constexpr const char* server = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// A local server on an in-process listener that answers each Kestro command with a canned line.
class KestroCommandsServerTest : public testing::Test {
protected:
    std::vector<std::string> requests() { return defaultVu.requests(); }

    // Declared before the server, whose callback reads this map: members are built in order and
    // destroyed in reverse, so the map is there for the server's whole life.
    const std::map<std::string, std::string> answers {
        { "kestro-status", R"({"kind":"answer","value":{"status":"signedIn","organization":"o1","server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"lab"}})" },
        { "kestro-logout", R"({"kind":"answer","value":{"status":"signedOut"}})" },
        { "kestro-login", R"({"kind":"answer","value":{"status":"signingIn","way":"browser","url":"http://localhost:4100/k"}})" },
        { "kestro-vus", R"({"kind":"answer","value":{"kind":"vus","gateway":"https://gw.example","organization":{"id":"o1","name":"Lab"},"vus":[{"server":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","status":"online"}]}})" },
        { "kestro-open", R"({"kind":"answer","value":{"kind":"notFound"}})" },
    };

    // Also comes before the server, which works in a directory beneath it.
    test::TempDir tmp;
    test::RecordingServer defaultVu { tmp / "default", [this](const std::string& line) -> std::string {
                                      auto request = parseJson(line);
                                      // dump() writes the name as JSON with its quotes, so
                                      // kestro-open is compared as "kestro-open" in quotes. A line
                                      // that does not parse, or has no name, gives an empty text
                                      // that matches no command and gets the unknown answer.
                                      auto name = request && request->contains("name") ? (*request)["name"].dump() : "";
                                      for (const auto& [command, answer] : answers)
                                          if (name == "\"" + command + "\"")
                                              return answer;
                                      return "{\"kind\":\"unknown\"}";
                                  } };
    // Refers into the server object, so it has to follow it.
    const std::filesystem::path& dir = defaultVu.directory();
};

TEST_F(KestroCommandsServerTest, EachCommandGoesOverTheChannelWithItsArguments)
{
    CommandChannel channel(dir);

    EXPECT_EQ(test::runTask(kestroStatus(channel)), (KestroStatus { server, "lab" }));
    // Sends the same command as the line above but reads the answer as an account, picking the
    // organization where kestroStatus picks the server and name.
    EXPECT_EQ(test::runTask(kestroAccount(channel, "kestro-status")), KestroAccountState::signedIn("o1"));
    EXPECT_EQ(test::runTask(kestroAccount(channel, "kestro-logout")), KestroAccountState::signedOut());

    auto login = test::runTask(KestroSignIn { channel }.start());
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(login) << login.error().describe();
    EXPECT_EQ(login->string(), "http://localhost:4100/k");

    auto vus = test::runTask(kestroVus(channel));
    // The and stops at an error before is() is asked, and the message prints whichever side is
    // present.
    ASSERT_TRUE(vus && vus->is<KestroVus::Vus>()) << (vus ? vus->describe() : vus.error().describe());
    ASSERT_EQ(vus->as<KestroVus::Vus>()->listed.size(), 1u);
    // The canned answer says online, which the decoder turns into the running state.
    EXPECT_EQ(vus->as<KestroVus::Vus>()->listed[0].state, Vu::State::running);

    // Both grants are notFound whatever the organization; the difference between the two calls
    // shows in the requests below, where nullopt leaves the key out and "o2" adds it.
    EXPECT_EQ(test::runTask(kestroOpen(channel, server, "/", std::nullopt)), KestroGrant::notFound());
    EXPECT_EQ(test::runTask(kestroOpen(channel, server, "/", "o2")), KestroGrant::notFound());

    // Seven calls give seven lines, in call order and each ending in a newline. The keys come out
    // in alphabetical order, so args precedes kind and name, and a command without arguments has
    // no args key. A change to how requests are written shows up here.
    EXPECT_EQ(requests(), (std::vector<std::string> {
                              "{\"kind\":\"command\",\"name\":\"kestro-status\"}\n",
                              "{\"kind\":\"command\",\"name\":\"kestro-status\"}\n",
                              "{\"kind\":\"command\",\"name\":\"kestro-logout\"}\n",
                              "{\"args\":{\"way\":\"browser\"},\"kind\":\"command\",\"name\":\"kestro-login\"}\n",
                              "{\"kind\":\"command\",\"name\":\"kestro-vus\"}\n",
                              "{\"args\":{\"path\":\"/\",\"server\":\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\"},"
                              "\"kind\":\"command\",\"name\":\"kestro-open\"}\n",
                              "{\"args\":{\"organization\":\"o2\",\"path\":\"/\",\"server\":"
                              "\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\"},\"kind\":\"command\",\"name\":\"kestro-open\"}\n",
                          }));
}

TEST(KestroCommands, FailuresOfTheChannelPassThrough)
{
    test::TempDir tmp;
    // The directory is never created, so no server can be found there and the calls report noVu.
    CommandChannel channel(tmp / "gone");
    EXPECT_EQ(test::runTask(kestroVus(channel)), std::unexpected(CommandChannelError::noVu()));
    EXPECT_EQ(test::runTask(kestroStatus(channel)), std::unexpected(CommandChannelError::noVu()));
    // Sign-in has its own error type, so the channel's error arrives wrapped in it, while the
    // plain commands return it as it is.
    EXPECT_EQ(test::runTask(KestroSignIn { channel }.start()),
              std::unexpected(KestroSignIn::Error::channel(CommandChannelError::noVu())));
}

} // namespace
} // namespace vu
