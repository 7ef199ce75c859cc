// The sign-in scripts and the sign-in group in real pages of the engine, against the stand-in server's
// sign-in document, owner links and redemption endpoint.

#include "base/AppIdentity.h"
#include "base/Json.h"
#include "base/PageRoute.h"
#include "page/PageScripts.h"
#include "page/PageSignIn.h"
#include "page/SignInGroup.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "support/EngineHome.h"
#include "support/TestSupport.h"
#include "runtime/LocalVu.h"
#include "runtime/RuntimeCopies.h"
#include "directory/VuConnection.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {

// Runs the sign-in functions in real web pages against one local server that the whole suite
// shares. The suite setup starts the engine, a window and the server once. Each test then makes
// its pages with page(), runs every task to its end on the main loop, and compares the result with
// what localStorage holds, read by a script of the test's own. The server's answers are steered
// through a settings file that SetUp resets before each test. For the group, Window and
// CountingConnection play the member and its connection, so that two members can be seen sharing
// one link.
void PrintTo(const KeptSignIn& value, std::ostream* out) { *out << value.describe(); }
// googletest finds these printers by argument-dependent lookup, so they have to stand in vu beside
// the types; inside the unnamed namespace below they would not be found.
void PrintTo(const Redemption& value, std::ostream* out) { *out << value.describe(); }
void PrintTo(Keeping value, std::ostream* out) { *out << describe(value); }
void PrintTo(SignInGroup::Outcome value, std::ostream* out) { *out << describe(value); }

namespace {

// The web page as the scripts' evaluator, through the page host's scripts.
class PageEvaluator final : public PageSignIn::Evaluator {
public:
    // The parameter has been moved from by the time scripts is built, so scripts takes the member
    // instead. That needs page to be declared before scripts, since members are initialised in
    // declaration order.
    explicit PageEvaluator(std::shared_ptr<WebPage> page) : page(std::move(page)), scripts(this->page) { }
    Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json arguments) override
    {
        return scripts.evaluate(std::move(script), std::move(arguments));
    }
    // run() calls this page directly, so a test can read storage without going through
    // PageScripts.
    std::shared_ptr<WebPage> page;
    PageScripts scripts;
};

// The server's own connection, counting the sign-in links asked of it.
class CountingConnection final : public VuConnection {
public:
    explicit CountingConnection(std::shared_ptr<VuConnection> inner) : inner_(std::move(inner)) { }
    int links = 0;
    VuWait waiting() const override { return inner_->waiting(); }
    Task<Result<Url>> origin() override { return inner_->origin(); }
    Task<Result<Url>> signInLink(Url address) override
    {
        // Counted before the call is passed on, so a request that fails counts as well.
        ++links;
        return inner_->signInLink(std::move(address));
    }
    Task<void> keepUp() override { return inner_->keepUp(); }
    std::optional<VuLoss> loss(const Url& url, const Url& origin) const override { return inner_->loss(url, origin); }

private:
    std::shared_ptr<VuConnection> inner_;
};

// A group member with a fixed store, connection and page. It keeps the post it is given and hands
// it back unchanged, and it records the outcome it is told.
class Window final : public SignInGroup::Member {
public:
    Window(Uuid store, std::shared_ptr<VuConnection> connection, std::shared_ptr<PageEvaluator> page)
        : store_(store), connection_(std::move(connection)), page_(std::move(page))
    {
    }
    // Empty until redeemed() is called, which is what the test waits for.
    std::optional<SignInGroup::Outcome> outcome;

    Uuid storeID() const override { return store_; }
    std::shared_ptr<VuConnection> connection() const override { return connection_; }
    std::shared_ptr<PageSignIn::Evaluator> signInPage() const override { return page_; }
    std::optional<SignInGroup::Redeeming> post() const override { return post_; }
    void setPost(std::optional<SignInGroup::Redeeming> post) override { post_ = std::move(post); }
    // Only ticket { 1, 1 } counts, the same one the test passes to takeTurn; a member asked about
    // another ticket answers no.
    bool counts(const SignInGroup::Ticket& ticket) const override { return ticket == SignInGroup::Ticket { 1, 1 }; }
    void redeemed(SignInGroup::Outcome o, const SignInGroup::Ticket&) override { outcome = o; }

private:
    Uuid store_;
    std::shared_ptr<VuConnection> connection_;
    std::shared_ptr<PageEvaluator> page_;
    std::optional<SignInGroup::Redeeming> post_;
};

