// Server windows on GTK against the stand-in server: the page in its window with the bridge speaking both
// ways, the cover while the server starts and when it fails, the page's history through the window's
// actions, a second window of one server in the same website data store, and files dragged out of the page
// into another window with the real pointer.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Json.h"
#include "base/MainLoop.h"
#include "platform/gtk/GtkPageDrag.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/SoupHttpSession.h"
#include "base/Log.h"
#include "base/PageRoute.h"
#include "support/HttpGet.h"
#include "support/Screenshot.h"
#include "support/ServerWindowSuite.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "support/XPointer.h"
#include "runtime/LocalVus.h"
#include "runtime/RuntimeCopies.h"
#include "window/LinkOpener.h"
#include "window/WindowScenes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Every text the cover shows, labels and buttons, in order.
std::vector<std::string> coverTexts(GtkPageWindow& window)
{
    std::vector<std::string> texts;
    GtkWidget* cover = window.coverWidget();
    if (!cover)
        return texts;
    test::findWidget(cover, [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        return false;
    });
    return texts;
}

bool covers(GtkPageWindow& window, const std::string& text)
{
    for (const auto& shown : coverTexts(window))
        if (shown == text)
            return true;
    return false;
}

void screenshot(GtkWindow* window, const std::string& name)
{
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(window), name).empty()) << name;
}

class ServerWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suite_ = new test::ServerWindowSuite;
        suite_->started = { "default", "broken" };
        home_ = &suite_->home;
        payload_ = suite_->payload;
        if (!suite_->ready())
            return;
        engine_ = suite_->engine.get();
        session_ = suite_->session.get();
        platform_ = suite_->platform.get();
        copies_ = &suite_->copies;
        localVus_ = &suite_->localVus;
        services_ = suite_->services.get();
    }

    static void TearDownTestSuite()
    {
        delete suite_;
        suite_ = nullptr;
        home_ = nullptr;
        engine_ = nullptr;
        session_ = nullptr;
        platform_ = nullptr;
        copies_ = nullptr;
        localVus_ = nullptr;
        services_ = nullptr;
    }

    void SetUp() override
    {
        if (!engine_)
            GTEST_SKIP() << "no runtime payload in " << payload_ << " (the build packs it with Node)";
        scenes = WindowScenes::make(*services_);
    }

    void TearDown() override
    {
        scenes.reset();
        test::drainMainLoop();
    }

    static void settings(const Json& json)
    {
        std::ofstream(home_->path() / ".vu-standin.json", std::ios::trunc) << json.dump();
    }

    static GtkPageWindow& gtkWindow(WindowScene& scene) { return *GtkPageWindow::of(*scene.window()); }

    static bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s)
    {
        return runMainLoopUntil(done, limit);
    }

    // Opens a window for the default server and waits until its page is shown.
    std::shared_ptr<WindowScene> shownWindow()
    {
        auto scene = scenes->openDefault();
        (*localVus_)->switchOn(Vu::ID::defaultVu());
        until([&] { return scene->page()->state().is<WindowState::Shown>(); }, 90s);
        return scene;
    }

    static std::string route(WindowScene& scene)
    {
        if (!scene.page() || !scene.page()->model())
            return "";
        auto url = scene.page()->model()->page()->url();
        return url ? PageRoute::route(*url).value_or("") : "";
    }

    static inline test::ServerWindowSuite* suite_ = nullptr;
    static inline test::TempDir* home_ = nullptr;
    static inline std::filesystem::path payload_;
    static inline GtkWebEngine* engine_ = nullptr;
    static inline SoupHttpSession* session_ = nullptr;
    static inline GtkWindowPlatform* platform_ = nullptr;
    static inline std::shared_ptr<RuntimeCopies>* copies_ = nullptr;
    static inline std::shared_ptr<LocalVus>* localVus_ = nullptr;
    static inline WindowServices* services_ = nullptr;
    std::shared_ptr<WindowScenes> scenes;
};

