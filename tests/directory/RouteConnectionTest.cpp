// Routes into connections and data store identifiers, for servers on this machine and Kestro servers.

#include "directory/RouteConnection.h"

#include "platform/fake/FakeHttpSession.h"
#include "platform/fake/FakeWebEngine.h"
#include "support/TestSupport.h"
#include "directory/DataStoreCookies.h"
#include "directory/KestroConnection.h"
#include "directory/VuDataStore.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kGateway = "https://relay.kestro.example";
const char* const kServer = "0b7c43aa-5e1f-4c55-9d1e-2f0a6b4c8e11";

class RouteConnectionTest : public testing::Test {
protected:
    // The directory has to exist for its path to be resolved, and the link gives it a second name.
    RouteConnectionTest()
    {
        fs::create_directories(tmp / "vus/default");
        fs::create_directory_symlink(tmp / "vus/default", tmp / "link");
    }

    RouteConnection make(const Vu::Route& route) { return connection(route, engine, session, clock); }

    // Throws instead of using ASSERT, which works only in functions returning void. The reference
    // is valid only while `made` lives.
    static const LocalConnection& local(const RouteConnection& made)
    {
        auto connection = dynamic_cast<const LocalConnection*>(made.connection.get());
        if (!connection)
            throw std::logic_error("not a local connection");
        return *connection;
    }
    static const KestroConnection& kestro(const RouteConnection& made)
    {
        auto connection = dynamic_cast<const KestroConnection*>(made.connection.get());
        if (!connection)
            throw std::logic_error("not a Kestro connection");
        return *connection;
    }

    test::TempDir tmp;
    FakeWebEngine engine;
    FakeHttpSession session;
    ManualClock clock;
};

TEST_F(RouteConnectionTest, AServerOnThisMachineIsReachedThroughItsCanonicalDataDirectory)
{
    // The temporary directory may itself lie behind a symbolic link, so the expected path is
    // resolved too and not simply joined.
    const fs::path canonical = vuDataDirectory(tmp / "vus/default");
    const std::string forms[] = {
        (tmp / "vus/default").string(),
        (tmp / "vus/default").string() + "/",
        (tmp / "vus/default").string() + "//",
        (tmp / "vus/./default").string(),
        (tmp / "vus/../vus/default").string(),
        (tmp / "link").string(),
        (tmp / "link").string() + "/",
    };
    // The store identifier is derived from the path, so an unresolved spelling would give the same
    // server a second data store.
    for (const auto& form : forms) {
        auto made = make(Vu::Route::socket(form));
        EXPECT_EQ(local(made).channel(), CommandChannel(canonical)) << form;
        EXPECT_EQ(made.dataStoreID, vuDataStoreID(canonical)) << form;
        EXPECT_EQ(made.connection->waiting(), VuWait::fixed(1s));
    }
}

TEST_F(RouteConnectionTest, ADataDirectoryThatDoesNotExistYetKeepsItsPath)
{
    const fs::path missing = tmp / "vus/later";
    // The path cannot be resolved through the file system yet, but the trailing slash must still
    // go, or the identifier would differ from the one for the plain path.
    auto made = make(Vu::Route::socket(missing.string() + "/"));
    EXPECT_EQ(local(made).channel().dataDirectory(), missing);
    EXPECT_EQ(made.dataStoreID, vuDataStoreID(missing));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(RouteConnectionTest, AKestroServerKeepsOneStoreWhicheverLocalServerRelaysIt)
{
    // An existing directory, a link to it, and a directory that does not exist.
    const fs::path vias[] = { tmp / "vus/default", tmp / "link/", tmp / "vus/work" };
    // Computed from gateway, organization and server alone; the relaying directory is no part of
    // it.
    const Uuid id = vuDataStoreID(kGateway, "o1", kServer);
    std::vector<CommandChannel> channels;
    for (const auto& via : vias) {
        auto made = make(Vu::Route::kestro(kGateway, "o1", kServer, via));
        EXPECT_EQ(made.dataStoreID, id) << via;
        const auto& connection = kestro(made);
        EXPECT_EQ(connection.gateway(), kGateway);
        EXPECT_EQ(connection.organization(), "o1");
        EXPECT_EQ(connection.server(), kServer);
        // Addresses are compared, since the connection must use the very clock it was given for a
        // test to control its time.
        EXPECT_EQ(&connection.clock(), &clock);
        EXPECT_EQ(connection.waiting(), VuWait::backoff(5s, 60s));
        // The view cookie goes into the store the window's page uses.
        auto jar = dynamic_cast<const DataStoreCookies*>(connection.cookies().get());
        ASSERT_NE(jar, nullptr);
        EXPECT_EQ(jar->id(), id);
        // `made` and its connection end with each iteration, so the channel is copied out for the
        // comparisons below.
        channels.push_back(connection.channel());
    }
    EXPECT_EQ(channels[0], CommandChannel(vuDataDirectory(tmp / "vus/default")));
    // The link with its trailing slash resolves to the same directory, so both connections share
    // one channel value.
    EXPECT_EQ(channels[1], channels[0]);
    EXPECT_EQ(channels[2], CommandChannel(tmp / "vus/work"));
    EXPECT_FALSE(fs::exists(tmp / "vus/work"));

    // Each of gateway, organization and server names a store of its own, and none is a local server's.
    EXPECT_NE(make(Vu::Route::kestro("https://other.kestro.example", "o1", kServer, vias[0])).dataStoreID, id);
    // Each of these checks changes one part and keeps the rest, so a part left out of the
    // identifier would show up here.
    EXPECT_NE(make(Vu::Route::kestro(kGateway, "o2", kServer, vias[0])).dataStoreID, id);
    EXPECT_NE(make(Vu::Route::kestro(kGateway, "o1", "77e0c1d2-0000-4a4a-8b8b-123456789abc", vias[0])).dataStoreID,
              id);
    // The local server in the very directory that relays the Kestro server still gets a different
    // store.
    EXPECT_NE(make(Vu::Route::socket(vias[0])).dataStoreID, id);
}

// Both results are discarded at once, so the checks cover making and destroying a connection. The
// fixture created the directory empty, and it must still be empty afterwards.
TEST_F(RouteConnectionTest, MakingAConnectionAsksNothing)
{
    make(Vu::Route::kestro(kGateway, "o1", kServer, tmp / "vus/default"));
    make(Vu::Route::socket(tmp / "vus/default"));
    EXPECT_TRUE(session.requests().empty());
    EXPECT_TRUE(fs::is_empty(tmp / "vus/default"));
}

} // namespace
} // namespace vu
