// The Kestro connection on fakes: an account that answers from a script, a scripted HTTP session for the
// view-cookie exchange, a jar that records what it is given, and a manual clock for the renewals.

#include "directory/KestroConnection.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "platform/fake/FakeHttpSession.h"
#include "support/TestSupport.h"
#include "directory/ViewCookie.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>

namespace vu {

// These printers stand in namespace vu, outside the unnamed one, where GoogleTest finds them
// through the argument's namespace. Failures then show an address or an error in words.
[[maybe_unused]] static void PrintTo(const Url& url, std::ostream* os) { *os << url.string(); }
[[maybe_unused]] static void PrintTo(const VuConnectionError& error, std::ostream* os) { *os << error.describe(); }
// Found although std::expected belongs to std, because the lookup also covers the namespaces of
// template arguments, and VuConnectionError is one of them.
template<class T>
[[maybe_unused]] static void PrintTo(const std::expected<T, VuConnectionError>& result, std::ostream* os)
{
    if (result)
        *os << testing::PrintToString(*result);
    else
        *os << result.error().describe();
}

namespace {

using namespace std::chrono_literals;
using Refusal = KestroConnection::Refusal;
using Listed = KestroVus::Listed;
using Whose = KestroVus::Whose;
using VusResult = CommandChannel::Result<KestroVus>;
using OpenResult = CommandChannel::Result<KestroGrant>;

const char* const kGateway = "https://relay.kestro.example";
const char* const kOrganization = "o1";
const char* const kServer = "0b7c43aa-5e1f-4c55-9d1e-2f0a6b4c8e11";
const char* const kOtherServer = "77e0c1d2-0000-4a4a-8b8b-123456789abc";
const char* const kGrant = "http://127.0.0.1:4100/_vu-drem/view-grant?grant=G7&path=/";
const char* const kCookie = "vu-view=v1; Path=/; HttpOnly";

// Parses a literal for use inside tables. ASSERT macros need a function that returns void, so a
// bad literal throws instead, and GoogleTest reports the exception as a failure with the text.
Url url(const char* text)
{
    auto parsed = Url::parse(text);
    if (!parsed)
        throw std::invalid_argument(std::string("not an address: ") + text);
    return *parsed;
}

// The defaults describe a server that opens: running and owned by the account. Rows override just
// what they are about, and the remaining fields keep the defaults of Listed.
Listed entry(std::string server, Vu::State state = Vu::State::running, Whose whose = Whose::own())
{
    Listed listed;
    listed.server = std::move(server);
    listed.state = state;
    listed.whose = std::move(whose);
    return listed;
}

// Gateway and organization default to those that make() gives the connection, so a row that passes
// another one tests exactly that mismatch.
KestroVus listing(std::vector<Listed> listed, std::string gateway = kGateway, std::string organization = kOrganization)
{
    return KestroVus::vus(KestroAccount { std::move(gateway), std::move(organization), "Org" }, std::move(listed));
}

// Answers calls from a script, in order; a call with no answer yet waits for answer(), or ends as cancelled.
template<class T>
struct Scripted {
    std::deque<T> answers;
    // Filled just when answers is empty, while answer() fills answers just when this is empty, so
    // the two never hold items together. Only answer() takes a latch out; one whose call was
    // cancelled keeps its place.
    std::deque<std::shared_ptr<Latch<T>>> waiting;
    // Counts a call when it begins, so calls still waiting or cancelled later are included.
    int calls = 0;

    void answer(T value)
    {
        if (waiting.empty()) {
            answers.push_back(std::move(value));
            return;
        }
        // Taken out of the queue before it is set, so a caller that resumes and asks again does
        // not meet its old latch. The local pointer keeps the latch alive meanwhile.
        auto latch = waiting.front();
        waiting.pop_front();
        latch->set(std::move(value));
    }

    // Static with a pointer, so the coroutine frame holds no more than the script's address. The
    // script must stay at that address until the task ends.
    static Task<std::optional<T>> next(Scripted* script)
    {
        ++script->calls;
        if (!script->answers.empty()) {
            auto value = std::move(script->answers.front());
            script->answers.pop_front();
            co_return std::optional<T>(std::move(value));
        }
        // Shared by the queue and this coroutine, so either may let go of it first.
        auto latch = std::make_shared<Latch<T>>();
        script->waiting.push_back(latch);
        // Yields nullopt when the wait is cancelled; FakeAccount turns that into the channel's
        // cancelled error.
        co_return co_await latch->value();
    }
};

// One recorded request for a grant. The defaulted comparison lets tests compare the whole list of
// requests, including a missing organization.
struct Opened {
    std::string server;
    std::string path;
    std::optional<std::string> organization;
    friend bool operator==(const Opened&, const Opened&) = default;
};

// Plays the account behind a connection: one script answers the listings, the other the grants,
// and both are fed by the test.
struct FakeAccount {
    Scripted<VusResult> vus;
    Scripted<OpenResult> open;
    std::vector<Opened> opened;

