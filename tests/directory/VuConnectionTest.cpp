/*
 * Checks the parts around a connection that need no running server: the error wrapper, the wait
 * between attempts and how LocalConnection behaves when its channel leads nowhere. The connections
 * here point at a directory that does not exist, so each call on the channel fails in a known way
 * and no listener is needed.
 */
#include "directory/VuConnection.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using namespace std::chrono_literals;

// An error type of the test's own, with no more than equality and describe(), shows that
// VuConnectionError can wrap types it was not written for.
enum class Refusal { notListed, offline };
std::string describe(Refusal r) { return r == Refusal::notListed ? "notListed" : "offline"; }

TEST(VuConnectionError, KeepsTheErrorBeneathIt)
{
    const VuConnectionError noVu = CommandChannelError::noVu();
    const VuConnectionError unexpected = CommandChannelError::unexpected("no JSON object");
    const VuConnectionError notListed = Refusal::notListed;

    EXPECT_EQ(noVu, VuConnectionError(CommandChannelError::noVu()));
    EXPECT_NE(noVu, unexpected);
    EXPECT_NE(notListed, VuConnectionError(Refusal::offline));
    EXPECT_NE(notListed, noVu);

    // as<T>() gives null when another type is inside, so it serves as the type test as well as the
    // access.
    ASSERT_NE(unexpected.as<CommandChannelError>(), nullptr);
    EXPECT_EQ(unexpected.as<CommandChannelError>()->text(), "no JSON object");
    EXPECT_EQ(unexpected.as<Refusal>(), nullptr);
    EXPECT_EQ(*notListed.as<Refusal>(), Refusal::notListed);

    EXPECT_EQ(noVu.describe(), CommandChannelError::noVu().describe());
    EXPECT_EQ(notListed.describe(), "notListed");
}

TEST(VuWait, CasesAndDescriptions)
{
    // Waits compare by length of time, not by unit, but a fixed second differs from a backoff that
    // starts and stays at one second.
    EXPECT_EQ(VuWait::fixed(1s), VuWait::fixed(1000ms));
    EXPECT_NE(VuWait::fixed(1s), VuWait::backoff(1s, 1s));
    EXPECT_EQ(VuWait::backoff(5s, 60s).as<VuWait::Backoff>()->longest, Duration(60s));
    EXPECT_EQ(VuWait::fixed(1s).describe(), "fixed(1s)");
    EXPECT_EQ(VuWait::backoff(5s, 60s).describe(), "backoff(first: 5s, longest: 60s)");
}

TEST(LocalConnection, WaitsOneSecondKeepsNothingUpAndIsNeverLostByNavigating)
{
    test::TempDir tmp;
    LocalConnection connection { CommandChannel(tmp / "gone") };
    EXPECT_EQ(connection.waiting(), VuWait::fixed(1s));
    test::runTask(connection.keepUp());
    const auto origin = *Url::parse("http://127.0.0.1:4000");
    for (auto arrival : { "http://127.0.0.1:4000/vu/forward?path=/a", "https://elsewhere.example/vu/forward?path=/a",
                          "about:blank" })
        EXPECT_EQ(connection.loss(*Url::parse(arrival), origin), std::nullopt) << arrival;
}

// The same missing directory shows up differently in the two calls: origin() reports a reply
// without a JSON object, signInLink() reports that there is no Vu.
TEST(LocalConnection, FailsAsTheChannelDoes)
{
    test::TempDir tmp;
    LocalConnection connection { CommandChannel(tmp / "gone") };
    EXPECT_EQ(test::runTask(connection.origin()),
              std::unexpected(VuConnectionError(CommandChannelError::unexpected("no JSON object"))));
    EXPECT_EQ(test::runTask(connection.signInLink(*Url::parse("http://127.0.0.1:4000"))),
              std::unexpected(VuConnectionError(CommandChannelError::noVu())));
}

TEST(LocalConnection, ItsTasksOutliveTheConnection)
{
    test::TempDir tmp;
    auto connection = std::make_unique<LocalConnection>(CommandChannel(tmp / "gone"));
    auto origin = connection->origin();
    auto link = connection->signInLink(*Url::parse("http://127.0.0.1:4000"));
    // Both tasks exist before the connection goes and run after it. They must own what they use; a
    // task holding a reference to the connection would read freed memory here.
    connection.reset();
    EXPECT_FALSE(test::runTask(std::move(origin)));
    EXPECT_FALSE(test::runTask(std::move(link)));
}

} // namespace
} // namespace vu
