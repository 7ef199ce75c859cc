// The libsoup HTTP session against a real server on 127.0.0.1: redirects, header fields, bodies, no cookies
// kept, the errors of requests that got no answer, and libsoup's reading of Set-Cookie fields.

#include "base/Clock.h"
#include "base/MainLoop.h"
#include "platform/gtk/SoupHttpSession.h"
#include "support/HttpTestServer.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Binary mode keeps the bytes as they are on disk, so the result can be compared exactly. A file
// that cannot be opened reads as an empty string, so a missing file shows up as a mismatch against
// the expected text.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parse result is dereferenced unchecked, so the text has to be a valid URL. Everything but
// the address keeps its default, and each test then sets only the fields it is about.
HttpRequest requestFor(const std::string& text)
{
    HttpRequest request;
    request.url = *Url::parse(text);
    return request;
}

// A listener that takes one connection, reads the request's head and closes without a word.
class HangingUp {
public:
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket is
    // already listening when the constructor returns, so a client may connect at once, even before
    // the thread has reached accept.
    HangingUp()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 1);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // The wait is limited to 20 seconds so that the join in the destructor still returns
            // when no client ever connects.
            pollfd waiting { fd_, POLLIN, 0 };
            if (poll(&waiting, 1, 20000) != 1)
                return;
            const int peer = accept(fd_, nullptr, nullptr);
            std::string head;
            char chunk[512];
            // The blank line that ends the head may be split between two reads, so the search
            // covers all that has been gathered and not just the newest chunk. Reading the whole
            // head first means the client has sent its request by the time the connection ends,
            // which is a lost connection and not a refused one.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto got = read(peer, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                head.append(chunk, static_cast<std::size_t>(got));
            }
            close(peer);
        });
    }
    ~HangingUp()
    {
        // Joined before the listener is closed, because the thread still polls and accepts on that
        // descriptor until it ends.
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Each test gets its own server and session, so the requests the server has recorded come from
// that test alone. Tests add further paths to the server before they send their requests.
class SoupHttpSessionTest : public testing::Test {
protected:
    SoupHttpSessionTest()
    {
        server.on("/start", [](const auto&) {
            // The Location is relative, so the session has to resolve it against the address it
            // asked for.
            return test::HttpTestServer::Answer { 302, { { "Location", "/final?x=1" } }, "" };
        });
        server.on("/final", [](const auto&) {
            return test::HttpTestServer::Answer {
                200, { { "X-One", "1" }, { "Set-Cookie", "a=1; Path=/" }, { "Set-Cookie", "b=2; Path=/" } }, "done"
            };
        });
        // Used by the time-out and cancel tests, which need a request that reaches the server and
        // then stays unfinished.
        server.on("/hold", [](const auto&) { return test::HttpTestServer::Answer { 200, {}, "", true }; });
        // Redirects to itself, so following it can only end by the session giving up, which is
        // expected as an error of kind other.
        server.on("/loop", [](const auto&) { return test::HttpTestServer::Answer { 302, { { "Location", "/loop" } } }; });
    }

    // Takes the request by value, so a test can keep its own copy, change a field and send it
    // again.
    HttpSession::Result get(HttpRequest request) { return test::runTask(session.get(std::move(request)), 30s); }

    // Declared before the session and so destroyed after it: the server is still there while the
    // session is torn down.
    test::HttpTestServer server;
    SoupHttpSession session;
};

TEST_F(SoupHttpSessionTest, FollowsRedirectsAndAnswersTheFinalAnswer)
{
    auto request = requestFor(server.url("/start"));
    request.headers = { { "Sec-Fetch-Mode", "navigate" }, { "X-Test", "kept" } };
    const auto answer = get(request);
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->url.string(), server.url("/final?x=1"));
    // The server wrote the field as X-One; the lower-case lookup shows that names match without
    // regard to case.
    EXPECT_EQ(answer->header("x-one"), "1");
    // Several Set-Cookie fields stay apart, in order.
    HttpHeaders cookies;
    for (const auto& field : answer->headers)
        if (field.first == "Set-Cookie")
            cookies.push_back(field);
    EXPECT_EQ(cookies, (HttpHeaders { { "Set-Cookie", "a=1; Path=/" }, { "Set-Cookie", "b=2; Path=/" } }));
    // The server did send "done", but a body is handed over only when the request has wantsBody
    // set.
    EXPECT_EQ(answer->body, std::nullopt);
    // The request's own fields go with every hop.
    for (const auto& seen : server.requests()) {
        EXPECT_EQ(seen.header("X-Test"), "kept") << seen.path;
        EXPECT_EQ(seen.header("Sec-Fetch-Mode"), "navigate") << seen.path;
    }

    request.wantsBody = true;
    const auto withBody = get(request);
    ASSERT_TRUE(withBody);
    EXPECT_EQ(withBody->body, "done");
}

