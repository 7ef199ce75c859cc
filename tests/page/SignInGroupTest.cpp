/*
 * Drives SignInGroup, which lets the windows of one data store share a sign-in, against a fake
 * server, pages and connections. A turn checks the page's stored token, then the token kept for
 * the store, and after that starts or joins a flight, which asks a connection for a one-time link
 * and redeems it in the page. Closed gates hold a coroutine at a link request or a script, so a
 * second window can come in at that point; opening the gate carries the waiting turns on before
 * open() returns. The group's tables outlive a test, so joins must be matched by leaves.
 */
#include "page/SignInGroup.h"

#include "base/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vu {

void PrintTo(SignInGroup::Outcome value, std::ostream* out) { *out << describe(value); }

namespace {

using Outcome = SignInGroup::Outcome;
using Ticket = SignInGroup::Ticket;

// Holds whoever passes while closed, until opened.
class Gate {
public:
    void close() { open_ = false; }
    // The gate is marked open and its list moved out before a latch is set. A waiter can resume
    // inside set() and call pass() or close the gate again; it must neither wait here anew nor
    // push into the vector this loop walks.
    void open()
    {
        open_ = true;
        auto held = std::move(held_);
        for (auto& latch : held)
            latch->set(std::monostate {});
    }
    std::size_t waiting() const { return held_.size(); }

    Task<void> pass()
    {
        if (open_)
            co_return;
        auto latch = std::make_shared<Latch<std::monostate>>();
        held_.push_back(latch);
        co_await latch->value();
    }

private:
    bool open_ = true;
    std::vector<std::shared_ptr<Latch<std::monostate>>> held_;
};

// The server side of one origin: which tokens its sign-in document accepts, and the one-time links it
// redeems ("once-N" gives the token "signed-N", once).
struct FakeServer {
    std::set<std::string> good;
    std::set<std::string> used;
    int refusals = 0; // the next redemptions it refuses
    // Tokens in the order they were tested, good or not; an empty list shows that this server was
    // never sent one.
    std::vector<std::string> checked;
    int redemptions = 0;
};

// A page on the sign-in document of `origin` that runs the sign-in scripts against a fake server, its
// local storage shareable with the other pages of one data store.
class FakePage final : public PageSignIn::Evaluator {
public:
    using Storage = std::optional<std::string>;

    // The default argument is evaluated anew for each page, so pages share a storage just when the
    // same pointer is passed. It must not be null, as the scripts read through it.
    FakePage(std::string origin, FakeServer& server, std::shared_ptr<Storage> storage = std::make_shared<Storage>())
        : storage(std::move(storage)), origin_(std::move(origin)), server_(server)
    {
    }

    std::shared_ptr<Storage> storage;
    Gate gate;
    // Runs before a script does its work, with the script's name: what another window does meanwhile.
    std::function<void(const std::string&)> before;
    std::vector<std::string> ran; // "check", "redeem", "keep"

    Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json arguments) override
    {
        // Waits before the script is named, so a held page shows up in gate.waiting() and not yet
        // in ran.
        co_await gate.pass();
        auto name = script == PageSignIn::checkScript ? "check"
            : script == PageSignIn::redeemScript      ? "redeem"
            : script == PageSignIn::keepScript        ? "keep"
                                                      : "unknown";
        ran.push_back(name);
        // Called after the run is recorded and before the storage is read, so what it writes is
        // what the script finds.
        if (before)
            before(name);
        co_return answer(name, arguments);
    }

private:
    Json answer(const std::string& name, const Json& arguments)
    {
        // Plays the guard line of the page scripts: on another origin or path, neither storage nor
        // server is touched.
        if (arguments.value("origin", "") != origin_ || arguments.value("path", "") != "/_vu-drem/signed-in")
            return "failed";
        if (name == "check") {
            // null means test the stored token; a given token is tested without being written.
            auto kept = arguments["token"].is_null() ? *storage : arguments["token"].get<std::string>();
            if (!kept)
                return "none";
            server_.checked.push_back(*kept);
            return server_.good.contains(*kept) ? Json { { "valid", *kept } } : Json { { "refused", *kept } };
        }
        if (name == "redeem") {
            ++server_.redemptions;
            auto once = arguments["token"].get<std::string>();
            // A forced refusal leaves before the link is marked as used.
            if (server_.refusals > 0) {
                --server_.refusals;
                return "refused";
            }
            // insert().second is false for a link already in used, which is what makes it
            // one-time: a second "once-3" is refused.
            if (!once.starts_with("once-") || !server_.used.insert(once).second)
                return "refused";
            auto token = "signed-" + once.substr(5);
            server_.good.insert(token);
            *storage = token;
            return Json { { "kept", token } };
        }
        if (name == "keep") {
            auto over = arguments["over"].is_null() ? Storage() : arguments["over"].get<std::string>();
            // An empty optional expects nothing stored, so a token already there answers "other"
            // and stays.
            if (*storage != over)
                return "other";
            *storage = arguments["token"].get<std::string>();
            return "kept";
        }
        return "failed";
    }