    static Task<VusResult> listing(FakeAccount* fake)
    {
        auto answering = Scripted<VusResult>::next(&fake->vus);
        auto answer = co_await std::move(answering);
        if (!answer)
            co_return std::unexpected(CommandChannelError::cancelled());
        co_return std::move(*answer);
    }

    static Task<OpenResult> opening(FakeAccount* fake, std::string server, std::string path,
                                    std::optional<std::string> organization)
    {
        // Recorded before the answer is awaited, so requests that end in a refusal or wait forever
        // show up as well. An empty list therefore proves that no grant was asked for.
        fake->opened.push_back(Opened { std::move(server), std::move(path), std::move(organization) });
        auto answering = Scripted<OpenResult>::next(&fake->open);
        auto answer = co_await std::move(answering);
        if (!answer)
            co_return std::unexpected(CommandChannelError::cancelled());
        co_return std::move(*answer);
    }

    // The two functions capture this object's address, so it must outlive the connection and its
    // tasks. Assigning a new FakeAccount to the same variable keeps the address and is fine.
    KestroConnection::Account account()
    {
        return {
            [this] { return listing(this); },
            [this](std::string server, std::string path, std::optional<std::string> organization) {
                return opening(this, std::move(server), std::move(path), std::move(organization));
            },
        };
    }
};

// Records the cookies it stores; while `holding`, a cookie is stored only once release() is called.
class FakeJar final : public ViewCookieJar {
public:
    Task<void> set(HttpCookie cookie) override { return store(this, std::move(cookie)); }

    // Swaps in a fresh latch before setting the old one, so one release lets through the cookies
    // waiting now and a later one waits for its own release.
    void release()
    {
        auto latch = std::exchange(release_, std::make_shared<Latch<std::monostate>>());
        latch->set({});
    }

    // Looked at when a store begins; changing it does not free a cookie that already waits.
    bool holding = false;
    std::vector<HttpCookie> cookies;

private:
    static Task<void> store(FakeJar* jar, HttpCookie cookie)
    {
        if (jar->holding) {
            // Copies the pointer because release() replaces the member while this coroutine still
            // waits on the old latch.
            auto latch = jar->release_;
            co_await latch->value();
        }
        jar->cookies.push_back(std::move(cookie));
    }

    std::shared_ptr<Latch<std::monostate>> release_ = std::make_shared<Latch<std::monostate>>();
};

// Holds the fakes that a connection refers to. Connections made inside a test are destroyed before
// them.
class KestroConnectionTest : public testing::Test {
protected:
    KestroConnection make(std::string organization = kOrganization)
    {
        return KestroConnection(CommandChannel("/nowhere/vus/default"), kGateway, std::move(organization), kServer,
                                jar, clock, session, account.account());
    }

    // The account answers that lead to a grant: the listing names the server, and it is granted.
    void grants(const char* grant = kGrant, Vu::State state = Vu::State::running)
    {
        // Queues one answer for each script, enough for one opening or one renewal. An answer that
        // is not used stays queued and would serve the next call.
        account.vus.answer(listing({ entry(kServer, state) }));
        account.open.answer(KestroGrant::grant(url(grant)));
    }

    VuConnection::Result<Url> origin(KestroConnection& connection) { return test::runTask(connection.origin()); }

