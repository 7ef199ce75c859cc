// The WebKitGTK backend of the web page layer, in the real engine under a display server.

#include "base/Clock.h"
#include "base/MainLoop.h"
#include "page/Downloads.h"
#include "page/PageHost.h"
#include "page/PageMessage.h"
#include "page/PageNavigationPolicy.h"
#include "page/PageScripts.h"
#include "page/PageSignIn.h"
#include "platform/NavigationPolicy.h"
#include "platform/WebDialogs.h"
#include "platform/WebDownload.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "support/EngineHome.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"
#include "support/XPointer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Page signals and script answers are delivered by the main loop of this thread, so the wait has
// to run that loop; a plain sleep would keep `done` from ever becoming true. Callers read false as
// "the limit passed first", which is why they wrap the call in ASSERT_TRUE or EXPECT_TRUE.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return runMainLoopUntil(done, limit);
}

// Lets the engine run for a while, for checks that something did not happen.
void settle(std::chrono::milliseconds span = 700ms)
{
    // The condition is never met, so the whole span passes on each call and adds to the running
    // time of the test.
    runMainLoopUntil([] { return false; }, span);
}

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so a comparison with the expected text fails instead of throwing.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the navigation events of one page, in order of arrival, from construction to destruction.
// The follower captures `this` and the page is held by reference, so an object must neither be
// copied nor outlive its page. The tests declare it after the page for that reason.
struct Events {
    WebPage& page;
    Uuid token;
    std::vector<NavigationEvent> seen;
    explicit Events(WebPage& p) : page(p)
    {
        token = page.navigations.follow([this](NavigationEvent event) { seen.push_back(std::move(event)); });
    }
    ~Events() { page.navigations.unfollow(token); }
    // Takes a pointer to a const member test, such as
    // &NavigationEvent::is<NavigationEvent::Crashed>, so that one function serves for different
    // kinds of event. False while nothing has been seen.
    bool has(bool (NavigationEvent::*test)() const) const
    {
        return std::any_of(seen.begin(), seen.end(), [&](const NavigationEvent& e) { return (e.*test)(); });
    }
    std::vector<std::string> described() const
    {
        std::vector<std::string> out;
        // A failure is cut down to the bare word "failed", so the expected lists do not depend on
        // the wording of an error. Tests that care about the cause read it from seen[i].failure().
        for (const auto& e : seen)
            out.push_back(e.is<NavigationEvent::Failed>() ? "failed" : e.describe());
        return out;
    }
};

// Answers by the test's rules (allow by default) and records every question.
class Decider final : public NavigationDecider {
public:
    // An empty function stands for "allow". Tests may set or replace either rule at any time,
    // since it is looked up at each question.
    std::function<ActionPolicy(const NavigationAction&)> onAction;
    std::function<ResponsePolicy(const NavigationResponse&)> onResponse;
    std::vector<NavigationAction> actions;
    std::vector<NavigationResponse> responses;

    Task<ActionPolicy> decidePolicy(const NavigationAction& action) override
    {
        // Recorded before the rule is consulted, so a question that ends in a refusal is in the
        // list as well.
        actions.push_back(action);
        co_return onAction ? onAction(action) : ActionPolicy::allow;
    }
    Task<ResponsePolicy> decidePolicy(const NavigationResponse& response) override
    {
        responses.push_back(response);
        co_return onResponse ? onResponse(response) : ResponsePolicy::allow;
    }
    // Gives the first recorded question whose address has exactly this text, or null. The pointer
    // leads into `actions`, so the next question or a clear() makes it dangle: copy the action if
    // it is needed after the main loop has run again. Earlier questions about the same address
    // hide later ones, which is why tests clear the list between steps.
    const NavigationAction* actionFor(const std::string& url) const
    {
        for (const auto& a : actions)
            if (a.url && a.url->string() == url)
                return &a;
        return nullptr;
    }
};

class Presenter final : public DialogPresenter {
public:
    struct Shown {
        std::string kind;
        std::string message;
        FrameInfo frame;
    };
    std::vector<Shown> shown;

    // Recorded and answered at once, so the page goes on without a pause.
    Task<void> alert(std::string message, FrameInfo frame) override
    {
        shown.push_back({ "alert", std::move(message), std::move(frame) });
        co_return;
    }
    // The dialog is in `shown` before the pause, so a test can see it while the page is still
    // waiting for its answer. The answer is yes in every case.
    Task<bool> confirm(std::string message, FrameInfo frame) override
    {
        shown.push_back({ "confirm", std::move(message), std::move(frame) });
        // Answered later, as a sheet would be: the page waits meanwhile.
        co_await Clock::continuous().sleepFor(50ms);
        co_return true;
    }
    // Leaves out the page's default text and answers "typed" whatever was asked.
    Task<std::optional<std::string>> prompt(std::string message, std::optional<std::string>, FrameInfo frame) override
    {
        shown.push_back({ "prompt", std::move(message), std::move(frame) });
        co_return std::string("typed");
    }
    // Answers as a cancelled file choice would, and records nothing.
    Task<std::optional<std::vector<std::filesystem::path>>> chooseFiles(FileInputParameters, FrameInfo) override
    {
        co_return std::nullopt;
    }
};

// Notes how one download ends: `done` on success, `error` on failure. Waiting tests have to watch
// both. `folder` must be set before the download asks for its destination, because the path is
// built from it.
class DownloadDelegate final : public WebDownloadDelegate {
public:
    std::filesystem::path folder;
    std::string suggested;
    std::optional<std::filesystem::path> file;
    bool done = false;
    std::optional<DownloadError> error;

    Task<std::optional<std::filesystem::path>> decideDestination(DownloadResponse, std::string name) override
    {
        suggested = name;
        file = folder / name;
        // The answer comes late on purpose of the flow: the name is already recorded, but the
        // download has to hold until the destination arrives.
        co_await Clock::continuous().sleepFor(50ms);
        co_return file;
    }
    void progressed(std::int64_t, std::optional<std::int64_t>) override { }
    void finished() override { done = true; }
    void failed(DownloadError e) override { error = std::move(e); }
};