    std::string origin_;
    FakeServer& server_;
};

struct NoLink {
    std::string describe() const { return "noLink"; }
    friend bool operator==(const NoLink&, const NoLink&) = default;
};

// Gives the links "http://…/_vu-drem/sign-in/owner/N#once-N", numbered across every connection of a test.
class FakeConnection final : public VuConnection {
public:
    // The counter is shared by reference, so two connections never give the same link: the second
    // link of a test is once-2 whichever window asks.
    FakeConnection(Url origin, int& numbered) : origin_(std::move(origin)), numbered_(numbered) { }

    Gate gate;
    bool fails = false;
    int asked = 0;

    VuWait waiting() const override { return VuWait::fixed(std::chrono::seconds(1)); }
    Task<Result<Url>> origin() override { co_return origin_; }
    Task<Result<Url>> signInLink(Url address) override
    {
        // Counted before the gate, so a request still held there already shows.
        ++asked;
        co_await gate.pass();
        // Read after the gate, and a failure takes no number.
        if (fails)
            co_return std::unexpected(VuConnectionError(NoLink {}));
        auto n = std::to_string(++numbered_);
        co_return address.withPath("/_vu-drem/sign-in/owner/" + n).withFragment("once-" + n);
    }
    Task<void> keepUp() override { co_return; }
    std::optional<VuLoss> loss(const Url&, const Url&) const override { return std::nullopt; }

private:
    Url origin_;
    int& numbered_;
};

class FakeMember final : public SignInGroup::Member {
public:
    FakeMember(Uuid store, std::shared_ptr<FakeConnection> connection, std::shared_ptr<FakePage> page)
        : page(std::move(page)), store_(store), connection_(std::move(connection))
    {
    }

    std::shared_ptr<FakePage> page;
    // Set through setPost while this member's own flight runs; a window that joins another's
    // flight keeps it empty.
    std::optional<SignInGroup::Redeeming> posted;
    // Together these two numbers form the ticket. Raising either makes tickets handed out earlier
    // stale, as counts() then compares unequal.
    std::uint64_t signIns = 1;
    std::uint64_t runs = 1;
    std::vector<std::pair<Outcome, Ticket>> outcomes;

    Ticket ticket() const { return { signIns, runs }; }

    Uuid storeID() const override { return store_; }
    std::shared_ptr<VuConnection> connection() const override { return connection_; }
    std::shared_ptr<PageSignIn::Evaluator> signInPage() const override { return page; }
    std::optional<SignInGroup::Redeeming> post() const override { return posted; }
    void setPost(std::optional<SignInGroup::Redeeming> post) override { posted = std::move(post); }
    bool counts(const Ticket& ticket) const override { return ticket == this->ticket(); }
    void redeemed(Outcome outcome, const Ticket& ticket) override { outcomes.emplace_back(outcome, ticket); }

    std::vector<Outcome> outcomesSeen() const
    {
        std::vector<Outcome> seen;
        for (const auto& [outcome, ticket] : outcomes)
            seen.push_back(outcome);
        return seen;
    }

private:
    Uuid store_;
    std::shared_ptr<FakeConnection> connection_;
};

using test::url;

// One data store (a fresh one per test: the group's tables are process-wide), with pages on two origins.
class SignInGroupTest : public testing::Test {
protected:
    Uuid store = Uuid::random();
    Url origin = url("http://127.0.0.1:4100");
    Url otherOrigin = url("http://127.0.0.1:4200");
    FakeServer server;
    FakeServer otherServer;
    int links = 0;

    // Without a storage the page gets one of its own. other switches origin and server together,
    // as a page answers "failed" when the origin it is asked about is not its own.
    std::shared_ptr<FakeMember> member(std::shared_ptr<FakePage::Storage> storage = nullptr, bool other = false)
    {
        auto& where = other ? otherOrigin : origin;
        auto page = storage ? std::make_shared<FakePage>(where.string(), other ? otherServer : server, storage)
                            : std::make_shared<FakePage>(where.string(), other ? otherServer : server);
        return std::make_shared<FakeMember>(store, std::make_shared<FakeConnection>(where, links), page);
    }

