// The strip of a server window on GTK over the stand-in's page, driven with real X input (XTest): the safe
// areas the page receives follow the strip's widgets through resizes, full screen and the desktop's button
// layout; a press where the page has nothing moves the window, one on a page control reaches the page; the
// side buttons step the page's history.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Json.h"
#include "base/MainLoop.h"
#include "base/PageRoute.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkStripWindow.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/SoupHttpSession.h"
#include "support/HttpGet.h"
#include "support/Screenshot.h"
#include "support/ServerWindowSuite.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "support/WindowManager.h"
#include "support/XScreen.h"
#include "support/XPointer.h"
#include "runtime/LocalVus.h"
#include "runtime/RuntimeCopies.h"
#include "page/SafeAreas.h"
#include "window/TitleStripDecisions.h"
#include "window/WindowScenes.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>

// Last: the X headers define macros that clash with ordinary names.
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return runMainLoopUntil(done, limit);
}

// Runs a script in the page and answers its value as a string ("" when it fails).
std::string evaluate(WindowScene& scene, const std::string& script)
{
    auto* page = dynamic_cast<GtkWebPage*>(scene.windowPage()->model()->page().get());
    if (!page)
        return {};
    struct Result {
        bool done = false;
        std::string value;
    } result;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(page->widget()), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* async, gpointer data) {
            auto* out = static_cast<Result*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr)) {
                gchar* text = jsc_value_to_string(value);
                out->value = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            out->done = true;
        },
        &result);
    until([&] { return result.done; }, 10s);
    return result.value;
}

Display* xDisplay(GtkPageWindow& window)
{
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window.window())));
}

::Window xWindow(GtkPageWindow& window)
{
    return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window.window())));
}

void pointTo(GtkPageWindow& window, Point page)
{
    auto screen = test::xpointer::onScreen(window.overlay(), page.x, page.y);
    ASSERT_TRUE(screen);
    test::xpointer::moveTo(screen->first, screen->second);
}

void click(unsigned button)
{
    test::xpointer::press(button);
    test::xpointer::release(button);
}

// Plays the window manager, which Xvfb lacks: puts the window in or out of full screen the way one would,
// through its _NET_WM_STATE, at the screen's size or back.
void windowManagerFullScreen(GtkPageWindow& window, bool fullScreen, int width, int height)
{
    Display* display = xDisplay(window);
    const ::Window x = xWindow(window);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, x, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full),
                    fullScreen ? 1 : 0);
    XResizeWindow(display, x, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

Rect bounds(GtkWidget* widget, GtkWidget* in)
{
    graphene_rect_t r;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, in, &r));
    return { r.origin.x, r.origin.y, r.size.width, r.size.height };
}

Rect rectOf(const Json& json)
{
    return { json.value("x", -1.0), json.value("y", -1.0), json.value("width", -1.0), json.value("height", -1.0) };
}

class TitleStripTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto input = [](const std::shared_ptr<Window>& window) -> std::shared_ptr<StripWindow> {
            auto strip = std::make_shared<GtkStripWindow>(window);
            strip->move = [](const GtkStripWindow::Move& move) { moves_.push_back(move); };
            strip->doubleClickAction = [](const std::string& action) { doubleClicks_.push_back(action); };
            return strip;
        };
        suite_ = new test::ServerWindowSuite(
            [makeStrip = WindowTitleStrip::maker(input)](const std::shared_ptr<Window>& window, PagePointer& pointer,
                                                         TitleStrip::Go go) {
                pointer_ = &pointer;
                return makeStrip(window, pointer, std::move(go));
            });
    }

    static void TearDownTestSuite()
    {
        delete suite_;
        suite_ = nullptr;
    }

    void SetUp() override
    {
        if (!suite_->ready() || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
            GTEST_SKIP() << "no runtime payload in " << suite_->payload << " or no X display";
        moves_.clear();
        doubleClicks_.clear();
        scenes = WindowScenes::make(*suite_->services);
        scene = scenes->openDefault();
        suite_->localVus->switchOn(Vu::ID::defaultVu());
        ASSERT_TRUE(until([&] { return scene->page()->state().is<WindowState::Shown>(); }, 90s)) << scene->page()->state().describe();
        window = GtkPageWindow::of(*scene->window());
        ASSERT_TRUE(window);
        ASSERT_TRUE(until([&] { return values().is_object(); })) << "the page never received safe areas";
    }

    void TearDown() override
    {
        scene.reset();
        scenes.reset();
        test::drainMainLoop();
    }

    // The safe areas the page received last, from the stand-in's record of its bridge.
    Json values() const
    {
        auto origin = scene->page()->state().origin();
        if (!origin)
            return Json();
        Json record = test::getJson(PageRoute::address("/_vu-drem/host-messages", *origin).string());
        if (!record.is_object() || !record.contains("received"))
            return Json();
        Json last;
        for (const auto& message : record["received"])
            if (message.is_object() && message.contains("values") && message["values"].is_object())
                last = message["values"];
        return last;
    }

    // Every safe-area value the page received, in order.
    std::vector<Json> allValues() const
    {
        std::vector<Json> all;
        auto origin = scene->page()->state().origin();
        if (!origin)
            return all;
        Json record = test::getJson(PageRoute::address("/_vu-drem/host-messages", *origin).string());
        if (!record.is_object() || !record.contains("received"))
            return all;
        for (const auto& message : record["received"])
            if (message.is_object() && message.contains("values") && message["values"].is_object())
                all.push_back(message["values"]);
        return all;
    }

    // Waits for the page to have received safe areas that `match` accepts, and answers the last ones.
    Json valuesWhen(const std::function<bool(const Json&)>& match)
    {
        Json last;
        until([&] {
            last = values();
            return last.is_object() && match(last);
        });
        return last;
    }

    static std::optional<Rect> region(const Json& values, const std::string& id)
    {
        for (const auto& region : values["regions"])
            if (region.value("id", "") == id)
                return rectOf(region);
        return std::nullopt;
    }

    // Whether the page's values describe the strip as it is laid out now.
    bool matchesStrip(const Json& values) const
    {
        const Rect strip = bounds(window->strip(), window->overlay());
        if (values["insets"].value("top", -1.0) != std::ceil(strip.y + strip.height))
            return false;
        GtkWidget* controls = test::findWidget(window->strip(), [](GtkWidget* widget) {
            return GTK_IS_WINDOW_CONTROLS(widget) && gtk_widget_get_mapped(widget)
                && !gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(widget));
        });
        auto shown = region(values, "window-controls");
        if (!controls)
            return !shown;
        return shown && *shown == quantized(bounds(controls, window->overlay()))
            && rectOf(values["titlebarArea"]).width > 0;
    }

    // The strip's window buttons as they are now, for failure messages.
    std::string buttonsNow() const
    {
        std::string out = window->isFullScreen() ? "full screen;" : "not full screen;";
        const Rect strip = bounds(window->strip(), window->overlay());
        out += fmt::format(" strip {} {} {} {}; overlay {} surface {};", strip.x, strip.y, strip.width, strip.height,
                           gtk_widget_get_width(window->overlay()),
                           gdk_surface_get_width(gtk_native_get_surface(GTK_NATIVE(window->window()))));
        test::findWidget(window->strip(), [&](GtkWidget* widget) {
            if (GTK_IS_WINDOW_CONTROLS(widget))
                out += fmt::format(" controls x {} visible {} mapped {} empty {} width {};",
                                   bounds(widget, window->overlay()).x, gtk_widget_get_visible(widget),
                                   gtk_widget_get_mapped(widget),
                                   gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(widget)),
                                   gtk_widget_get_width(widget));
            return false;
        });
        return out;
    }

    // Points at a page point and waits until the page answered for it.
    void hover(Point at)
    {
        pointTo(*window, at);
        ASSERT_TRUE(until([&] { return pointer_ && pointer_->given() == at && pointer_->answer(); }, 10s))
            << describe(at) << " given " << (pointer_ && pointer_->given() ? describe(*pointer_->given()) : "none");
    }

    Point freePoint(const Json& values) const
    {
        const Rect area = rectOf(values["titlebarArea"]);
        return { std::floor(area.x + area.width / 2), std::floor(area.y + area.height / 2) };
    }

    std::string route() const
    {
        auto url = scene->page()->model()->page()->url();
        return url ? PageRoute::route(*url).value_or("") : "";
    }

    static inline test::ServerWindowSuite* suite_ = nullptr;
    static inline PagePointer* pointer_ = nullptr;
    static inline std::vector<GtkStripWindow::Move> moves_;
    static inline std::vector<std::string> doubleClicks_;
    std::shared_ptr<WindowScenes> scenes;
    std::shared_ptr<WindowScene> scene;
    GtkPageWindow* window = nullptr;
};

