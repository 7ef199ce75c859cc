// The app's alerts under a real window manager: each stands above the application's window in front and is
// transient for it (modal to it when asked), titled with the app's name; with no window in front it stands
// alone, typed as a dialog, in the middle of the screen. Read back from what the window manager publishes.

#include "base/MainLoop.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "support/Screenshot.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// Last: Xlib's macros would clash with the names above.
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace vu {
namespace {

test::XWindowId xidOf(GtkWindow* window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

bool isManaged(test::XWindowId window)
{
    const auto stacking = test::stackingOrder();
    return std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

// Index in the stacking, bottom 0; -1 when not managed.
long stackingIndex(test::XWindowId window)
{
    const auto stacking = test::stackingOrder();
    const auto at = std::find(stacking.begin(), stacking.end(), window);
    return at == stacking.end() ? -1 : long(at - stacking.begin());
}

class AlertStackingTest : public testing::Test {
protected:
    static void SetUpTestSuite() { manager_ = std::make_unique<test::WindowManager>(); }
    static void TearDownTestSuite() { manager_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(manager_->running()) << manager_->problem();
        // Not unique: the test needs no session bus, only the application's record of its windows.
        application_ = gtk_application_new("com.mollwick.vu-drem.alert-test", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
        alerts_ = std::make_unique<GtkAppAlerts>("Vu", application_);
    }
    void TearDown() override
    {
        alerts_.reset();
        for (GtkWindow* window : windows_)
            gtk_window_destroy(window);
        runMainLoopUntil([] { return false; }, 100ms);
        if (application_)
            g_object_unref(application_);
    }

    // A server window of the application, on screen and active.
    GtkWindow* openWindow(const char* title)
    {
        GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application_));
        gtk_window_set_title(window, title);
        gtk_window_set_default_size(window, 640, 480);
        windows_.push_back(window);
        gtk_window_present(window);
        runMainLoopUntil([&] {
            const auto xid = xidOf(window);
            return xid && isManaged(xid) && test::activeWindow() == xid
                && gtk_application_get_active_window(application_) == window;
        }, 10s);
        return window;
    }

    // Shows the alert and waits until the window manager manages its window.
    GtkWindow* show(bool modal)
    {
        AppAlert alert { "Keep Vu servers running?", "Your agents keep working.", {}, std::nullopt };
        alert.modal = modal;
        const AppAlertId id = alerts_->show(std::move(alert), [](AppAlertAnswer) { });
        GtkWindow* window = alerts_->window(id);
        runMainLoopUntil([&] { return xidOf(window) && isManaged(xidOf(window)); }, 10s);
        // The window manager may restack it once more as it maps.
        runMainLoopUntil([] { return false; }, 200ms);
        return window;
    }

    static std::unique_ptr<test::WindowManager> manager_;
    GtkApplication* application_ = nullptr;
    std::unique_ptr<GtkAppAlerts> alerts_;
    std::vector<GtkWindow*> windows_;
};

std::unique_ptr<test::WindowManager> AlertStackingTest::manager_;

TEST_F(AlertStackingTest, AnAlertStandsAboveTheWindowInFrontAndIsTransientForIt)
{
    struct Case {
        const char* what;
        bool modal;
    } cases[] = {
        { "a question the app goes on beside", false },
        { "a question the app waits for", true },
    };
    GtkWindow* behind = openWindow("work");
    GtkWindow* front = openWindow("default");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GtkWindow* alert = show(c.modal);
        ASSERT_TRUE(alert);
        const auto xid = xidOf(alert);
        ASSERT_TRUE(isManaged(xid));
        EXPECT_EQ(stackingIndex(xid), long(test::stackingOrder().size()) - 1) << "the alert is on top";
        EXPECT_GT(stackingIndex(xid), stackingIndex(xidOf(front)));
        EXPECT_GT(stackingIndex(xid), stackingIndex(xidOf(behind)));
        EXPECT_EQ(test::transientFor(xid), xidOf(front));
        EXPECT_EQ(test::windowTitle(xid), "Vu");
        EXPECT_EQ(bool(gtk_window_get_modal(alert)), c.modal);
        // Modal to its window alone: the window's group holds it only then, and never the other window.
        EXPECT_EQ(gtk_window_get_group(alert) == gtk_window_get_group(front), c.modal);
        EXPECT_NE(gtk_window_get_group(alert), gtk_window_get_group(behind));
        EXPECT_FALSE(test::screenshot(GTK_WIDGET(alert), std::string("alert-above-window-") + (c.modal ? "modal" : "modeless"))
                         .empty());
        alerts_.reset();
        alerts_ = std::make_unique<GtkAppAlerts>("Vu", application_);
    }
}

TEST_F(AlertStackingTest, WithNoWindowAnAlertStandsAloneInTheMiddleOfTheScreen)
{
    GtkWindow* alert = show(true);
    ASSERT_TRUE(alert);
    const auto xid = xidOf(alert);
    EXPECT_EQ(test::transientFor(xid), std::nullopt);
    EXPECT_FALSE(gtk_window_get_modal(alert)) << "modal for no window";
    EXPECT_TRUE(test::isDialog(xid));
    EXPECT_EQ(test::windowTitle(xid), "Vu");
    const auto geometry = test::windowGeometry(xid);
    ASSERT_TRUE(geometry);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(display), 0));
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    g_object_unref(monitor);
    const int centreX = (*geometry)[0] + (*geometry)[2] / 2, centreY = (*geometry)[1] + (*geometry)[3] / 2;
    // Centred, give or take the frame the window manager draws around it.
    EXPECT_NEAR(centreX, screen.x + screen.width / 2, 30);
    EXPECT_NEAR(centreY, screen.y + screen.height / 2, 30);
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(alert), "alert-alone").empty());
}

} // namespace
} // namespace vu