    // The cast holds because member() builds each FakeMember with a FakeConnection, and the
    // reference stays valid because the member keeps its own pointer.
    FakeConnection& connection(const FakeMember& m) { return static_cast<FakeConnection&>(*m.connection()); }

    void turn(const std::shared_ptr<FakeMember>& m, bool other = false)
    {
        SignInGroup::takeTurn(m, other ? otherOrigin : origin, m->ticket());
    }

    // Pending main loop work runs first, while the servers and the link counter that pages and
    // connections refer to still exist. signing() is empty once the count reaches zero, which ends
    // the loop. Just the current store is cleaned up, so a test that replaces store has to leave
    // the earlier one itself.
    void TearDown() override
    {
        test::drainMainLoop();
        while (SignInGroup::signing(store))
            SignInGroup::leave(store);
    }
};

using Outcomes = std::vector<Outcome>;
using Ran = std::vector<std::string>;

// One check settles it: the page's own token is valid, so no flight starts. The kept token lasts
// as long as someone is joined, and the last leave() drops it.
TEST_F(SignInGroupTest, AGoodStoredTokenIsKeptForTheStoreWithoutAskingForALink)
{
    auto a = member(std::make_shared<FakePage::Storage>("good"));
    server.good.insert("good");
    SignInGroup::join(store);
    turn(a);

    EXPECT_EQ(a->outcomes, (std::vector<std::pair<Outcome, Ticket>> { { Outcome::kept, a->ticket() } }));
    EXPECT_EQ(connection(*a).asked, 0);
    EXPECT_EQ(SignInGroup::kept(store), (SignInGroup::Kept { origin, "good" }));
    SignInGroup::leave(store);
    EXPECT_EQ(SignInGroup::kept(store), std::nullopt);
}

TEST_F(SignInGroupTest, WithNothingStoredOneFlightAsksForALinkAndRedeemsItInThePage)
{
    LogCapture log;
    auto a = member();
    SignInGroup::join(store);
    // Holds the flight between its start and the arrival of the link, the stretch in which posted
    // and isFlying can be seen.
    connection(*a).gate.close();
    turn(a);

    ASSERT_TRUE(a->posted);
    EXPECT_FALSE(a->posted->isDone());
    EXPECT_TRUE(SignInGroup::isFlying(store));
    connection(*a).gate.open();

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(a->posted, std::nullopt);
    EXPECT_FALSE(SignInGroup::isFlying(store));
    EXPECT_EQ(a->page->ran, (Ran { "check", "redeem" }));
    EXPECT_EQ(*a->page->storage, "signed-1");
    EXPECT_EQ(SignInGroup::kept(store), (SignInGroup::Kept { origin, "signed-1" }));
    for (const auto& line : log.messages()) {
        EXPECT_EQ(line.find("once-1"), std::string::npos) << line;
        EXPECT_EQ(line.find("signed-1"), std::string::npos) << line;
    }
}

TEST_F(SignInGroupTest, TwoWindowsSigningInAtOnceShareOneLinkAndOneRedemption)
{
    struct Case {
        bool sharedStorage;
        Ran secondRan;
    };
    // Apart, the second page writes the token itself; sharing one storage it finds the token written, tests
    // it and keeps it.
    for (const auto& [shared, secondRan] : {
             Case { false, Ran { "check", "keep" } },
             Case { true, Ran { "check", "keep", "check" } },
         }) {
        // A fresh store and server for each case, but the link counter runs on, so the second case
        // signs in with signed-2.
        store = Uuid::random();
        server = FakeServer {};
        auto storage = shared ? std::make_shared<FakePage::Storage>() : nullptr;
        auto a = member(storage);
        auto b = member(storage);
        SignInGroup::join(store);
        SignInGroup::join(store);
        connection(*a).gate.close();
        turn(a);
        turn(b);
        EXPECT_TRUE(a->posted);
        EXPECT_FALSE(b->posted);
        connection(*a).gate.open();

        EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });
        EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
        EXPECT_EQ(connection(*a).asked + connection(*b).asked, 1);
        EXPECT_EQ(server.redemptions, 1);
        EXPECT_EQ(b->page->ran, secondRan);
        EXPECT_EQ(*b->page->storage, *a->page->storage);
        SignInGroup::leave(store);
        SignInGroup::leave(store);
    }
}

