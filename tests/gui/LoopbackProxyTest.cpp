// The web view's network sessions and the environment's proxy, in the real engine: a proxy of the test's own
// (a listener that records what reaches it and answers nothing) stands in the environment, and loopback
// loads never reach it while other hosts still do.

#include "base/MainLoop.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/LoopbackProxy.h"
#include "support/EngineHome.h"
#include "support/PageServer.h"
#include "support/ServerWindowSuite.h"
#include "support/TestSupport.h"
#include "window/WindowScenes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Records the first bytes of every connection made to it, then hangs up.
class RecordingProxy {
public:
    RecordingProxy() : service_(g_socket_service_new())
    {
        GError* error = nullptr;
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        // Port 0 asks the system for any free port, so tests running side by side do not collide.
        // The port really given is read from `bound` below.
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
        g_object_unref(address);
        g_object_unref(loopback);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            // After a failure the port stays 0 and no handler is connected. The failure is already
            // recorded, and the destructor can still run on the idle service.
            return;
        }
        port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
        g_signal_connect(service_, "incoming", G_CALLBACK(incoming), this);
        g_socket_service_start(service_);
    }
    ~RecordingProxy()
    {
        // No new connection may call back into the object from here on. Reads already under way
        // cannot be taken back, so they carry a share of `alive_` and find it false when they
        // complete.
        g_socket_service_stop(service_);
        g_signal_handlers_disconnect_by_data(service_, this);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
        *alive_ = false;
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Counts connections as they are accepted, before anything is read. A client that connects and
    // sends nothing shows here but not in heard(), which makes a count of zero the stricter check.
    int connections() const { return connections_; }
    // The first lines of the requests it was sent.
    const std::vector<std::string>& heard() const { return heard_; }

private:
    // Holds what one pending read needs until it completes, on the heap because `incoming` returns
    // long before that. `proxy` may dangle by then and is used only while `*alive` is true.
    struct Reading {
        RecordingProxy* proxy;
        std::shared_ptr<bool> alive;
        GSocketConnection* connection;
        char buffer[512];
    };

    static gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
    {
        auto* self = static_cast<RecordingProxy*>(data);
        ++self->connections_;
        // Takes a reference of its own to the connection, which the service would otherwise drop
        // once this handler returns, closing it under the read.
        auto* reading = new Reading { self, self->alive_, G_SOCKET_CONNECTION(g_object_ref(connection)), {} };
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), reading->buffer,
                                  sizeof reading->buffer, G_PRIORITY_DEFAULT, nullptr, read, reading);
        return TRUE;
    }

    static void read(GObject* stream, GAsyncResult* result, gpointer data)
    {
        auto* reading = static_cast<Reading*>(data);
        // Zero means the client closed without sending, and a negative count means the read
        // failed. Neither records a line, but both still go through the cleanup below.
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        if (*reading->alive && got > 0) {
            std::string text(reading->buffer, static_cast<std::size_t>(got));
            // Keeps the text before the first line break, such as "CONNECT vu-proxied.invalid:443
            // HTTP/1.1". If the first read holds no break, find gives npos and the whole text is
            // kept.
            reading->proxy->heard_.push_back(text.substr(0, text.find("\r\n")));
        }
        // Hanging up without a reply makes a load that came through the proxy fail soon instead of
        // waiting for its time limit.
        g_io_stream_close(G_IO_STREAM(reading->connection), nullptr, nullptr);
        g_object_unref(reading->connection);
        delete reading;
    }

    GSocketService* service_;
    int port_ = 0;
    int connections_ = 0;
    std::vector<std::string> heard_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The proxy variables exactly as given, every other one unset, for as long as the value lives.
std::vector<std::unique_ptr<test::ScopedEnv>> proxyEnvironment(const std::map<std::string, std::string>& given)
{
    // All six names are unset before the given ones are set, so a proxy configured in the shell
    // that runs the tests cannot leak into a case.
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY" })
        env.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    for (const auto& [name, value] : given)
        env.push_back(std::make_unique<test::ScopedEnv>(name, value));
    return env;
}