// The second server listens on another port, and that alone makes it another origin. A redirect
// that may not be followed is no error: the 302 itself comes back, with the address that gave it.
TEST_F(SoupHttpSessionTest, ARequestForItsOwnOriginFollowsNoRedirectThatLeavesIt)
{
    test::HttpTestServer elsewhere;
    elsewhere.on("/", [](const auto&) { return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "v=other" } } }; });
    server.on("/away", [&](const auto&) {
        return test::HttpTestServer::Answer { 302, { { "Location", elsewhere.url("/") } } };
    });
    auto request = requestFor(server.url("/away"));
    request.redirects = HttpRedirects::sameOrigin;
    const auto answer = get(request);
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->url.string(), server.url("/away"));
    EXPECT_TRUE(elsewhere.requests().empty());

    // On its own origin it follows as any request does; so does a request that follows every redirect.
    auto staying = requestFor(server.url("/start"));
    staying.redirects = HttpRedirects::sameOrigin;
    const auto stayed = get(staying);
    ASSERT_TRUE(stayed);
    EXPECT_EQ(stayed->status, 200);
    const auto followed = get(requestFor(server.url("/away")));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 204);
    // The count is 1 after both requests for /away, so the sameOrigin one never reached the other
    // server.
    EXPECT_EQ(elsewhere.requests().size(), 1u);
}

// The first address is itself plain http and is still fetched, so this mode limits where a
// redirect may lead, not where the request starts.
TEST_F(SoupHttpSessionTest, ARequestForHttpsOnlyFollowsNoRedirectToAnotherScheme)
{
    test::HttpTestServer elsewhere;
    elsewhere.on("/", [](const auto&) { return test::HttpTestServer::Answer { 200, {}, "plain" }; });
    server.on("/away", [&](const auto&) {
        return test::HttpTestServer::Answer { 302, { { "Location", elsewhere.url("/") } } };
    });
    auto request = requestFor(server.url("/away"));
    request.redirects = HttpRedirects::https;
    request.wantsBody = true;
    const auto answer = get(request);
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->url.string(), server.url("/away"));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(SoupHttpSessionTest, ABodyIsHeldToItsBoundInMemoryAndInAFile)
{
    server.on("/ten", [](const auto&) { return test::HttpTestServer::Answer { 200, {}, "0123456789" }; });
    server.on("/endless", [](const auto&) {
        // One piece of 4096 bytes is far below the bound of 100'000 used with this path, so the
        // request fails only if the bytes are counted as they add up.
        return test::HttpTestServer::Answer { 200, {}, std::string(4096, 'x'), false, true };
    });
    test::TempDir temp;
    struct Case {
        const char* name;
        const char* path;
        // The bound is inclusive: ten bytes pass with 10 and fail with 9. Without a value there is
        // no bound.
        std::optional<std::uint64_t> most;
        bool toFile;
        std::optional<std::string> body; // none: fails with tooLarge
    };
    const Case cases[] = {
        { "at the bound", "/ten", 10, false, "0123456789" },
        { "stated over the bound", "/ten", 9, false, std::nullopt },
        { "without end", "/endless", 100'000, false, std::nullopt },
        { "to a file, at the bound", "/ten", 10, true, "0123456789" },
        { "to a file, without a bound", "/ten", std::nullopt, true, "0123456789" },
        { "to a file, stated over the bound", "/ten", 9, true, std::nullopt },
        { "to a file, without end", "/endless", 100'000, true, std::nullopt },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh name, since a request whose body file already exists fails, as
        // the end of this test shows.
        const auto file = temp / ("body" + std::to_string(n++));
        auto request = requestFor(server.url(c.path));
        request.wantsBody = true;
        request.mostBodyBytes = c.most;
        if (c.toFile)
            request.bodyFile = file;
        const auto answer = get(request);
        if (!c.body) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, HttpErrorKind::tooLarge);
            // A body that breaks its bound leaves no partial file behind. In the cases held in
            // memory no file was ever named, so this holds there anyway.
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().describe();
        if (c.toFile) {
            // A body written to a file is not handed over in memory as well.
            EXPECT_EQ(answer->body, std::nullopt);
            EXPECT_EQ(readFile(file), *c.body);
            // The comparison is exact: the owner may read and write, and group and others get
            // nothing, which is mode 0600.
            EXPECT_EQ(std::filesystem::status(file).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        } else {
            EXPECT_EQ(answer->body, c.body);
        }
    }

    // A file that is there already is never written to.
    std::ofstream(temp / "there") << "mine";
    auto request = requestFor(server.url("/ten"));
    request.wantsBody = true;
    request.bodyFile = temp / "there";
    const auto answer = get(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpErrorKind::other);
    EXPECT_EQ(readFile(temp / "there"), "mine");
}

TEST_F(SoupHttpSessionTest, LoopbackAddressesNeverGoThroughAProxy)
{
    // A proxy set in the environment that answers every request itself, cookie and all.
    test::HttpTestServer proxy;
    proxy.on("/", [](const auto&) { return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "v=proxy" } } }; });
    test::ScopedEnv httpProxy("http_proxy", proxy.url(""));
    test::ScopedEnv httpsProxy("https_proxy", proxy.url(""));
    // Cleared so that an exemption already set on the machine running the test cannot keep the
    // loopback requests away from the proxy and make the test pass for the wrong reason.
    test::ScopedEnv noProxy("no_proxy", std::nullopt);
    // Built only after the variables are set, unlike the fixture's session, which exists before
    // the test body runs.
    SoupHttpSession proxied;

    // An address elsewhere goes to the proxy, as the environment says.
    const auto outside = test::runTask(proxied.get(requestFor("http://vu-test.invalid/")), 30s);
    ASSERT_TRUE(outside) << outside.error().describe();
    EXPECT_EQ(outside->status, 204);
    ASSERT_EQ(proxy.requests().size(), 1u);

    const auto port = std::to_string(server.port());
    // Loopback is tried both as a numeric address and as the name localhost.
    for (const auto& address : { server.url("/final"), "http://localhost:" + port + "/final" }) {
        const auto answer = test::runTask(proxied.get(requestFor(address)), 30s);
        ASSERT_TRUE(answer) << address << ": " << answer.error().describe();
        EXPECT_EQ(answer->status, 200) << address;
    }
    // Still the one request from the outside address, so neither loopback request touched the
    // proxy.
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(server.requestsFor("/final").size(), 2u);
}

