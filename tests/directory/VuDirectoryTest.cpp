/*
 * Tests the directory that merges the listings of several sources into one list of servers and
 * decides when those sources refresh. Fake sources publish listings on demand and hold each
 * refresh at a gate, so a test can look at the directory halfway through. The merging tests
 * publish and then read the list back; the refreshing tests feed in launch, notifications and
 * requests and count how many refreshes began. The last test adds a collection of local servers
 * whose starts and stops ask for refreshes too. The directory must go before held refreshes are
 * released, or their ends would still reach it.
 */
#include "directory/VuDirectory.h"

#include "base/AppNotifications.h"
#include "base/Latch.h"
#include "base/Log.h"
#include "support/FakeServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace std::chrono_literals;

namespace vu {
namespace {

const std::filesystem::path defaultDir = "/vus/default";

// The last argument is the claim: the name of the Kestro server that this local server says it is,
// which the directory uses to join the two.
Vu mac(std::string name, Vu::State state = Vu::State::running, std::optional<std::string> kestroServer = std::nullopt)
{
    return Vu { Vu::ID::local(name), name, state, { Vu::Route::socket("/vus/" + name) }, std::move(kestroServer) };
}

// The display name differs from the server name on purpose, so a test can tell whether an entry
// was joined by server name and which side's name it kept.
Vu cloud(std::string server, bool shared = false, Vu::State state = Vu::State::running, std::string gateway = "gw")
{
    return Vu { Vu::ID::kestro(gateway, "org", server), server + " in the cloud", state,
                { Vu::Route::kestro(gateway, "org", server, defaultDir) }, std::nullopt, false, shared };
}

std::vector<std::string> names(const std::vector<Vu>& vus)
{
    // Keeps the order of the list, so comparisons made with it check the order of the entries as
    // well.
    std::vector<std::string> out;
    for (const auto& v : vus)
        out.push_back(v.name);
    return out;
}

// A source whose listing a test sets and whose refreshes wait until the test lets them end, one at a time in
// the order they began. With `holds` off, a refresh ends at once.
class FakeSource : public VuSource {
public:
    FakeSource(std::string title, bool local) : title_(std::move(title)), local_(local) { }

    std::string title() const override { return title_; }
    // Goes by the kind of identity alone, whether or not the current listing holds that server.
    bool lists(const Vu::ID& id) const override { return local_ ? id.is<Vu::ID::Local>() : id.is<Vu::ID::Kestro>(); }
    Task<void> refresh() override
    {
        // Counted before the wait, so began also includes refreshes still held at their gate,
        // while ended and the new listing come only once the gate opens.
        ++began;
        if (holds) {
            // Shared by the queue and the waiting coroutine, so the latch survives being taken off
            // the queue while the refresh still waits on it.
            auto gate = std::make_shared<Latch<std::monostate>>();
            gates.push_back(gate);
            co_await gate->value();
        }
        ++ended;
        // next is not cleared, so every later refresh publishes the same listing again until a
        // test changes it.
        if (next)
            setListing(*next);
    }

    // Changes the listing outside any refresh, so the merging tests need neither a launch nor a
    // gate.
    void publish(VuListing listing) { setListing(std::move(listing)); }
    bool running() const { return !gates.empty(); }
    // Lets the oldest running refresh end; whatever that starts runs before this returns.
    void finish()
    {
        ASSERT_FALSE(gates.empty()) << title_ << " has no refresh running";
        // The gate leaves the queue before it opens. Opening it can run straight on into a new
        // refresh, which adds its own gate, and running() must then speak only of that one.
        auto gate = gates.front();
        gates.pop_front();
        gate->set({});
    }
    void finishAll()
    {
        // The check is repeated after each end because ending a stale refresh starts another,
        // which has to be finished too.
        while (!gates.empty())
            finish();
    }

    int began = 0;
    int ended = 0;
    // Read when a refresh begins, so changing it does not release one that is already waiting.
    bool holds = true;
    std::optional<VuListing> next;

private:
    std::string title_;
    bool local_;
    std::deque<std::shared_ptr<Latch<std::monostate>>> gates;
};

struct Sources {
    std::shared_ptr<FakeSource> mac = std::make_shared<FakeSource>("This Computer", true);
    std::shared_ptr<FakeSource> kestro = std::make_shared<FakeSource>("Kestro", false);