TEST_F(ServerWindowTest, TheCoverShowsWhileTheServerStartsThenThePageIsShownAndTheBridgeSpeaksBothWays)
{
    settings({ { "server", { { "startingMs", 3000 } } } });
    auto scene = scenes->openDefault();
    auto& window = gtkWindow(*scene);
    EXPECT_EQ(std::string(gtk_window_get_title(window.window())), "default");
    (*localVus_)->switchOn(Vu::ID::defaultVu());
    ASSERT_TRUE(until([&] { return covers(window, "Starting Vu…"); })) << ::testing::PrintToString(coverTexts(window));
    until([] { return false; }, 300ms); // let the spinner draw
    screenshot(window.window(), "server-window-cover-starting");

    ASSERT_TRUE(until([&] { return scene->page()->state().is<WindowState::Shown>(); }, 90s)) << scene->page()->state().describe();
    EXPECT_EQ(window.coverWidget(), nullptr);
    auto model = scene->windowPage()->model();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->isMeasured()) << "the strip was measured before the page loaded";
    until([] { return false; }, 500ms);
    screenshot(window.window(), "server-window-page");

    // The stand-in keeps what its page's bridge received from the app and what it posted.
    auto origin = *scene->page()->state().origin();
    Json messages;
    ASSERT_TRUE(until([&] {
        messages = test::getJson(PageRoute::address("/_vu-drem/host-messages", origin).string());
        return messages.is_object() && !messages["received"].empty();
    }, 10s)) << messages.dump();
    auto kinds = [](const Json& list) {
        std::set<std::string> out;
        for (const auto& message : list)
            if (message.is_object() && message.contains("kind") && message["kind"].is_string())
                out.insert(message["kind"].get<std::string>());
        return out;
    };
    EXPECT_TRUE(kinds(messages["received"]).contains("hello")) << messages.dump();
    EXPECT_TRUE(kinds(messages["sent"]).contains("hello")) << messages.dump();
    EXPECT_TRUE(kinds(messages["sent"]).contains("ready")) << messages.dump();
    settings(Json::object());
}

// The cover stays until the page has drawn, so the window never shows a blank page, and then the keyboard
// is the page's without a click. While the cover is up no key reaches the page.
TEST_F(ServerWindowTest, TheCoverStaysUntilThePageHasDrawnAndThenTheKeyboardIsThePages)
{
    auto scene = scenes->openDefault();
    auto& window = gtkWindow(*scene);
    (*localVus_)->switchOn(Vu::ID::defaultVu());
    ASSERT_TRUE(until([&] { return window.coverWidget() != nullptr; }, 30s));
    struct Seen {
        GtkPageWindow* window;
        WindowScene* scene;
        bool gone = false;
        std::filesystem::path shot;
    } seen { &window, scene.get() };
    const gulong handler = g_signal_connect(
        window.coverWidget(), "notify::visible", G_CALLBACK(+[](GObject* cover, GParamSpec*, gpointer data) {
            auto* seen = static_cast<Seen*>(data);
            // Only the cover going from the shown page counts; it may come and go before.
            if (gtk_widget_get_visible(GTK_WIDGET(cover)) || seen->gone || !seen->scene->page()->state().is<WindowState::Shown>())
                return;
            seen->gone = true;
        }),
        &seen);
    GtkWidget* cover = window.coverWidget();

    // Covered: the page's view takes no keys and does not hold the focus.
    auto* page = dynamic_cast<GtkWebPage*>(scene->windowPage()->model()->page().get());
    ASSERT_TRUE(page);
    EXPECT_FALSE(gtk_widget_is_sensitive(page->widget()));
    // What the window shows as soon as the cover went.
    ASSERT_TRUE(until([&] {
        if (seen.gone && seen.shot.empty())
            seen.shot = test::screenshot(GTK_WIDGET(window.window()), "server-window-unveiled");
        return !seen.shot.empty();
    }, 90s))
        << scene->page()->state().describe() << " gone " << seen.gone << " cover shown " << window.coverShown() << " width "
        << gtk_widget_get_width(GTK_WIDGET(window.window()));
    g_signal_handler_disconnect(cover, handler);

    // The page had drawn: what the window showed as the cover went is more than one plain colour.
    ASSERT_FALSE(seen.shot.empty());
    GdkTexture* texture = gdk_texture_new_from_filename(seen.shot.c_str(), nullptr);
    ASSERT_TRUE(texture);
    const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    std::set<std::uint32_t> colours;
    // Below the strip and inside the window's frame: the page alone.
    for (int y = 80; y < height - 10; y += 2)
        for (int x = 10; x < width - 10; x += 2)
            colours.insert(pixels[static_cast<std::size_t>(y) * width + x]);
    EXPECT_GT(colours.size(), 8u) << "a blank page showed as the cover went: " << seen.shot;

    EXPECT_TRUE(gtk_widget_is_sensitive(page->widget()));
    EXPECT_TRUE(until([&] {
        GtkWidget* focus = gtk_window_get_focus(window.window());
        return focus && (focus == page->widget() || gtk_widget_is_ancestor(focus, page->widget()));
    }, 5s)) << "the page has the keyboard again with no click";
}