class PageSignInTest : public testing::Test {
protected:
    // Runs once before the first test. Without a packed runtime it returns early and leaves vu_,
    // connection_ and origin_ null, and SetUp and TearDownTestSuite both test for that.
    static void SetUpTestSuite()
    {
        home_ = new test::TempDir;
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        oldHome_ = getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
        // Set before the engine and the server are made, so that whatever looks HOME up from here
        // on finds the temporary folder.
        setenv("HOME", home_->path().c_str(), 1);
        engine_ = test::engineIn(home_->path());
        // GTK holds its own reference to a toplevel. This one is the suite's, and it keeps the
        // pointer valid past gtk_window_destroy until the unref in the teardown.
        window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_child(window_, box_);
        gtk_window_set_default_size(window_, 900, 640);
        gtk_window_present(window_);

        auto payload = appIdentity().resources / "runtime";
        if (!std::filesystem::exists(payload / "MANIFEST"))
            return;
        // The statics are plain pointers to shared pointers so that the teardown decides when and
        // in which order they are released, not static destruction.
        copies_ = new std::shared_ptr<RuntimeCopies>(
            std::make_shared<RuntimeCopies>(home_->path() / "Library/Application Support/Vu/runtime"));
        vu_ = new std::shared_ptr<LocalVu>(LocalVu::make(
            "default", home_->path() / "Library/Application Support/Vu/vus/default", payload, *copies_, 60s));
        (*vu_)->startAsked();
        // The result is not checked here. A server that did not come up leaves origin_ null, and
        // SetUp then fails with the server's state as the message.
        runMainLoopUntil([] { return !(*vu_)->state().isBusy(); }, 90s);
        connection_ = new std::shared_ptr<LocalConnection>(std::make_shared<LocalConnection>((*vu_)->channel()));
        auto origin = test::runTask((*connection_)->origin(), 30s);
        if (origin)
            origin_ = new Url(*origin);
    }

    static void TearDownTestSuite()
    {
        // A server that is neither started nor attached is not asked to stop.
        if (vu_ && ((*vu_)->state() == LocalVuState::started() || (*vu_)->state() == LocalVuState::attached()))
            test::runTask((*vu_)->stop(), 60s);
        // Released in reverse order of making: the connection came from the server's channel, and
        // the server was made with the copies.
        delete origin_;
        delete connection_;
        delete vu_;
        delete copies_;
        gtk_window_destroy(window_);
        g_object_unref(window_);
        delete engine_;
        if (oldHome_)
            setenv("HOME", oldHome_->c_str(), 1);
        // Last, since the engine and the server were given folders inside it.
        delete home_;
    }

    void SetUp() override
    {
        // A missing runtime skips the test, while a server that is there but gave no origin fails
        // it.
        if (!vu_)
            GTEST_SKIP() << "no runtime payload in " << appIdentity().resources << " (the build packs it with Node)";
        ASSERT_TRUE(origin_) << (*vu_)->state().description();
        settings(Json::object());
    }

    void TearDown() override
    {
        // The box outlives the test, so pages left in it would still be in the window during the
        // next one.
        for (auto& page : pages_)
            gtk_box_remove(GTK_BOX(box_), page->widget());
        pages_.clear();
    }

    // Each call replaces the whole file, so settings from an earlier call do not add up. The
    // temporary stream closes at the end of the statement, so the file is complete before the next
    // request is made.
    static void settings(const Json& json) { std::ofstream(*home_ / ".vu-standin.json") << compactJson(json); }

    // A page of `store` that has loaded `path` on the server's origin.
    std::shared_ptr<PageEvaluator> page(Uuid store, const std::string& path = "/_vu-drem/signed-in")
    {
        auto web = std::static_pointer_cast<GtkWebPage>(engine_->makePage(WebPageConfiguration { store, {}, true }));
        gtk_box_append(GTK_BOX(box_), web->widget());
        pages_.push_back(web);
        bool over = false;
        // Followed before the load starts, so that no event is missed. A failed load ends the wait
        // just as a finished one does.
        auto token = web->navigations.follow([&](NavigationEvent e) { over = over || e.is<NavigationEvent::Finished>() || e.is<NavigationEvent::Failed>(); });
        web->load(LoadRequest { PageRoute::address(path, *origin_), std::nullopt });
        EXPECT_TRUE(runMainLoopUntil([&] { return over; }, 20s));
        // The handler refers to a local variable, so it must be gone before this function returns.
        web->navigations.unfollow(token);
        return std::make_shared<PageEvaluator>(web);
    }