    // The order matters: This Computer is position 0 and Kestro position 1 in the machine's
    // phases, and the listings are merged in the same order.
    VuDirectory::Sources both() const { return { mac, kestro }; }
    std::pair<int, int> began() const { return { mac->began, kestro->began }; }
    // Refreshes still waiting must not stay suspended past the test.
    void finishAll()
    {
        mac->finishAll();
        kestro->finishAll();
    }
};

class VuDirectoryTest : public testing::Test {
protected:
    ~VuDirectoryTest() override
    {
        // The directory goes first, so the ends released next find no directory that would start
        // further refreshes. Releasing them lets each suspended coroutine run to its end.
        directory.reset();
        sources.finishAll();
    }

    Sources sources;
    std::shared_ptr<VuDirectory> directory = VuDirectory::make(sources.both(), nullptr);
};

// Merging the listings

TEST_F(VuDirectoryTest, AKestroServerClaimedByAServerOnThisMachineIsOneEntryInThisMachinesSection)
{
    auto atlas = mac("default", Vu::State::running, "atlas");
    // These two values are set against each other to show which side wins: the joined entry keeps
    // the local server's showable and kestroServer, not the "other" of the remote one.
    atlas.showable = false;
    auto remote = cloud("atlas");
    remote.kestroServer = "other";
    sources.mac->publish(VuListing::loaded({ atlas }));
    sources.kestro->publish(VuListing::loaded({ remote, cloud("beta") }));

    const auto all = directory->vus();
    ASSERT_EQ(all.size(), 2u);
    const Vu& joined = all[0];
    EXPECT_EQ(joined.id, atlas.id);
    EXPECT_EQ(joined.name, "default");
    EXPECT_FALSE(joined.showable);
    // The local route comes first and the cloud route is appended, so one entry can be reached
    // both ways.
    EXPECT_EQ(joined.routes, (std::vector<Vu::Route> { atlas.routes[0], remote.routes[0] }));
    EXPECT_EQ(joined.kestroServer, "atlas");
    EXPECT_FALSE(joined.shared);
    EXPECT_EQ(all[1], cloud("beta"));

    // The joined entry belongs to the local source's section only, yet the lookups below find it
    // under either identity.
    EXPECT_EQ(directory->vus(*sources.mac), (std::vector<Vu> { joined }));
    EXPECT_EQ(directory->vus(*sources.kestro), (std::vector<Vu> { cloud("beta") }));
    EXPECT_EQ(directory->vu(remote.id), joined);
    EXPECT_EQ(directory->vu(atlas.id), joined);
    EXPECT_EQ(directory->vu(cloud("beta").id), cloud("beta"));
    // Only the server name joins: another gateway's atlas joins as well.
    sources.kestro->publish(VuListing::loaded({ cloud("atlas", false, Vu::State::running, "gw2") }));
    EXPECT_EQ(directory->vus().size(), 1u);
    EXPECT_EQ(directory->vu(Vu::ID::kestro("gw2", "org", "atlas"))->id, atlas.id);
}

TEST_F(VuDirectoryTest, ASharedKestroServerIsNeverJoined)
{
    sources.mac->publish(VuListing::loaded({ mac("default", Vu::State::running, "atlas") }));
    // The claim matches by name, but a shared server is kept apart: it stays in its own section
    // and is found under its own identity.
    const auto shared = cloud("atlas", true);
    sources.kestro->publish(VuListing::loaded({ shared }));
    EXPECT_EQ(directory->vus().size(), 2u);
    EXPECT_EQ(directory->vus(*sources.kestro), (std::vector<Vu> { shared }));
    EXPECT_EQ(directory->vu(shared.id), shared);
}

TEST_F(VuDirectoryTest, AJoinedEntryShowsRunningOnlyWhenItsOwnStateWasNotAnsweringOrUnknown)
{
    using S = Vu::State;
    // The cloud's state counts only if it is running and the local state is notAnswering or
    // unknown. A local state that says something definite stays, so stopped here and running there
    // shows stopped.
    const struct {
        S here, there, shown;
    } cases[] = {
        { S::unknown, S::running, S::running },       { S::notAnswering, S::running, S::running },
        { S::stopped, S::running, S::stopped },       { S::starting, S::running, S::starting },
        { S::unknown, S::notAnswering, S::unknown },  { S::running, S::stopped, S::running },
    };
    for (const auto& c : cases) {
        sources.mac->publish(VuListing::loaded({ mac("default", c.here, "atlas") }));
        sources.kestro->publish(VuListing::loaded({ cloud("atlas", false, c.there) }));
        ASSERT_EQ(directory->vus().size(), 1u);
        EXPECT_EQ(directory->vus()[0].state, c.shown) << describe(c.here) << " + " << describe(c.there);
    }
}

TEST_F(VuDirectoryTest, OnlyTheFirstServerToNameAKestroServerClaimsIt)
{
    // The first entry in the listing wins even though it is stopped and the second is running. The
    // second stays in the list with its single local route.
    sources.mac->publish(VuListing::loaded({ mac("first", Vu::State::stopped, "atlas"),
                                             mac("second", Vu::State::running, "atlas") }));
    sources.kestro->publish(VuListing::loaded({ cloud("atlas") }));
    EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(directory->vus()[0].routes.size(), 2u);
    EXPECT_EQ(directory->vus()[1].routes.size(), 1u);
    EXPECT_EQ(directory->vu(cloud("atlas").id)->id, Vu::ID::local("first"));
}

TEST_F(VuDirectoryTest, AnIdentityNoSourceListsHasNoEntry)
{
    sources.mac->publish(VuListing::loaded({ mac("default") }));
    EXPECT_EQ(directory->vu(Vu::ID::local("work")), std::nullopt);
    EXPECT_EQ(directory->vu(cloud("atlas").id), std::nullopt);
}

TEST_F(VuDirectoryTest, FailedListingsStillContributeAndListingsWithoutServersContributeNone)
{
    // A failed listing carries the servers it still knows, and they count like loaded ones.
    sources.mac->publish(VuListing::failed("ended(exit 1)", { mac("default") }));
    const VuListing empty[] = { VuListing::loading(), VuListing::signedOut(KestroSignIn { CommandChannel(defaultDir) }),
                                VuListing::notEnabled(), VuListing::unavailable(), VuListing::loaded({}) };
    for (const auto& listing : empty) {
        sources.kestro->publish(listing);
        EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "default" })) << listing.describe();
        EXPECT_TRUE(directory->vus(*sources.kestro).empty());
    }
    sources.kestro->publish(VuListing::failed("unreachable", { cloud("atlas") }));
    EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "default", "atlas in the cloud" }));
}