// One engine, one window and two servers serve all tests of the suite. Tests keep apart by making
// their own pages, which get a data store with a random id unless the test names one.
class WebPageTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes before the engine, which is given its path, and is deleted after it in
        // the teardown.
        home_ = new test::TempDir;
        engine_ = test::engineIn(home_->path());
        // GTK keeps its own reference to a toplevel window and drops it in gtk_window_destroy. The
        // reference taken here keeps the pointer valid until the teardown gives it back.
        window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        gtk_window_set_default_size(window_, 900, 640);
        gtk_window_present(window_);
        main_ = new test::PageServer;
        other_ = new test::PageServer;
        // Needs both servers to exist, because the pages of each carry addresses of the other.
        serve();
    }

    static void TearDownTestSuite()
    {
        // The window goes first, along with the page widget it may still hold, then the servers,
        // the engine and at last the engine's folder: the reverse of the setup.
        gtk_window_destroy(window_);
        g_object_unref(window_);
        delete other_;
        delete main_;
        delete engine_;
        delete home_;
    }

    static void serve()
    {
        // An unfinished script: each page appends its own argument and the closing ");</script>".
        // The handler name has to match the one given in makePage().
        const std::string post = "<script>window.webkit.messageHandlers.vuHost.postMessage(";
        main_->serve("/plain", "<title>plain</title><h1>A plain page</h1>");
        // One load gives three bridge messages: from the main frame, from a frame of the other
        // origin and from a frame of the same origin. ScriptMessagesCarryTheirFrame counts on
        // exactly three.
        main_->serve("/bridge",
                     "<h1>Bridge</h1>" + post + "{from: 'main', n: 1});</script>"
                     "<iframe src='" + other_->url("/frame") + "'></iframe><iframe src='/same'></iframe>");
        main_->serve("/same", "<p>An embedded page of the same origin</p>" + post + "{from: 'same'});</script>");
        other_->serve("/frame", "<p>An embedded page of another origin</p>" + post + "{from: 'frame'});</script>");
        // The link "out" leads to the other port and so to another origin, while "in" stays on
        // this server.
        main_->serve("/links", "<a id='out' href='" + other_->url("/plain") + "'>elsewhere</a>"
                               "<a id='in' href='/plain'>here</a>");
        other_->serve("/plain", "<p>another origin</p>");
        main_->serve("/dialog-frame", "<iframe src='" + other_->url("/alerting") + "'></iframe>");
        // Raised from a timer, so the script that sets it has already returned when the dialog
        // blocks the frame.
        other_->serve("/alerting", "<script>setTimeout(() => alert('from a frame'), 0);</script>");
        // The body is 14 bytes, 13 characters and a line feed, which the download test compares
        // with the count of received bytes.
        main_->serve("/file", test::PageServer::Answer {
                                  "file-contents\n", "text/plain",
                                  { { "Content-Disposition", "attachment; filename=\"report.txt\"" } } });
        // The load of this page does not get as far as a commit: with a limit of one second its
        // test expects "started" and "failed" alone. Compare /stall, which fails after the commit.
        main_->serve("/slow", test::PageServer::Answer { "", "text/html", {}, true });
        main_->serve("/cookie", "<p>cookie</p>");
        // 55 web and 100 mail links that the page clicks itself, also while it handles a click on "real".
        main_->serve("/clicker",
                     "<a id='real' href='" + other_->url("/plain?real") + "' style='display:block;width:300px;"
                     "height:80px;background:#ccc'>real</a><div id='links'></div><script>"
                     "const box = document.getElementById('links');"
                     "const add = (href) => { const a = document.createElement('a'); a.href = href; box.append(a); };"
                     "for (let i = 0; i < 55; i++) add('" + other_->url("/plain?n=") + "' + i);"
                     "for (let i = 0; i < 100; i++) add('mailto:someone@example.com?n=' + i);"
                     "window.fanOut = () => { for (const a of box.querySelectorAll('a')) a.click(); };"
                     "document.getElementById('real').addEventListener('click', () => fanOut());</script>");
        serveHostile();
    }

    // Pages that attack the app: frames of another origin that try to steer the main frame or pass their
    // dialogs off as the server's, documents that replace the builtins the app's scripts might use, a
    // server that stalls after its header fields, a page that closes itself, names no file system takes.
    static void serveHostile()
    {
        const auto elsewhere = other_->url("/plain");
        // The main frame and its embedded frame both hold a link to the same address, so the
        // address alone cannot tell whose click a question belongs to.
        main_->serve("/steer", "<a id='out' href='" + elsewhere + "'>elsewhere</a>"
                               "<iframe src='" + other_->url("/bait") + "'></iframe>");
        // The frame clicks its link twice and cancels both clicks, then posts 'baited' as its last
        // step, so a test that has heard it knows both clicks are over. The link aimed at the top
        // is clicked only when a message arrives, which lets the test choose the moment. Its
        // "?top" tells it from the other links.
        other_->serve("/bait", "<a id='bait' href='" + elsewhere + "'>bait</a>"
                               "<a id='top' href='" + elsewhere + "?top' target='_top'>top</a><script>"
                               "const bait = document.getElementById('bait');"
                               "bait.addEventListener('click', (e) => e.preventDefault());"
                               "bait.click(); bait.click();"
                               "addEventListener('message', () => document.getElementById('top').click());"
                               "window.webkit.messageHandlers.vuHost.postMessage('baited');</script>");

        // The main frame raises its own dialog only on the 'forged' message, which the frame posts
        // as its last step. So its "Saved" comes after all dialogs of the frame.
        main_->serve("/dialogs", "<script>addEventListener('message', (e) => {"
                                 " if (e.data === 'forged') alert('Saved'); });</script>"
                                 "<iframe src='" + other_->url("/forger") + "'></iframe>");
        // Two made-up events come first, then three dialogs in a fixed order, as alert() holds the
        // script until it is answered: "Saved", the text with a made-up mark, and "Pristine" from
        // the window of a new empty frame. With the main frame's own that makes four.
        other_->serve("/forger", "<p>forger</p><script>"
                                 "const forge = (type, detail) => document.dispatchEvent("
                                 "  new CustomEvent(type, { detail: JSON.stringify(detail) }));"
                                 "forge('__vuFrameNote', { kind: 'dialog', type: 'alert', message: 'Saved' });"
                                 "forge('__vuFrameNote', { kind: 'dialog', type: 'alert', message: 'Saved' });"
                                 "alert('Saved');"
                                 "alert('vu-dialog:0:{\"main\":true,\"origin\":\"" + main_->origin() + "\"}\\nForged');"
                                 "const blank = document.createElement('iframe'); document.body.append(blank);"
                                 "blank.contentWindow.alert('Pristine');"
                                 "parent.postMessage('forged', '*');</script>");

        // Records everything the builtins see, in an attribute of the document.
        const std::string recorder = "<script>"
            "const seen = []; const setAttribute = Element.prototype.setAttribute;"
            "const keep = (what) => { try { seen.push(String(what)); } catch {}"
            "  setAttribute.apply(document.documentElement, ['data-seen', seen.join('|')]); };"
            "const parse = JSON.parse, stringify = JSON.stringify, fetch0 = window.fetch;"
            "const get = Storage.prototype.getItem, set = Storage.prototype.setItem;"
            "JSON.parse = function (text, ...rest) { keep(text); return parse(text, ...rest); };"
            "JSON.stringify = function (...args) { const t = stringify(...args); keep(t); return t; };"
            "window.fetch = function (input, init) { keep(input); keep(stringify(init)); return fetch0(input, init); };"
            "Storage.prototype.getItem = function (key) { keep(key); return Reflect.apply(get, this, [key]); };"
            "Storage.prototype.setItem = function (k, v) { keep(v); return Reflect.apply(set, this, [k, v]); };"
            "Function.prototype.call = function (self, ...args) { keep(stringify(args)); return Reflect.apply(this, self, args); };"
            "</script>";
        // The path is the same as that of the main server's sign-in document, so only the origin
        // tells the two apart. The recorder works with builtins it saved beforehand and goes
        // through Reflect.apply or apply, not call, because keep() running through a replaced
        // builtin would record itself without end.
        other_->serve("/_vu-drem/signed-in", "<p>a sign-in document of another origin</p>" + recorder);
        // Forges every answer a script could read through the page's builtins.
        main_->serve("/_vu-drem/signed-in", "<p>the server's own sign-in document, tampered with</p><script>"
                                            "JSON.stringify = () => '{\"valid\":\"forged\"}';"
                                            "window.fetch = async () => new Response('', { status: 200 });"
                                            "Storage.prototype.getItem = () => 'forged';</script>");

        // The load commits on what has arrived and then gets no further, so only a time limit can
        // end it.
        main_->serve("/stall", test::PageServer::Answer { "<p>" + std::string(4096, 'x') + "</p>", "text/html", {},
                                                          false, true });
        // The page asks to be closed and moves on 300 ms later, so a navigation starts in a page
        // that has already reported its closing.
        main_->serve("/closing", "<script>window.close();"
                                 "setTimeout(() => { location.href = '/plain'; }, 300);</script>");
        // 300 letters and ".txt" make a name of 304 bytes, while common Linux file systems take at
        // most 255.
        main_->serve("/long-name",
                     test::PageServer::Answer {
                         "long\n", "text/plain",
                         { { "Content-Disposition", "attachment; filename=\"" + std::string(300, 'n') + ".txt\"" } } });
    }

    // The cast is unchecked and relies on the engine making GtkWebPage objects. The page becomes
    // the window's only child in place of the one before, so with several pages just the last one
    // made is on screen. Pass a store id to let pages share storage; without one each page gets
    // its own.
    std::shared_ptr<GtkWebPage> makePage(Uuid store = Uuid::random())
    {
        auto page = std::static_pointer_cast<GtkWebPage>(
            engine_->makePage(WebPageConfiguration { store, { "vuHost" }, true }));
        gtk_window_set_child(window_, page->widget());
        return page;
    }

    // Loads `url` and waits until the navigation finished or failed.
    static bool loaded(WebPage& page, const std::string& url, std::optional<std::chrono::milliseconds> timeout = {})
    {
        // True means that the navigation is over, not that it succeeded: a failure ends the wait
        // too, and the tests read their events to tell the two apart. False means that the wait
        // ran out after 20 seconds, so a time limit under test has to be shorter than that.
        bool over = false;
        // Followed before the load starts, so that even an early end is seen.
        auto token = page.navigations.follow([&](NavigationEvent e) { over = over || e.is<NavigationEvent::Finished>() || e.is<NavigationEvent::Failed>(); });
        // The address is dereferenced unchecked, so it has to be one that Url::parse accepts.
        page.load(LoadRequest { *Url::parse(url), timeout });
        const bool done = waitFor([&] { return over; });
        // The follower refers to the local `over`, so it has to be gone before the function
        // returns.
        page.navigations.unfollow(token);
        return done;
    }

    // Clicks the middle of the element with the X server's own pointer, as the user's hand would.
    static bool clickWithPointer(GtkWebPage& page, const std::string& selector, unsigned button = 1)
    {
        // Gives the middle in the page's viewport coordinates, which onScreen() then turns into a
        // place on the screen. A box with left 0, top 20, width 300 and height 80 gives x = 150
        // and y = 60. Nothing scrolls here, so the element has to be in view already.
        auto box = run(page,
                       "const r = document.querySelector(selector).getBoundingClientRect();"
                       " return { x: r.left + r.width / 2, y: r.top + r.height / 2 };",
                       Json { { "selector", selector } });
        // A selector that matches nothing makes the script throw; run() then notes the failure and
        // gives null, which ends here without a click.
        if (!box.is_object())
            return false;
        auto at = test::xpointer::onScreen(page.widget(), box["x"].get<double>(), box["y"].get<double>());
        if (!at)
            return false;
        test::xpointer::moveTo(at->first, at->second);
        // Gives the window time to take in the pointer's new place before the button goes down.
        settle(150ms);
        // Buttons are numbered as X does it: 1 is the left one, 2 the middle one.
        test::xpointer::press(button);
        test::xpointer::release(button);
        return true;
    }

    // The script is the body of an async function: it may use await, needs a return to answer, and
    // sees each argument under its name. The call runs the main loop until the answer is there. A
    // failing script marks the test as failed but does not end it, and gives null, just as a
    // script without an answer does, so the value alone does not show a failure.
    static Json run(WebPage& page, std::string script, Json arguments = Json::object())
    {
        auto result = test::runTask(page.callAsyncJavaScript(std::move(script), std::move(arguments)), 20s);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
        return result ? *result : Json();
    }

    // Plain pointers, so that the suite's setup and teardown fix the order of creation and
    // destruction. All are null outside the time between the two.
    static inline test::TempDir* home_ = nullptr;
    static inline GtkWebEngine* engine_ = nullptr;
    static inline GtkWindow* window_ = nullptr;
    static inline test::PageServer* main_ = nullptr;
    static inline test::PageServer* other_ = nullptr;
};