    // The script is a function body, so it has to return what the test wants to see. A script that
    // fails records a test failure and gives a null value.
    static Json run(PageEvaluator& page, std::string script)
    {
        auto result = test::runTask(page.page->callAsyncJavaScript(std::move(script), Json::object()), 20s);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
        return result ? *result : Json();
    }
    // getItem gives null for a missing key, so a stored empty token can be told from none at all.
    static Json stored(PageEvaluator& page) { return run(page, "return localStorage.getItem('vu.sign-in');"); }

    static Url ownerLink()
    {
        auto link = test::runTask((*connection_)->signInLink(*origin_), 30s);
        EXPECT_TRUE(link.has_value()) << (link ? "" : link.error().describe());
        return link.value();
    }

    static inline test::TempDir* home_ = nullptr;
    static inline std::optional<std::string> oldHome_;
    static inline GtkWebEngine* engine_ = nullptr;
    static inline GtkWindow* window_ = nullptr;
    static inline GtkWidget* box_ = nullptr;
    static inline std::shared_ptr<RuntimeCopies>* copies_ = nullptr;
    static inline std::shared_ptr<LocalVu>* vu_ = nullptr;
    static inline std::shared_ptr<LocalConnection>* connection_ = nullptr;
    static inline Url* origin_ = nullptr;
    std::vector<std::shared_ptr<GtkWebPage>> pages_;
};

TEST_F(PageSignInTest, AnOwnerLinkIsRedeemedOnceIntoATokenTheServerAccepts)
{
    // A store with a new random ID has no localStorage yet, which is why the first check finds
    // nothing kept.
    auto signIn = page(Uuid::random());
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(*origin_, *signIn), 20s), KeptSignIn::none());

    auto link = ownerLink();
    auto redeemed = test::runTask(PageSignIn::redeem(link, *origin_, *signIn), 20s);
    ASSERT_TRUE(redeemed.is<Redemption::Kept>()) << redeemed.describe();
    const auto token = redeemed.as<Redemption::Kept>()->token;
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(stored(*signIn), token);
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(*origin_, *signIn), 20s), KeptSignIn::valid(token));

    // The link is used up; a refused redemption leaves the stored token alone.
    EXPECT_EQ(test::runTask(PageSignIn::redeem(link, *origin_, *signIn), 20s), Redemption::refused());
    EXPECT_EQ(stored(*signIn), token);
    // Without its fragment a link posts an empty token, which the server refuses.
    EXPECT_EQ(test::runTask(PageSignIn::redeem(link.withFragment(std::nullopt), *origin_, *signIn), 20s),
              Redemption::refused());
    // check() judges the token it is handed, not the stored one, which is still valid at this
    // point.
    EXPECT_EQ(test::runTask(PageSignIn::check("not-a-token", *origin_, *signIn), 20s),
              KeptSignIn::refused("not-a-token"));
}

TEST_F(PageSignInTest, KeepWritesOnlyOverTheExpectedValueAndAStoredEmptyTokenIsChecked)
{
    auto signIn = page(Uuid::random());
    // The second argument is the value expected in storage, and nullopt stands for no value. So
    // this first write succeeds, the next two find "" where they expect nothing or "elsewhere" and
    // change nothing, and the last one expects "" and writes "second".
    EXPECT_EQ(test::runTask(PageSignIn::keep("", std::nullopt, *origin_, *signIn), 20s), Keeping::kept);
    EXPECT_EQ(stored(*signIn), "");
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(*origin_, *signIn), 20s), KeptSignIn::refused(""));

    EXPECT_EQ(test::runTask(PageSignIn::keep("second", std::nullopt, *origin_, *signIn), 20s), Keeping::other);
    EXPECT_EQ(test::runTask(PageSignIn::keep("second", "elsewhere", *origin_, *signIn), 20s), Keeping::other);
    EXPECT_EQ(stored(*signIn), "");
    EXPECT_EQ(test::runTask(PageSignIn::keep("second", "", *origin_, *signIn), 20s), Keeping::kept);
    EXPECT_EQ(stored(*signIn), "second");
}