TEST_F(VuDirectoryTest, TheSameIdentityFromTwoSourcesMergesIntoTheFirstEntry)
{
    // This machine's listing, then the Kestro source listing the same server again (as a stale or
    // misbehaving source might): the first entry keeps its place, identity, name and source.
    auto here = mac("default", Vu::State::notAnswering);
    here.routes.push_back(Vu::Route::socket("/elsewhere"));
    auto again = mac("default", Vu::State::running, "atlas");
    again.name = "renamed";
    again.showable = false;
    again.shared = true;
    // Compared with the routes the entry had before the merge: "/vus/default" is known and
    // dropped, while "/other" is new both times it appears and is added twice, since the
    // newcomer's routes are not compared with each other.
    again.routes = { Vu::Route::socket("/other"), Vu::Route::socket("/vus/default"), Vu::Route::socket("/other") };
    sources.mac->publish(VuListing::loaded({ here, mac("work") }));
    sources.kestro->publish(VuListing::loaded({ again }));

    const auto all = directory->vus();
    ASSERT_EQ(names(all), (std::vector<std::string> { "default", "work" }));
    // The same rule as for joined entries: notAnswering gives way to running.
    EXPECT_EQ(all[0].state, Vu::State::running);
    EXPECT_TRUE(all[0].showable);
    EXPECT_FALSE(all[0].shared);
    EXPECT_EQ(all[0].kestroServer, "atlas");
    // Every route the newcomer adds that the entry did not have before, in the newcomer's order.
    EXPECT_EQ(all[0].routes, (std::vector<Vu::Route> { Vu::Route::socket("/vus/default"), Vu::Route::socket("/elsewhere"),
                                                       Vu::Route::socket("/other"), Vu::Route::socket("/other") }));
    EXPECT_TRUE(directory->vus(*sources.kestro).empty());

    // A shared entry met again ends up not shared; the first kestroServer stays.
    auto sharedOnce = cloud("beta", true);
    sharedOnce.kestroServer = "one";
    auto sharedTwice = cloud("beta", true);
    sharedTwice.kestroServer = "two";
    sources.mac->publish(VuListing::loaded({}));
    // Both entries come from one source, so merging by identity also works within a single
    // listing.
    sources.kestro->publish(VuListing::loaded({ sharedOnce, sharedTwice }));
    ASSERT_EQ(directory->vus().size(), 1u);
    EXPECT_FALSE(directory->vus()[0].shared);
    EXPECT_EQ(directory->vus()[0].kestroServer, "one");
}

