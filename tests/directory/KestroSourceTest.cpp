/*
 * Drives a KestroSource with canned answers and checks the listing, organization, title, log lines
 * and notifications that each refresh leaves behind. The helpers build JSON and pass it through
 * the command's own reader, so an answer the reader rejects arrives as an error just as it would
 * from a server. FakeQuestion hands the chosen result to the source and records the channel it was
 * asked on. Several tests refresh the same source more than once, because what a failure or an
 * account state shows depends on what was listed before.
 */
#include "directory/KestroSource.h"

#include "runtime/CommandChannelPrinting.h"
#include "VuListingPrinting.h"

#include "base/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Result = CommandChannel::Result<KestroVus>;
using Error = CommandChannelError;
using State = Vu::State;

constexpr const char* gateway = "https://relay.kestro.example";
constexpr const char* lab = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr const char* atlas = "6f1c2a9e-3b7d-4e52-9a1f-0c8d7e6b5a41";
constexpr const char* harbor = "0d9c8b7a-6f5e-4d3c-2b1a-f0e9d8c7b6a5";

// Nothing has to exist at this path: the fake answers in place of the channel. The path only has
// to come back unchanged in the routes and in the channel asked.
const std::filesystem::path via = "/home/u/Library/Application Support/Vu/vus/default";

// An answer as the default server gives it, read by the command's own rules.
Result answered(const Json& value) { return KestroCommands::readVus(compactJson(Json { { "kind", "answer" }, { "value", value } })); }

// The account's organization id is fixed at "org-own", so an entry that names no organization must
// be listed under that id. Only the organization's display name varies between tests.
Result listing(std::string organizationName, std::vector<Json> vus)
{
    return answered(Json { { "kind", "vus" },
                           { "gateway", gateway },
                           { "organization", { { "id", "org-own" }, { "name", std::move(organizationName) } } },
                           { "vus", std::move(vus) } });
}

// The reader decides what a bare kind becomes: "signedOut" gives a value, while "maintenance"
// gives an error.
Result kind(const char* kind) { return answered(Json { { "kind", kind } }); }

// The organization goes into both the identity and the route. For a shared server pass the sharing
// organization, such as "org-friends", not the account's own.
Vu kestroVu(const std::string& organization, const std::string& server, std::string name, State state, bool showable,
            bool shared)
{
    return Vu { Vu::ID::kestro(gateway, organization, server), std::move(name), state,
                { Vu::Route::kestro(gateway, organization, server, via) }, std::nullopt, showable, shared };
}

// The "kestro-vus" question: each refresh gets `next`, asked on the channel it names.
struct FakeQuestion {
    Result next = kind("signedOut");
    std::vector<CommandChannel> asked;

    // The fake is passed as a pointer because a coroutine keeps its parameters but not the
    // captures of a lambda that started it. The fake must outlive the task.
    static Task<Result> ask(FakeQuestion* fake, CommandChannel channel)
    {
        fake->asked.push_back(std::move(channel));
        // The result is copied, not moved out, so repeated refreshes without a new `next` get the
        // same answer.
        co_return fake->next;
    }
};

class KestroSourceTest : public testing::Test {
protected:
    KestroSourceTest()
    {
        // Members are initialized before this body runs, so the counter already stands at 0. It
        // counts calls and does not tell which property changed.
        source.follow([this] { ++notified; });
    }

    void refresh(Result next)
    {
        // This must be set before the task runs, since the fake reads it only when asked.
        question.next = std::move(next);
        test::runTask(source.refresh());
    }

    // Declaration order matters: the log capture and the fake exist before the source that uses
    // them, and are destroyed after it.
    LogCapture logs;
    FakeQuestion question;
    KestroSource source { CommandChannel(via), [this](CommandChannel c) { return FakeQuestion::ask(&question, std::move(c)); } };
    int notified = 0;
};

// lists() goes by the kind of identity, not by what is listed now: it accepts a Kestro server
// although nothing has been loaded yet.
TEST_F(KestroSourceTest, StartsLoadingUnderTheTitleKestroAndListsOnlyKestroIdentities)
{
    EXPECT_EQ(source.listing(), VuListing::loading());
    EXPECT_EQ(source.organization(), std::nullopt);
    EXPECT_EQ(source.title(), "Kestro");
    EXPECT_TRUE(source.lists(Vu::ID::kestro(gateway, "o", lab)));
    EXPECT_FALSE(source.lists(Vu::ID::local("default")));
}