TEST_F(SignInGroupTest, AWindowThatStartsLaterTriesTheStoresKeptTokenFirst)
{
    auto a = member();
    SignInGroup::join(store);
    turn(a);
    ASSERT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });

    auto b = member();
    SignInGroup::join(store);
    turn(b);

    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(connection(*b).asked, 0);
    // The first check finds b's own storage empty, the second tests the store's token signed-1,
    // and keep then writes it into b's page.
    EXPECT_EQ(b->page->ran, (Ran { "check", "check", "keep" }));
    EXPECT_EQ(*b->page->storage, "signed-1");
}

TEST_F(SignInGroupTest, AKeptTokenOfAnotherOriginIsNotTried)
{
    auto a = member();
    SignInGroup::join(store);
    turn(a);
    auto b = member(nullptr, true);
    SignInGroup::join(store);
    turn(b, true);

    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(b->page->ran, (Ran { "check", "redeem" }));
    // b's page had nothing stored, so a token tested here could only have come from the store,
    // which would send one origin's token to another.
    EXPECT_TRUE(otherServer.checked.empty());
    EXPECT_EQ(SignInGroup::kept(store), (SignInGroup::Kept { otherOrigin, "signed-2" }));
}

TEST_F(SignInGroupTest, AKeptTokenTheServerNoLongerTakesIsForgottenAndANewFlightStarts)
{
    auto a = member();
    SignInGroup::join(store);
    turn(a);
    server.good.erase("signed-1");

    auto b = member();
    SignInGroup::join(store);
    turn(b);

    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    // The second check tests signed-1, which the server now refuses, so b goes on to redeem a link
    // of its own.
    EXPECT_EQ(b->page->ran, (Ran { "check", "check", "redeem" }));
    EXPECT_EQ(SignInGroup::kept(store), (SignInGroup::Kept { origin, "signed-2" }));
}

TEST_F(SignInGroupTest, AWindowWaitsForAFlightToAnotherOriginAndThenStartsOver)
{
    auto a = member();
    auto b = member(nullptr, true);
    SignInGroup::join(store);
    SignInGroup::join(store);
    connection(*a).gate.close();
    turn(a);
    turn(b, true);
    // b has looked once and now waits: it cannot use the result of a flight to another origin, and
    // the store has one flight at a time. When a's flight ends, b looks again and then starts its
    // own.
    EXPECT_EQ(b->page->ran, Ran { "check" });
    EXPECT_TRUE(b->outcomes.empty());
    EXPECT_FALSE(b->posted);

    connection(*a).gate.open();
    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(b->page->ran, (Ran { "check", "check", "redeem" }));
    EXPECT_EQ(connection(*b).asked, 1);
}

TEST_F(SignInGroupTest, AWindowThatJoinedARefusedFlightStartsOverOnce)
{
    auto a = member();
    auto b = member();
    SignInGroup::join(store);
    SignInGroup::join(store);
    // The first redemption is refused and uses up this count, so b's later one goes through.
    server.refusals = 1;
    connection(*a).gate.close();
    turn(a);
    turn(b);
    connection(*a).gate.open();

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::refused });
    // Its own flight this time, which the server accepts.
    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(connection(*b).asked, 1);
    EXPECT_EQ(b->page->ran, (Ran { "check", "check", "redeem" }));
}

TEST_F(SignInGroupTest, AWindowThatJoinsTwoFlightsThatFailGetsFailed)
{
    auto a = member();
    auto b = member();
    auto c = member();
    for (int i = 0; i < 3; ++i)
        SignInGroup::join(store);
    server.refusals = 2;
    connection(*a).gate.close();
    turn(a);
    turn(b);
    // b starts over after a's refusal, but its look-up waits while c starts a flight of its own.
    b->page->gate.close();
    connection(*a).gate.open();
    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::refused });
    EXPECT_EQ(b->page->gate.waiting(), 1u);
    connection(*c).gate.close();
    turn(c);
    b->page->gate.open();
    EXPECT_TRUE(b->outcomes.empty());
    connection(*c).gate.open();

    EXPECT_EQ(c->outcomesSeen(), Outcomes { Outcome::refused });
    // c's refusal is the second failed flight b has joined, which ends its turn: it never asks for
    // a link of its own.
    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::failed });
    EXPECT_EQ(connection(*b).asked, 0);
    EXPECT_EQ(server.redemptions, 2);
}