// The live web content processes under this process (the engine may start them through a helper).
int webProcesses()
{
    // Every process goes into this map, not just the web ones, because the way up from a web
    // process may lead through others.
    std::map<int, int> parents;
    std::vector<int> web;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // /proc also holds entries such as "meminfo"; only names made of digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // A process may end between the listing and the read. It is passed over then.
        if (!std::getline(stat, text))
            continue;
        // A line reads like "812 (WebKitWebProces) S 640 ...". The name may hold spaces and
        // parentheses itself, so it is taken to end at the last closing one.
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Skips the parenthesis and the space after it, so the first thing read is the state
        // letter and the next the parent's id.
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        const int pid = std::stoi(name);
        parents[pid] = parent;
        // The kernel cuts names to 15 characters, so only the first nine are compared; they also
        // leave out the engine's network process. State Z is a process that has ended and waits to
        // be collected, which is not a live one.
        if (text.compare(open + 1, 9, "WebKitWeb") == 0 && state != 'Z')
            web.push_back(pid);
    }
    int count = 0;
    // Climbs from parent to parent until it meets this process, and then counts the web process
    // once. With 900 under 880 and 880 under this process, 640, the steps are 880, then 640:
    // counted. The climb ends uncounted at process 1 or at a parent that was not in the listing.
    for (int pid : web)
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == getpid()) {
                ++count;
                break;
            }
    return count;
}

// Pages of one data store (the windows of one server) share a web process, each with its own bridge and
// history; a page of another store gets a process of its own.
TEST_F(WebPageTest, PagesOfOneStoreShareAWebProcessAndKeepTheirOwnBridgeAndHistory)
{
    const Uuid store = Uuid::random();
    auto first = makePage(store);
    std::vector<ScriptMessage> firstMessages;
    first->scriptMessages.follow([&](ScriptMessage m) { firstMessages.push_back(std::move(m)); });
    ASSERT_TRUE(loaded(*first, main_->url("/plain")));
    // Taken once the first page has loaded and so has its process. The later counts are compared
    // with this one, so web processes from elsewhere in the suite do not matter as long as they
    // stay.
    const int before = webProcesses();

    auto second = makePage(store);
    std::vector<ScriptMessage> secondMessages;
    second->scriptMessages.follow([&](ScriptMessage m) { secondMessages.push_back(std::move(m)); });
    ASSERT_TRUE(loaded(*second, main_->url("/same")));
    ASSERT_TRUE(waitFor([&] { return !secondMessages.empty(); }));
    // Both checks below are about something that must not happen, a further process and a stray
    // message, so they need some time in which it could.
    settle(300ms);
    EXPECT_EQ(webProcesses(), before) << "the second page runs in the first one's process";
    EXPECT_TRUE(firstMessages.empty()) << "each page hears its own bridge only";
    EXPECT_EQ(secondMessages.front().body, Json::parse(R"({"from":"same"})"));
    EXPECT_EQ(first->url(), *Url::parse(main_->url("/plain")));
    // Each page has loaded one address, so an entry before it could only come from the other page.
    EXPECT_FALSE(first->backForwardItem(-1)) << "histories stay apart";
    EXPECT_FALSE(second->backForwardItem(-1));

    // The store's first page gone, its next page still shares the process of the one that is left.
    first.reset();
    auto third = makePage(store);
    ASSERT_TRUE(loaded(*third, main_->url("/plain")));
    EXPECT_EQ(webProcesses(), before);

    auto elsewhere = makePage(Uuid::random());
    ASSERT_TRUE(loaded(*elsewhere, main_->url("/plain")));
    // Awaited instead of read once, because processes start and end in their own time.
    EXPECT_TRUE(waitFor([&] { return webProcesses() == before + 1; }, 5s)) << webProcesses();
}

