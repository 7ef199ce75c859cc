#pragma once
// The web engine on GTK 4 and WebKitGTK 6.0: one WebKit network session per data-store UUID, kept under
// <data root>/<UUID> and <cache root>/<UUID> (by default the app's websites folders), and pages made in them.
// Pages of one store (the windows of one server) share one web process; pages of different stores never do.

#include "platform/WebEngine.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

class GtkWebDataStore;
class GtkWebPage;

class GtkWebEngine final : public WebEngine {
public:
    // Call after gtk_init(), on the main thread.
    GtkWebEngine();
    GtkWebEngine(std::filesystem::path dataRoot, std::filesystem::path cacheRoot);
    ~GtkWebEngine() override;

    std::shared_ptr<WebDataStore> dataStore(const Uuid& id) override;
    std::shared_ptr<WebPage> makePage(WebPageConfiguration configuration) override;

    std::shared_ptr<GtkWebDataStore> gtkDataStore(const Uuid& id);

    // The web content processes run in WebKit's bubblewrap sandbox. As root, where bubblewrap cannot make its
    // namespaces (a container without user namespaces, say), WebKit cannot start a web process at all; there
    // the sandbox is turned off through the switch WebKit reads from the environment. Runs once, before the
    // first page; answers whether the sandbox stays on.
    static bool prepareSandbox();

    // GTK's GL renderer on a software rasteriser (llvmpipe, softpipe: virtual machines, remote desktops,
    // Xvfb) costs a window some 100 MB and its first frame some 200 ms, and draws nothing better than cairo;
    // there the app draws with cairo. A GSK_RENDERER the user set is left alone. Call after gtk_init(),
    // before the first window is realised; answers the renderer chosen ("cairo") or empty when GTK chooses.
    static std::string chooseRenderer();
    // Where chooseRenderer() found a software rasteriser, the web processes draw their pages without GL too:
    // compositing on llvmpipe costs each of them some 60 MB and draws nothing better. False until it ran.
    static bool pagesDrawWithoutGl();
    // Whether a GL renderer string names a software rasteriser.
    static bool isSoftwareRenderer(std::string_view renderer);

private:
    std::filesystem::path dataRoot_;
    std::filesystem::path cacheRoot_;
    // Kept for the engine's life: a server's next window then finds its session ready, where a session made
    // anew costs the engine a few hundred milliseconds before the first load. All sessions share one network
    // process, so a kept one costs little.
    std::map<Uuid, std::shared_ptr<GtkWebDataStore>> stores_;
    // The live pages of each store: a store's next page shares the web process of one of them.
    std::map<Uuid, std::vector<std::weak_ptr<GtkWebPage>>> pages_;
};

} // namespace vu
