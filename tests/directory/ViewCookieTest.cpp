// The view-cookie exchange over a scripted session, and the jar that puts the cookie in a data store.

#include "directory/DataStoreCookies.h"
#include "directory/ViewCookie.h"

#include "platform/fake/FakeHttpSession.h"
#include "platform/fake/FakeWebEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vu {

// GoogleTest finds these printers by argument-dependent lookup, so they sit in vu itself; in the
// unnamed namespace below that lookup would miss them.
void PrintTo(const ViewCookie::Error& error, std::ostream* out) { *out << error.describe(); }
void PrintTo(const HttpCookie& cookie, std::ostream* out) { *out << cookie.describe() << " = " << cookie.value; }

namespace {

using namespace std::chrono_literals;
using Error = ViewCookie::Error;

// Carries two query items: "grant", which goes out with the request, and "path", which the
// exchange removes from the address first.
const char* const kGrant = "http://127.0.0.1:4100/_vu-drem/view-grant?grant=G7&path=/";

// Throws on text that does not parse, so a mistyped address stops the test with that text and is
// not mistaken for a refusal by the exchange.
Url url(const char* text)
{
    auto parsed = Url::parse(text);
    if (!parsed)
        throw std::invalid_argument(std::string("not an address: ") + text);
    return *parsed;
}

// The defaults match a cookie set with "Path=/; HttpOnly; SameSite=Lax" by the host of kGrant, so
// a test names only what differs.
HttpCookie hostCookie(std::string name, std::string value, std::string path = "/")
{
    HttpCookie cookie;
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.domain = "127.0.0.1";
    cookie.path = std::move(path);
    cookie.httpOnly = true;
    cookie.sameSite = CookieSameSite::lax;
    return cookie;
}

class ViewCookieTest : public testing::Test {
protected:
    // Runs the exchange to its end. The answer must be scripted with session.answer() beforehand,
    // since an unanswered request stays waiting, as the cancelling test shows.
    ViewCookie::Result exchange(const char* grant) { return test::runTask(ViewCookie::exchange(session, url(grant))); }

    FakeHttpSession session;
};

TEST_F(ViewCookieTest, RequestsTheGrantWithoutItsPathItems)
{
    struct Case {
        const char* grant;
        const char* requested;
    };
    // Only whole items between "&" signs are dropped. "a=1&&path=2&b=3" splits into "a=1", "",
    // "path=2" and "b=3"; without the third it joins again to "a=1&&b=3", the empty item kept. A
    // query left with no items keeps its "?".
    const Case cases[] = {
        { kGrant, "http://127.0.0.1:4100/_vu-drem/view-grant?grant=G7" },
        { "http://h/g?path=/a&path=/b", "http://h/g?" },
        { "http://h/g", "http://h/g" },
        { "http://h/g?", "http://h/g?" },
        { "http://h/g?path", "http://h/g?" },
        { "http://h/g?path=&grant=1", "http://h/g?grant=1" },
        // Names compare exactly, after decoding; everything kept stays as it was written, in its order.
        { "http://h/g?Path=1&paths=2&p%61th=3&x=path&a%20b=%2F", "http://h/g?Path=1&paths=2&x=path&a%20b=%2F" },
        { "https://h:8443/g?a=1&&path=2&b=3", "https://h:8443/g?a=1&&b=3" },
        { "http://h/g?grant=G&path=/x#top", "http://h/g?grant=G#top" },
    };
    // The 204 carries no cookie, so each exchange fails with refused(204). That result is ignored,
    // as only the address asked for matters here.
    for (const auto& c : cases) {
        session.answer(204);
        exchange(c.grant);
        ASSERT_FALSE(session.requests().empty());
        EXPECT_EQ(session.requests().back().url.string(), c.requested) << c.grant;
    }
    // One request for each case: a refused answer is not tried again.
    EXPECT_EQ(session.requests().size(), std::size(cases));
}

TEST_F(ViewCookieTest, AsksAsATopLevelNavigationThatTheUserStarted)
{
    session.answer(204);
    exchange(kGrant);
    ASSERT_EQ(session.requests().size(), 1u);
    const auto& request = session.requests().front();
    // The whole header list is compared, so a header added to the request fails here too.
    const HttpHeaders expected { { "Sec-Fetch-Mode", "navigate" }, { "Sec-Fetch-Dest", "document" },
                                 { "Sec-Fetch-Site", "none" } };
    EXPECT_EQ(request.headers, expected);
    EXPECT_EQ(request.redirects, HttpRedirects::sameOrigin);
    EXPECT_EQ(request.timeout, std::optional<Duration>(60s));
    EXPECT_EQ(request.idleTimeout, 15s);
    EXPECT_FALSE(request.wantsBody);
}

TEST_F(ViewCookieTest, ANoContentAnswerYieldsItsFirstCookieParsedForTheWholeGrant)
{
    // The two cookies arrive under differently cased header names, and both count as Set-Cookie;
    // the earlier one is the result.
    const HttpHeaders headers { { "Content-Length", "0" },
                                { "Set-Cookie", "vu-view=first; Path=/; HttpOnly; SameSite=Lax" },
                                { "set-cookie", "other=second; Path=/; HttpOnly; SameSite=Lax" } };
    session.answer(204, headers);
    const auto result = exchange(kGrant);
    // Must stop the test on failure, because reading *result from an expected that holds an error
    // is undefined.
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(*result, hostCookie("vu-view", "first"));
    // Parsed for the grant as it was received, "path" item and all, not for the address requested.
    ASSERT_EQ(session.cookieParses().size(), 1u);
    EXPECT_EQ(session.cookieParses().front(), (FakeHttpSession::CookieParse { headers, url(kGrant) }));
}

TEST_F(ViewCookieTest, AnyOtherAnswerIsRefusedWithItsStatus)
{
    struct Case {
        int status;
        HttpHeaders headers;
    };
    // With 204 the cookie decides: none at all, or only ones that do not parse for the grant (no
    // name, a foreign domain), is a refusal. With another status a good cookie does not help, so
    // 200 with "vu-view=x" is still refused(200).
    const Case cases[] = {
        { 204, {} },
        { 204, { { "Set-Cookie", "=nameless" }, { "Set-Cookie", "vu-view=x; Domain=example.com" } } },
        { 200, { { "Set-Cookie", "vu-view=x; Path=/" } } },
        { 302, { { "Location", "/" }, { "Set-Cookie", "vu-view=x; Path=/" } } },
        { 403, {} },
        { 500, { { "Set-Cookie", "vu-view=x; Path=/" } } },
    };
    for (const auto& c : cases) {
        session.answer(c.status, c.headers);
        const auto result = exchange(kGrant);
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error(), Error::refused(c.status));
    }
}