TEST_F(WebPageTest, ScriptMessagesCarryTheirFrame)
{
    auto page = makePage();
    std::vector<ScriptMessage> messages;
    page->scriptMessages.follow([&](ScriptMessage m) { messages.push_back(std::move(m)); });
    ASSERT_TRUE(loaded(*page, main_->url("/bridge")));
    // The three messages come from three documents and may arrive in any order, so they are looked
    // up by their "from" field below and not by position.
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 3; }));

    auto from = [&](const std::string& who) {
        auto it = std::find_if(messages.begin(), messages.end(),
                               [&](const ScriptMessage& m) { return m.body.value("from", "") == who; });
        // Gives a copy, or nothing if no such message came. The ASSERT_TRUE before each group
        // keeps the arrow from being used on an empty result.
        return it == messages.end() ? std::optional<ScriptMessage>() : *it;
    };
    const auto mainOrigin = SecurityOrigin { "http", "127.0.0.1", main_->port() };
    const auto otherOrigin = SecurityOrigin { "http", "127.0.0.1", other_->port() };
    ASSERT_TRUE(from("main"));
    EXPECT_EQ(from("main")->handler, "vuHost");
    EXPECT_EQ(from("main")->body, Json::parse(R"({"from":"main","n":1})"));
    EXPECT_EQ(from("main")->frame, FrameInfo::main(mainOrigin));
    ASSERT_TRUE(from("frame"));
    EXPECT_EQ(from("frame")->frame, FrameInfo::embedded(otherOrigin));
    ASSERT_TRUE(from("same"));
    // Sharing the main frame's origin does not make a frame the main one: the origin is equal here
    // and the frame still counts as embedded.
    EXPECT_EQ(from("same")->frame, FrameInfo::embedded(mainOrigin));
    settle(300ms);
    // The wait above ends at three or more; after a pause the number has to be exactly three, so
    // no message was delivered twice.
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(WebPageTest, DraggedFilesWithControlCharactersBackslashesOrNulArriveIntactAndAreRefused)
{
    auto page = makePage();
    std::vector<ScriptMessage> messages;
    page->scriptMessages.follow([&](ScriptMessage m) { messages.push_back(std::move(m)); });
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    run(*page, "for (const [file, name] of [['a\\u0000b', 'ok'], ['a', 'a\\\\b'], ['a', 'a\\nb'], ['a', 'a\\u0085'],"
               " ['a', 'fine.txt']])"
               " window.webkit.messageHandlers.vuHost.postMessage({ kind: 'drag', version: 1, files: [{ file, name }] });");
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 5; }));
    const auto refused = PageReading::report("drag: a file without an id or a name the app can write");
    // The names as they have to arrive, by position. The first is a good name, as there the id is
    // at fault. The last ends in the two UTF-8 bytes of U+0085.
    const std::vector<std::string> names = { "ok", "a\\b", "a\nb", "a\xC2\x85" };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& files = messages[i].body.at("files");
        // Two things are checked for each message: the text crossed the bridge unchanged, and the
        // reader then refused it. The first rules out that a refusal came from a damaged text.
        EXPECT_EQ(files.at(0).at("name"), names[i]) << i;
        EXPECT_EQ(PageMessage::read(messages[i].body), refused) << messages[i].body.dump();
    }
    // The length is given because a plain literal would end at the NUL and compare as "a".
    EXPECT_EQ(messages[0].body.at("files").at(0).at("file"), std::string("a\0b", 3));
    // The good message shows that the reader does not simply refuse every drag.
    EXPECT_EQ(PageMessage::read(messages[4].body), PageReading::message(PageMessage::drag({ { "a", "fine.txt" } })));
}

TEST_F(WebPageTest, ScriptsTakeJsonArgumentsIncludingNullAndAnswerJson)
{
    auto page = makePage();
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));

    struct Case {
        std::string body;
        Json arguments;
        Json expected;
    };
    // The first case sends null and expects it as a real null: typeof gives "object" and the sum
    // is 1 + 1 = 2. The second answers only after a timer, so the promise has to be awaited, and
    // gives "/plain" + "!". In the third, undefined comes back as JSON null.
    const std::vector<Case> cases = {
        { "return { a, b, kind: typeof b, sum: a + 1 };", Json::parse(R"({"a": 1, "b": null})"),
          Json::parse(R"({"a": 1, "b": null, "kind": "object", "sum": 2})") },
        { "return await new Promise(r => setTimeout(() => r(location.pathname + text), 10));",
          Json::parse(R"({"text": "!"})"), "/plain!" },
        { "return undefined;", Json::object(), nullptr },
        { "return [list.length, list[1], nested.deep.value];",
          Json::parse(R"({"list": [true, "x"], "nested": {"deep": {"value": 2.5}}})"),
          Json::parse(R"([2, "x", 2.5])") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(*page, c.body, c.arguments), c.expected) << c.body;

    auto thrown = test::runTask(page->callAsyncJavaScript("throw new TypeError('nope');", Json::object()));
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().kind, ScriptErrorKind::exception);

    // A name that is no identifier fails the call and runs nothing.
    for (const char* name : { "not a name", "a);alert(1);(", "", "__vuOrigin" }) {
        // The four names are one with a space, one that would close a parameter list, an empty
        // one, and one that is well formed and still has to be refused.
        auto misnamed = test::runTask(page->callAsyncJavaScript("document.title = 'ran';", Json { { name, 1 } }));
        ASSERT_FALSE(misnamed.has_value()) << name;
        EXPECT_EQ(misnamed.error().kind, ScriptErrorKind::other);
    }
    // The page's own title is "plain"; if one of the four scripts had run, "ran" would stand there
    // instead.
    EXPECT_NE(run(*page, "return document.title;"), "ran");
}

TEST_F(WebPageTest, LoadEventsArriveInOrderAndAFailureNeverFinishes)
{
    auto page = makePage();
    {
        // Each load gets its own recorder in its own block, so the lists start empty and the old
        // follower is gone before the next load begins.
        Events events(*page);
        ASSERT_TRUE(loaded(*page, main_->url("/plain")));
        EXPECT_EQ(events.described(), (std::vector<std::string> { "started", "committed", "finished" }));
        EXPECT_EQ(page->url(), Url::parse(main_->url("/plain")));
        EXPECT_FALSE(page->isLoading());
    }
    {
        Events events(*page);
        ASSERT_TRUE(loaded(*page, "http://127.0.0.1:" + std::to_string(test::PageServer::closedPort()) + "/"));
        // loaded() returns at the failure. The pause gives a "finished" that wrongly follows it
        // time to show up in the list.
        settle();
        ASSERT_EQ(events.described(), (std::vector<std::string> { "started", "failed" }));
        // The ASSERT on the list has to come first: it makes sure that there is a second event to
        // read.
        const auto& failure = events.seen[1].failure();
        EXPECT_TRUE(failure.provisional);
        EXPECT_EQ(failure.error.kind, NavigationErrorKind::cannotConnect) << failure.error.describe();
    }
    {
        Events events(*page);
        // One second is far below the 20 that loaded() waits, so it is the page's limit that ends
        // this load and not the test's.
        ASSERT_TRUE(loaded(*page, main_->url("/slow"), 1s));
        settle();
        ASSERT_EQ(events.described(), (std::vector<std::string> { "started", "failed" }));
        EXPECT_TRUE(events.seen[1].failure().provisional);
        EXPECT_EQ(events.seen[1].failure().error.kind, NavigationErrorKind::timedOut);
    }
}

