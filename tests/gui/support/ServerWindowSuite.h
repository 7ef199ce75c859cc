#pragma once
// What the gui tests of server windows over the stand-in share for a whole suite: a home of their own, the
// engine, the HTTP session, the window platform, the local servers of the build's runtime payload and the
// window services over them. Made in SetUpTestSuite, before any window, and ended in TearDownTestSuite.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "support/TestSupport.h"
#include "runtime/LocalVus.h"
#include "runtime/RuntimeCopies.h"
#include "directory/RouteConnection.h"
#include "window/WindowServices.h"

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vu::test {

struct ServerWindowSuite {
    // `strip` gives each window its title strip; none gives it none.
    explicit ServerWindowSuite(TitleStrip::Make strip = {})
    {
        // The folders exist: the engine's sandbox binds some of them (the accessibility bus's, in the cache).
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" }) {
            std::filesystem::create_directories(home.path() / name);
            env.push_back(std::make_unique<ScopedEnv>(name, (home.path() / name).string()));
        }
        env.push_back(std::make_unique<ScopedEnv>("HOME", home.path().string()));
        // Under Xvfb a composited page draws nothing into a widget snapshot; the screenshots need it drawn.
        env.push_back(std::make_unique<ScopedEnv>("WEBKIT_DISABLE_COMPOSITING_MODE", "1"));
        // One X server serves every test process of a run, and the accessibility bus an earlier process left
        // named on it lies in that process's removed home: the sandbox cannot bind it and the page never
        // starts. The windows, not the sandbox, are under test here.
        env.push_back(std::make_unique<ScopedEnv>("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"));
        gtk_init();
        payload = appIdentity().resources / "runtime";
        if (!std::filesystem::exists(payload / "MANIFEST"))
            return;
        engine = std::make_unique<GtkWebEngine>(home.path() / "websites", home.path() / "cache");
        session = std::make_unique<SoupHttpSession>();
        platform = std::make_unique<GtkWindowPlatform>();
        auto defaults = std::make_shared<FileDefaults>(home.path() / "defaults.json");
        copies = std::make_shared<RuntimeCopies>(home.path() / "Library/Application Support/Vu/runtime");
        localVus = LocalVus::forApp(defaults, payload, copies);
        services = std::make_unique<WindowServices>(WindowServices {
            *platform,
            VuWindowModel::Services {
                *engine,
                [this](const Vu::Route& route) { return connection(route, *engine, *session); },
                [] { return true; },
                [](const Url&) {},
                Clock::continuous(),
                std::move(strip),
            },
        });
        services->model.files = session.get();
        services->localVus = localVus;
        services->windows = std::make_shared<OpenWindows>();
        services->home = home.path();
        services->appName = "Vu";
        services->width = 900;
        services->height = 640;
    }

    // Stops the local servers named in `started` first.
    ~ServerWindowSuite()
    {
        if (localVus) {
            std::vector<Vu> all;
            for (const auto& name : started)
                all.push_back(Vu { Vu::ID::local(name), name, Vu::State::running, {} });
            runTask(localVus->stop(all), std::chrono::seconds(60));
        }
        services.reset();
        localVus.reset();
        copies.reset();
        platform.reset();
        session.reset();
        engine.reset();
        while (!env.empty())
            env.pop_back();
    }

    ServerWindowSuite(const ServerWindowSuite&) = delete;
    ServerWindowSuite& operator=(const ServerWindowSuite&) = delete;

    // False without the runtime payload (the build packs it with Node).
    bool ready() const { return engine != nullptr; }

    std::vector<std::string> started { "default" };
    TempDir home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::filesystem::path payload;
    std::unique_ptr<GtkWebEngine> engine;
    std::unique_ptr<SoupHttpSession> session;
    std::unique_ptr<GtkWindowPlatform> platform;
    std::shared_ptr<RuntimeCopies> copies;
    std::shared_ptr<LocalVus> localVus;
    std::unique_ptr<WindowServices> services;
};

} // namespace vu::test