TEST_F(TitleStripTest, ThePageReceivesTheStripsRealBoundsThroughResizesFullScreenAndButtonLayouts)
{
    Json first = valuesWhen([&](const Json& v) { return matchesStrip(v); });
    ASSERT_TRUE(matchesStrip(first)) << first.dump();
    const double width = first["titlebarArea"].value("width", 0.0);
    until([] { return false; }, 300ms);
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(window->window()), "title-strip-over-page").empty());

    gtk_window_set_default_size(window->window(), 1000, 640);
    Json wider = valuesWhen([&](const Json& v) { return v["titlebarArea"].value("width", 0.0) > width + 50; });
    EXPECT_TRUE(matchesStrip(wider)) << wider.dump();

    // Full screen takes the window buttons out of the strip; coming back puts them in again. (Asking for
    // it does nothing without a window manager: the test plays one.)
    windowManagerFullScreen(*window, true, 1280, 1024);
    ASSERT_TRUE(until([&] { return window->isFullScreen(); })) << "the window never heard it is in full screen";
    Json full = valuesWhen([&](const Json& v) { return !region(v, "window-controls") && matchesStrip(v); });
    EXPECT_FALSE(region(full, "window-controls")) << full.dump();
    EXPECT_TRUE(matchesStrip(full)) << full.dump();
    windowManagerFullScreen(*window, false, 1000, 640);
    ASSERT_TRUE(until([&] { return !window->isFullScreen(); }));
    Json back = valuesWhen([&](const Json& v) { return region(v, "window-controls") && matchesStrip(v); });
    EXPECT_TRUE(matchesStrip(back)) << back.dump() << " " << buttonsNow() << " tracker "
                                    << scene->windowPage()->model()->tracker().current()->json().dump()
                                    << " measured now " << ChromeTracker::measured(*window->chrome()).json().dump();

    // The desktop moves the window buttons to the other side.
    GtkSettings* settings = gtk_settings_get_default();
    gchar* layout = nullptr;
    g_object_get(settings, "gtk-decoration-layout", &layout, nullptr);
    auto controls = region(back, "window-controls");
    ASSERT_TRUE(controls);
    const bool onTheLeft = controls->x < 100;
    g_object_set(settings, "gtk-decoration-layout", onTheLeft ? "menu:close" : "close:menu", nullptr);
    Json moved = valuesWhen([&](const Json& v) {
        auto now = region(v, "window-controls");
        return now && (now->x < 100) != onTheLeft && matchesStrip(v);
    });
    EXPECT_TRUE(matchesStrip(moved)) << moved.dump();
    EXPECT_NE(region(moved, "window-controls"), controls) << moved.dump();
    g_object_set(settings, "gtk-decoration-layout", layout, nullptr);
    g_free(layout);
}

// Under a real window manager, which tells the new state and the new size one after the other: entering and
// leaving full screen sends the page one value each time, the settled one.
TEST_F(TitleStripTest, FullScreenSendsThePageOnlySettledValues)
{
    test::WindowManager windowManager;
    if (!windowManager.running())
        GTEST_SKIP() << "openbox could not manage the display: " << windowManager.problem();
    // Taken in by the window manager, the window is laid out anew: wait until the page has the result.
    until([] { return false; }, 500ms);
    Json windowed = valuesWhen([&](const Json& v) { return matchesStrip(v); });
    ASSERT_TRUE(matchesStrip(windowed)) << windowed.dump() << " " << buttonsNow() << " measured now "
                                        << ChromeTracker::measured(*window->chrome()).wire();
    const int windowedWidth = gtk_widget_get_width(window->overlay());
    struct Case {
        const char* what;
        bool fullScreen;
    };
    for (auto [what, fullScreen] : { Case { "entering full screen", true }, Case { "leaving full screen", false } }) {
        const std::size_t before = allValues().size();
        window->setFullScreen(fullScreen);
        ASSERT_TRUE(until([&] { return window->isFullScreen() == fullScreen; })) << what;
        // Settled: the window at its new size, the strip laid out for it, and the page told just that.
        const auto settled = [&](const Json& v) {
            const int width = gtk_widget_get_width(window->overlay());
            const double viewport = v["titlebarArea"].value("x", 0.0) + v["titlebarArea"].value("width", 0.0)
                + v.value("titlebarAreaInsetRight", 0.0);
            return (fullScreen ? width > windowedWidth : width == windowedWidth) && viewport == width
                && matchesStrip(v) && !region(v, "window-controls") == fullScreen;
        };
        Json last = valuesWhen(settled);
        ASSERT_TRUE(settled(last)) << what << ": " << last.dump() << " " << buttonsNow();
        // Whatever else was on its way has arrived by now.
        until([] { return false; }, 500ms);
        auto all = allValues();
        std::string sent;
        for (std::size_t i = before; i < all.size(); ++i)
            sent += all[i].dump() + "\n";
        EXPECT_EQ(all.size(), before + 1) << what << ", the page received:\n" << sent;
        EXPECT_TRUE(settled(all.back())) << what << ": " << all.back().dump();
        if (fullScreen) {
            EXPECT_FALSE(test::screenshot(GTK_WIDGET(window->window()), "title-strip-full-screen").empty());
            EXPECT_TRUE(test::screenshotScreen("title-strip-full-screen-screen"));
        }
    }
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(window->window()), "title-strip-window").empty());
}