// Every answer from /final sets two cookies, so a session that kept them would send them with the
// second or third request. The third has an idle time-out of its own, to hold such requests to the
// same rule.
TEST_F(SoupHttpSessionTest, NeverSendsOrKeepsACookie)
{
    ASSERT_TRUE(get(requestFor(server.url("/final"))));
    ASSERT_TRUE(get(requestFor(server.url("/final"))));
    auto shorter = requestFor(server.url("/final"));
    shorter.idleTimeout = 5s;
    ASSERT_TRUE(get(shorter));
    ASSERT_EQ(server.requests().size(), 3u);
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.header("Cookie"), std::nullopt);
}

// Only a request without an answer is an error. A 403 comes back as a value, and so does a 204
// that has no body but still carries its fields.
TEST_F(SoupHttpSessionTest, AnAnswerOfAnyStatusIsAResponse)
{
    server.on("/gone", [](const auto&) { return test::HttpTestServer::Answer { 403, {}, "no" }; });
    server.on("/empty", [](const auto&) { return test::HttpTestServer::Answer { 204, { { "Set-Cookie", "v=1" } } }; });
    const auto refused = get(requestFor(server.url("/gone")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    const auto empty = get(requestFor(server.url("/empty")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->header("set-cookie"), "v=1");
}

TEST_F(SoupHttpSessionTest, RequestsThatGetNoAnswerFailWithTheirKind)
{
    struct Case {
        HttpRequest request;
        HttpErrorKind kind;
    };
    auto badField = requestFor(server.url("/final"));
    // The value holds a line break and what looks like a second field. Written out unchanged it
    // would become two fields, so the request has to fail as a whole.
    badField.headers = { { "X-Split", "a\r\nCookie: b" } };
    // Serves a single connection, so just one case may use its port. It has to live until the loop
    // is through.
    HangingUp hangingUp;
    const Case cases[] = {
        { requestFor("http://127.0.0.1:" + std::to_string(test::PageServer::closedPort()) + "/"),
          HttpErrorKind::cannotConnect },
        { requestFor("http://127.0.0.1:" + std::to_string(hangingUp.port()) + "/"), HttpErrorKind::connectionLost },
        // A name that never resolves (RFC 6761).
        { requestFor("http://vu-test.invalid/"), HttpErrorKind::hostNotFound },
        { requestFor(server.url("/loop")), HttpErrorKind::other },
        { requestFor("file:///etc/hosts"), HttpErrorKind::other },
        { badField, HttpErrorKind::other },
    };
    for (const auto& c : cases) {
        const auto answer = get(c.request);
        ASSERT_FALSE(answer) << c.request.url.string();
        EXPECT_EQ(answer.error().kind, c.kind) << c.request.url.string() << ": " << answer.error().describe();
    }
    // A field that cannot be written as given stops the request before it leaves.
    EXPECT_TRUE(server.requestsFor("/final").empty());
}

// The lower limit shows that the request really waited, with 100 ms of slack for timer precision.
// The upper one shows that the request's own 1 s was applied.
TEST_F(SoupHttpSessionTest, AnAnswerThatStopsComingTimesOut)
{
    auto request = requestFor(server.url("/hold"));
    request.idleTimeout = 1s;
    const auto started = ContinuousClock::now();
    const auto answer = get(request);
    const auto took = ContinuousClock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpErrorKind::timedOut) << answer.error().describe();
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
}

TEST_F(SoupHttpSessionTest, TheWholeExchangeEndsAtItsTimeOutOnTheSessionsClock)
{
    ManualClock clock;
    // This session takes its time from the manual clock, so the 60 seconds pass only through the
    // calls to advance and the test itself stays fast.
    SoupHttpSession timed(clock);
    auto request = requestFor(server.url("/hold"));
    request.timeout = 60s;
    // Two layers: the outer optional is empty until the task has finished, and the inner result
    // then says whether it succeeded.
    std::optional<HttpSession::Result> answer;
    spawn(timed.get(request), [&](HttpSession::Result r) { answer = std::move(r); });
    // The clock may move only once the server has seen the request, so that the exchange is known
    // to be under way.
    ASSERT_TRUE(runMainLoopUntil([&] { return !server.requestsFor("/hold").empty(); }, 10s));
    clock.advance(59s);
    // Gives a time-out that fired too early the chance to be delivered. At 59 of 60 seconds there
    // must be none.
    test::drainMainLoop();
    EXPECT_FALSE(answer);
    // 59 s + 1 s reaches the limit exactly, and that is enough to end the exchange.
    clock.advance(1s);
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 10s));
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind, HttpErrorKind::timedOut);
}