TEST_F(VuDirectoryTest, ListsFollowTheSourcesAtEveryRead)
{
    // Neither listing is in alphabetical order, which shows that the directory keeps each source's
    // own order and sorts nothing.
    sources.mac->publish(VuListing::loaded({ mac("b"), mac("a") }));
    sources.kestro->publish(VuListing::loaded({ cloud("z"), cloud("y") }));
    EXPECT_EQ(names(directory->vus()),
              (std::vector<std::string> { "b", "a", "z in the cloud", "y in the cloud" }));
    sources.mac->publish(VuListing::loaded({ mac("c") }));
    EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "c", "z in the cloud", "y in the cloud" }));
}

TEST_F(VuDirectoryTest, OnHereIsTheLocalServersThatAreOn)
{
    sources.mac->publish(VuListing::loaded({ mac("run", Vu::State::running), mac("start", Vu::State::starting),
                                             mac("off", Vu::State::stopped), mac("mute", Vu::State::notAnswering),
                                             mac("what", Vu::State::unknown) }));
    sources.kestro->publish(VuListing::loaded({ cloud("atlas") }));
    // A server counts as on when it is running, starting or not answering. Stopped and unknown
    // ones are left out, and so is the cloud server, although it is running.
    EXPECT_EQ(names(directory->onHere()), (std::vector<std::string> { "run", "start", "mute" }));
}

// Refreshing

TEST_F(VuDirectoryTest, NothingRefreshesBeforeLaunch)
{
    // Every way of asking is tried while the machine waits for launch. They are dropped, not saved
    // up, so nothing has begun and the phase has not moved.
    directory->refresh();
    directory->dockMenuOpened();
    post(AppNotification::didBecomeActive);
    post(AppNotification::menuDidBeginTracking);
    EXPECT_EQ(sources.began(), std::make_pair(0, 0));
    EXPECT_TRUE(directory->machine().phase().is<VuDirectoryMachine::Phase::Waiting>());
}

TEST_F(VuDirectoryTest, LaunchRefreshesEverySourceAndOnlyRequestsAndLocalChangesCountWhileLoading)
{
    int told = 0;
    directory->follow([&told] { ++told; });
    directory->launched();
    EXPECT_EQ(sources.began(), std::make_pair(1, 1));
    // One event gives one call to the follower, although launching changes the phase and both
    // sources.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(directory->machine().phase(), VuDirectoryMachine::Phase::loading({ 0, 1 }));

    // A second launch is ignored, as are activation and menus while the first refreshes are
    // running.
    directory->launched();
    directory->dockMenuOpened();
    post(AppNotification::didBecomeActive);
    post(AppNotification::menuDidBeginTracking);
    post(AppNotification::menuDidEndTracking);
    post(AppNotification::didResignActive);
    EXPECT_EQ(told, 1) << "the machine did not change";

    directory->refresh();
    // Marking both sources stale is a change of the machine, so the follower is told even though
    // no refresh begins.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(sources.began(), std::make_pair(1, 1)) << "a request while refreshing waits for the end";
    // Set before finish(), because the refresh publishes next as it ends.
    sources.kestro->next = VuListing::loaded({ cloud("atlas") });
    sources.kestro->finish();
    EXPECT_EQ(sources.began(), std::make_pair(1, 2)) << "the stale refresh runs once more";
    EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "atlas in the cloud" }));
    EXPECT_EQ(directory->machine().phase(), VuDirectoryMachine::Phase::loading({ 0 }));
    // Both sources have now ended once, which is enough for ready. Their second runs, asked for
    // while loading, are still held at their gates at this point.
    sources.mac->finish();
    EXPECT_TRUE(directory->machine().phase().is<VuDirectoryMachine::Phase::Ready>());
    sources.finishAll();
    EXPECT_EQ(directory->machine().sources(),
              (std::vector<VuDirectoryMachine::Refresh> { VuDirectoryMachine::Refresh::idle(),
                                                          VuDirectoryMachine::Refresh::idle() }));
    // Two runs each: the one from launch and the single repeat for the request made meanwhile.
    EXPECT_EQ(sources.began(), std::make_pair(2, 2));
}