// Engine, window and page server are shared by the suite because they do not depend on the proxy
// variables. What does depend on them, the page's session, is made anew for each case.
class LoopbackProxyTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = new test::TempDir;
        engine_ = test::engineIn(home_->path());
        window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        gtk_window_set_default_size(window_, 640, 480);
        gtk_window_present(window_);
        server_ = new test::PageServer;
        server_->serve("/plain", "<title>plain</title><p>A local page</p>");
        // The page submits its form as soon as it loads, so loading "/form" leads to a second
        // request, a POST to the sign-in path, without any input.
        server_->serve("/form", "<form method='post' action='/_vu-drem/sign-in/owner/'>"
                                "<input name='token' value='secret'></form>"
                                "<script>document.forms[0].submit();</script>");
        server_->serve("/_vu-drem/sign-in/owner/", "<p>signed in</p>");
    }

    static void TearDownTestSuite()
    {
        // The window still holds the last page's widget, so it goes before the engine that made
        // the page; the folder the engine was set up in goes last.
        gtk_window_destroy(window_);
        g_object_unref(window_);
        delete server_;
        delete engine_;
        delete home_;
    }

    // A page in a store made now, so that its session reads the environment as it is now.
    std::shared_ptr<GtkWebPage> freshPage()
    {
        auto page = std::static_pointer_cast<GtkWebPage>(
            engine_->makePage(WebPageConfiguration { Uuid::random(), {}, false }));
        // Replaces the previous case's page in the window, so one page is on show at a time.
        gtk_window_set_child(window_, page->widget());
        return page;
    }

    // Loads `url` and waits until the navigation finished or failed; answers whether it finished.
    static bool finishes(WebPage& page, const std::string& url)
    {
        // Two flags, because a failed load must end the wait too: `over` stops the loop and
        // `finished` is the result. If neither event comes within 20 s, the result is false, the
        // same as for a failure.
        bool finished = false;
        bool over = false;
        // Follows before the load starts, so no early event is missed. The function holds
        // references to the two locals, so it must be unfollowed before they go out of scope.
        auto token = page.navigations.follow([&](NavigationEvent e) {
            finished = finished || e.is<NavigationEvent::Finished>();
            over = over || e.is<NavigationEvent::Finished>() || e.is<NavigationEvent::Failed>();
        });
        // The load's own limit of 15 s is shorter than the 20 s wait below, so a stuck load has
        // time to report its failure before the wait gives up.
        page.load(LoadRequest { *Url::parse(url), 15000ms });
        runMainLoopUntil([&] { return over; }, 20s);
        page.navigations.unfollow(token);
        return finished;
    }

    static inline test::TempDir* home_ = nullptr;
    static inline GtkWebEngine* engine_ = nullptr;
    static inline GtkWindow* window_ = nullptr;
    static inline test::PageServer* server_ = nullptr;
};

TEST_F(LoopbackProxyTest, LoopbackLoadsNeverReachTheEnvironmentsProxy)
{
    RecordingProxy proxy;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string path;
        std::string reached; // the path the load reaches the server at, after what the page does
    };
    const std::vector<Case> cases = {
        { "http_proxy alone", { { "http_proxy", proxy.address() } }, "/plain", "/plain" },
        { "upper-case names", { { "HTTP_PROXY", proxy.address() }, { "HTTPS_PROXY", proxy.address() } }, "/plain",
          "/plain" },
        { "a no_proxy of other hosts", { { "http_proxy", proxy.address() }, { "no_proxy", "example.org" } },
          "/plain", "/plain" },
        { "a form posted to the sign-in path", { { "http_proxy", proxy.address() } }, "/form",
          "/_vu-drem/sign-in/owner/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the page is made and kept until the end of the round, because the page's
        // session reads the variables; swapping these two lines would test the previous
        // environment.
        const auto env = proxyEnvironment(c.environment);
        auto page = freshPage();
        // The server's record grows over the whole suite, and three cases load "/plain". Comparing
        // with the earlier count keeps an old request from passing for this one.
        const auto before = server_->requestsFor(c.reached).size();
        EXPECT_TRUE(finishes(*page, server_->url(c.path)));
        EXPECT_TRUE(runMainLoopUntil([&] { return server_->requestsFor(c.reached).size() > before; }, 10s));
    }
    // Checked once, after all cases; if something did connect, the first request line heard tells
    // which load it was.
    EXPECT_EQ(proxy.connections(), 0) << (proxy.heard().empty() ? "" : proxy.heard().front());
}

TEST_F(LoopbackProxyTest, OtherHostsKeepTheEnvironmentsProxyAndItsExceptions)
{
    RecordingProxy proxy;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string url;
        std::optional<std::string> heard; // the request line the proxy hears; none for a direct load
    };
    // The expected lines show what a proxy sees: plain http sends it the full address, while https
    // asks only for a tunnel to host and port 443, so "/b" does not appear. Names under .invalid
    // never resolve, so no real host is contacted.
    const std::vector<Case> cases = {
        { "http through http_proxy", { { "http_proxy", proxy.address() } }, "http://vu-proxied.invalid/a",
          "GET http://vu-proxied.invalid/a HTTP/1.1" },
        { "https tunnelled through https_proxy", { { "https_proxy", proxy.address() } },
          "https://vu-proxied.invalid/b", "CONNECT vu-proxied.invalid:443 HTTP/1.1" },
        { "a host in no_proxy goes direct", { { "http_proxy", proxy.address() }, { "no_proxy", "vu-direct.invalid" } },
          "http://vu-direct.invalid/c", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto env = proxyEnvironment(c.environment);
        auto page = freshPage();
        const auto before = proxy.heard().size();
        EXPECT_FALSE(finishes(*page, c.url)); // the proxy answers nothing; a direct load finds no host
        // An expected request is waited for up to 10 s. Where none is expected the condition
        // should never come true, so 300 ms is spent giving a stray one time to appear.
        runMainLoopUntil([&] { return proxy.heard().size() > before; }, c.heard ? 10s : 300ms);
        if (c.heard) {
            ASSERT_GT(proxy.heard().size(), before);
            // The engine may try a hung-up proxy again; every try asks for the same.
            for (auto i = before; i < proxy.heard().size(); ++i)
                EXPECT_EQ(proxy.heard()[i], *c.heard);
        } else {
            EXPECT_EQ(proxy.heard().size(), before);
        }
    }
}