TEST_F(ServerWindowTest, BackForwardAndHomeMoveThroughThePagesHistory)
{
    auto scene = shownWindow();
    ASSERT_TRUE(scene->page()->state().is<WindowState::Shown>()) << scene->page()->state().describe();
    auto& window = gtkWindow(*scene);
    auto model = scene->windowPage()->model();
    EXPECT_FALSE(window.isActionEnabled(WindowScene::backAction));

    model->host().bridge().outbox().sendNavigate("/files");
    ASSERT_TRUE(until([&] { return route(*scene) == "/files" && window.isActionEnabled(WindowScene::backAction); }, 10s))
        << route(*scene);
    model->host().bridge().outbox().sendNavigate("/settings");
    ASSERT_TRUE(until([&] { return route(*scene) == "/settings"; }, 10s)) << route(*scene);

    ASSERT_TRUE(window.activateAction(WindowScene::backAction));
    ASSERT_TRUE(until([&] { return route(*scene) == "/files" && window.isActionEnabled(WindowScene::forwardAction); }, 10s))
        << route(*scene);
    ASSERT_TRUE(window.activateAction(WindowScene::forwardAction));
    EXPECT_TRUE(until([&] { return route(*scene) == "/settings" && !window.isActionEnabled(WindowScene::forwardAction); },
                      10s))
        << route(*scene) << ": at the newest page there is no forward";
    EXPECT_FALSE(window.activateAction(WindowScene::forwardAction));
    ASSERT_TRUE(window.activateAction(WindowScene::homeAction));
    ASSERT_TRUE(until([&] { return route(*scene) == "/"; }, 10s)) << route(*scene);
}

TEST_F(ServerWindowTest, ANewWindowOfTheSameServerHasItsOwnValueAndSharesTheWebsiteData)
{
    auto first = shownWindow();
    ASSERT_TRUE(first->page()->state().is<WindowState::Shown>());
    // What the second window goes through from here on: its page finds the sign-in the first one kept in
    // the server's website data, so it checks that instead of redeeming an owner link of its own.
    LogCapture logs;
    auto second = scenes->newWindow(first->value().vu);
    EXPECT_NE(second->value().window, first->value().window);
    EXPECT_EQ(second->value().vu, first->value().vu);
    EXPECT_NE(second->window(), first->window());
    ASSERT_TRUE(until([&] { return second->page()->state().is<WindowState::Shown>(); }, 60s)) << second->page()->state().describe();
    EXPECT_EQ(first->windowPage()->model()->host().store(), second->windowPage()->model()->host().store())
        << "one data store for the server's pages";
    const auto road = logs.messages(LogCategory::window);
    EXPECT_NE(std::find(road.begin(), road.end(), "window: checking the sign-in"), road.end())
        << ::testing::PrintToString(road);
    EXPECT_EQ(std::find(road.begin(), road.end(), "window: redeeming an owner link"), road.end())
        << ::testing::PrintToString(road);
    EXPECT_EQ(services_->windows->values().size(), 2u);
}

