// The windows' renderer: cairo where GTK's GL renderer would run on a software rasteriser, never over a
// renderer the user chose, and chosen before the first window is realised so that the window draws with it;
// there the pages draw without GL as well.

#include "base/MainLoop.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/GtkWebPage.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

// The policy a page of the engine draws with.
WebKitHardwareAccelerationPolicy pagePolicy()
{
    test::TempDir home;
    GtkWebEngine engine(home / "websites", home / "cache");
    auto page = std::static_pointer_cast<GtkWebPage>(engine.makePage(WebPageConfiguration { Uuid::random(), {}, false }));
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(page->view()));
}


TEST(RendererChoiceTest, SoftwareRasterisersAreToldFromGpus)
{
    struct Case {
        const char* renderer;
        bool software;
    };
    for (const Case& c : {
             Case { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
             Case { "softpipe", true },
             Case { "Software Rasterizer", true },
             Case { "Google SwiftShader", true },
             Case { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
             Case { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
             Case { "virgl (NVIDIA GeForce GTX 1080)", false },
             Case { "", false },
         }) {
        EXPECT_EQ(GtkWebEngine::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
    }
}

TEST(RendererChoiceTest, ARendererTheUserChoseIsLeftAlone)
{
    test::ScopedEnv own { "GSK_RENDERER", "gl" };
    gtk_init();
    EXPECT_EQ(GtkWebEngine::chooseRenderer(), "");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
    EXPECT_FALSE(GtkWebEngine::pagesDrawWithoutGl());
    EXPECT_NE(pagePolicy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}


TEST(RendererChoiceTest, TheFirstWindowDrawsWithTheRendererChosen)
{
    g_unsetenv("GSK_RENDERER");
    gtk_init();
    const std::string chosen = GtkWebEngine::chooseRenderer();
    GtkWidget* window = gtk_window_new();
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_realized(window); }, 10s));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    ASSERT_TRUE(renderer);
    const std::string drawn = G_OBJECT_TYPE_NAME(renderer);
    if (chosen == "cairo") {
        EXPECT_EQ(drawn, "GskCairoRenderer");
        EXPECT_TRUE(GtkWebEngine::pagesDrawWithoutGl());
        EXPECT_EQ(pagePolicy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else {
        EXPECT_EQ(chosen, "") << "cairo or GTK's own choice";
        EXPECT_NE(pagePolicy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

// The windows of one server share a web process with the policy the engine chose: each of them loads, the
// second one too (a policy changed after its view was made left it waiting on its first document).
TEST(RendererChoiceTest, PagesOfOneStoreLoadWithThePolicyChosen)
{
    g_unsetenv("GSK_RENDERER");
    gtk_init();
    GtkWebEngine::chooseRenderer();
    test::PageServer server;
    server.serve("/plain", "<title>plain</title><p>plain</p>");
    test::TempDir home;
    GtkWebEngine engine(home / "websites", home / "cache");
    const Uuid store = Uuid::random();
    std::vector<std::shared_ptr<WebPage>> pages; // the first page stays while the second loads
    std::vector<GtkWidget*> windows;
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE(window);
        auto page = std::static_pointer_cast<GtkWebPage>(engine.makePage(WebPageConfiguration { store, {}, false }));
        GtkWidget* shown = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(shown), 800, 600);
        gtk_window_set_child(GTK_WINDOW(shown), page->widget());
        gtk_window_present(GTK_WINDOW(shown));
        windows.push_back(shown);
        bool finished = false;
        auto token = page->navigations.follow([&](NavigationEvent e) { finished = finished || e.is<NavigationEvent::Finished>(); });
        page->load(LoadRequest { *Url::parse(server.url("/plain")), {} });
        EXPECT_TRUE(runMainLoopUntil([&] { return finished; }, 20s));
        page->navigations.unfollow(token);
        pages.push_back(page);
    }
    for (GtkWidget* window : windows) {
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        gtk_window_destroy(GTK_WINDOW(window));
    }
}

} // namespace
} // namespace vu
