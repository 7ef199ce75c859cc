// The Kestro connection over the command channel of a stand-in local server that holds the account, in a
// short temporary home: the listing and the grants are the server's own. The grant is traded through a
// scripted HTTP session, since the real one belongs to the desktop backend.

#include "directory/KestroConnection.h"

#include "platform/fake/FakeHttpSession.h"
#include "support/TestSupport.h"
#include "runtime/LocalVu.h"
#include "runtime/RuntimeCopies.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

// The stand-in's demo account and the servers it lists.
const char* const kGateway = "https://relay.kestro.example";
const char* const kOwn = "org-personal-4b1d";
const char* const kAtlas = "6f1c2a9e-3b7d-4e52-9a1f-0c8d7e6b5a41";  // own, online
const char* const kLedger = "b2e4d6f8-1a3c-4e5f-8b7d-9c0e2f4a6b8d"; // own, offline
const char* const kHarbor = "0d9c8b7a-6f5e-4d3c-2b1a-f0e9d8c7b6a5"; // shared by org-friends-77c2, online
const char* const kFriends = "org-friends-77c2";

// Stores a cookie as soon as the task runs, so a finished origin() can be checked against the list
// directly.
class RecordingJar final : public ViewCookieJar {
public:
    Task<void> set(HttpCookie cookie) override { return store(&cookies, std::move(cookie)); }
    std::vector<HttpCookie> cookies;

private:
    // A static coroutine that takes the cookie by value: its frame owns the cookie, and the list
    // it points to must outlive the task.
    static Task<void> store(std::vector<HttpCookie>* cookies, HttpCookie cookie)
    {
        cookies->push_back(std::move(cookie));
        // Makes this function a coroutine; without it the body would be an ordinary function that
        // returns no Task.
        co_return;
    }
};

class KestroConnectionStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        ASSERT_TRUE(share) << "VU_SHARE_DIR names the build's share/vu-app";
        const auto payload = std::filesystem::path(share) / "runtime";
        ASSERT_TRUE(std::filesystem::exists(payload / "MANIFEST"));
        signedIn(true);
        auto copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        vu = LocalVu::make("default", home / "Library/Application Support/Vu/vus/default", payload, copies, 60s);
        vu->startAsked();
        // A start that failed also stops being busy, so the wait alone proves nothing; the state
        // is compared separately afterwards.
        ASSERT_TRUE(runMainLoopUntil([&] { return !vu->state().isBusy(); }, 90s)) << vu->state().description();
        ASSERT_EQ(vu->state(), LocalVuState::started()) << vu->state().description();
    }

    // GoogleTest runs this even after a fatal failure in SetUp, when vu may be null or not
    // started.
    void TearDown() override
    {
        if (vu && vu->state() == LocalVuState::started())
            test::runTask(vu->stop());
    }

    // Replaces the whole account file. The stream is a temporary that closes at the end of the
    // statement, so the content is written before the caller goes on.
    void signedIn(bool yes)
    {
        Json account = nullptr;
        if (yes)
            account = { { "organization", kOwn }, { "organizationName", "Personal" } };
        std::ofstream(home / ".vu-standin.json") << compactJson({ { "kestro", { { "account", account } } } });
    }

    // Passes no account of its own, so listings and grants travel over the real channel; just the
    // HTTP exchange is scripted.
    KestroConnection make(std::string organization, std::string server, std::string gateway = kGateway)
    {
        return KestroConnection(vu->channel(), std::move(gateway), std::move(organization), std::move(server), jar,
                                Clock::continuous(), session);
    }

    test::TempDir home;
    // Reads home while being built, so it has to stay declared after it.
    test::ScopedEnv homeVariable { "HOME", home.path().string() };
    std::shared_ptr<LocalVu> vu;
    FakeHttpSession session;
    std::shared_ptr<RecordingJar> jar = std::make_shared<RecordingJar>();
};

TEST_F(KestroConnectionStandIn, OwnAndSharedServersOpenAtTheirGrantsOrigin)
{
    for (auto [organization, server] : { std::pair { kOwn, kAtlas }, std::pair { kFriends, kHarbor } }) {
        auto connection = make(organization, server);
        // Queued before origin() runs, because the exchange takes its answer from this script.
        session.answer(204, { { "Set-Cookie", "vu-view=granted; Path=/; HttpOnly" } });
        auto origin = test::runTask(connection.origin());
        ASSERT_TRUE(origin) << server << ": " << origin.error().describe();

        ASSERT_FALSE(session.requests().empty());
        const Url requested = session.requests().back().url;
        EXPECT_EQ(requested.host(), "127.0.0.1");
        EXPECT_EQ(requested.path(), "/_vu-drem/view-grant");
        EXPECT_EQ(requested.query()->find("path="), std::string::npos) << "the grant keeps its path item";
        // The server's port is not known beforehand, so the expected origin is built from the port
        // that was requested. A missing port becomes 0.
        EXPECT_EQ(origin->string(), "http://127.0.0.1:" + std::to_string(requested.port().value_or(0)));
        ASSERT_FALSE(jar->cookies.empty());
        EXPECT_EQ(jar->cookies.back().value, "granted");
    }
    // One cookie for each of the two servers opened.
    EXPECT_EQ(jar->cookies.size(), 2u);
}

TEST_F(KestroConnectionStandIn, ServersTheAccountDoesNotOpenAreRefused)
{
    struct Case {
        const char* organization;
        const char* server;
        const char* gateway;
        KestroConnection::Refusal refusal;
    };
    // A server is looked up together with its organization: kHarbor exists but is shared by
    // kFriends, so it is not listed under kOwn, and kAtlas is not listed under kFriends.
    const Case cases[] = {
        { kOwn, kLedger, kGateway, KestroConnection::Refusal::offline },
        { kOwn, kHarbor, kGateway, KestroConnection::Refusal::notListed },
        { kFriends, kAtlas, kGateway, KestroConnection::Refusal::notListed },
        { kOwn, kAtlas, "https://other.kestro.example", KestroConnection::Refusal::notListed },
    };
    for (const auto& c : cases) {
        auto connection = make(c.organization, c.server, c.gateway);
        EXPECT_EQ(test::runTask(connection.origin()), std::unexpected(VuConnectionError(c.refusal))) << c.server;
    }
    // Changes the account while the server keeps running. kAtlas would open otherwise, so the
    // refusal that follows comes from the sign-out alone.
    signedIn(false);
    auto connection = make(kOwn, kAtlas);
    EXPECT_EQ(test::runTask(connection.origin()),
              std::unexpected(VuConnectionError(KestroConnection::Refusal::signedOut)));
    // All refusals above have to happen before a grant is exchanged.
    EXPECT_TRUE(session.requests().empty());
    EXPECT_TRUE(jar->cookies.empty());
}

} // namespace
} // namespace vu