    FakeAccount account;
    FakeHttpSession session;
    std::shared_ptr<FakeJar> jar = std::make_shared<FakeJar>();
    ManualClock clock;
    LogCapture logs;
};

TEST_F(KestroConnectionTest, WaitsFiveSecondsAtFirstAndAMinuteAtMost)
{
    EXPECT_EQ(make().waiting(), VuWait::backoff(5s, 60s));
}

// Covers the openings that end at the listing. The account has to match first, then the server's
// entry within the organization, and last the state of that entry.
TEST_F(KestroConnectionTest, TheListingDecidesWhetherTheServerIsOpened)
{
    struct Case {
        const char* what;
        VusResult answer;
        // Converts from a Refusal and from a CommandChannelError, so rows can name either kind
        // directly.
        VuConnectionError error;
    };
    // The gateway is compared as text, so one extra slash makes it a different one. An own entry
    // belongs to the account's organization: listed under o2, it does not match a connection for
    // o1. Stopped is the one state reported as offline; unknown, not answering and starting all
    // give unknown.
    const Case cases[] = {
        { "signed out", KestroVus::signedOut(), Refusal::signedOut },
        { "Kestro off", KestroVus::notEnabled(), Refusal::notEnabled },
        { "another gateway", listing({ entry(kServer) }, "https://other.kestro.example"), Refusal::notListed },
        { "a gateway that differs by a slash", listing({ entry(kServer) }, std::string(kGateway) + "/"),
          Refusal::notListed },
        { "another organization's own server", listing({ entry(kServer) }, kGateway, "o2"), Refusal::notListed },
        { "shared by another organization", listing({ entry(kServer, Vu::State::running, Whose::shared("o3", "")) },
                                                    kGateway, "o2"),
          Refusal::notListed },
        { "not among the servers", listing({ entry(kOtherServer) }), Refusal::notListed },
        { "no servers", listing({}), Refusal::notListed },
        { "stopped", listing({ entry(kServer, Vu::State::stopped) }), Refusal::offline },
        { "unknown", listing({ entry(kServer, Vu::State::unknown) }), Refusal::unknown },
        { "not answering", listing({ entry(kServer, Vu::State::notAnswering) }), Refusal::unknown },
        { "starting", listing({ entry(kServer, Vu::State::starting) }), Refusal::unknown },
        // The first entry of the server in this organization counts, whatever follows it.
        { "first entry stopped", listing({ entry(kServer, Vu::State::stopped), entry(kServer) }), Refusal::offline },
        { "the channel fails", std::unexpected(CommandChannelError::noVu()), CommandChannelError::noVu() },
        { "the answer is refused",
          std::unexpected(CommandChannelError::unexpected("kestro-vus answered Vus without their account")),
          CommandChannelError::unexpected("kestro-vus answered Vus without their account") },
    };
    for (const auto& c : cases) {
        // Drops the script and the records of the previous row while keeping the address that
        // account() captures.
        account = FakeAccount {};
        auto connection = make();
        account.vus.answer(c.answer);
        EXPECT_EQ(origin(connection), std::unexpected(c.error)) << c.what;
        // The refusal must come from the listing alone, before a grant is requested, a request is
        // sent or a cookie is stored.
        EXPECT_TRUE(account.opened.empty()) << c.what;
        EXPECT_TRUE(session.requests().empty()) << c.what;
        EXPECT_TRUE(jar->cookies.empty()) << c.what;
    }
}

// The organization sent along follows the entry, not the comparison with the account: an own entry
// sends none, and a shared one sends the sharer's even when that is the account's organization.
TEST_F(KestroConnectionTest, AServerSharedWithTheAccountIsOpenedWithItsOrganization)
{
    struct Case {
        const char* what;
        std::string organization;
        KestroVus listing;
        Opened opened;
    };
    const Case cases[] = {
        { "own", kOrganization, listing({ entry(kServer) }), { kServer, "/", std::nullopt } },
        { "shared", "o3", listing({ entry(kServer, Vu::State::running, Whose::shared("o3", "Lab")) }),
          { kServer, "/", "o3" } },
        // Shared by the account's own organization is the same server as an own one, but named as shared.
        { "shared by the own organization", kOrganization,
          listing({ entry(kServer, Vu::State::running, Whose::shared(kOrganization, "Org")) }),
          { kServer, "/", kOrganization } },
    };
    for (const auto& c : cases) {
        // Empties the list of requests too, so the comparison below sees this row's single
        // request.
        account = FakeAccount {};
        auto connection = make(c.organization);
        account.vus.answer(c.listing);
        account.open.answer(KestroGrant::grant(url(kGrant)));
        session.answer(204, { { "Set-Cookie", kCookie } });
        EXPECT_TRUE(origin(connection)) << c.what;
        EXPECT_EQ(account.opened, std::vector<Opened> { c.opened }) << c.what;
    }
}

// Here the listing lets the server through and the grant request fails. Refusals from the account
// become the matching Refusal, and channel errors are passed on unchanged.
TEST_F(KestroConnectionTest, GrantsThatAreNotGivenRefuseTheServer)
{
    struct Case {
        OpenResult answer;
        VuConnectionError error;
    };
    const Case cases[] = {
        { KestroGrant::notFound(), Refusal::notFound },
        { KestroGrant::signedOut(), Refusal::signedOut },
        { KestroGrant::notEnabled(), Refusal::notEnabled },
        { std::unexpected(CommandChannelError::silent()), CommandChannelError::silent() },
        { std::unexpected(CommandChannelError::unexpected("kestro-open answered no grant the app takes")),
          CommandChannelError::unexpected("kestro-open answered no grant the app takes") },
    };
    // One connection serves all rows, which shows that a failed opening does not stop the next
    // one.
    auto connection = make();
    for (const auto& c : cases) {
        account.vus.answer(listing({ entry(kServer) }));
        account.open.answer(c.answer);
        EXPECT_EQ(origin(connection), std::unexpected(c.error)) << c.error.describe();
    }
    // Without a grant there is nothing to exchange, so both stay empty over the whole table.
    EXPECT_TRUE(session.requests().empty());
    EXPECT_TRUE(jar->cookies.empty());
}

// origin() must hold back its answer until the jar has stored the cookie, because a page opened
// earlier would load without it.
TEST_F(KestroConnectionTest, AnswersTheGrantsOriginOnceTheCookieIsStored)
{
    struct Case {
        const char* grant;
        const char* requested;
        const char* origin;
    };
    // The path item is taken out of the grant's query and the rest is requested as written. In the
    // first row the request keeps the port 443, while the origin drops it as the default for
    // https. In the last row path was the sole item, so a bare question mark remains.
    const Case cases[] = {
        { "https://vu-7.relay.kestro.example:443/_vu-drem/view-grant?grant=G1&path=/",
          "https://vu-7.relay.kestro.example:443/_vu-drem/view-grant?grant=G1", "https://vu-7.relay.kestro.example" },
        { kGrant, "http://127.0.0.1:4100/_vu-drem/view-grant?grant=G7", "http://127.0.0.1:4100" },
        { "https://vu.relay.example:8443/g?path=/a", "https://vu.relay.example:8443/g?", "https://vu.relay.example:8443" },
    };
    auto connection = make();
    jar->holding = true;
    for (const auto& c : cases) {
        grants(c.grant);
        session.answer(204, { { "Set-Cookie", kCookie }, { "Set-Cookie", "second=2" } });
        std::optional<VuConnection::Result<Url>> result;
        // Spawned, not run to its end, because the task stops in the held jar and the test has to
        // look at it there.
        spawn(connection.origin(), [&](VuConnection::Result<Url>&& r) { result = std::move(r); });
        // Runs the listing, the grant and the exchange up to the jar, so a missing result means
        // that the store is being waited for.
        test::drainMainLoop();
        EXPECT_FALSE(result) << "answered before the cookie was stored: " << c.grant;
        jar->release();
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 10s));
        EXPECT_EQ(*result, url(c.origin)) << c.grant;
        EXPECT_EQ(session.requests().back().url.string(), c.requested);
        ASSERT_FALSE(jar->cookies.empty());
        EXPECT_EQ(jar->cookies.back().name, "vu-view");
        EXPECT_EQ(jar->cookies.back().value, "v1");
    }
    // One cookie for each row, although each answer set two: the cookie named second was not
    // stored.
    EXPECT_EQ(jar->cookies.size(), std::size(cases));
    EXPECT_TRUE(logs.lines().empty());
}