// The link never arrives, so a's page runs no redeem and a reports failed rather than refused. b
// starts over and asks through its own connection.
TEST_F(SignInGroupTest, AFailedLinkRequestFailsTheOwnerAndSendsJoinedWindowsOnce)
{
    auto a = member();
    auto b = member();
    SignInGroup::join(store);
    SignInGroup::join(store);
    connection(*a).fails = true;
    connection(*a).gate.close();
    turn(a);
    turn(b);
    connection(*a).gate.open();

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::failed });
    EXPECT_EQ(a->page->ran, Ran { "check" });
    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(connection(*b).asked, 1);
}

TEST_F(SignInGroupTest, AnOwnerWhoseTicketGoesStaleEndsSilentlyAndOthersCarryOn)
{
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<FakeMember>&)> spoil;
    };
    for (const auto& [name, spoil] : {
             Case { "superseded", [](std::shared_ptr<FakeMember>& m) { ++m->signIns; } },
             Case { "run ended", [](std::shared_ptr<FakeMember>& m) { ++m->runs; } },
             Case { "gone", [](std::shared_ptr<FakeMember>& m) { m.reset(); } },
         }) {
        store = Uuid::random();
        server = FakeServer {};
        auto a = member();
        auto b = member();
        // Held apart from the member, because both are still needed after the last case has
        // dropped it.
        auto aConnection = std::static_pointer_cast<FakeConnection>(a->connection());
        auto aPage = a->page;
        SignInGroup::join(store);
        SignInGroup::join(store);
        aConnection->gate.close();
        turn(a);
        turn(b);
        spoil(a);
        aConnection->gate.open();

        if (a) {
            EXPECT_TRUE(a->outcomes.empty()) << name;
            EXPECT_EQ(a->posted, std::nullopt) << name;
        }
        // The link came, but the ticket is tested before the page is used again, so a redeems
        // nothing. The single redemption belongs to b, which starts its own flight.
        EXPECT_EQ(aPage->ran, Ran { "check" }) << name;
        EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept }) << name;
        EXPECT_EQ(server.redemptions, 1) << name;
        SignInGroup::leave(store);
        SignInGroup::leave(store);
    }
}

TEST_F(SignInGroupTest, AStaleTicketDuringTheLookUpEndsTheTurnSilently)
{
    auto a = member();
    SignInGroup::join(store);
    a->page->gate.close();
    auto ticket = a->ticket();
    SignInGroup::takeTurn(a, origin, ticket);
    // Raised while the check is held at the page's gate: the answer then comes back to a stale
    // ticket, so no flight starts and no outcome is reported.
    ++a->signIns;
    a->page->gate.open();

    EXPECT_TRUE(a->outcomes.empty());
    EXPECT_EQ(connection(*a).asked, 0);
    EXPECT_FALSE(SignInGroup::isFlying(store));
}

TEST_F(SignInGroupTest, AWindowWithoutAPageViewFails)
{
    auto a = member();
    // With no page to run a script in, the turn ends before a link is asked for.
    a->page = nullptr;
    SignInGroup::join(store);
    turn(a);

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::failed });
    EXPECT_EQ(connection(*a).asked, 0);
}

TEST_F(SignInGroupTest, AJoinedWindowDoesNotOverwriteATokenWrittenMeanwhileButKeepsItWhenGood)
{
    // Both windows show one page whose stored token the server refuses.
    auto storage = std::make_shared<FakePage::Storage>("old");
    auto a = member(storage);
    auto b = member(storage);
    SignInGroup::join(store);
    SignInGroup::join(store);
    connection(*a).gate.close();
    turn(a);
    turn(b);
    // Just before b writes, another window of the page stores a good token of its own.
    b->page->before = [&](const std::string& script) {
        // b's write expects "old". The condition holds for the first keep alone, after a's
        // redemption stored signed-1; the write then finds "fresh" and answers "other", and the
        // check that follows reports it good. So the store's token moves from signed-1 to fresh.
        if (script == "keep" && *storage == "signed-1") {
            *storage = "fresh";
            server.good.insert("fresh");
        }
    };
    connection(*a).gate.open();

    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(*storage, "fresh");
    EXPECT_EQ(SignInGroup::kept(store), (SignInGroup::Kept { origin, "fresh" }));
}

