// The platform layer's web values and the headless engine that the page and window tests stand on.

#include "platform/FrameInfo.h"
#include "platform/NavigationPolicy.h"
#include "platform/fake/FakeWebDownload.h"
#include "platform/fake/FakeWebEngine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

// Checks origin parsing and header lookup as plain values, then drives the fake engine, page and
// cookie store the way a browser engine would be driven. A page holds a script call until the test
// answers or cancels it, unless an answer was queued beforehand. Messages, address changes and
// questions go from the page to followers or deciders, and defaults apply where none is set. The
// fakes keep what they were given, which is what the tests read back.
TEST(SecurityOrigin, ReadsSerializedOrigins)
{
    struct Case {
        const char* text;
        std::optional<SecurityOrigin> expected;
    };
    // A missing port is stored as 0. The scheme is lowercased but the host keeps its case, and the
    // brackets of an IPv6 host are dropped. Text with a path, or without a scheme and host, is no
    // origin.
    const Case cases[] = {
        { "http://127.0.0.1:8080", SecurityOrigin { "http", "127.0.0.1", 8080 } },
        { "https://Example.COM", SecurityOrigin { "https", "Example.COM", 0 } },
        { "HTTP://host", SecurityOrigin { "http", "host", 0 } },
        { "http://[::1]:3000", SecurityOrigin { "http", "::1", 3000 } },
        { "null", std::nullopt },
        { "", std::nullopt },
        { "http://host/path", std::nullopt },
        { "about:blank", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecurityOrigin::parse(c.text), c.expected) << c.text;
    // describe() puts the brackets back around a host with colons, as the port could not be told
    // apart otherwise, and leaves out port 0.
    EXPECT_EQ((SecurityOrigin { "http", "::1", 3000 }).describe(), "http://[::1]:3000");
    EXPECT_EQ((SecurityOrigin { "https", "host", 0 }).describe(), "https://host");
}

TEST(NavigationResponse, FindsHeadersWithoutRegardToCase)
{
    NavigationResponse response;
    response.headers = { { "Content-Type", "text/plain" }, { "content-disposition", "attachment" },
                         { "Content-Disposition", "inline" } };
    EXPECT_EQ(response.header("CONTENT-DISPOSITION"), "attachment");
    EXPECT_EQ(response.header("x-missing"), std::nullopt);
}

TEST(FakeWebEngine, SameStoreForTheSameIdWhileHeld)
{
    FakeWebEngine engine;
    const auto id = Uuid::random();
    // This local keeps the store alive, so the second lookup has a living object to find and
    // compare with.
    auto store = engine.dataStore(id);
    EXPECT_EQ(engine.dataStore(id), store);
    EXPECT_NE(engine.dataStore(Uuid::random()), store);
    auto page = engine.makePage(WebPageConfiguration { id, { "vuHost" } });
    EXPECT_EQ(engine.lastPage().get(), page.get());
    EXPECT_EQ(page->dataStoreId(), id);
}

class FakeWebPageTest : public testing::Test {
protected:
    // A new page for each test, so held scripts and recorded calls do not carry over. Its one
    // configured message handler is vuHost.
    FakeWebPage page { WebPageConfiguration { Uuid::random(), { "vuHost" } } };
};

TEST_F(FakeWebPageTest, HeldScriptsAreAnsweredOldestFirstAndCancellationAnswersCancelled)
{
    std::vector<std::expected<Json, ScriptError>> answers;
    // Both callbacks append to the same vector, so its order is the order in which the calls were
    // answered, not the order in which they were made.
    auto first = spawn(page.callAsyncJavaScript("one", Json::object()), [&](auto&& a) { answers.push_back(a); });
    auto second = spawn(page.callAsyncJavaScript("two", Json::object()), [&](auto&& a) { answers.push_back(a); });
    EXPECT_EQ(page.heldScripts(), 2u);
    // Cancelling the younger call must leave the older one held. Its callback is seen after the
    // main loop has been drained.
    second.cancel();
    test::drainMainLoop();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error().kind, ScriptErrorKind::cancelled);
    // Only "one" is still held and gets this answer before the call returns, with no draining in
    // between. With nothing held, the next attempt returns false.
    EXPECT_TRUE(page.answerHeldScript(Json("done")));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], Json("done"));
    EXPECT_FALSE(page.answerHeldScript(Json(1)));
    ASSERT_EQ(page.scriptCalls.size(), 2u);
    EXPECT_EQ(page.scriptCalls[0].body, "one");

    // An answer queued before the call is used by it at once, so "three" is never held and
    // runTask() can finish.
    page.scriptAnswers.push_back(std::unexpected(ScriptError { ScriptErrorKind::exception, "boom" }));
    auto failed = test::runTask(page.callAsyncJavaScript("three", Json::object()));
    EXPECT_EQ(failed.error(), (ScriptError { ScriptErrorKind::exception, "boom" }));
}