// Errors of the exchange pass through origin() unchanged in kind, so a refused status and a failed
// request stay distinguishable.
TEST_F(KestroConnectionTest, AnExchangeThatYieldsNoCookieFailsAsTheExchangeDoes)
{
    struct Case {
        HttpSession::Result answer;
        ViewCookie::Error error;
    };
    HttpResponse noCookie;
    // A status of success without a cookie is still a refusal, and it is reported with its own
    // status.
    noCookie.status = 204;
    HttpResponse forbidden;
    forbidden.status = 403;
    // Carries a valid cookie on purpose: with status 403 it must not be stored.
    forbidden.headers = { { "Set-Cookie", kCookie } };
    const HttpError timedOut { HttpErrorKind::timedOut, "Socket I/O timed out" };
    const Case cases[] = {
        { noCookie, ViewCookie::Error::refused(204) },
        { forbidden, ViewCookie::Error::refused(403) },
        { std::unexpected(timedOut), ViewCookie::Error::request(timedOut) },
    };
    auto connection = make();
    for (const auto& c : cases) {
        grants();
        session.answer(c.answer);
        EXPECT_EQ(origin(connection), std::unexpected(VuConnectionError(c.error))) << c.error.describe();
    }
    EXPECT_TRUE(jar->cookies.empty());
}