TEST_F(KestroSourceTest, TheAccountsServersAreListedThroughTheDefaultServer)
{
    // The lab server appears twice, once as the account's own and once shared by Friends. Both
    // entries must stay, because the organization is part of the identity.
    refresh(listing("Physics",
                    {
                        Json { { "server", atlas }, { "name", "atlas" }, { "status", "online" }, { "hostBridge", true } },
                        // Running without the host bridge: not showable; stopped without it: showable.
                        Json { { "server", lab }, { "name", "lab" }, { "status", "online" } },
                        Json { { "server", "b2e4d6f8-1a3c-4e5f-8b7d-9c0e2f4a6b8d" }, { "status", "offline" } },
                        // Shared without a name: named by its id, then the sharing organization.
                        Json { { "server", harbor },
                               { "status", "unknown" },
                               { "shared", true },
                               { "organization", { { "id", "org-friends" }, { "name", "Friends" } } } },
                        Json { { "server", lab },
                               { "name", "lab" },
                               { "status", "online" },
                               { "hostBridge", true },
                               { "shared", true },
                               { "organization", { { "id", "org-friends" }, { "name", "Friends" } } } },
                    }));
    ASSERT_EQ(question.asked, std::vector<CommandChannel> { CommandChannel(via) });
    // Entries are expected in the answer's order. A missing name falls back to the start of the
    // id, so "b2e4d6f8-1a3c-..." is listed as "b2e4d6f8", and a shared entry gets " · Friends"
    // appended. Of these entries only the one that is online without the host bridge is not
    // showable; harbor, whose status is unknown, still is.
    EXPECT_EQ(source.listing(), VuListing::loaded({
                                    kestroVu("org-own", atlas, "atlas", State::running, true, false),
                                    kestroVu("org-own", lab, "lab", State::running, false, false),
                                    kestroVu("org-own", "b2e4d6f8-1a3c-4e5f-8b7d-9c0e2f4a6b8d", "b2e4d6f8", State::stopped,
                                             true, false),
                                    kestroVu("org-friends", harbor, "0d9c8b7a · Friends", State::unknown, true, true),
                                    kestroVu("org-friends", lab, "lab · Friends", State::running, true, true),
                                }));
    EXPECT_EQ(source.organization(), "Physics");
    EXPECT_EQ(source.title(), "Physics");
    EXPECT_EQ(logs.lines().back(), (LogLine { LogLevel::info, LogCategory::kestro, "Kestro: 5 Vus listed" }));
}

TEST_F(KestroSourceTest, AnEmptyListIsLoadedAndAnEmptyOrganizationNameLeavesTheTitleKestro)
{
    refresh(listing("Physics", {}));
    EXPECT_EQ(source.listing(), VuListing::loaded({}));
    EXPECT_EQ(source.organization(), "Physics");
    EXPECT_EQ(logs.messages().back(), "Kestro: 0 Vus listed");

    // An empty name counts as no organization, so organization() is nullopt and not an empty
    // string. The server itself is still listed.
    refresh(listing("", { Json { { "server", lab }, { "status", "offline" } } }));
    EXPECT_EQ(source.organization(), std::nullopt);
    EXPECT_EQ(source.title(), "Kestro");
    EXPECT_EQ(source.listing().vus().size(), 1u);
}

TEST_F(KestroSourceTest, AccountStatesAndAnOldDefaultServerClearTheOrganization)
{
    struct Case {
        Result answer;
        VuListing listing;
        LogLine line;
    };
    // The unknown command arrives as an error, yet it is expected as an unavailable listing and an
    // info line, unlike the failures tested below.
    const Case cases[] = {
        { kind("signedOut"), VuListing::signedOut(KestroSignIn { CommandChannel(via) }),
          { LogLevel::info, LogCategory::kestro, "Kestro: signed out" } },
        { kind("notEnabled"), VuListing::notEnabled(),
          { LogLevel::info, LogCategory::kestro, "Kestro: Vu not offered to the account" } },
        { std::unexpected(Error::unknownCommand("kestro-vus")), VuListing::unavailable(),
          { LogLevel::info, LogCategory::kestro, "Kestro: the default Vu has no kestro-vus: an older version of Vu Drem" } },
    };
    for (const auto& [answer, expected, line] : cases) {
        SCOPED_TRACE(line.message);
        // Each case starts from a listed server and a named organization; otherwise the checks
        // that both are cleared would pass without anything having changed.
        refresh(listing("Physics", { Json { { "server", lab }, { "status", "online" } } }));
        ASSERT_EQ(source.title(), "Physics");
        // The setup refresh notifies and logs too, so both records are emptied before the refresh
        // under test.
        notified = 0;
        logs.clear();
        refresh(answer);
        EXPECT_EQ(source.listing(), expected);
        EXPECT_TRUE(source.listing().vus().empty());
        EXPECT_EQ(source.organization(), std::nullopt);
        EXPECT_EQ(source.title(), "Kestro");
        EXPECT_EQ(logs.lines(), std::vector<LogLine> { line });
        EXPECT_EQ(notified, 2) << "the title and the listing each changed once";
    }
}