TEST_F(ServerWindowTest, ADeepLinkOpensItsServersWindowAtTheLinkedRouteAndALaterLinkGoesToThatWindow)
{
    // The account lists "atlas"; the default server looks the link's id up and relays the Kestro page.
    settings({ { "kestro", { { "account", { { "organization", "org-personal-4b1d" }, { "organizationName", "Personal" } } } } } });
    auto local = shownWindow();
    ASSERT_TRUE(local->page()->state().is<WindowState::Shown>()) << local->page()->state().describe();
    auto opener = std::make_shared<WindowOpener>();
    opener->set(scenes->openWindow());
    auto links = LinkOpener::make((*localVus_)->start(Vu::ID::defaultVu()), nullptr, "com.mollwick.vu-drem",
                                  LinkOpener::Actions::app(opener, services_->windows, {}, [] { return true; }, {}));
    const auto atlas = Vu::ID::kestro("https://relay.kestro.example", "org-personal-4b1d",
                                      "6f1c2a9e-3b7d-4e52-9a1f-0c8d7e6b5a41");
    auto sceneOf = [&](const Vu::ID& id) -> std::shared_ptr<WindowScene> {
        for (auto& scene : scenes->scenes())
            if (scene->value().vu == id)
                return scene;
        return nullptr;
    };

    links->receive({ "com.mollwick.vu-drem://open/atlas/files?tab=2" });
    ASSERT_TRUE(until([&] { return sceneOf(atlas) != nullptr; }, 30s));
    auto scene = sceneOf(atlas);
    EXPECT_NE(scene->value().window, local->value().window) << "the server had no window: a new one";
    ASSERT_TRUE(until([&] { return scene->page()->state().is<WindowState::Shown>(); }, 60s)) << scene->page()->state().describe();
    EXPECT_EQ(route(*scene), "/files?tab=2");
    until([] { return false; }, 500ms);
    screenshot(gtkWindow(*scene).window(), "server-window-deep-link");

    links->receive({ "com.mollwick.vu-drem://open/atlas/settings" });
    ASSERT_TRUE(until([&] { return route(*sceneOf(atlas)) == "/settings"; }, 60s)) << route(*sceneOf(atlas));
    EXPECT_EQ(sceneOf(atlas)->value(), scene->value()) << "the link went to the window already showing the server";
    EXPECT_EQ(scenes->scenes().size(), 2u);
    EXPECT_EQ(route(*local), "/") << "the other server's window is left alone";
    settings(Json::object());
}

TEST_F(ServerWindowTest, AServerThatFailsToStartIsToldOnTheCoverWithItsReason)
{
    settings({ { "vus", { { "broken", { { "server", { { "dies", "port in use" } } } } } } } });
    auto scene = scenes->open(VuWindow::Value(Vu::ID::local("broken")));
    auto& window = gtkWindow(*scene);
    (*localVus_)->switchOn(Vu::ID::local("broken"));
    ASSERT_TRUE(until([&] { return covers(window, "Vu didn't start."); }, 90s))
        << ::testing::PrintToString(coverTexts(window));
    EXPECT_TRUE(covers(window, "Try Again"));
    EXPECT_TRUE(covers(window, "Show Log"));
    EXPECT_TRUE(covers(window, "waiting for Vu"));
    until([] { return false; }, 300ms);
    screenshot(window.window(), "server-window-cover-failed");
    settings(Json::object());
}

// A window of the test's own that takes dropped files, as a file manager would.
class DropWindow {
public:
    DropWindow()
    {
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 300, 300);
        GtkWidget* area = gtk_label_new("drop here");
        GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
        g_signal_connect(target, "drop", G_CALLBACK(+[](GtkDropTarget* target, const GValue* value, double, double,
                                                        gpointer self) -> gboolean {
            auto& drops = static_cast<DropWindow*>(self)->drops;
            auto& offered = static_cast<DropWindow*>(self)->offered;
            offered.emplace_back();
            if (GdkDrop* drop = gtk_drop_target_get_current_drop(target)) {
                gsize count = 0;
                const char* const* types = gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop), &count);
                offered.back().assign(types, types + count);
            }
            drops.emplace_back();
            for (GSList* file = static_cast<GSList*>(g_value_get_boxed(value)); file; file = file->next) {
                char* path = g_file_get_path(G_FILE(file->data));
                drops.back().emplace_back(path ? path : "");
                g_free(path);
            }
            return TRUE;
        }), this);
        gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(target));
        gtk_window_set_child(window_, area);
        gtk_window_present(window_);
    }
    ~DropWindow() { gtk_window_destroy(window_); }
    DropWindow(const DropWindow&) = delete;
    DropWindow& operator=(const DropWindow&) = delete;

    GtkWindow* window() const { return window_; }
    // Every file dropped so far. Over X11 a source that cannot give its files hands over an empty list.
    std::size_t files() const
    {
        std::size_t count = 0;
        for (const auto& drop : drops)
            count += drop.size();
        return count;
    }
    std::vector<std::vector<std::filesystem::path>> drops;
    // The types each drop offered.
    std::vector<std::vector<std::string>> offered;

private:
    GtkWindow* window_;
};