TEST_F(FakeWebPageTest, MessagesReachFollowersOnlyForConfiguredHandlers)
{
    std::vector<ScriptMessage> seen;
    page.scriptMessages.follow([&](ScriptMessage m) { seen.push_back(std::move(m)); });
    page.post("vuHost", Json { { "kind", "hello" } }, FrameInfo::main(std::nullopt));
    // This name is not in the page's configuration, so the message is dropped and the follower
    // sees only the first.
    page.post("other", Json(1), FrameInfo::main(std::nullopt));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].handler, "vuHost");
}

TEST_F(FakeWebPageTest, QuestionsWithoutDeciderOrPresenterGetTheDefaults)
{
    EXPECT_EQ(test::runTask(page.ask(NavigationAction {})), ActionPolicy::allow);
    EXPECT_EQ(test::runTask(page.ask(NavigationResponse {})), ResponsePolicy::allow);
    EXPECT_FALSE(test::runTask(page.confirm("sure?", FrameInfo::main(std::nullopt))));
    // Without a presenter the prompt counts as dismissed: the result is nullopt, not the "x"
    // passed along.
    EXPECT_EQ(test::runTask(page.prompt("name?", "x", FrameInfo::main(std::nullopt))), std::nullopt);
    auto download = std::make_shared<FakeWebDownload>();
    // With nobody to take it, the download is refused and also cancelled, so it does not go on
    // unowned. The shared pointer kept here lets the test see that.
    EXPECT_FALSE(page.startDownload(download));
    EXPECT_TRUE(download->isCancelled());
}

TEST_F(FakeWebPageTest, AddressChangesAreToldOnlyWhenTheyChange)
{
    int told = 0;
    page.addressChanged.follow([&] { ++told; });
    page.setUrl(Url::parse("http://127.0.0.1:1/a"));
    page.setUrl(Url::parse("http://127.0.0.1:1/a"));
    // Told once for the first setUrl() and once for this list, but not for the repeated address,
    // which makes 2. Index 1 is the current entry, so offset -1 is h/1 and offset 1 lies past the
    // end.
    page.setBackForwardList({ *Url::parse("http://h/1"), *Url::parse("http://h/2") }, 1);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(page.backForwardItem(-1)->url, *Url::parse("http://h/1"));
    EXPECT_EQ(page.backForwardItem(1), std::nullopt);
}

TEST(FakeCookieStore, ReplacesByNameDomainAndPathAndMatchesRequests)
{
    FakeCookieStore cookies;
    auto set = [&](HttpCookie c) { test::runTask(cookies.set(std::move(c))); };
    set(HttpCookie { "a", "1", "example.com", "/" });
    set(HttpCookie { "a", "2", "example.com", "/" });
    set(HttpCookie { "b", "x", ".example.com", "/app" });
    set(HttpCookie { "s", "y", "example.com", "/", std::nullopt, true });
    // Four calls leave three cookies: the second "a" has the same name, domain and path as the
    // first and replaces it.
    EXPECT_EQ(cookies.all().size(), 3u);
    auto names = [&](const char* url) {
        std::vector<std::string> found;
        for (const auto& c : test::runTask(cookies.cookies(*Url::parse(url))))
            found.push_back(c.name + "=" + c.value);
        return found;
    };
    // "s" is missing because it is secure and the address is http; "b" because / is not below
    // /app.
    EXPECT_EQ(names("http://example.com/"), (std::vector<std::string> { "a=2" }));
    // Only the domain with a leading dot covers subdomains, so www gets "b" but neither "a" nor
    // "s".
    EXPECT_EQ(names("https://www.example.com/app/x"), (std::vector<std::string> { "b=x" }));
    // /apps begins with the letters of /app but is not below it, so "b" stays out. "s" goes along
    // over https.
    EXPECT_EQ(names("https://example.com/apps"), (std::vector<std::string> { "a=2", "s=y" }));
    EXPECT_EQ(names("http://other.com/"), std::vector<std::string> {});
}

} // namespace
} // namespace vu