TEST_F(KestroSourceTest, ADefaultServerNotUpYetLeavesTheFirstListingLoading)
{
    for (const auto& error : { Error::noVu(), Error::starting(), Error::silent() }) {
        SCOPED_TRACE(error.describe());
        // A new source for each error, since one that has already listed something no longer goes
        // back to loading. It has no follower, so `notified` plays no part here.
        KestroSource fresh(CommandChannel(via), [this](CommandChannel c) { return FakeQuestion::ask(&question, std::move(c)); });
        logs.clear();
        question.next = std::unexpected(error);
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(), VuListing::loading());
        // The listing hides this first failure, so the log line, at error level, is where it can
        // be seen.
        EXPECT_EQ(logs.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::kestro,
                                                          "Kestro: kestro-vus failed: " + error.describe() } }));

        // Once something was listed, the same failure shows, beside the servers and under the heading kept.
        question.next = listing("Physics", { Json { { "server", lab }, { "name", "lab" }, { "status", "offline" } } });
        test::runTask(fresh.refresh());
        // Copied before the next refresh, because the failed listing that replaces this one must
        // carry the same servers.
        const auto servers = fresh.listing().vus();
        question.next = std::unexpected(error);
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(), VuListing::failed(error.describe(), servers));
        EXPECT_EQ(fresh.organization(), "Physics");
    }
}

TEST_F(KestroSourceTest, OtherFailuresShowAtOnceAndKeepWhatWasShown)
{
    // One failure comes from the channel, the other two from reading an answer. All must hold an
    // error, since the loop calls error() without checking.
    const Result failures[] = {
        std::unexpected(Error::notOwners()),
        // A listing the command rejects as a whole.
        answered(Json { { "kind", "vus" }, { "organization", { { "id", "o" }, { "name", "n" } } }, { "vus", Json::array() } }),
        kind("maintenance"),
    };
    for (const auto& failure : failures) {
        const auto why = failure.error().describe();
        SCOPED_TRACE(why);
        KestroSource fresh(CommandChannel(via), [this](CommandChannel c) { return FakeQuestion::ask(&question, std::move(c)); });
        question.next = failure;
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(), VuListing::failed(why, {}));

        // A signed-out answer ends the loading state but brings no servers, so the failure after
        // it has none to keep.
        question.next = kind("signedOut");
        test::runTask(fresh.refresh());
        question.next = failure;
        test::runTask(fresh.refresh());
        EXPECT_EQ(fresh.listing(), VuListing::failed(why, {})) << "a signed-out listing shows no servers";
    }
    // The indexes follow the array above. The second answer names an organization but no gateway,
    // which is enough for the reader to reject it whole.
    EXPECT_EQ(failures[1].error(), Error::unexpected("kestro-vus answered Vus without their account"));
    EXPECT_EQ(failures[2].error(), Error::unexpected("kestro-vus answered maintenance"));
}

TEST_F(KestroSourceTest, FollowersHearOnlyOfRealChanges)
{
    const auto answer = listing("Physics", { Json { { "server", lab }, { "status", "online" } } });
    refresh(answer);
    EXPECT_EQ(notified, 2); // the organization, then the listing
    // The same answer again yields an equal listing and title, so the count stays at 2.
    refresh(answer);
    EXPECT_EQ(notified, 2);
    refresh(listing("Physics", { Json { { "server", lab }, { "status", "offline" } } }));
    EXPECT_EQ(notified, 3); // the listing alone
    // Only the display name differs. The organization id is still "org-own", so the server's
    // identity and the listing stay equal and a single notification follows, from 3 to 4.
    refresh(listing("Chemistry", { Json { { "server", lab }, { "status", "offline" } } }));
    EXPECT_EQ(notified, 4); // the title alone
}

} // namespace
} // namespace vu