TEST_F(PageSignInTest, OffTheSignInDocumentOrItsOriginEveryScriptFailsAndTouchesNothing)
{
    const auto store = Uuid::random();
    // This page shares its store with the pages made in the loop, so it sees anything they write
    // while itself staying on the sign-in document.
    auto document = page(store);
    run(*document, "localStorage.setItem('vu.sign-in', 'untouched');");
    auto link = ownerLink();

    struct Case {
        const char* path;
        Url expected;
    };
    // The first case has the right origin but a path with one slash too many; the second has the
    // right path but expects an origin the page is not on.
    for (const auto& [path, expected] : {
             Case { "/_vu-drem/signed-in/", *origin_ },
             Case { "/_vu-drem/signed-in", *Url::parse("http://127.0.0.1:9") },
         }) {
        auto elsewhere = page(store, path);
        EXPECT_EQ(test::runTask(PageSignIn::checkKept(expected, *elsewhere), 20s), KeptSignIn::failed()) << path;
        EXPECT_EQ(test::runTask(PageSignIn::check("untouched", expected, *elsewhere), 20s), KeptSignIn::failed())
            << path;
        EXPECT_EQ(test::runTask(PageSignIn::redeem(link, expected, *elsewhere), 20s), Redemption::failed()) << path;
        // The expected value is the one really stored, so only the page's place can stop this
        // write.
        EXPECT_EQ(test::runTask(PageSignIn::keep("written", "untouched", expected, *elsewhere), 20s),
                  Keeping::failed)
            << path;
        EXPECT_EQ(stored(*document), "untouched") << path;
    }
    // The link was not spent.
    EXPECT_TRUE(test::runTask(PageSignIn::redeem(link, *origin_, *document), 20s).is<Redemption::Kept>());
}

TEST_F(PageSignInTest, OnlyTheServersOwnAnswersCountAsValidOrRefused)
{
    auto signIn = page(Uuid::random());
    auto redeemed = test::runTask(PageSignIn::redeem(ownerLink(), *origin_, *signIn), 20s);
    ASSERT_TRUE(redeemed.is<Redemption::Kept>());
    // The later checks need a token the server has really accepted; otherwise a refusal would
    // prove nothing about the mode set.
    const auto token = redeemed.as<Redemption::Kept>()->token;

    settings({ { "signIn", { { "check", "fail" } } } });
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(*origin_, *signIn), 20s), KeptSignIn::failed());
    settings({ { "signIn", { { "check", "refuse" } } } });
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(*origin_, *signIn), 20s), KeptSignIn::refused(token));

    struct Case {
        const char* mode;
        Redemption expected;
    };
    // Each round takes a new owner link, because a spent one would be refused whatever the mode.
    for (const auto& [mode, expected] : {
             Case { "noToken", Redemption::failed() },
             Case { "fail", Redemption::failed() },
             Case { "refuse", Redemption::refused() },
         }) {
        settings({ { "signIn", { { "redeem", mode } } } });
        EXPECT_EQ(test::runTask(PageSignIn::redeem(ownerLink(), *origin_, *signIn), 20s), expected) << mode;
        EXPECT_EQ(stored(*signIn), token) << mode;
    }
}

TEST_F(PageSignInTest, TwoWindowsOfOneStoreSignInWithOneOwnerLink)
{
    const auto store = Uuid::random();
    // Both windows ask through this one object, so its count is the total for the pair.
    auto connection = std::make_shared<CountingConnection>(*connection_);
    auto first = std::make_shared<Window>(store, connection, page(store));
    auto second = std::make_shared<Window>(store, connection, page(store));
    // One join for each window, matched by the two leaves at the end.
    SignInGroup::join(store);
    SignInGroup::join(store);
    SignInGroup::takeTurn(first, *origin_, { 1, 1 });
    // The main loop does not run between the two turns, so the second window asks while the first
    // is still at work.
    SignInGroup::takeTurn(second, *origin_, { 1, 1 });
    ASSERT_TRUE(runMainLoopUntil([&] { return first->outcome && second->outcome; }, 30s));

    EXPECT_EQ(first->outcome, SignInGroup::Outcome::kept);
    EXPECT_EQ(second->outcome, SignInGroup::Outcome::kept);
    // Both windows ended with a kept token, yet only one link was asked for: the second was signed
    // in with the token the first one obtained.
    EXPECT_EQ(connection->links, 1);
    auto kept = SignInGroup::kept(store);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->origin, *origin_);
    auto firstPage = std::static_pointer_cast<PageEvaluator>(first->signInPage());
    auto secondPage = std::static_pointer_cast<PageEvaluator>(second->signInPage());
    EXPECT_EQ(stored(*firstPage), kept->token);
    EXPECT_EQ(stored(*secondPage), kept->token);
    SignInGroup::leave(store);
    SignInGroup::leave(store);
    // Once the last member has left, the group no longer holds the token.
    EXPECT_EQ(SignInGroup::kept(store), std::nullopt);
}

} // namespace
} // namespace vu
