// A server window against a bare engine window, in one run against the stand-in server: the time from a
// window's creation to its page's "ready" (goal: at most 1.3 times the time a bare WebKitGTK window takes to
// load the same page), and the memory of the app's process tree (PSS summed over this process and every
// process under it: the engine's web and network processes) with 1 window, and with 4 windows on 4 servers.
// Needs a display: xvfb-run -a build/release/bin/vu_window_bench

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/MainLoop.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "vu/LocalVus.h"
#include "vu/RuntimeCopies.h"
#include "window/WindowScenes.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// PSS in kB of a process, from its smaps_rollup; 0 when unreadable.
long pss(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pss:", 0) == 0)
            return std::strtol(line.c_str() + 4, nullptr, 10);
    return 0;
}

// PSS in kB of this process and every process under it, split by kind: this process, the engine's processes
// (web, network), and the rest (the local servers the app started).
struct TreePss {
    long app = 0;
    long engine = 0;
    long other = 0;
    int webProcesses = 0;
    int networkProcesses = 0;
    long total() const { return app + engine + other; }
};

TreePss treePss()
{
    std::map<int, int> parent;
    std::map<int, std::string> command;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        auto open = text.find('(');
        auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        const int pid = std::stoi(name);
        parent[pid] = ppid;
        command[pid] = text.substr(open + 1, close - open - 1);
    }
    TreePss sum;
    for (const auto& [pid, ppid] : parent) {
        for (int up = pid; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up != getpid())
                continue;
            const long kB = pss(pid);
            if (pid == getpid())
                sum.app += kB;
            else if (command[pid].rfind("WebKit", 0) == 0) {
                sum.engine += kB;
                sum.webProcesses += command[pid].rfind("WebKitWeb", 0) == 0;
                sum.networkProcesses += command[pid].rfind("WebKitNetwork", 0) == 0;
            }
            else
                sum.other += kB;
            break;
        }
    }
    return sum;
}

struct Setting {
    fs::path home;
    std::unique_ptr<vu::GtkWebEngine> engine;
    std::unique_ptr<vu::SoupHttpSession> session;
    std::unique_ptr<vu::GtkWindowPlatform> platform;
    std::shared_ptr<vu::LocalVus> vus;
    std::unique_ptr<vu::WindowServices> services;

    static Setting& shared()
    {
        static Setting setting;
        return setting;
    }

    Setting()
    {
        char folder[] = "/tmp/vu-wbench-XXXXXX";
        home = mkdtemp(folder);
        setenv("HOME", home.c_str(), 1);
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
            setenv(name, (home / name).c_str(), 1);
        std::ofstream(home / ".vu-standin.json") << R"({"signIn":{"required":false}})";
        gtk_init();
        engine = std::make_unique<vu::GtkWebEngine>(home / "websites", home / "cache");
        session = std::make_unique<vu::SoupHttpSession>();
        platform = std::make_unique<vu::GtkWindowPlatform>();
        auto payload = vu::appIdentity().resources / "runtime";
        auto copies = std::make_shared<vu::RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        vus = vu::LocalVus::forApp(std::make_shared<vu::FileDefaults>(home / "defaults.json"), payload, copies);
        services = std::make_unique<vu::WindowServices>(vu::WindowServices {
            *platform,
            vu::VuWindowModel::Services {
                *engine,
                [this](const vu::Vu::Route& route) { return vu::connection(route, *engine, *session); },
                [] { return true; },
                [](const vu::Url&) {},
                vu::Clock::continuous(),
                {},
            },
        });
        services->localVus = vus;
        services->home = home;
        services->width = 1100;
        services->height = 720;
        for (const char* name : { "default", "b2", "b3", "b4" })
            vus->switchOn(vu::Vu::ID::local(name));
        vu::runMainLoopUntil(
            [this] {
                for (const char* name : { "default", "b2", "b3", "b4" })
                    if (!vus->start(vu::Vu::ID::local(name))->state().is(vu::LocalVuState::Kind::started))
                        return false;
                return true;
            },
            120s);
    }