TEST_F(ViewCookieTest, AGrantThatIsNoAddressToFetchIsRefusedWithoutARequest)
{
    // Each text has to pass Url::parse, or url() would throw before the exchange is reached. What
    // they lack is an http or https scheme or a host.
    for (const char* grant : { "file:///etc/hosts?grant=G", "ftp://127.0.0.1/g?grant=G", "data:,grant", "http:/g?grant=G",
                               "mailto:someone@example.com" }) {
        const auto result = exchange(grant);
        ASSERT_FALSE(result) << grant;
        // Zero is no HTTP status, so it tells a refusal made before asking from one that a server
        // answered.
        EXPECT_EQ(result.error(), Error::refused(0)) << grant;
    }
    EXPECT_TRUE(session.requests().empty());
}

TEST_F(ViewCookieTest, AFailedRequestIsPassedOnUnchanged)
{
    for (const auto& failure : { HttpError { HttpErrorKind::timedOut, "Socket I/O timed out" },
                                 HttpError { HttpErrorKind::cannotConnect, "Connection refused" },
                                 HttpError { HttpErrorKind::badCertificate, "Unacceptable TLS certificate" } }) {
        session.answer(std::unexpected(failure));
        const auto result = exchange(kGrant);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::request(failure));
        EXPECT_EQ(result.error().describe(), name(failure.kind));
    }
    // A failed request has no headers, so the session must not be asked to parse cookies.
    EXPECT_TRUE(session.cookieParses().empty());
}

// Cancelling still delivers a result: the callback runs with an HttpError of kind cancelled, and
// the session is left with no waiting request.
TEST_F(ViewCookieTest, CancellingTheExchangeCancelsTheRequest)
{
    std::optional<ViewCookie::Result> result;
    // No answer is scripted, so the request hangs. The callback writes to result by reference,
    // which is why result is declared before the handle and outlives it.
    auto handle = spawn(ViewCookie::exchange(session, url(kGrant)), [&](ViewCookie::Result r) { result = std::move(r); });
    ASSERT_EQ(session.waiting(), 1u);
    handle.cancel();
    // The outcome may come through the main loop after cancel() has returned, so the loop is run
    // until it is there, for at most five seconds.
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 5s));
    ASSERT_FALSE(*result);
    ASSERT_TRUE(result->error().is<HttpError>());
    EXPECT_EQ(result->error().request().kind, HttpErrorKind::cancelled);
    EXPECT_EQ(session.waiting(), 0u);
}

TEST(ViewCookieError, DescribesItsCase)
{
    EXPECT_EQ(Error::refused(403).describe(), "refused(403)");
    EXPECT_EQ(Error::refused(0), Error::failure(ViewCookie::Failure::refused(0)));
    EXPECT_NE(Error::refused(204), Error::refused(200));
    // The library's words may name the host; only the kind is told.
    EXPECT_EQ(Error::request({ HttpErrorKind::hostNotFound, "Error resolving \"vu-7.relay.kestro.example\"" }).describe(),
              "hostNotFound");
}

TEST(DataStoreCookies, PutsTheCookieInTheStoreOfItsIdAndKeepsItThere)
{
    FakeWebEngine engine;
    const auto id = Uuid::random();
    // A second id shows that the jar writes to the store it was made for and not to one that all
    // ids share.
    const auto other = Uuid::random();
    DataStoreCookies jar(engine, id);
    const auto cookie = hostCookie("vu-view", "granted");
    // No page holds the store yet, as before a window's first load: the cookie must still be there for it.
    test::runTask(jar.set(cookie));
    EXPECT_EQ(engine.fakeDataStore(id)->fakeCookies().all(), std::vector<HttpCookie> { cookie });
    EXPECT_TRUE(engine.fakeDataStore(other)->fakeCookies().all().empty());

    // A copy of the jar writes to the same store. The renewed cookie has the same name, domain and
    // path, so it replaces the first and the store holds one cookie, not two.
    auto copy = jar;
    const auto renewed = hostCookie("vu-view", "renewed");
    test::runTask(copy.set(renewed));
    EXPECT_EQ(engine.fakeDataStore(id)->fakeCookies().all(), std::vector<HttpCookie> { renewed });
    EXPECT_EQ(copy, jar);
    EXPECT_EQ(jar.id(), id);
}

} // namespace
} // namespace vu