// Both tasks are created, then the connection is destroyed before they are run to a result. They
// must therefore own, or share, what they need from it.
TEST_F(KestroConnectionTest, ItsTasksOutliveTheConnection)
{
    auto connection = std::make_unique<KestroConnection>(make());
    auto opening = connection->origin();
    auto keeping = connection->keepUp();
    connection.reset();
    grants();
    session.answer(204, { { "Set-Cookie", kCookie } });
    // Has to finish before the renewal: it sets the page's origin, against which the renewal's
    // grant is checked. The origin is thus kept in state that the tasks share and that outlives
    // the connection.
    EXPECT_EQ(test::runTask(std::move(opening)), url("http://127.0.0.1:4100"));

    bool done = false;
    auto handle = spawn(std::move(keeping), [&] { done = true; });
    grants();
    session.answer(204, { { "Set-Cookie", kCookie } });
    clock.advance(6h);
    test::drainMainLoop();
    // One cookie from the opening and one from the renewal after six hours.
    EXPECT_EQ(jar->cookies.size(), 2u);
    // keepUp() goes on until it is cancelled. Waiting for done afterwards keeps the task from
    // ending after the local variables it writes to are gone.
    handle.cancel();
    EXPECT_TRUE(runMainLoopUntil([&] { return done; }, 10s));
}

// Leaves out the account argument, so the connection uses the channel itself. The channel's
// directory does not exist, which shows as noVu.
TEST_F(KestroConnectionTest, WithoutAFakeItAsksTheAccountOverTheChannel)
{
    test::TempDir tmp;
    KestroConnection connection(CommandChannel(tmp / "gone"), kGateway, kOrganization, kServer, jar, clock, session);
    EXPECT_EQ(origin(connection), std::unexpected(VuConnectionError(CommandChannelError::noVu())));
}

// Runs keepUp() beside the test from SetUp to TearDown, with the manual clock deciding when a
// renewal is due.
class KestroKeepUpTest : public KestroConnectionTest {
protected:
    // The page is opened from kGrant's origin first, as the window does; the counts start after that.
    void SetUp() override
    {
        grants();
        session.answer(204, { { "Set-Cookie", kCookie } });
        ASSERT_EQ(origin(connection), url("http://127.0.0.1:4100"));
        // Clears what the opening left behind, so tests count from zero and see just the cookies
        // of renewals.
        account.vus.calls = 0;
        account.open.calls = 0;
        account.opened.clear();
        jar->cookies.clear();
        handle = spawn(connection.keepUp(), [this] { done = true; });
        // Lets keepUp() reach its first wait before a test moves the clock; the six hours are then
        // counted from here.
        test::drainMainLoop();
    }
    // Ends the task while the fixture's members still exist, since its callback writes to done.
    // Tests that have cancelled it already pass straight through.
    void TearDown() override
    {
        handle.cancel();
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }, 10s));
    }

    // Moving the clock makes a wait due; draining the main loop then runs the renewal up to its
    // next wait, so results can be checked right afterwards.
    void advance(Duration d)
    {
        clock.advance(d);
        test::drainMainLoop();
    }

    // One renewal that succeeds: the listing, the grant and a cookie named `value`.
    void renews(const char* value)
    {
        // The value differs from call to call in a test, which tells one renewal's cookie from
        // another's.
        grants();
        session.answer(204, { { "Set-Cookie", std::string("vu-view=") + value + "; Path=/" } });
    }

    std::vector<std::string> values() const
    {
        std::vector<std::string> values;
        for (const auto& cookie : jar->cookies)
            values.push_back(cookie.value);
        return values;
    }

    // Built from the base fixture's fakes, which exist before the members of this class and are
    // destroyed after them.
    KestroConnection connection = make();
    TaskHandle handle;
    bool done = false;
};