TEST_F(SoupHttpSessionTest, CancellingTheTaskCancelsTheRequest)
{
    std::optional<HttpSession::Result> answer;
    auto handle = spawn(session.get(requestFor(server.url("/hold"))), [&](HttpSession::Result r) { answer = std::move(r); });
    // Waits until the request is at the server, so the cancel hits an exchange in progress and not
    // a task that has yet to start.
    ASSERT_TRUE(runMainLoopUntil([&] { return !server.requestsFor("/hold").empty(); }, 10s));
    handle.cancel();
    // A cancelled task still reports to its callback, with an error of kind cancelled.
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 10s));
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind, HttpErrorKind::cancelled);
}

TEST(SoupHttpSessionCookies, ReadsSetCookieFieldsForTheAddress)
{
    struct Case {
        const char* field;
        std::optional<HttpCookie> expected;
    };
    // Builds the expected cookie with the fixed name n, value v and no expiry, so that each case
    // spells out only what its attributes change.
    const auto cookie = [](std::string domain, std::string path, bool secure, bool httpOnly, CookieSameSite sameSite) {
        return HttpCookie { "n", "v", std::move(domain), std::move(path), std::nullopt, secure, httpOnly, sameSite };
    };
    // Without a Domain the cookie gets the bare host; with an accepted one it gets a leading dot,
    // whether or not the field wrote it. A missing Path, or one that does not begin with a slash,
    // falls back to the directory of the address: /app/grant gives /app. Domain=le.com is the end
    // of a.example.com as text, but does not start at a label, so the cookie is refused.
    const Case cases[] = {
        { "n=v", cookie("a.example.com", "/app", false, false, CookieSameSite::none) },
        { "n=v; Path=/; Secure; HttpOnly; SameSite=Strict", cookie("a.example.com", "/", true, true, CookieSameSite::strict) },
        { "n=v; Domain=example.com; Path=relative; SameSite=Lax", cookie(".example.com", "/app", false, false, CookieSameSite::lax) },
        { "n=v; Domain=other.com", std::nullopt },
        { "n=v; Domain=le.com", std::nullopt },
        { "n=v; Domain=.example.com", cookie(".example.com", "/app", false, false, CookieSameSite::none) },
        // A public suffix covers every site under it: never a cookie's domain.
        { "n=v; Domain=com", std::nullopt },
        { "novalue", std::nullopt },
        { "=v", std::nullopt },
        { "", std::nullopt },
    };
    SoupHttpSession session;
    // The query ends in a slash on purpose: the default path must come from /app/grant alone, not
    // from the last slash of the whole address.
    const auto at = *Url::parse("https://a.example.com/app/grant?x=1&path=/");
    for (const auto& c : cases) {
        const auto parsed = session.parseCookies({ { "Set-Cookie", c.field } }, at);
        EXPECT_EQ(parsed.empty() ? std::nullopt : std::optional(parsed.front()), c.expected) << c.field;
    }

    // Field names match in any case, and X-Other is passed over although its value reads like a
    // cookie.
    const HttpHeaders several { { "Set-Cookie", "first=1; Max-Age=3600" },
                                { "X-Other", "b=2" },
                                { "set-cookie", "second=2; Expires=Wed, 21 Oct 2037 07:28:00 GMT" } };
    const auto parsed = session.parseCookies(several, at);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "first");
    ASSERT_TRUE(parsed[0].expires);
    const auto inAnHour = std::chrono::system_clock::now() + 1h;
    // Max-Age counts from the real system clock at the time of parsing, so the result is compared
    // with an hour from now, give or take a minute.
    EXPECT_LT(std::chrono::abs(*parsed[0].expires - inAnHour), 1min);
    EXPECT_EQ(parsed[1].name, "second");
    // 21 October 2037 is day 24765 after the epoch: 24765 * 86400 = 2139696000, and 07:28:00 adds
    // 26880 seconds. Expires is a fixed moment, so it can be compared exactly.
    EXPECT_EQ(parsed[1].expires, std::chrono::system_clock::time_point(std::chrono::seconds(2139722880)));
    // The same fields give no cookies for a file address, which has no host to tie them to.
    EXPECT_TRUE(session.parseCookies(several, *Url::parse("file:///tmp/x")).empty());
}