TEST_F(VuDirectoryTest, OnceReadyActivationMenusAndRequestsRefreshEverySource)
{
    directory->launched();
    sources.finishAll();
    ASSERT_TRUE(directory->machine().phase().is<VuDirectoryMachine::Phase::Ready>());

    // Each feed is one way to ask for a refresh. The name appears in the failure message, since
    // the functions cannot be told apart there.
    const struct {
        const char* name;
        std::function<void(VuDirectory&)> feed;
    } feeds[] = {
        { "app became active", [](VuDirectory&) { post(AppNotification::didBecomeActive); } },
        { "a menu began tracking", [](VuDirectory&) { post(AppNotification::menuDidBeginTracking); } },
        { "dock menu", [](VuDirectory& d) { d.dockMenuOpened(); } },
        { "refresh", [](VuDirectory& d) { d.refresh(); } },
        { "refresh action", [](VuDirectory& d) { RefreshVusAction { d.weak_from_this() }(); } },
    };
    for (const auto& f : feeds) {
        const auto before = sources.began();
        f.feed(*directory);
        EXPECT_EQ(sources.began(), std::make_pair(before.first + 1, before.second + 1)) << f.name;
        // Both sources must be idle before the next feed; otherwise its request would only mark
        // them stale and the count would not rise.
        sources.finishAll();
    }
    // Ending and resigning are no requests.
    post(AppNotification::menuDidEndTracking);
    post(AppNotification::didResignActive);
    // Had either notification counted as a request, a refresh would now be waiting at its gate.
    EXPECT_FALSE(sources.mac->running());
}

TEST_F(VuDirectoryTest, ManyRequestsWhileASourceRefreshesGiveOneMoreRefresh)
{
    directory->launched();
    sources.finishAll();
    directory->refresh();
    directory->refresh();
    post(AppNotification::didBecomeActive);
    directory->dockMenuOpened();
    // The first request started the second run of each source, and the three after it only marked
    // the sources stale. Ending that run therefore starts one more, which makes three.
    EXPECT_EQ(sources.began(), std::make_pair(2, 2));
    sources.mac->finish();
    sources.kestro->finish();
    EXPECT_EQ(sources.began(), std::make_pair(3, 3));
    sources.finishAll();
    EXPECT_EQ(sources.began(), std::make_pair(3, 3));
}

TEST(VuDirectory, RefreshesThatEndAtOnceLeaveTheMachineReady)
{
    Sources sources;
    // With nothing held, each refresh ends while launched() is still running, so the ends arrive
    // in the middle of the launch. The machine must still come out ready, with one run for each
    // source.
    sources.mac->holds = false;
    sources.kestro->holds = false;
    sources.mac->next = VuListing::loaded({ mac("default") });
    auto directory = VuDirectory::make(sources.both(), nullptr);
    directory->launched();
    EXPECT_TRUE(directory->machine().phase().is<VuDirectoryMachine::Phase::Ready>());
    EXPECT_EQ(sources.began(), std::make_pair(1, 1));
    EXPECT_EQ(sources.mac->ended, 1);
    EXPECT_EQ(names(directory->vus()), (std::vector<std::string> { "default" }));
    directory->refresh();
    EXPECT_EQ(sources.began(), std::make_pair(2, 2));
}

TEST(VuDirectory, WithoutSourcesLaunchIsReadyAndListsNothing)
{
    // Nothing has to be waited for, so launching goes straight to ready, and a later request finds
    // no source to refresh.
    auto directory = VuDirectory::make({}, nullptr);
    directory->launched();
    directory->refresh();
    EXPECT_TRUE(directory->machine().phase().is<VuDirectoryMachine::Phase::Ready>());
    EXPECT_TRUE(directory->vus().empty());
    EXPECT_TRUE(directory->onHere().empty());
}

TEST(VuDirectory, ARefreshEndingAfterTheDirectoryIsGoneEndsQuietly)
{
    Sources sources;
    auto directory = VuDirectory::make(sources.both(), nullptr);
    // Watches the directory without keeping it alive, so expiry right after the reset proves that
    // neither waiting refresh holds an owning pointer to it.
    std::weak_ptr<VuDirectory> gone = directory;
    directory->launched();
    directory.reset();
    EXPECT_TRUE(gone.expired()) << "a running refresh does not keep the directory";
    sources.finishAll();
    // The counts stay at one each: the directory no longer listens for notifications once it is
    // gone.
    post(AppNotification::didBecomeActive);
    EXPECT_EQ(sources.began(), std::make_pair(1, 1));
}