    ~Setting()
    {
        std::vector<vu::Vu> all;
        for (const char* name : { "default", "b2", "b3", "b4" })
            all.push_back(vu::Vu { vu::Vu::ID::local(name), name, vu::Vu::State::running, {} });
        bool done = false;
        vu::spawn(vus->stop(all), [&] { done = true; });
        vu::runMainLoopUntil([&] { return done; }, 60s);
        std::error_code error;
        fs::remove_all(home, error);
    }

    // Opens windows for the servers and waits until every page is shown; false on a time-out.
    bool showAll(vu::WindowScenes& scenes, const std::vector<std::string>& names)
    {
        std::vector<std::shared_ptr<vu::WindowScene>> opened;
        for (const auto& name : names)
            opened.push_back(scenes.open(vu::VuWindow::Value(vu::Vu::ID::local(name))));
        return vu::runMainLoopUntil(
            [&] {
                for (auto& scene : opened)
                    if (!scene->page()->state().is<vu::WindowState::Shown>())
                        return false;
                return true;
            },
            60s);
    }
};

void settle(std::chrono::milliseconds time) { vu::runMainLoopUntil([] { return false; }, time); }

// Seconds from a server window's creation until its page said "ready".
std::optional<double> serverWindowToReady(Setting& setting)
{
    auto scenes = vu::WindowScenes::make(*setting.services);
    const auto start = Clock::now();
    if (!setting.showAll(*scenes, { "default" }))
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    scenes.reset();
    settle(200ms);
    return seconds;
}

// Seconds from a bare engine window's creation until it finished loading `address`.
std::optional<double> bareWindowToLoaded(const std::string& address)
{
    const auto start = Clock::now();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1100, 720);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(window, view);
    gtk_window_present(window);
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    vu::runMainLoopUntil([&] { return loaded; }, 60s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_signal_handlers_disconnect_by_data(view, &loaded);
    gtk_window_destroy(window);
    settle(200ms);
    return loaded ? std::optional<double>(seconds) : std::nullopt;
}

// The two in turn, so that both meet the same load of the machine; the iteration time is the server
// window's, the counters give both and their ratio. The first pass, before the timing, opens the engine's
// processes and the server's website data on both sides.
void ServerWindowAgainstBareWindow(benchmark::State& state)
{
    auto& setting = Setting::shared();
    std::string address;
    {
        auto scenes = vu::WindowScenes::make(*setting.services);
        if (!setting.showAll(*scenes, { "default" })) {
            state.SkipWithError("the page was not shown in time");
            return;
        }
        // The page's own address, as the server's window found it.
        address = scenes->scenes().front()->page()->state().origin()->string();
    }
    settle(200ms);
    bareWindowToLoaded(address);

    double window = 0;
    double bare = 0;
    for (auto _ : state) {
        auto windowTime = serverWindowToReady(setting);
        auto bareTime = bareWindowToLoaded(address);
        if (!windowTime || !bareTime) {
            state.SkipWithError("a page was not shown in time");
            return;
        }
        state.SetIterationTime(*windowTime);
        window += *windowTime;
        bare += *bareTime;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["window_ms"] = 1000 * window / n;
    state.counters["bare_ms"] = 1000 * bare / n;
    state.counters["ratio"] = window / bare;
}

void MemoryOfWindows(benchmark::State& state)
{
    auto& setting = Setting::shared();
    const std::vector<std::string> all { "default", "b2", "b3", "b4" };
    const std::vector<std::string> names(all.begin(), all.begin() + state.range(0));
    for (auto _ : state) {
        auto scenes = vu::WindowScenes::make(*setting.services);
        if (!setting.showAll(*scenes, names)) {
            state.SkipWithError("the pages were not shown in time");
            return;
        }
        settle(1s);
        const auto memory = treePss();
        state.counters["pss_MB"] = static_cast<double>(memory.total()) / 1024.0;
        state.counters["app_MB"] = static_cast<double>(memory.app) / 1024.0;
        state.counters["engine_MB"] = static_cast<double>(memory.engine) / 1024.0;
        state.counters["servers_MB"] = static_cast<double>(memory.other) / 1024.0;
        state.counters["web_processes"] = memory.webProcesses;
        state.counters["network_processes"] = memory.networkProcesses;
        state.SetIterationTime(1);
        scenes.reset();
        settle(500ms);
    }
}

BENCHMARK(ServerWindowAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(MemoryOfWindows)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1);

} // namespace