TEST_F(TitleStripTest, APressWhereThePageHasNothingMovesTheWindowAndOneOnAPageControlReachesThePage)
{
    Json areas = valuesWhen([&](const Json& v) { return matchesStrip(v); });
    const Point free = freePoint(areas);
    hover(free);
    EXPECT_FALSE(pointer_->answer()->control);
    click(1);
    ASSERT_TRUE(until([] { return !moves_.empty(); }, 10s)) << "no move at " << describe(free);
    EXPECT_EQ(moves_[0].button, 1);

    // A second press soon after, at the same place, is a double click: the desktop's title-bar action.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-titlebar-double-click", "minimize", nullptr);
    until([] { return false; }, 500ms); // past the double-click time of the first press
    moves_.clear();
    click(1);
    click(1);
    ASSERT_TRUE(until([] { return !doubleClicks_.empty(); }, 10s));
    EXPECT_EQ(doubleClicks_[0], "minimize");
    EXPECT_EQ(moves_.size(), 1u) << "the first press of the pair moves";
    g_object_set(settings, "gtk-titlebar-double-click", "toggle-maximize", nullptr);
    until([] { return false; }, 500ms); // past the double-click time

    // The page puts a button of its own into the strip's free band.
    const Point control { free.x, free.y };
    evaluate(*scene,
             "window.stripClicks = 0;"
             "const b = document.createElement('button'); b.textContent = 'Pin';"
             "b.style.cssText = 'position:fixed;left:" + std::to_string(control.x - 40) + "px;top:"
                 + std::to_string(std::max(0.0, control.y - 10)) + "px;width:80px;height:20px;z-index:9';"
                 "b.addEventListener('click', () => window.stripClicks++); document.body.append(b); 'ok'");
    moves_.clear();
    // Away and back: the page is asked again about the point it answered for before its button came.
    hover({ control.x + 5, control.y });
    hover(control);
    ASSERT_TRUE(pointer_->answer()->control) << "the page does not see its button there";
    click(1);
    bool clicked = false;
    for (int tries = 0; tries < 50 && !clicked; ++tries) {
        clicked = evaluate(*scene, "String(window.stripClicks)") == "1";
        if (!clicked)
            until([] { return false; }, 200ms);
    }
    EXPECT_TRUE(clicked) << "the press never reached the page's button";
    EXPECT_TRUE(moves_.empty());
    until([] { return false; }, 200ms);
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(window->window()), "title-strip-page-control").empty());
}

TEST_F(TitleStripTest, TheMousesSideButtonsStepThePagesHistory)
{
    scene->windowPage()->model()->host().bridge().outbox().sendNavigate("/files");
    ASSERT_TRUE(until([&] { return route() == "/files" && window->isActionEnabled(WindowScene::backAction); }))
        << route();
    pointTo(*window, { 400, 300 });
    click(8);
    ASSERT_TRUE(until([&] { return route() == "/"; })) << route();
    ASSERT_TRUE(until([&] { return window->isActionEnabled(WindowScene::forwardAction); }));
    click(9);
    EXPECT_TRUE(until([&] { return route() == "/files"; })) << route();
}

} // namespace
} // namespace vu
