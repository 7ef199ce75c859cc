#include "platform/gtk/GtkWebEngine.h"

#include "base/Log.h"
#include "base/Paths.h"
#include "platform/gtk/GtkWebDataStore.h"
#include "platform/gtk/GtkWebPage.h"

#include <epoxy/gl.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <unistd.h>

namespace vu {

namespace {

// WebKit's own check inside containers: can bubblewrap make a sandbox at all?
bool bubblewrapWorks()
{
    const char* argv[] = { "bwrap", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-all",
                           "true", nullptr };
    int status = 0;
    const gboolean spawned = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL
                                                                   | G_SPAWN_STDERR_TO_DEV_NULL),
                                          nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    return spawned && g_spawn_check_wait_status(status, nullptr);
}

} // namespace

bool GtkWebEngine::prepareSandbox()
{
    static const bool kept = [] {
        if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
            return false;
        if (geteuid() != 0 || bubblewrapWorks())
            return true;
        g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
        log::info(LogCategory::app, "web engine: bubblewrap cannot run here as root; web content runs unsandboxed");
        return false;
    }();
    return kept;
}

bool GtkWebEngine::isSoftwareRenderer(std::string_view renderer)
{
    for (std::string_view name : { "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader" })
        if (renderer.find(name) != std::string_view::npos)
            return true;
    return false;
}

namespace {

struct RendererChoice {
    std::string chosen;    // "cairo", or empty: GTK's own choice
    bool software = false; // GL runs on a software rasteriser
};

const RendererChoice& rendererChoice()
{
    static const RendererChoice choice = []() -> RendererChoice {
        if (const char* own = g_getenv("GSK_RENDERER"); own && *own)
            return {};
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return {};
        // GDK's own GL context on the display the windows use: the same driver GTK's renderer would get.
        GError* error = nullptr;
        GdkGLContext* context = gdk_display_create_gl_context(display, &error);
        if (!context) {
            g_clear_error(&error);
            return {}; // no GL at all: GTK falls back on its own
        }
        std::string renderer;
        if (gdk_gl_context_realize(context, &error)) {
            gdk_gl_context_make_current(context);
            if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
                renderer = name;
            gdk_gl_context_clear_current();
        }
        g_clear_error(&error);
        g_object_unref(context);
        if (!GtkWebEngine::isSoftwareRenderer(renderer))
            return {};
        g_setenv("GSK_RENDERER", "cairo", TRUE);
        log::info(LogCategory::app,
                  "windows: GL runs on a software rasteriser ({}); windows draw with cairo and pages without GL",
                  renderer);
        return { "cairo", true };
    }();
    return choice;
}

} // namespace

std::string GtkWebEngine::chooseRenderer()
{
    return rendererChoice().chosen;
}

bool GtkWebEngine::pagesDrawWithoutGl()
{
    return rendererChoice().software;
}

GtkWebEngine::GtkWebEngine() : GtkWebEngine(dataFolder() / "websites", cacheFolder() / "websites") { }

GtkWebEngine::GtkWebEngine(std::filesystem::path dataRoot, std::filesystem::path cacheRoot)
    : dataRoot_(std::move(dataRoot)), cacheRoot_(std::move(cacheRoot))
{
    prepareSandbox();
    // The browser's cache model, measured against the document viewer's: with the windows of one server in
    // one web process, its memory cache serves a server's next window the scripts the first one loaded
    // (two windows of one server: 1.24 times one window's memory against 1.32, the second window shown in
    // 40 ms against 67), and it keeps the back and forward cache that going back relies on.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
}

GtkWebEngine::~GtkWebEngine() = default;

std::shared_ptr<GtkWebDataStore> GtkWebEngine::gtkDataStore(const Uuid& id)
{
    auto& store = stores_[id];
    if (!store)
        store = std::make_shared<GtkWebDataStore>(id, dataRoot_ / id.text(), cacheRoot_ / id.text());
    return store;
}

std::shared_ptr<WebDataStore> GtkWebEngine::dataStore(const Uuid& id)
{
    return gtkDataStore(id);
}

std::shared_ptr<WebPage> GtkWebEngine::makePage(WebPageConfiguration configuration)
{
    const Uuid id = configuration.dataStore;
    auto store = gtkDataStore(id);
    // Another window of the same server: its web process already holds the server's scripts and caches,
    // where a process of its own would cost the window a hundred megabytes and its start-up.
    auto& pages = pages_[id];
    std::erase_if(pages, [](const std::weak_ptr<GtkWebPage>& page) { return page.expired(); });
    WebKitWebView* related = pages.empty() ? nullptr : pages.front().lock()->view();
    auto page = GtkWebPage::make(std::move(store), std::move(configuration), related);
    pages.push_back(page);
    return page;
}

} // namespace vu