TEST_F(SignInGroupTest, ReuseGivesUpAfterThreeWritesThatFindAnotherRefusedToken)
{
    auto a = member();
    auto b = member();
    SignInGroup::join(store);
    SignInGroup::join(store);
    connection(*a).gate.close();
    turn(a);
    turn(b);
    int writes = 0;
    b->page->before = [&](const std::string& script) {
        // Each write finds a newer token than the one it expects: the first expects nothing and
        // meets refused-1, the next expects refused-1 and meets refused-2. The check after each
        // write is refused too, since the server accepts none of them, and after the third round b
        // fails.
        if (script == "keep")
            *b->page->storage = "refused-" + std::to_string(++writes);
    };
    connection(*a).gate.open();

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(b->outcomesSeen(), Outcomes { Outcome::failed });
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(b->page->ran, (Ran { "check", "keep", "check", "keep", "check", "keep", "check" }));
}

TEST_F(SignInGroupTest, SigningCountsAndTheKeptTokenLastWhileAnyMemberSignsIn)
{
    // Leaving with nobody joined does nothing; the count stays empty rather than going to -1.
    SignInGroup::leave(store);
    EXPECT_EQ(SignInGroup::signing(store), std::nullopt);

    SignInGroup::join(store);
    SignInGroup::join(store);
    EXPECT_EQ(SignInGroup::signing(store), 2);
    auto a = member();
    turn(a);
    SignInGroup::leave(store);
    EXPECT_EQ(SignInGroup::signing(store), 1);
    EXPECT_TRUE(SignInGroup::kept(store));
    SignInGroup::leave(store);
    EXPECT_EQ(SignInGroup::signing(store), std::nullopt);
    EXPECT_EQ(SignInGroup::kept(store), std::nullopt);
}

TEST_F(SignInGroupTest, AFlightThatEndsAfterEveryMemberLeftForgetsItsTokenAtOnce)
{
    auto a = member();
    SignInGroup::join(store);
    connection(*a).gate.close();
    turn(a);
    // The flight outlives the count: a's ticket still holds, so it hears kept, but with nobody
    // signing in the store does not hold on to the token.
    SignInGroup::leave(store);
    EXPECT_TRUE(SignInGroup::isFlying(store));
    connection(*a).gate.open();

    EXPECT_EQ(a->outcomesSeen(), Outcomes { Outcome::kept });
    EXPECT_EQ(SignInGroup::kept(store), std::nullopt);
    EXPECT_FALSE(SignInGroup::isFlying(store));
}

// The gate comes by value, so the coroutine owns a share of it for as long as it waits.
Task<Redemption> held(std::shared_ptr<Gate> gate, Redemption redemption)
{
    co_await gate->pass();
    co_return redemption;
}

Task<Redemption> done(Redemption redemption) { co_return redemption; }

TEST_F(SignInGroupTest, AFlightIsJoinedForItsOriginAndWaitedOnForAnother)
{
    auto gate = std::make_shared<Gate>();
    gate->close();
    auto started
        = SignInGroup::flight(store, origin, [gate] { return held(gate, Redemption::kept("signed")); });
    // This starter would give failed; the joined result below is kept, so a starter is not used
    // when a flight is already under way.
    auto joined = SignInGroup::flight(store, origin, [] { return done(Redemption::failed()); });
    auto elsewhere = SignInGroup::flight(store, otherOrigin, [] { return done(Redemption::failed()); });
    EXPECT_TRUE(started.isStarted());
    EXPECT_TRUE(joined.isJoined());
    EXPECT_TRUE(elsewhere.isElsewhere());
    EXPECT_EQ(joined.flight(), started.flight());
    EXPECT_EQ(elsewhere.flight(), started.flight());

    gate->open();
    EXPECT_TRUE(started.flight().isDone());
    EXPECT_EQ(test::runTask(joined.flight().result()), Redemption::kept("signed"));
    // With nobody signing in, the store keeps nothing once the flight is over.
    EXPECT_EQ(SignInGroup::kept(store), std::nullopt);

    // done() never waits, so this flight is over by the time flight() returns, and its result can
    // still be read.
    auto next = SignInGroup::flight(store, origin, [] { return done(Redemption::refused()); });
    EXPECT_TRUE(next.isStarted());
    EXPECT_FALSE(next.flight() == started.flight());
    EXPECT_FALSE(SignInGroup::isFlying(store));
    EXPECT_EQ(test::runTask(next.flight().result()), Redemption::refused());
}

} // namespace
} // namespace vu