TEST(VuDirectory, TheRefreshActionDoesNothingWithoutADirectory)
{
    // An action made without a directory can be called and does nothing.
    RefreshVusAction none;
    none();
    Sources sources;
    auto directory = VuDirectory::make(sources.both(), nullptr);
    directory->launched();
    sources.finishAll();
    // Made from a live directory, the action keeps no ownership of it. After the reset the call
    // finds nothing to refresh.
    RefreshVusAction action { directory };
    directory.reset();
    action();
    EXPECT_EQ(sources.began(), std::make_pair(1, 1));
}

// Following the local servers

// A collection of local servers over fakes: `answering` servers are found running, the others are started,
// and those in `failing` fail to start.
struct FakeLocal : test::FakeLocalServers {
    std::set<std::string> failing;
    FakeLocal()
    {
        // Captures this, so a FakeLocal must stay where it was built; the function in a copy would
        // still read the failing set of the original. Only the start command can fail here.
        fails = [this](const std::string& name, const std::string& command) {
            return command == "start" && failing.count(name) > 0;
        };
    }
};

TEST(VuDirectory, OnlyALocalServerBecomingStartedOrStoppedRefreshesAfterLaunch)
{
    LogCapture quiet; // the servers' own lines
    FakeLocal fake;
    fake.answering = { "found" };
    fake.failing = { "broken" };
    auto local = fake.make();
    Sources sources;
    auto directory = VuDirectory::make(sources.both(), local);
    EXPECT_EQ(directory->localVus(), local);

    // Before launch a start changes nothing.
    local->start(Vu::ID::local("early"))->startAsked();
    // A start goes on through the main loop, so the state is read only after the loop has been
    // drained.
    test::drainMainLoop();
    ASSERT_EQ(local->start(Vu::ID::local("early"))->state(), LocalVuState::started());
    EXPECT_EQ(sources.began(), std::make_pair(0, 0));

    directory->launched();
    // Leaves the machine ready and both sources idle, so each change below either starts a refresh
    // that can be counted or does not.
    sources.finishAll();
    // The rows run in order on one collection: "stopped" needs the server that "started" has just
    // started. A server found already running is only attached and a failed start leaves nothing
    // running, so neither asks for a refresh.
    const struct {
        const char* name;
        const char* server;
        std::function<void(LocalVu&)> change;
        LocalVuState reached;
        int refreshes;
    } cases[] = {
        { "attached", "found", [](LocalVu& vu) { vu.startAsked(); }, LocalVuState::attached(), 0 },
        { "failed", "broken", [](LocalVu& vu) { vu.startAsked(); },
          LocalVuState::failed(LocalVuFailure::drem(std::nullopt, std::nullopt)), 0 },
        { "started", "default", [](LocalVu& vu) { vu.startAsked(); }, LocalVuState::started(), 1 },
        { "stopped", "default", [](LocalVu& vu) { vu.stopAsked(); }, LocalVuState::stopped(), 1 },
    };
    for (const auto& c : cases) {
        const auto before = sources.began();
        auto vu = local->start(Vu::ID::local(c.server));
        c.change(*vu);
        test::drainMainLoop();
        EXPECT_EQ(vu->state(), c.reached) << c.name << ": " << vu->state().description();
        // A local change refreshes both sources, the Kestro one included, so the same number is
        // added to each count.
        EXPECT_EQ(sources.began(), std::make_pair(before.first + c.refreshes, before.second + c.refreshes)) << c.name;
        sources.finishAll();
    }
    EXPECT_EQ(local->defaultVu()->state(), LocalVuState::stopped());

    // Gone, the directory no longer follows the collection: a start that would refresh refreshes nothing.
    const auto before = sources.began();
    // The collection outlives the directory, and the server still starts as before. Unchanged
    // counts show that the directory stopped following it.
    directory.reset();
    local->defaultVu()->startAsked();
    test::drainMainLoop();
    EXPECT_EQ(local->defaultVu()->state(), LocalVuState::started());
    EXPECT_EQ(sources.began(), before);
}

} // namespace
} // namespace vu