// The body of a GET on the server; none when it fails.
std::optional<std::string> getBytes(const std::string& address)
{
    SoupSession* session = soup_session_new();
    SoupMessage* message = soup_message_new("GET", address.c_str());
    std::optional<std::string> bytes;
    if (GBytes* body = message ? soup_session_send_and_read(session, message, nullptr, nullptr) : nullptr) {
        if (soup_message_get_status(message) == SOUP_STATUS_OK) {
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
            bytes.emplace(data, size);
        }
        g_bytes_unref(body);
    }
    if (message)
        g_object_unref(message);
    g_object_unref(session);
    return bytes;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(entry.path());
    return found;
}

std::optional<std::string> contents(const std::filesystem::path& path)
{
    char* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
        return std::nullopt;
    std::string text(data, size);
    g_free(data);
    return text;
}

TEST_F(ServerWindowTest, FilesDraggedOutOfThePageArriveInAnotherWindowAndFailedDragsLeaveNothing)
{
    if (!test::xpointer::available())
        GTEST_SKIP() << "the pointer can only be driven on X11 with XTest";
    test::TempDir drags;
    GtkPageDrag::setFolderRoot(drags.path());
    auto scene = shownWindow();
    ASSERT_TRUE(scene->page()->state().is<WindowState::Shown>()) << scene->page()->state().describe();
    auto model = scene->windowPage()->model();
    ASSERT_TRUE(model->fileDrag());
    auto page = std::dynamic_pointer_cast<GtkWebPage>(model->page());
    ASSERT_TRUE(page);
    model->host().bridge().outbox().sendNavigate("/files");
    ASSERT_TRUE(until([&] { return route(*scene) == "/files"; }, 10s)) << route(*scene);

    DropWindow target;
    until([] { return false; }, 300ms);
    test::xpointer::moveWindow(target.window(), 960, 80);
    until([] { return false; }, 300ms);
    const auto into = test::xpointer::onScreen(gtk_window_get_child(target.window()), 150, 150);
    ASSERT_TRUE(into);

    // Extra items the page offers in its own way: a file the server has no address for, and a name that
    // would leave the folder.
    auto added = test::runTask(page->callAsyncJavaScript(R"JS(
        const list = document.querySelector(".files");
        for (const [id, file, name] of [["missing", "missing.md", "missing.md"], ["escaping", "notes.md", "../notes.md"]]) {
          const item = document.createElement("li");
          item.draggable = true;
          item.id = id;
          item.textContent = name;
          item.addEventListener("dragstart", (event) => {
            event.dataTransfer.setData("text/plain", name);
            window.vuBridge.drag([{ file, name }]);
          });
          list.append(item);
        }
        return true;)JS"));
    ASSERT_TRUE(added) << added.error().describe();
    // Beside its files, the page puts types on every drag that drop targets read as files or addresses, and
    // for one more item answers the address of a real file with a login in it.
    auto listed = test::runTask(page->callAsyncJavaScript(R"JS(
        document.addEventListener("dragstart", (event) => {
          const data = event.dataTransfer;
          data.setData("text/uri-list", "file:///etc/passwd");
          data.setData("x-special/gnome-copied-files", "copy\nfile:///etc/passwd");
          data.setData("application/vnd.portal.files", "file:///etc/passwd");
          data.setData("application/x-kde-cutselection", "1");
          data.setData("text/x-moz-url", "file:///etc/passwd\npasswd");
          data.setData("text/html", "<a href='file:///etc/passwd'>passwd</a>");
        });
        const item = document.createElement("li");
        item.draggable = true;
        item.id = "login";
        item.textContent = "login.md";
        item.addEventListener("dragstart", () => window.vuBridge.drag([{ file: "login.md", name: "login.md" }]));
        document.querySelector(".files").append(item);
        window.addEventListener("vu-host", (event) => {
          const asked = event.detail;
          if (!asked || asked.kind !== "download" || asked.file !== "login.md") return;
          event.stopImmediatePropagation();
          const url = `${location.protocol}//u:p@${location.host}/api/files/notes.md`;
          window.webkit.messageHandlers.vuHost.postMessage({ version: 1, kind: "download", ask: asked.ask, url });
        }, true);
        return true;)JS"));
    ASSERT_TRUE(listed) << listed.error().describe();

    // Presses on the item, pulls it until the app carries the drag (or not), then lets go at `end`.
    auto gesture = [&](const std::string& selector, std::pair<int, int> end) {
        auto box = test::runTask(page->callAsyncJavaScript(
            "const r = document.querySelector(selector).getBoundingClientRect();"
            " return { x: r.left + 12, y: r.top + r.height / 2 };",
            Json { { "selector", selector } }));
        EXPECT_TRUE(box && box->is_object()) << selector;
        if (!box || !box->is_object())
            return false;
        auto start = test::xpointer::onScreen(page->widget(), (*box)["x"].get<double>(), (*box)["y"].get<double>());
        EXPECT_TRUE(start);
        if (!start)
            return false;
        test::xpointer::moveTo(start->first, start->second);
        until([] { return false; }, 150ms);
        test::xpointer::press();
        until([] { return false; }, 150ms);
        for (int step = 1; step <= 8; ++step) {
            test::xpointer::moveTo(start->first + 5 * step, start->second + 2 * step);
            until([] { return false; }, 60ms);
        }
        const bool carried = until([&] { return model->fileDrag()->isCarrying(); }, 3s);
        if (carried)
            screenshot(gtkWindow(*scene).window(), "server-window-file-drag");
        const auto goal = end;
        for (int step = 1; step <= 20; ++step) {
            const int x = start->first + 40 + (goal.first - start->first - 40) * step / 20;
            const int y = start->second + 16 + (goal.second - start->second - 16) * step / 20;
            test::xpointer::moveTo(x, y);
            until([] { return false; }, 40ms);
        }
        until([] { return false; }, 200ms);
        test::xpointer::release();
        until([&] { return !model->fileDrag()->isCarrying(); }, 5s);
        return carried;
    };

    // A real file with the server's bytes, in a private folder.
    ASSERT_TRUE(gesture("[data-file=\"notes.md\"]", *into));
    ASSERT_TRUE(until([&] { return !target.drops.empty(); }, 20s));
    ASSERT_EQ(target.drops[0].size(), 1u);
    const auto dropped = target.drops[0][0];
    EXPECT_EQ(dropped.filename(), "notes.md");
    const auto server = getBytes(PageRoute::address("/api/files/notes.md", *scene->page()->state().origin()).string());
    ASSERT_TRUE(server);
    EXPECT_EQ(contents(dropped), server);
    // Offered: the app's file list and the page's plain text and HTML, nothing that names files or addresses.
    ASSERT_EQ(target.offered.size(), 1u);
    const auto& types = target.offered[0];
    EXPECT_THAT(types, ::testing::IsSupersetOf<std::string>({ "text/uri-list", "text/plain", "text/html" }));
    for (const auto* named : { "x-special/gnome-copied-files", "application/x-kde-cutselection", "text/x-moz-url" })
        EXPECT_THAT(types, ::testing::Not(::testing::Contains(std::string(named))));
    // GDK adds its own forms of those: X11's text targets, and the portals' forms of the file list where a
    // document portal runs.
    for (const auto& type : types)
        EXPECT_TRUE(type == "text/uri-list" || type.starts_with("text/plain") || type == "text/html"
                    || type.starts_with("application/vnd.portal.file") || type.find('/') == std::string::npos)
            << type;
    const auto folder = dropped.parent_path().parent_path();
    EXPECT_EQ(folder.parent_path(), drags.path());
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // The page heard the drag pass over it, and was asked for the file's address.
    const auto hostMessages = PageRoute::address("/_vu-drem/host-messages", *scene->page()->state().origin()).string();
    auto received = [&] {
        std::set<std::string> kinds;
        for (const auto& message : test::getJson(hostMessages).value("received", Json::array()))
            if (message.is_object() && message.contains("kind") && message["kind"].is_string())
                kinds.insert(message["kind"].get<std::string>());
        return kinds;
    };
    // (The page posts its record a little later.)
    EXPECT_TRUE(until([&] { return received().contains("over") && received().contains("download"); }, 5s))
        << ::testing::PrintToString(received());
    EXPECT_FALSE(received().contains("drop"));

    // A file the page gives no address for: no file lands, and no folder stays (nor the last drop's).
    EXPECT_TRUE(gesture("#missing", *into));
    until([] { return false; }, 1s);
    EXPECT_EQ(target.files(), 1u) << ::testing::PrintToString(target.drops);
    EXPECT_TRUE(entries(drags.path()).empty()) << ::testing::PrintToString(entries(drags.path()));

    // An address of the server's own with a login in it is refused: nothing is fetched, nothing lands.
    EXPECT_TRUE(gesture("#login", *into));
    until([] { return false; }, 1s);
    EXPECT_EQ(target.files(), 1u) << ::testing::PrintToString(target.drops);
    EXPECT_TRUE(entries(drags.path()).empty()) << ::testing::PrintToString(entries(drags.path()));

    // A name that is no file name: the page's offer is refused and no drag is carried.
    EXPECT_FALSE(gesture("#escaping", *into));
    EXPECT_EQ(target.files(), 1u) << ::testing::PrintToString(target.drops);
    EXPECT_TRUE(entries(drags.path()).empty()) << ::testing::PrintToString(entries(drags.path()));

    // A drag let go where nothing takes it fetches nothing.
    EXPECT_TRUE(gesture("[data-file=\"report.txt\"]", std::pair { 1200, 980 }));
    until([] { return false; }, 1s);
    EXPECT_EQ(target.files(), 1u) << ::testing::PrintToString(target.drops);
    EXPECT_TRUE(entries(drags.path()).empty()) << ::testing::PrintToString(entries(drags.path()));

    // Dropped back onto its own page: the page is told where, the engine takes no files, nothing is fetched.
    const auto onPage = test::xpointer::onScreen(page->widget(), 420, 520);
    ASSERT_TRUE(onPage);
    EXPECT_TRUE(gesture("[data-file=\"report.txt\"]", *onPage));
    EXPECT_TRUE(until([&] { return received().contains("drop"); }, 5s)) << ::testing::PrintToString(received());
    EXPECT_EQ(target.files(), 1u);
    EXPECT_TRUE(entries(drags.path()).empty()) << ::testing::PrintToString(entries(drags.path()));
    GtkPageDrag::setFolderRoot(std::nullopt);
}

// The sheet a page dialog put on the window, if one is up.
GtkWindow* sheetOn(GtkWindow* window)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* item = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        g_object_unref(item);
        if (item != window && gtk_window_get_transient_for(item) == window)
            return item;
    }
    return nullptr;
}