TEST(WebProxies, AreReadFromTheEnvironmentWithLoopbackAlwaysDirect)
{
    using Environment = std::map<std::string, std::string>;
    const std::vector<std::string> loopback = { "localhost", "127.0.0.0/8", "::1" };
    // Puts the extra entries after the loopback ones, the order the comparison expects: two more
    // give a list of five that starts with "localhost".
    auto with = [&](std::vector<std::string> more) {
        auto all = loopback;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* name;
        Environment environment;
        WebProxies expected;
    };
    const std::vector<Case> cases = {
        { "no proxy named: the desktop decides", {}, { false, false, {}, {}, loopback } },
        { "blank values count as none", { { "http_proxy", "  " } }, { false, false, {}, {}, loopback } },
        { "http_proxy serves every scheme", { { "http_proxy", "http://p:3128" } },
          { true, false, "http://p:3128", {}, loopback } },
        { "lower case first, then upper", { { "HTTP_PROXY", "http://up:1" }, { "http_proxy", "http://low:1" } },
          { true, false, "http://low:1", {}, loopback } },
        { "https_proxy for https alone", { { "HTTPS_PROXY", "http://s:8080" } },
          { true, false, {}, "http://s:8080", loopback } },
        { "a bare host:port is an HTTP proxy", { { "http_proxy", "p:3128" } },
          { true, false, "http://p:3128", {}, loopback } },
        { "no_proxy entries follow loopback",
          { { "http_proxy", "http://p:1" }, { "no_proxy", " .corp, ,10.0.0.0/8,localhost" } },
          { true, false, "http://p:1", {}, with({ ".corp", "10.0.0.0/8" }) } },
        { "no_proxy * sends everything direct", { { "http_proxy", "http://p:1" }, { "NO_PROXY", "*" } },
          { true, true, {}, {}, loopback } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the process environment, so these cases change no real variable. An absent
        // name gives nullopt, while a blank value is passed on as it is and left to webProxies to
        // discount.
        const auto read = [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional(it->second);
        };
        EXPECT_EQ(webProxies(read), c.expected);
    }
}

TEST(WebProxies, LoopbackIsLocalhostTheLoopbackNetAndItsIPv6Address)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        { "http://localhost:8080/", true },      { "http://app.localhost/", true },
        { "http://LOCALHOST/", true },           { "http://127.0.0.1:5/", true },
        { "http://127.200.3.4/", true },         { "http://[::1]:9/", true },
        { "http://localhost.example.com/", false }, { "http://128.0.0.1/", false },
        { "http://[::2]/", false },              { "http://example.com/", false },
    };
    for (const auto& [url, loopback] : cases)
        EXPECT_EQ(isLoopback(*Url::parse(url)), loopback) << url;
}

// A whole server window over the stand-in, from the owner link's redemption to the shown page, with the
// environment's proxy set for both schemes before anything is made.
TEST(LoopbackProxyWindow, AServerWindowsLoadsNeverReachTheEnvironmentsProxy)
{
    // Proxy and variables are declared before the suite, so they are in place while it is built
    // and are undone only after it has been destroyed.
    RecordingProxy proxy;
    test::ScopedEnv http("http_proxy", proxy.address());
    test::ScopedEnv https("https_proxy", proxy.address());
    // With no exceptions in the environment, loopback can stay direct only through the program's
    // own rule.
    test::ScopedEnv none("no_proxy", std::nullopt);
    test::ServerWindowSuite suite;
    if (!suite.ready())
        GTEST_SKIP() << "no runtime payload in " << suite.payload << " (the build packs it with Node)";
    {
        // The inner block ends the scene and its scenes while the suite they were made from is
        // still alive.
        auto scenes = WindowScenes::make(*suite.services);
        auto scene = scenes->openDefault();
        suite.localVus->switchOn(Vu::ID::defaultVu());
        EXPECT_TRUE(runMainLoopUntil([&] { return scene->page()->state().is<WindowState::Shown>(); }, 90s))
            << scene->page()->state().describe();
        // Half a second more for loads that start after the page is shown, so that they are
        // counted too.
        runMainLoopUntil([] { return false; }, 500ms);
        EXPECT_EQ(proxy.connections(), 0) << (proxy.heard().empty() ? "" : proxy.heard().front());
    }
    // Runs what closing the window left queued while the suite and the proxy still exist.
    test::drainMainLoop();
}

} // namespace
} // namespace vu
