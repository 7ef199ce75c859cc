// The view cookie from grant to page: the exchange over libsoup against a server that answers grants as the
// local server's Kestro side does, and the jar that puts the cookie in a WebKitGTK data store.

#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "support/EngineHome.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "directory/DataStoreCookies.h"
#include "directory/ViewCookie.h"

#include "base/Strings.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

class ViewCookieExchangeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = new test::TempDir;
        engine_ = test::engineIn(home_->path());
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        delete home_;
    }

    ViewCookieExchangeTest()
    {
        // A grant answers its cookie once, to a top-level navigation the user started; with a "path" item it
        // sends the browser there instead.
        server.on("/_vu-drem/view-grant", [this](const test::HttpTestServer::Request& request) {
            const auto query = request.query.value_or("");
            for (auto item : split(query, '&'))
                if (startsWith(item, "path="))
                    return test::HttpTestServer::Answer { 302, { { "Location", std::string(item.substr(5)) } } };
            const bool navigation = request.header("Sec-Fetch-Mode") == "navigate"
                && request.header("Sec-Fetch-Dest") == "document" && request.header("Sec-Fetch-Site") == "none";
            if (!navigation || used)
                return test::HttpTestServer::Answer { 403 };
            used = true;
            return test::HttpTestServer::Answer {
                204, { { "Set-Cookie", "vu-view=granted; Path=/; HttpOnly; SameSite=Lax" }, { "Set-Cookie", "later=1" } }
            };
        });
        server.on("/", [](const auto&) { return test::HttpTestServer::Answer { 200, {}, "page" }; });
    }

    static inline test::TempDir* home_ = nullptr;
    static inline GtkWebEngine* engine_ = nullptr;
    test::HttpTestServer server;
    SoupHttpSession session;
    bool used = false;
};

TEST_F(ViewCookieExchangeTest, TheGrantsCookieReachesTheDataStore)
{
    const auto grant = *Url::parse(server.url("/_vu-drem/view-grant?grant=G7&path=/"));
    const auto cookie = test::runTask(ViewCookie::exchange(session, grant), 30s);
    ASSERT_TRUE(cookie) << cookie.error().describe();
    EXPECT_EQ(*cookie, (HttpCookie { "vu-view", "granted", "127.0.0.1", "/", std::nullopt, false, true, CookieSameSite::lax }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().query, "grant=G7");
    EXPECT_EQ(server.requests().front().header("Cookie"), std::nullopt);

    // Used once, the grant is refused; the session sent nothing of the first answer's cookies.
    const auto again = test::runTask(ViewCookie::exchange(session, grant), 30s);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), ViewCookie::Error::refused(403));
    EXPECT_EQ(server.requests().back().header("Cookie"), std::nullopt);

    // No page holds the store yet, as before a window's first load. WebKit forgets the session cookies of a
    // network session that ends, so the jar must keep the store for the cookie to be there.
    const auto id = Uuid::random();
    DataStoreCookies jar(*engine_, id);
    test::runTask(jar.set(*cookie), 30s);
    const auto held = test::runTask(engine_->dataStore(id)->cookies().cookies(*Url::parse(server.url("/"))), 30s);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "vu-view");
    EXPECT_EQ(held[0].value, "granted");
    EXPECT_TRUE(held[0].httpOnly);
}

TEST_F(ViewCookieExchangeTest, ACookieFromAnotherOriginOrForAWiderDomainIsRefused)
{
    // Another origin whose grant answer sets a cookie: a redirect there must not yield it for this grant.
    test::HttpTestServer elsewhere;
    elsewhere.on("/_vu-drem/view-grant", [](const auto&) {
        return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "vu-view=foreign; Path=/" } } };
    });
    server.on("/moved", [&](const auto&) {
        return test::HttpTestServer::Answer { 302, { { "Location", elsewhere.url("/_vu-drem/view-grant?grant=G7") } } };
    });
    server.on("/wide", [](const auto&) {
        return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "vu-view=wide; Domain=0.0.1; Path=/" } } };
    });
    // Secure, sent over plain http: meant for a channel this is not.
    server.on("/secure", [](const auto&) {
        return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "vu-view=secure; Path=/; Secure; HttpOnly" } } };
    });
    // A redirect on the grant's own origin is followed.
    server.on("/here", [this](const auto&) {
        return test::HttpTestServer::Answer { 307, { { "Location", server.url("/_vu-drem/view-grant?grant=G8") } } };
    });

    const auto moved = test::runTask(ViewCookie::exchange(session, *Url::parse(server.url("/moved?grant=G7"))), 30s);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), ViewCookie::Error::refused(302));
    EXPECT_TRUE(elsewhere.requests().empty());

    const auto wide = test::runTask(ViewCookie::exchange(session, *Url::parse(server.url("/wide?grant=G7"))), 30s);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), ViewCookie::Error::refused(204));

    const auto secure = test::runTask(ViewCookie::exchange(session, *Url::parse(server.url("/secure?grant=G7"))), 30s);
    ASSERT_FALSE(secure);
    EXPECT_EQ(secure.error(), ViewCookie::Error::refused(204));

    const auto here = test::runTask(ViewCookie::exchange(session, *Url::parse(server.url("/here?grant=G8"))), 30s);
    ASSERT_TRUE(here) << here.error().describe();
    EXPECT_EQ(here->value, "granted");
}

TEST_F(ViewCookieExchangeTest, ARequestThatGetsNoAnswerIsDescribedByItsKindAlone)
{
    // libsoup's own words name the host it could not resolve.
    const auto failed = test::runTask(ViewCookie::exchange(session, *Url::parse("http://vu-grant.invalid/g?grant=G7")), 30s);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().is<HttpError>());
    EXPECT_NE(failed.error().request().detail.find("vu-grant.invalid"), std::string::npos)
        << "the words name the host: " << failed.error().request().detail;
    EXPECT_EQ(failed.error().describe(), "hostNotFound");
}

} // namespace
} // namespace vu