TEST_F(ServerWindowTest, AWindowWhosePageRaisesAlertAfterAlertStillCloses)
{
    if (!test::xpointer::available())
        GTEST_SKIP() << "needs X11";
    // Later than the script's own answer, which would otherwise wait behind the loop.
    const std::string endless = "setTimeout(() => { for (;;) alert('Again'); }, 500); return true;";
    auto okOf = [](GtkWindow* sheet) {
        return test::findWidget(GTK_WIDGET(sheet), [](GtkWidget* w) {
            return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))
                && std::string(gtk_button_get_label(GTK_BUTTON(w))) == "OK";
        });
    };

    // The user answers the first alerts; after three, the page's later ones get no sheet at all.
    {
        auto scene = shownWindow();
        ASSERT_TRUE(scene->page()->state().is<WindowState::Shown>()) << scene->page()->state().describe();
        GtkWindow* window = gtkWindow(*scene).window();
        ASSERT_TRUE(test::runTask(scene->page()->model()->page()->callAsyncJavaScript(endless)));
        for (int answered = 0; answered < 3; ++answered) {
            GtkWindow* sheet = nullptr;
            ASSERT_TRUE(until([&] { return (sheet = sheetOn(window)) != nullptr; }, 10s)) << answered;
            ASSERT_TRUE(okOf(sheet));
            g_signal_emit_by_name(okOf(sheet), "clicked");
            until([] { return false; }, 200ms);
        }
        until([] { return false; }, 1s);
        EXPECT_EQ(sheetOn(window), nullptr) << "a fourth alert was shown";
        test::xpointer::closeWindow(window);
        EXPECT_TRUE(until([&] { return !test::isToplevel(window); }, 10s)) << "the window did not close";
    }
    test::drainMainLoop();

    // Closed from the desktop while the first alert is up: the window goes, and its alert with it.
    auto scene = shownWindow();
    ASSERT_TRUE(scene->page()->state().is<WindowState::Shown>()) << scene->page()->state().describe();
    GtkWindow* window = gtkWindow(*scene).window();
    ASSERT_TRUE(test::runTask(scene->page()->model()->page()->callAsyncJavaScript(endless)));
    GtkWindow* sheet = nullptr;
    ASSERT_TRUE(until([&] { return (sheet = sheetOn(window)) != nullptr; }, 10s));
    test::xpointer::closeWindow(window);
    EXPECT_TRUE(until([&] { return !test::isToplevel(window); }, 10s)) << "the window did not close";
    EXPECT_FALSE(test::isToplevel(sheet));
}

} // namespace
} // namespace vu