// Checks both edges of the interval: nothing is asked at one second before six hours, and the
// renewal is complete at six hours.
TEST_F(KestroKeepUpTest, RenewsTheCookieEverySixHours)
{
    renews("r1");
    advance(6h - 1s);
    EXPECT_EQ(account.vus.calls, 0);
    advance(1s);
    EXPECT_EQ(values(), std::vector<std::string> { "r1" });

    renews("r2");
    // The second interval starts at the first renewal, so the count stays at 1 until another full
    // six hours have passed.
    advance(6h - 1s);
    EXPECT_EQ(account.vus.calls, 1);
    advance(1s);
    EXPECT_EQ(values(), (std::vector<std::string> { "r1", "r2" }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(logs.lines().empty());
}

// Opening a stopped server is refused as offline, but a renewal goes on to the grant and leaves
// the decision to it.
TEST_F(KestroKeepUpTest, RenewsWhateverStateTheListingNames)
{
    account.vus.answer(listing({ entry(kServer, Vu::State::stopped) }));
    account.open.answer(KestroGrant::grant(url(kGrant)));
    session.answer(204, { { "Set-Cookie", "vu-view=r1" } });
    advance(6h);
    EXPECT_EQ(values(), std::vector<std::string> { "r1" });
}

// The timeline is: failures at 6h, 6h05 and 6h10, success at 6h15, and the next renewal at 12h15.
// Each failure comes from a different step or answer, and each leads to the same five-minute wait.
TEST_F(KestroKeepUpTest, AFailedRenewalIsLoggedAndTriedAgainFiveMinutesLater)
{
    account.vus.answer(std::unexpected(CommandChannelError::noVu()));
    advance(6h);
    EXPECT_EQ(logs.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::kestro,
                                                     "Kestro: renewing the view cookie failed: noVu" } }));

    // Every step of the renewal counts: here the exchange is refused.
    grants();
    // Has no cookie and a refused status, so the listing and the grant succeed and the exchange is
    // what fails.
    session.answer(403);
    advance(5min - 1s);
    EXPECT_EQ(account.vus.calls, 1);
    advance(1s);
    EXPECT_EQ(account.vus.calls, 2);
    EXPECT_EQ(logs.messages(LogCategory::kestro),
              (std::vector<std::string> { "Kestro: renewing the view cookie failed: noVu",
                                          "Kestro: renewing the view cookie failed: refused(403)" }));

    account.vus.answer(KestroVus::signedOut());
    advance(5min);
    EXPECT_EQ(logs.messages().back(), "Kestro: renewing the view cookie failed: signedOut");

    renews("r1");
    advance(5min);
    EXPECT_EQ(values(), std::vector<std::string> { "r1" });
    // Three failures gave three lines; a renewal that succeeds logs nothing.
    EXPECT_EQ(logs.lines().size(), 3u);

    // After a renewal that succeeds, the next is six hours away again.
    renews("r2");
    advance(6h - 1s);
    EXPECT_EQ(values(), std::vector<std::string> { "r1" });
    advance(1s);
    EXPECT_EQ(values(), (std::vector<std::string> { "r1", "r2" }));
}

TEST_F(KestroKeepUpTest, AFailedExchangeIsLoggedByItsKindAlone)
{
    // The HTTP library's words name the host it could not reach, and may quote the grant.
    grants();
    // The text holds both a host and a grant, so the exact message expected below shows that
    // neither reaches the log.
    session.answer(std::unexpected(HttpError { HttpErrorKind::hostNotFound,
                                               "Error resolving \"127.0.0.1\" for /_vu-drem/view-grant?grant=G7" }));
    advance(6h);
    EXPECT_EQ(logs.messages(LogCategory::kestro),
              std::vector<std::string> { "Kestro: renewing the view cookie failed: hostNotFound" });
}

