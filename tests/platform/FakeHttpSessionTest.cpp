// The scripted HTTP session that the unit tests of HTTP users stand on, and the shared HTTP values.

#include "platform/fake/FakeHttpSession.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using namespace std::chrono_literals;

// Queues answers in a fake session, runs its request tasks and checks which request gets which
// answer. An answer queued ahead goes to the next request; a request that finds none waits for a
// later answer() or its own cancellation. The session also records requests and cookie parses, so
// a test can inspect them afterwards. The text given to requestFor() must be a valid URL, because
// the parse result is dereferenced at once.
HttpRequest requestFor(const char* text)
{
    HttpRequest request;
    request.url = *Url::parse(text);
    return request;
}

TEST(HttpHeaders, FindTheFirstFieldWithoutRegardToCase)
{
    // The two cookie fields differ in case, so a lookup matches both and the list order decides:
    // a=1, not b=2.
    const HttpHeaders headers { { "Set-Cookie", "a=1" }, { "set-cookie", "b=2" }, { "Location", "/" } };
    EXPECT_EQ(headerValue(headers, "SET-COOKIE"), "a=1");
    EXPECT_EQ(headerValue(headers, "location"), "/");
    EXPECT_EQ(headerValue(headers, "Cookie"), std::nullopt);
    EXPECT_EQ((HttpError { HttpErrorKind::connectionLost, "closed" }).describe(), "connectionLost(closed)");
}

TEST(FakeHttpSession, AnswersInOrderAndRequestsBeyondTheScriptWait)
{
    FakeHttpSession session;
    session.answer(204);
    session.answer(std::unexpected(HttpError { HttpErrorKind::timedOut, "slow" }));
    const auto first = test::runTask(session.get(requestFor("http://h/one")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 204);
    EXPECT_EQ(first->url.string(), "http://h/one");
    const auto second = test::runTask(session.get(requestFor("http://h/two")));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, HttpErrorKind::timedOut);

    std::optional<HttpSession::Result> late;
    // The handle of this spawn is dropped and the request still waits, so dropping it does not
    // cancel. The callback writes into a local, which has to live until the result is delivered.
    spawn(session.get(requestFor("http://h/three")), [&](HttpSession::Result r) { late = std::move(r); });
    std::optional<HttpSession::Result> cancelled;
    auto gone = spawn(session.get(requestFor("http://h/four")), [&](HttpSession::Result r) { cancelled = std::move(r); });
    EXPECT_EQ(session.waiting(), 2u);
    gone.cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return cancelled.has_value(); }, 5s));
    ASSERT_FALSE(*cancelled);
    EXPECT_EQ(cancelled->error().kind, HttpErrorKind::cancelled);
    // The cancelled /four no longer waits, so this answer goes to /three.
    session.answer(200);
    ASSERT_TRUE(runMainLoopUntil([&] { return late.has_value(); }, 5s));
    ASSERT_TRUE(*late);
    EXPECT_EQ((*late)->url.string(), "http://h/three");
    EXPECT_EQ(session.requests().size(), 4u);
    EXPECT_EQ(session.waiting(), 0u);
}

TEST(FakeHttpSession, ParsesTheCookiesTestsNeed)
{
    struct Case {
        const char* field;
        std::optional<HttpCookie> expected;
    };
    const auto cookie = [](std::string domain, std::string path, bool secure, bool httpOnly, CookieSameSite sameSite) {
        return HttpCookie { "n", "v", std::move(domain), std::move(path), std::nullopt, secure, httpOnly, sameSite };
    };
    // Without a Path, or with one that does not begin with a slash, the cookie gets the folder of
    // the request's path: /app/grant gives /app. A Domain is lowercased and kept with one leading
    // dot, while a missing one leaves the bare host. ample.com is refused although a.example.com
    // ends in those letters, since a match has to start at a label.
    const Case cases[] = {
        { "n=v", cookie("a.example.com", "/app", false, false, CookieSameSite::none) },
        { " n = v ; Path=/ ; Secure; HttpOnly; SameSite=Strict", cookie("a.example.com", "/", true, true, CookieSameSite::strict) },
        { "n=v; Domain=.Example.com; Path=relative; samesite=lax", cookie(".example.com", "/app", false, false, CookieSameSite::lax) },
        { "n=v; Domain=a.example.com", cookie(".a.example.com", "/app", false, false, CookieSameSite::none) },
        { "n=v; Domain=other.com", std::nullopt },
        { "n=v; Domain=ample.com", std::nullopt },
        { "novalue", std::nullopt },
        { "=v", std::nullopt },
        { "", std::nullopt },
    };
    FakeHttpSession session;
    const auto at = *Url::parse("https://a.example.com/app/grant?x=1");
    for (const auto& c : cases) {
        const auto parsed = session.parseCookies({ { "Set-Cookie", c.field } }, at);
        // front() may only be read when something was parsed; on an empty vector it is undefined.
        EXPECT_EQ(parsed.empty() ? std::nullopt : std::optional(parsed.front()), c.expected) << c.field;
    }
    const HttpHeaders several { { "Set-Cookie", "a=1" }, { "X-Other", "b=2" }, { "SET-COOKIE", "c=3" } };
    const auto parsed = session.parseCookies(several, at);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "a");
    EXPECT_EQ(parsed[1].name, "c");
    EXPECT_EQ(session.cookieParses().back(), (FakeHttpSession::CookieParse { several, at }));
}

} // namespace
} // namespace vu