TEST(SoupHttpSessionCookies, ADomainIsTakenOnlyWhenTheHostDomainMatchesIt)
{
    struct Case {
        const char* at;
        const char* field;
        std::optional<std::string> domain;
    };
    // The leading dot in the result marks a cookie that subdomains share; a result without it
    // belongs to that one host. An IP address therefore matches only itself in full and gets no
    // dot, and Domain=1 is refused for ::1 although the text ends in it.
    const Case cases[] = {
        { "https://shop.example.co.uk/", "n=v; Domain=co.uk", std::nullopt },
        { "https://shop.example.co.uk/", "n=v; Domain=example.co.uk", ".example.co.uk" },
        // The public suffix itself, answering for itself, sets a cookie for itself alone.
        { "https://co.uk/", "n=v; Domain=co.uk", "co.uk" },
        // A partial IP address is no domain of an address.
        { "http://127.0.0.1:4100/", "n=v; Domain=0.0.1", std::nullopt },
        { "http://127.0.0.1:4100/", "n=v; Domain=.0.0.1", std::nullopt },
        { "http://127.0.0.1:4100/", "n=v; Domain=127.0.0.1", "127.0.0.1" },
        { "http://127.0.0.1:4100/", "n=v", "127.0.0.1" },
        { "http://[::1]:4100/", "n=v; Domain=1", std::nullopt },
    };
    SoupHttpSession session;
    for (const auto& c : cases) {
        const auto parsed = session.parseCookies({ { "Set-Cookie", c.field } }, *Url::parse(c.at));
        EXPECT_EQ(parsed.empty() ? std::nullopt : std::optional(parsed.front().domain), c.domain) << c.at << " " << c.field;
    }
}

// What counts is the scheme of the answering address. Loopback gets no exception, and the
// attribute is recognised in lower case too. The last case shows that the same http address may
// set a cookie that is not Secure.
TEST(SoupHttpSessionCookies, ASecureCookieIsTakenOnlyFromAnHttpsAnswer)
{
    struct Case {
        const char* at;
        const char* field;
        bool taken;
    };
    const Case cases[] = {
        { "https://a.example.com/", "n=v; Secure", true },
        { "http://a.example.com/", "n=v; Secure", false },
        { "http://a.example.com/", "n=v; secure; HttpOnly", false },
        { "http://127.0.0.1:4100/", "n=v; Path=/; Secure", false },
        { "http://127.0.0.1:4100/", "n=v; Path=/", true },
    };
    SoupHttpSession session;
    for (const auto& c : cases) {
        const auto parsed = session.parseCookies({ { "Set-Cookie", c.field } }, *Url::parse(c.at));
        EXPECT_EQ(!parsed.empty(), c.taken) << c.at << " " << c.field;
    }
}

} // namespace
} // namespace vu