// SetUp opened the page on port 4100. A renewal's grant has to agree with it in scheme, host and
// port, while the path may differ; the cookie would otherwise be stored for an origin other than
// the page's.
TEST_F(KestroKeepUpTest, ARenewalTakesAGrantOnlyOnThePagesOrigin)
{
    struct Case {
        const char* grant;
        bool taken;
    };
    const Case cases[] = {
        { "http://127.0.0.1:4100/_vu-drem/view-grant?grant=G8", true },
        { "http://127.0.0.1:4100/other/place?grant=G9&path=/x", true },
        { "http://127.0.0.1:4200/_vu-drem/view-grant?grant=G8", false },
        { "https://127.0.0.1:4100/_vu-drem/view-grant?grant=G8", false },
        { "http://localhost:4100/_vu-drem/view-grant?grant=G8", false },
        { "https://relay.kestro.example/_vu-drem/view-grant?grant=G8", false },
    };
    // Each row ends with a successful renewal, at once or after the retry, so the next row again
    // starts with a full six-hour wait.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grant);
        logs.clear();
        jar->cookies.clear();
        grants(c.grant);
        session.answer(204, { { "Set-Cookie", "vu-view=r1; Path=/" } });
        advance(6h);
        if (c.taken) {
            EXPECT_EQ(values(), std::vector<std::string> { "r1" });
            EXPECT_TRUE(logs.lines().empty());
            continue;
        }
        // Refused before the exchange, whose answer is still there for the retry five minutes later.
        EXPECT_TRUE(jar->cookies.empty());
        EXPECT_EQ(logs.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::kestro,
                                                         "Kestro: renewing the view cookie failed: otherOrigin" } }));
        // Queues a listing and a grant on the page's origin but no HTTP answer: the one from
        // before is still unused, which is how the row shows that no exchange took place.
        grants();
        advance(5min);
        EXPECT_EQ(values(), std::vector<std::string> { "r1" });
    }
}

// A second origin() on the same connection replaces the origin that renewals are held to. The
// keepUp() task already running must notice it, so port 4200 is accepted here although it was
// refused against port 4100.
TEST_F(KestroKeepUpTest, RenewalsFollowThePageWhenItIsOpenedAgainElsewhere)
{
    const char* moved = "http://127.0.0.1:4200/_vu-drem/view-grant?grant=G8";
    grants(moved);
    session.answer(204, { { "Set-Cookie", kCookie } });
    ASSERT_EQ(origin(connection), url("http://127.0.0.1:4200"));
    jar->cookies.clear();
    grants(moved);
    session.answer(204, { { "Set-Cookie", "vu-view=r1; Path=/" } });
    // The clock has not moved since SetUp, so the wait begun there is the one that ends now.
    advance(6h);
    EXPECT_EQ(values(), std::vector<std::string> { "r1" });
    EXPECT_TRUE(logs.lines().empty());
}

// With no page opened there is no origin for the grant to agree with, so the renewal fails even
// though the listing and the grant succeed.
TEST_F(KestroConnectionTest, RenewalsOfAConnectionThatNeverOpenedThePageAreRefused)
{
    auto connection = make();
    bool done = false;
    auto handle = spawn(connection.keepUp(), [&] { done = true; });
    grants();
    session.answer(204, { { "Set-Cookie", kCookie } });
    clock.advance(6h);
    test::drainMainLoop();
    EXPECT_TRUE(jar->cookies.empty());
    EXPECT_EQ(logs.messages(), std::vector<std::string> { "Kestro: renewing the view cookie failed: otherOrigin" });
    handle.cancel();
    EXPECT_TRUE(runMainLoopUntil([&] { return done; }, 10s));
}

TEST_F(KestroKeepUpTest, CancellingDuringTheSixHourWaitReturnsWithoutRenewing)
{
    advance(3h);
    handle.cancel();
    test::drainMainLoop();
    EXPECT_TRUE(done);
    // Goes past the moment at which the cancelled wait would have ended, six hours after SetUp;
    // the listing must still not have been asked.
    advance(6h);
    EXPECT_EQ(account.vus.calls, 0);
}

// The renewal fails at 6h and its retry is due at 6h05. The task is cancelled at 6h01, and moving
// on to 6h06 must leave the count at the one failed call.
TEST_F(KestroKeepUpTest, CancellingDuringTheRetryWaitReturnsWithoutRenewing)
{
    account.vus.answer(std::unexpected(CommandChannelError::silent()));
    advance(6h);
    advance(1min);
    handle.cancel();
    test::drainMainLoop();
    EXPECT_TRUE(done);
    advance(5min);
    EXPECT_EQ(account.vus.calls, 1);
}

TEST_F(KestroKeepUpTest, CancellingDuringARenewalEndsAtTheNextWaitAfterTheFailureIsLogged)
{
    // No answer is queued, so the renewal stays inside the listing call, and the one waiting latch
    // confirms it.
    advance(6h);
    ASSERT_EQ(account.vus.waiting.size(), 1u);
    // The cancelled latch gives no value, the fake reports cancelled, and keepUp() logs that like
    // any other failure. Its next wait then ends at once because the task is cancelled, and the
    // task returns.
    handle.cancel();
    test::drainMainLoop();
    EXPECT_TRUE(done);
    EXPECT_EQ(logs.messages(), std::vector<std::string> { "Kestro: renewing the view cookie failed: cancelled" });
    EXPECT_TRUE(jar->cookies.empty());
}