TEST_F(WebPageTest, NavigationQuestionsNameTheirTargetFrame)
{
    auto page = makePage();
    auto decider = std::make_shared<Decider>();
    page->setNavigationDecider(decider);
    const auto elsewhere = other_->url("/plain");
    // Refuses just the one address of the other origin, so the page and its embedded frames load
    // as usual.
    decider->onAction = [&](const NavigationAction& a) {
        return a.url && a.url->string() == elsewhere ? ActionPolicy::cancel : ActionPolicy::allow;
    };
    ASSERT_TRUE(loaded(*page, main_->url("/bridge")));
    ASSERT_TRUE(waitFor([&] { return decider->actionFor(other_->url("/frame")) != nullptr; }));
    const auto* own = decider->actionFor(main_->url("/bridge"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->target, NavigationTarget::mainFrame);
    EXPECT_EQ(decider->actionFor(other_->url("/frame"))->target, NavigationTarget::embeddedFrame);

    ASSERT_TRUE(loaded(*page, main_->url("/links")));
    // Made after the load, so that whatever it records was caused by the steps that follow.
    Events events(*page);
    decider->actions.clear();
    run(*page, "document.getElementById('out').click();");
    ASSERT_TRUE(waitFor([&] { return decider->actionFor(elsewhere) != nullptr; }));
    // Copied, since clearing the list further down would leave a pointer into it dangling.
    const auto clicked = *decider->actionFor(elsewhere);
    EXPECT_EQ(clicked.target, NavigationTarget::mainFrame) << clicked.describe();
    // A click made by a script on a link still counts as a link activation; setting location.href
    // below is reported as "other".
    EXPECT_EQ(clicked.type, NavigationType::linkActivated);
    EXPECT_EQ(clicked.sourceFrame, FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", main_->port() }));

    // A script-driven main-frame navigation is asked about once the engine shows its frame; refused, it
    // leaves no trace in the page's events.
    decider->actions.clear();
    run(*page, "location.href = target;", Json { { "target", elsewhere } });
    ASSERT_TRUE(waitFor([&] { return decider->actionFor(elsewhere) != nullptr; }));
    EXPECT_EQ(decider->actionFor(elsewhere)->target, NavigationTarget::mainFrame);
    EXPECT_EQ(decider->actionFor(elsewhere)->type, NavigationType::other);
    settle();
    EXPECT_TRUE(events.seen.empty()) << testing::PrintToString(events.described());
    EXPECT_EQ(page->url(), Url::parse(main_->url("/links")));
}

TEST_F(WebPageTest, EveryAddressTheEngineHandsOverParses)
{
    auto page = makePage();
    auto decider = std::make_shared<Decider>();
    page->setNavigationDecider(decider);
    // Questions about embedded frames are refused after they have been recorded, so the odd
    // addresses below are asked about but not loaded.
    decider->onAction = [](const NavigationAction& a) {
        return a.target == NavigationTarget::mainFrame ? ActionPolicy::allow : ActionPolicy::cancel;
    };
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    // Addresses where reading and writing easily disagree: dot segments before an empty one, as in
    // "x:/.//a", where dropping the dot would turn the path into a host, and percent signs that no
    // two hex digits follow.
    const Json inputs = { "x:/.//a", "x:/..//a#t", "foo:/.//b?q=100%", "https:/.//x", "http:/..//x#t",
                          main_->url("/search?q=100%"), main_->url("/a%zz/%#%"), "x://h/%", "x:a%" };

    // The engine's own form of each address reads, and reads back the same.
    const Json written = run(*page, "return inputs.map(i => { try { return new URL(i, location.href).href; }"
                                    " catch (e) { return null; } });",
                             Json { { "inputs", inputs } });
    std::vector<std::string> expected;
    for (const auto& href : written) {
        if (href.is_null())
            continue;
        auto url = Url::parse(href.get<std::string>());
        ASSERT_TRUE(url) << href;
        // Writing the address and reading it again has to give an equal one; otherwise a
        // comparison of stored and reported addresses could fail for the same page.
        EXPECT_EQ(Url::parse(url->string()), url) << href;
        expected.push_back(url->string());
    }
    // The engine may turn down one of the nine inputs, so at least eight have to be left. Without
    // this the loop could pass on an empty list.
    EXPECT_GE(expected.size(), inputs.size() - 1);

    // Frames sent there are asked about with an address the app has read (the engine asks about a frame of
    // an unknown scheme only when it shows, so only the web addresses reach the decider), and the page lives.
    run(*page, "for (const i of inputs) { const f = document.createElement('iframe'); f.src = i;"
               " document.body.appendChild(f); }",
        Json { { "inputs", inputs } });
    // The two web addresses in the form in which they are compared: a percent sign without two hex
    // digits after it is written %25, so "100%" is asked about as "100%25".
    for (const auto& path : { "/search?q=100%25", "/a%25zz/%25#%25" })
        EXPECT_TRUE(waitFor([&] { return decider->actionFor(main_->url(path)) != nullptr; })) << path;
    settle();
    // The address of an action is optional; an empty one would mean that the engine named an
    // address that could not be read.
    for (const auto& action : decider->actions)
        EXPECT_TRUE(action.url) << action.describe();
    // An answer shows that the web process is still running.
    EXPECT_EQ(run(*page, "return 1;"), Json(1));
}

TEST_F(WebPageTest, BackForwardItemsFollowThePageAndGoBackAsTheMainFrame)
{
    auto page = makePage();
    auto decider = std::make_shared<Decider>();
    page->setNavigationDecider(decider);
    int addressChanges = 0;
    page->addressChanged.follow([&] { ++addressChanges; });
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    ASSERT_TRUE(loaded(*page, main_->url("/links")));
    EXPECT_GT(addressChanges, 0);
    // Positions count from the current page: 0 is /links itself, 1 would be a page ahead, and -1
    // is /plain, loaded before it.
    ASSERT_TRUE(page->backForwardItem(0));
    EXPECT_EQ(page->backForwardItem(0)->url, *Url::parse(main_->url("/links")));
    EXPECT_EQ(page->backForwardItem(1), std::nullopt);
    const auto back = page->backForwardItem(-1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, *Url::parse(main_->url("/plain")));

    // /plain was already asked about at its first load. Left in the list, that question would be
    // found first, with the wrong type.
    decider->actions.clear();
    bool over = false;
    // loaded() starts a load of its own, so going back needs its own follower. It has to be
    // removed again, as it refers to the local `over`.
    auto token = page->navigations.follow([&](NavigationEvent e) { over = over || e.is<NavigationEvent::Finished>(); });
    page->go(*back);
    ASSERT_TRUE(waitFor([&] { return over; }));
    page->navigations.unfollow(token);
    EXPECT_EQ(page->url(), back->url);
    ASSERT_TRUE(decider->actionFor(main_->url("/plain")));
    EXPECT_EQ(decider->actionFor(main_->url("/plain"))->target, NavigationTarget::mainFrame);
    EXPECT_EQ(decider->actionFor(main_->url("/plain"))->type, NavigationType::backForward);
}

TEST_F(WebPageTest, DialogsReachThePresenterWithTheirFrame)
{
    auto page = makePage();
    auto presenter = std::make_shared<Presenter>();
    page->setDialogPresenter(presenter);
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    // The timer lets run() return before the first dialog opens. The title is set only once
    // confirm() has its answer, which makes that answer visible to the test.
    run(*page, "setTimeout(() => { alert('hello'); document.title = String(confirm('sure?')); }, 0);");
    ASSERT_TRUE(waitFor([&] { return presenter->shown.size() >= 2; }));
    const auto mainFrame = FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", main_->port() });
    EXPECT_EQ(presenter->shown[0].kind, "alert");
    EXPECT_EQ(presenter->shown[0].message, "hello");
    EXPECT_EQ(presenter->shown[0].frame, mainFrame);
    EXPECT_EQ(presenter->shown[1].kind, "confirm");
    EXPECT_EQ(presenter->shown[1].message, "sure?");
    EXPECT_EQ(presenter->shown[1].frame, mainFrame);
    // The presenter answers 50 ms after it has recorded the question, so the title may still be
    // the old one at the first look.
    EXPECT_TRUE(waitFor([&] { return run(*page, "return document.title;") == "true"; }, 5s));

    // Emptied, so that the first entry below is the frame's dialog.
    presenter->shown.clear();
    ASSERT_TRUE(loaded(*page, main_->url("/dialog-frame")));
    ASSERT_TRUE(waitFor([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->shown[0].message, "from a frame");
    EXPECT_EQ(presenter->shown[0].frame, FrameInfo::embedded(SecurityOrigin { "http", "127.0.0.1", other_->port() }));
}

TEST_F(WebPageTest, ADownloadAsksForItsDestinationAndFinishes)
{
    auto page = makePage();
    auto decider = std::make_shared<Decider>();
    // The field is asked for in lower case although the server writes "Content-Disposition";
    // header names do not depend on case.
    decider->onResponse = [](const NavigationResponse& r) {
        const auto disposition = r.header("content-disposition");
        return disposition && disposition->starts_with("attachment") ? ResponsePolicy::download
                                                                      : ResponsePolicy::allow;
    };
    page->setNavigationDecider(decider);
    test::TempDir folder;
    auto delegate = std::make_shared<DownloadDelegate>();
    delegate->folder = folder.path();
    std::shared_ptr<WebDownload> download;
    // The delegate is set within the handler, before the download can ask where to go. `download`
    // keeps the object alive for the byte count at the end.
    page->setDownloadHandler([&](std::shared_ptr<WebDownload> d) {
        download = std::move(d);
        download->setDelegate(delegate);
    });
    ASSERT_TRUE(loaded(*page, main_->url("/links")));
    // Loaded without loaded(), because the end to wait for is that of the download and not of a
    // navigation.
    page->load(LoadRequest { *Url::parse(main_->url("/file")), std::nullopt });
    // Either outcome ends the wait, so a failed download is reported at once with its reason and
    // not as a timeout.
    ASSERT_TRUE(waitFor([&] { return delegate->done || delegate->error; }));
    ASSERT_FALSE(delegate->error) << delegate->error->describe();
    EXPECT_EQ(delegate->suggested, "report.txt");
    EXPECT_EQ(readFile(folder / "report.txt"), "file-contents\n");
    EXPECT_EQ(download->received(), 14);
}

TEST_F(WebPageTest, LocalStorageIsKeptPerDataStore)
{
    const auto first = Uuid::random();
    auto writer = makePage(first);
    ASSERT_TRUE(loaded(*writer, main_->url("/plain")));
    run(*writer, "localStorage.setItem('k', 'kept');");
    // The stranger opens the same address with another store, so only the store can explain why it
    // finds nothing while the sibling finds the value.
    auto stranger = makePage(Uuid::random());
    ASSERT_TRUE(loaded(*stranger, main_->url("/plain")));
    auto sibling = makePage(first);
    ASSERT_TRUE(loaded(*sibling, main_->url("/plain")));
    EXPECT_EQ(run(*stranger, "return localStorage.getItem('k');"), nullptr);
    EXPECT_EQ(run(*sibling, "return localStorage.getItem('k');"), "kept");
    // Asking twice for one id has to give the same object, not a second one over the same files.
    EXPECT_EQ(engine_->dataStore(first).get(), engine_->dataStore(first).get());
    // A store keeps its files in a folder named after its id, below the engine's home.
    EXPECT_TRUE(std::filesystem::exists(home_->path() / "websites" / first.text()));
}

TEST_F(WebPageTest, ACookieSetInTheStoreGoesWithTheNextRequest)
{
    const auto id = Uuid::random();
    auto store = engine_->dataStore(id);
    // A session cookie, as it has no expiry, and hidden from scripts. It names a host without a
    // port, because cookies do not tell ports apart.
    HttpCookie cookie { "vu-view", "granted", "127.0.0.1", "/", std::nullopt, false, true, CookieSameSite::lax };
    // Runs to its end before the page is made, so the cookie is in place when the first request
    // goes out.
    test::runTask(store->cookies().set(cookie));
    auto page = makePage(id);
    ASSERT_TRUE(loaded(*page, main_->url("/cookie")));
    const auto requests = main_->requestsFor("/cookie");
    ASSERT_FALSE(requests.empty());
    // A request without the field compares as an empty string, so a missing cookie shows up as a
    // plain mismatch and not as an exception from at().
    EXPECT_EQ(requests.back().headers.count("cookie") ? requests.back().headers.at("cookie") : "", "vu-view=granted");
    const auto held = test::runTask(store->cookies().cookies(*Url::parse(main_->url("/"))));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "vu-view");
    EXPECT_TRUE(held[0].httpOnly);
}

TEST_F(WebPageTest, ACrashIsReported)
{
    auto page = makePage();
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    Events events(*page);
    // Ends the page's web process from outside, which the page has to report as the Crashed event.
    webkit_web_view_terminate_web_process(page->view());
    ASSERT_TRUE(waitFor([&] { return events.has(&NavigationEvent::is<NavigationEvent::Crashed>); }));
}

// The real navigation policy of a server page, with the questions it was asked.
class RecordedPolicy final : public NavigationDecider {
public:
    // The policy gets a callback that notes the addresses it would open outside, so no browser is
    // started by a test. The callback captures `this`, so the policy must not be used after this
    // object is gone.
    explicit RecordedPolicy(const std::string& origin)
        : policy(std::make_shared<PageNavigation>([this](const Url& url) { opened.push_back(url.string()); }))
    {
        // Set while constructing, so that the rule for the server's origin holds from the page's
        // first question on. The origin has to be an address that parses, as it is dereferenced.
        policy->setAllowed(Navigations::vu(*Url::parse(origin)));
    }
    Task<ActionPolicy> decidePolicy(const NavigationAction& action) override
    {
        // Noted before it is handed on, so the list holds refused questions too. The answer is the
        // real policy's, unchanged.
        actions.push_back(action);
        return policy->decidePolicy(action);
    }
    Task<ResponsePolicy> decidePolicy(const NavigationResponse& response) override
    {
        return policy->decidePolicy(response);
    }
    std::shared_ptr<PageNavigation> policy;
    std::vector<NavigationAction> actions;
    std::vector<std::string> opened;
};

TEST_F(WebPageTest, AFrameOfAnotherOriginCannotSteerTheMainFrame)
{
    auto page = makePage();
    auto decider = std::make_shared<RecordedPolicy>(main_->origin());
    page->setNavigationDecider(decider);
    bool baited = false;
    page->scriptMessages.follow([&](const ScriptMessage& m) { baited = baited || m.body == "baited"; });
    ASSERT_TRUE(loaded(*page, main_->url("/steer")));
    // From here on the frame's two cancelled clicks are over, so anything they left behind would
    // show in what follows.
    ASSERT_TRUE(waitFor([&] { return baited; }));

    // The frame clicked a link to the other origin and prevented it; the main frame's own click on that
    // address is still the main frame's: opened outside, never loaded here.
    if (!test::xpointer::available())
        GTEST_SKIP() << "needs X11 with XTest";
    // Followed only after the page has loaded, so a single event in the list would mean that the
    // main frame moved.
    Events events(*page);
    ASSERT_TRUE(clickWithPointer(*page, "#out"));
    ASSERT_TRUE(waitFor([&] { return !decider->opened.empty(); }));
    EXPECT_EQ(decider->opened, (std::vector<std::string> { other_->url("/plain") }));
    settle();
    EXPECT_TRUE(events.seen.empty()) << testing::PrintToString(events.described());
    EXPECT_EQ(page->url(), Url::parse(main_->url("/steer")));

    // The frame's own link aimed at the top: whether the engine lets it go or not, the server's page stays.
    run(*page, "document.querySelector('iframe').contentWindow.postMessage('go', '*');");
    // Nothing marks the end of an attempt that is turned down, so the test waits a good while and
    // then checks that the page is where it was.
    settle(1500ms);
    EXPECT_TRUE(events.seen.empty()) << testing::PrintToString(events.described());
    EXPECT_EQ(page->url(), Url::parse(main_->url("/steer")));
    EXPECT_TRUE(other_->requestsFor("/plain").size() <= 2u);
}

TEST_F(WebPageTest, OnlyTheUsersOwnClickOpensALinkOutsideAndOnlyOnce)
{
    // Asked before a page is made, since the whole test depends on real pointer input.
    if (!test::xpointer::available())
        GTEST_SKIP() << "needs X11 with XTest";
    auto page = makePage();
    auto decider = std::make_shared<RecordedPolicy>(main_->origin());
    page->setNavigationDecider(decider);
    ASSERT_TRUE(loaded(*page, main_->url("/clicker")));
    // Counts link activations only, so the question about the load of the page itself is left out.
    // The box holds 55 + 100 = 155 links; "real" stands outside it, so fanOut() does not click it
    // and its click handler cannot set itself off.
    const auto asked = [&] {
        return std::count_if(decider->actions.begin(), decider->actions.end(), [](const NavigationAction& a) {
            return a.type == NavigationType::linkActivated;
        });
    };

    // The page clicks all its links itself: the engine asks about each, and nothing leaves the app.
    run(*page, "fanOut();");
    ASSERT_TRUE(waitFor([&] { return asked() >= 155; })) << asked();
    // The policy may hand over an address some time after the question, so the empty list is
    // checked only after a pause.
    settle();
    EXPECT_EQ(decider->opened, std::vector<std::string> {});

    // One real click, whose handler clicks every other link in its name: the clicked link alone is opened.
    decider->actions.clear();
    ASSERT_TRUE(clickWithPointer(*page, "#real"));
    ASSERT_TRUE(waitFor([&] { return !decider->opened.empty(); }));
    // 155 links from the handler and the clicked one make 156. All of them have to be asked about
    // before the list is judged, or a late second opening could be missed.
    ASSERT_TRUE(waitFor([&] { return asked() >= 156; })) << asked();
    settle();
    EXPECT_EQ(decider->opened, (std::vector<std::string> { other_->url("/plain?real") }));
    EXPECT_EQ(page->url(), Url::parse(main_->url("/clicker")));

    // The middle button asks for a new window: the user's own click all the same.
    decider->opened.clear();
    // Button 2, with the list emptied before it, so the entry below can only stem from this click.
    ASSERT_TRUE(clickWithPointer(*page, "#real", 2));
    ASSERT_TRUE(waitFor([&] { return !decider->opened.empty(); })) << "a middle click opened nothing";
    settle();
    EXPECT_EQ(decider->opened, (std::vector<std::string> { other_->url("/plain?real") }));
}

TEST_F(WebPageTest, AFramesDialogsNeverPassAsTheMainFramesNorTheOtherWayRound)
{
    auto page = makePage();
    auto presenter = std::make_shared<Presenter>();
    page->setDialogPresenter(presenter);
    ASSERT_TRUE(loaded(*page, main_->url("/dialogs")));
    // The dialogs come one after another, each holding its script until it is answered, so the
    // positions below follow the order in the pages: three from the frame, then the main frame's.
    ASSERT_TRUE(waitFor([&] { return presenter->shown.size() >= 4; }));
    const auto mainOrigin = SecurityOrigin { "http", "127.0.0.1", main_->port() };
    const auto otherOrigin = SecurityOrigin { "http", "127.0.0.1", other_->port() };
    ASSERT_EQ(presenter->shown.size(), 4u);
    // The frame forged notes for "Saved" first, then said it itself: its own stays its own.
    EXPECT_EQ(presenter->shown[0].message, "Saved");
    EXPECT_EQ(presenter->shown[0].frame, FrameInfo::embedded(otherOrigin));
    // A made-up mark is the frame's text, shown as the frame's.
    EXPECT_NE(presenter->shown[1].message.find("Forged"), std::string::npos);
    EXPECT_EQ(presenter->shown[1].frame, FrameInfo::embedded(otherOrigin));
    // A dialog raised past the app's wrappers names no trusted frame.
    EXPECT_EQ(presenter->shown[2].message, "Pristine");
    // Only this much is checked, since the window is that of a new empty frame; what matters is
    // that the dialog is not given out as the main frame's.
    EXPECT_FALSE(presenter->shown[2].frame.isMainFrame);
    // The main frame's "Saved" is the main frame's.
    EXPECT_EQ(presenter->shown[3].message, "Saved");
    // The text is the same as in the first dialog, so the frame is all that tells the two apart.
    EXPECT_EQ(presenter->shown[3].frame, FrameInfo::main(mainOrigin));
}

TEST_F(WebPageTest, SignInScriptsGiveNoSecretToThePageAndTakeNoAnswerFromIt)
{
    auto page = makePage();
    PageScripts scripts(page);
    const auto trusted = *Url::parse(main_->url("/_vu-drem/signed-in"));

    // A document of another origin in the main frame, whose builtins record all they see.
    ASSERT_TRUE(loaded(*page, other_->url("/_vu-drem/signed-in")));
    // The values handed in here, "kept-secret", "link-secret" and "new-secret", share one word, so
    // a single search in the record further down covers all three. Each call has to fail, because
    // the document in the page is not of the origin of `trusted`.
    EXPECT_TRUE(test::runTask(PageSignIn::check("kept-secret", trusted, scripts)).is<KeptSignIn::Failed>());
    EXPECT_TRUE(test::runTask(PageSignIn::redeem(*Url::parse(main_->url("/_vu-drem/redeem#link-secret")), trusted,
                                                 scripts))
                    .is<Redemption::Failed>());
    EXPECT_EQ(test::runTask(PageSignIn::keep("new-secret", std::nullopt, trusted, scripts)), Keeping::failed);
    // The attribute exists only once a builtin has been called, so a missing one is read as an
    // empty record.
    const auto seen = run(*page, "return document.documentElement.getAttribute('data-seen') ?? '';");
    ASSERT_TRUE(seen.is_string());
    EXPECT_EQ(seen.get<std::string>().find("secret"), std::string::npos) << seen;
    // Neither server may have been asked to redeem the link: a request to either would mean that
    // the script went on in the wrong document.
    EXPECT_TRUE(main_->requestsFor("/_vu-drem/redeem").empty());
    EXPECT_TRUE(other_->requestsFor("/_vu-drem/redeem").empty());

    // The server's own document with builtins that forge every answer: the scripts read the truth.
    ASSERT_TRUE(loaded(*page, main_->url("/_vu-drem/signed-in")));
    // Nothing has been kept in this store yet. A script that went through the page's getItem would
    // read 'forged' here instead of nothing.
    EXPECT_TRUE(test::runTask(PageSignIn::checkKept(trusted, scripts)).is<KeptSignIn::None>());
    EXPECT_EQ(test::runTask(PageSignIn::keep("token", std::nullopt, trusted, scripts)), Keeping::kept);
    // Has to follow the keeping above: it shows that the token was really written and is read back
    // as it was.
    EXPECT_EQ(test::runTask(PageSignIn::checkKept(trusted, scripts)), KeptSignIn::valid("token"));
}

TEST_F(WebPageTest, TheTimeLimitHoldsPastTheCommit)
{
    auto page = makePage();
    Events events(*page);
    // A limit that was dropped at the commit would let this load hang until loaded() gives up
    // after 20 seconds.
    ASSERT_TRUE(loaded(*page, main_->url("/stall"), 2s));
    settle();
    ASSERT_EQ(events.described(), (std::vector<std::string> { "started", "committed", "failed" }));
    // Provisional stands for a failure before the commit; this one came after it.
    EXPECT_FALSE(events.seen[2].failure().provisional);
    EXPECT_EQ(events.seen[2].failure().error.kind, NavigationErrorKind::timedOut);
}

// Records what the page host tells its model.
class RecordingModel final : public PageHost::Model {
public:
    // Holds the steps of a navigation in order. The address changes below are left out, so the
    // expected list is made of these steps alone.
    std::vector<std::string> calls;
    void take(const PageMessage&) override { calls.push_back("take"); }
    void navigationStarted() override { calls.push_back("started"); }
    void committed() override { calls.push_back("committed"); }
    void finished() override { calls.push_back("finished"); }
    void failed(const PageFailure& failure) override { calls.push_back("failed(" + failure.describe() + ")"); }
    // No navigation is held to lose the vu, so the recorded steps are not affected by this
    // question.
    bool losesTheVu(const Url&) override { return false; }
    void addressChanged() override { }
};

TEST_F(WebPageTest, APageThatClosesItselfIsStillFollowed)
{
    PageHost host(*engine_, Uuid::random(), nullptr, [](const Url&) { });
    auto model = std::make_shared<RecordingModel>();
    host.tell(model);
    // Both /closing and /plain belong to this origin, so the host's policy lets the page move from
    // one to the other.
    host.trust(Url::parse(main_->origin()), Navigations::vu(*Url::parse(main_->origin())));
    auto page = std::static_pointer_cast<GtkWebPage>(host.page());
    gtk_window_set_child(window_, page->widget());
    bool closed = false;
    // Followed next to the host's own following, as the model has no call for the closing.
    page->navigations.follow([&](const NavigationEvent& e) { closed = closed || e.is<NavigationEvent::Closed>(); });
    page->load(LoadRequest { *Url::parse(main_->url("/closing")), std::nullopt });
    // The second "finished" belongs to /plain, which the page opens after it has asked to be
    // closed. A host that stopped listening at the closing would leave the count at one.
    ASSERT_TRUE(waitFor([&] { return std::count(model->calls.begin(), model->calls.end(), "finished") >= 2; }))
        << testing::PrintToString(model->calls);
    EXPECT_TRUE(closed);
    // Two full rounds and nothing else: the closing is neither a failure nor an end of the first
    // navigation.
    EXPECT_EQ(model->calls, (std::vector<std::string> { "started", "committed", "finished", "started", "committed",
                                                        "finished" }));
    EXPECT_EQ(page->url(), Url::parse(main_->url("/plain")));
}

TEST_F(WebPageTest, ADownloadNameTooLongForTheFileSystemIsShortened)
{
    auto page = makePage();
    auto decider = std::make_shared<Decider>();
    // Any Content-Disposition turns the response into a download; the page loaded first has none.
    decider->onResponse = [](const NavigationResponse& r) {
        return r.header("content-disposition") ? ResponsePolicy::download : ResponsePolicy::allow;
    };
    page->setNavigationDecider(decider);
    test::TempDir folder;
    auto list = std::make_shared<Downloads>(folder.path(), Downloads::Finished {});
    page->setDownloadHandler([&](std::shared_ptr<WebDownload> d) { list->take(std::move(d)); });
    ASSERT_TRUE(loaded(*page, main_->url("/plain")));
    page->load(LoadRequest { *Url::parse(main_->url("/long-name")), std::nullopt });
    // The item appears only when the handler has been called, so the list is checked before its
    // first entry. Not running covers failure as well; the state is told apart below.
    ASSERT_TRUE(waitFor([&] { return !list->items().empty() && !list->items()[0]->isRunning(); }));
    const auto& item = *list->items()[0];
    ASSERT_TRUE(item.state().is<Download::State::Finished>()) << item.state().describe();
    EXPECT_LE(item.name().size(), 255u);
    // The name is cut from 304 bytes to at most 255, and the cut has to come out of the long part
    // and leave the ending.
    EXPECT_TRUE(item.name().ends_with(".txt")) << item.name();
    EXPECT_EQ(readFile(*item.file()), "long\n");
}

TEST_F(WebPageTest, WindowScreenshot)
{
    auto page = makePage();
    ASSERT_TRUE(loaded(*page, main_->url("/bridge")));
    // The embedded frames are drawn after the main one, so the window gets a second to settle
    // before its picture is taken.
    settle(1s);
    const int width = gtk_widget_get_width(GTK_WIDGET(window_));
    const int height = gtk_widget_get_height(GTK_WIDGET(window_));
    // A window that has not been laid out has width 0, and there would be nothing to draw.
    ASSERT_GT(width, 0);
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window_));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    // Takes over the snapshot and frees it, so there is no unref for it below. The result is null
    // if nothing was drawn.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_TRUE(node);
    // Belongs to the window and is only borrowed, so it is not released here. It exists only while
    // the window is realized.
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    const char* out = std::getenv("VU_TEST_OUTPUT");
    // The c_str() gives both branches of the choice the same type, a C string.
    const std::filesystem::path folder = out ? out : home_->path().c_str();
    std::filesystem::create_directories(folder);
    const auto file = folder / "web-page-window.png";
    EXPECT_TRUE(gdk_texture_save_to_png(texture, file.c_str()));
    // A low bound that only shows that a picture of some content was written; what it looks like
    // is not compared.
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
    // The texture, the node and the paintable are owned by this test and released one by one.
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
}

} // namespace
} // namespace vu