// The link keeps the origin of the given address and replaces path, query and fragment with the
// sign-in page; the default port disappears. An address without such an origin comes back
// unchanged.
TEST_F(KestroConnectionTest, SignsInOnTheKestroSignInPageOfTheAddressesOrigin)
{
    struct Case {
        const char* address;
        const char* link;
    };
    const Case cases[] = {
        { "https://vu-7.relay.kestro.example/", "https://vu-7.relay.kestro.example/_vu-drem/sign-in/kestro/" },
        { "https://vu-7.relay.kestro.example:443/files/a?b=1#c",
          "https://vu-7.relay.kestro.example/_vu-drem/sign-in/kestro/" },
        { "http://127.0.0.1:4100/activity", "http://127.0.0.1:4100/_vu-drem/sign-in/kestro/" },
        { "about:blank", "about:blank" },
    };
    auto connection = make();
    for (const auto& c : cases)
        EXPECT_EQ(test::runTask(connection.signInLink(url(c.address))), url(c.link)) << c.address;
    // The link is derived from the address alone, without asking the account.
    EXPECT_EQ(account.vus.calls, 0);
}

// Three outcomes are told apart: no loss for a navigation of the page, a loss with the route to
// return to, and a loss whose route is not usable.
TEST_F(KestroConnectionTest, AForwardToAnotherOriginMeansTheServerWasLost)
{
    struct Case {
        const char* arrival;
        std::optional<VuLoss> loss;
    };
    const char* const from = "https://vu-7.relay.kestro.example";
    // A loss without a route, expected when the path item is missing, empty, relative or leads to
    // a place that is not a page to return to.
    const VuLoss noRoute;
    // The first path item counts and is decoded once: %2Fsettings%3Ftab%3D2 becomes
    // /settings?tab=2, and the later /b is ignored. Reserved places are recognised behind dot
    // segments and behind a second layer of encoding, where %255F first becomes %5F. What lies
    // below /api gives no route, but /api itself does. The item's name is matched by case.
    const Case cases[] = {
        { "https://kestro.example/vu/forward?path=/files/a", VuLoss { "/files/a" } },
        { "https://kestro.example/vu/forward?x=1&path=%2Fsettings%3Ftab%3D2&path=/b", VuLoss { "/settings?tab=2" } },
        { "https://kestro.example/vu/forward?path=/", VuLoss { "/" } },
        { "https://kestro.example/vu/forward?path=/api/files/notes.md", noRoute },
        { "https://kestro.example/vu/forward?path=/api", VuLoss { "/api" } },
        { "https://kestro.example/vu/forward?path=/_vu-drem/signed-in", noRoute },
        { "https://kestro.example/vu/forward?path=/_p4/x", noRoute },
        { "https://kestro.example/vu/forward?path=/%255Fvu-drem/signed-in", noRoute },
        { "https://kestro.example/vu/forward?path=/a/../_vu-drem/x", noRoute },
        { "https://kestro.example/vu/forward?path=files", noRoute },
        { "https://kestro.example/vu/forward?path=", noRoute },
        { "https://kestro.example/vu/forward?path", noRoute },
        { "https://kestro.example/vu/forward?Path=/a", noRoute },
        { "https://kestro.example/vu/forward", noRoute },
        { "http://vu-7.relay.kestro.example/vu/forward?path=/a", VuLoss { "/a" } },
        { "https://vu-7.relay.kestro.example:8443/vu/forward?path=/a", VuLoss { "/a" } },
        // On the page's own origin, or at another path, it is a navigation of the page.
        { "https://vu-7.relay.kestro.example/vu/forward?path=/a", std::nullopt },
        { "https://VU-7.relay.kestro.example:443/vu/forward?path=/a", std::nullopt },
        { "https://kestro.example/vu/forward/?path=/a", std::nullopt },
        { "https://kestro.example/vu/forward%2F?path=/a", std::nullopt },
        { "https://kestro.example/vu/Forward?path=/a", std::nullopt },
        { "https://kestro.example/files/a", std::nullopt },
    };
    auto connection = make();
    // A different scheme or port already makes another origin, while upper case in the host or a
    // written default port does not. The forward path has to match exactly, including case and the
    // missing slash at its end.
    for (const auto& c : cases)
        EXPECT_EQ(connection.loss(url(c.arrival), url(from)), c.loss) << c.arrival;
}

} // namespace
} // namespace vu
