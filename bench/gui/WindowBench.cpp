// A server window against a bare engine window, in one run against the stand-in server's four servers.
//
// In this process: the time from a window's creation to its page's "ready" against a bare WebKitGTK window
// loading the same page, and the memory of the process tree (PSS summed over this process and every process
// under it: the engine's web and network processes) with 1 window, and with 4 windows on 4 servers.
//
// In fresh processes (this program run again as a child, the app's window and the bare window in turn, round
// by round, so that both meet the same load of the machine): the time from the process's start to the first
// page's "ready" (renderer and all), the time of each further window, and the USS of the UI process and the
// PSS of its tree at 1 and 4 windows; two windows of one server against one; the same four pages in
// Chromium's --app windows when Chromium is installed. Counters give the median and the minimum over the
// rounds; `…ratio` counters are app over bare.
//
// Needs a display and a session bus:
//   xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- build/release/bin/vu_window_bench

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/MainLoop.h"
#include "chrome/ScenesChrome.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkToolbarViews.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "runtime/LocalVus.h"
#include "runtime/RuntimeCopies.h"
#include "window/WindowScenes.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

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

// USS in kB of a process: the memory that is its alone.
long uss(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long kB = 0;
    while (std::getline(in, line))
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
            kB += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return kB;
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

TreePss treePss(int root = getpid())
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
            if (up != root)
                continue;
            const long kB = pss(pid);
            if (pid == root)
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
    bool owner = true; // started the servers, and stops them
    std::unique_ptr<vu::GtkWebEngine> engine;
    std::unique_ptr<vu::SoupHttpSession> session;
    std::unique_ptr<vu::GtkWindowPlatform> platform;
    std::shared_ptr<vu::LocalVus> vus;
    std::unique_ptr<vu::WindowServices> services;

    static constexpr const char* names[] = { "default", "b2", "b3", "b4" };

    static Setting& shared()
    {
        static Setting setting(true);
        return setting;
    }

    // `own`: a fresh home and the four servers started in it; otherwise the home of the environment, where
    // the parent's servers run.
    explicit Setting(bool own) : owner(own)
    {
        if (own) {
            char folder[] = "/tmp/vu-wbench-XXXXXX";
            home = mkdtemp(folder);
            setenv("HOME", home.c_str(), 1);
            for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
                setenv(name, (home / name).c_str(), 1);
            std::ofstream(home / ".vu-standin.json") << R"({"signIn":{"required":false}})";
        } else {
            home = std::getenv("HOME");
        }
        gtk_init();
        if (!own)
            vu::GtkWebEngine::chooseRenderer(); // as the app does, before its first window
        engine = std::make_unique<vu::GtkWebEngine>(home / "websites", home / "cache");
        session = std::make_unique<vu::SoupHttpSession>();
        platform = std::make_unique<vu::GtkWindowPlatform>();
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
        services->home = home;
        services->width = 1100;
        services->height = 720;
        if (!own)
            return;
        auto payload = vu::appIdentity().resources / "runtime";
        auto copies = std::make_shared<vu::RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        vus = vu::LocalVus::forApp(std::make_shared<vu::FileDefaults>(home / "defaults.json"), payload, copies);
        services->localVus = vus;
        for (const char* name : names)
            vus->switchOn(vu::Vu::ID::local(name));
        vu::runMainLoopUntil(
            [this] {
                for (const char* name : names)
                    if (!vus->start(vu::Vu::ID::local(name))->state().is(vu::LocalVuState::Kind::started))
                        return false;
                return true;
            },
            120s);
    }

    ~Setting()
    {
        if (!owner)
            return;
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

// --- fresh processes ------------------------------------------------------------------------------------

// What a child says, one "key value" line at a time on its standard output.
void say(const std::string& key, double value)
{
    std::printf("%s %.3f\n", key.c_str(), value);
    std::fflush(stdout);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The renderer of the first window on screen, as GTK made it.
std::string rendererName()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        GskRenderer* renderer = gtk_widget_get_realized(window) ? gtk_native_get_renderer(GTK_NATIVE(window)) : nullptr;
        std::string name = renderer ? G_OBJECT_TYPE_NAME(renderer) : "";
        g_object_unref(window);
        if (!name.empty())
            return name;
    }
    return "";
}

void sayMemory(const std::string& suffix)
{
    settle(1s);
    const auto tree = treePss();
    say("uss" + suffix, static_cast<double>(uss(getpid())));
    say("pss" + suffix, static_cast<double>(tree.total()));
    say("web" + suffix, tree.webProcesses);
}

// The app's side: the app's server windows, on the servers the parent runs. `same`: two windows of the
// first server rather than one window on each of the four.
int appChild(bool same)
{
    Setting setting(false);
    auto scenes = vu::WindowScenes::make(*setting.services);
    // Each window's strip and toolbar, as the app gives them.
    vu::GtkToolbarPlatform toolbars;
    auto chrome = vu::ScenesChrome::make({ .scenes = scenes }, toolbars);
    const auto open = [&](const char* name) {
        const auto start = Clock::now();
        auto scene = scenes->open(vu::VuWindow::Value(vu::Vu::ID::local(name)));
        if (!vu::runMainLoopUntil([&] { return scene->page()->state().is<vu::WindowState::Shown>(); }, 60s))
            std::exit(2);
        return msSince(start);
    };
    open("default");
    say("ready", 0);
    std::printf("renderer %s\n", rendererName().c_str());
    sayMemory("1");
    if (same) {
        say("further", open("default"));
        sayMemory("2");
    } else {
        for (const char* name : { "b2", "b3", "b4" })
            say("further", open(name));
        sayMemory("4");
    }
    std::fflush(stdout);
    _exit(0);
}

// The bare side: a WebKitGTK window of the program's own per address, as a program without the app would
// make it, each ready when its load finished.
int bareChild(bool same, const std::vector<std::string>& addresses)
{
    gtk_init();
    const auto open = [](const std::string& address) {
        const auto start = Clock::now();
        GtkWindow* window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 1100, 720);
        GtkWidget* view = webkit_web_view_new();
        gtk_window_set_child(window, view);
        gtk_window_present(window);
        auto* loaded = new bool(false);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 *static_cast<bool*>(done) = true;
                         }),
                         loaded);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
        if (!vu::runMainLoopUntil([&] { return *loaded; }, 60s))
            std::exit(2);
        return msSince(start);
    };
    open(addresses.at(0));
    say("ready", 0);
    std::printf("renderer %s\n", rendererName().c_str());
    sayMemory("1");
    if (same) {
        say("further", open(addresses.at(0)));
        sayMemory("2");
    } else {
        for (std::size_t i = 1; i < 4; ++i)
            say("further", open(addresses.at(i)));
        sayMemory("4");
    }
    std::fflush(stdout);
    _exit(0);
}

// What one child run told, with the time from its spawn to its first "ready".
struct Run {
    bool ok = false;
    double startMs = 0;
    std::string renderer;
    std::map<std::string, double> values;
    std::vector<double> further;
};

// Runs this program again as a child in `mode`, with `renderer` as its GSK_RENDERER (empty: unset).
Run runChild(const std::vector<std::string>& arguments, const std::string& renderer)
{
    std::vector<std::string> args { "/proc/self/exe", "--child" };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    char** env = g_get_environ();
    env = renderer.empty() ? g_environ_unsetenv(env, "GSK_RENDERER") : g_environ_setenv(env, "GSK_RENDERER", renderer.c_str(), TRUE);
    Run run;
    GPid pid = 0;
    int out = -1;
    const auto start = Clock::now();
    const gboolean spawned = g_spawn_async_with_pipes(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                      nullptr, &pid, nullptr, &out, nullptr, nullptr);
    g_strfreev(env);
    if (!spawned)
        return run;
    std::string pending;
    const auto deadline = start + 120s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd { out, POLLIN, 0 };
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[4096];
        const auto n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string key;
            line >> key;
            if (key == "renderer") {
                line >> run.renderer;
                continue;
            }
            double value = 0;
            line >> value;
            if (key == "ready")
                run.startMs = msSince(start);
            else if (key == "further")
                run.further.push_back(value);
            else
                run.values[key] = value;
        }
    }
    close(out);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    run.ok = run.startMs > 0 && !run.further.empty();
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Median and minimum of a series, as two counters.
void count(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    state.counters[name] = median(values);
    state.counters[name + "_min"] = minimum(values);
}

// The pages of the four servers, as their windows found them.
const std::vector<std::string>& addresses()
{
    static const std::vector<std::string> found = [] {
        auto& setting = Setting::shared();
        std::vector<std::string> out;
        auto scenes = vu::WindowScenes::make(*setting.services);
        if (!setting.showAll(*scenes, { std::begin(Setting::names), std::end(Setting::names) }))
            return out;
        for (auto& scene : scenes->scenes())
            out.push_back(scene->page()->state().origin()->string());
        scenes.reset();
        settle(500ms);
        return out;
    }();
    return found;
}

// The renderer a bare program must be given to draw as the app's window drew.
std::string sameRendererAs(const std::string& app)
{
    if (app == "GskCairoRenderer")
        return "cairo";
    if (app == "GskVulkanRenderer")
        return "vulkan";
    return "gl";
}

// Rounds of the app's child and the bare child in turn (who goes first alternates). `forced`: both run with
// this GSK_RENDERER; empty: the app chooses as it does when started, and the bare program gets the same.
struct Rounds {
    std::vector<Run> app;
    std::vector<Run> bare;
};

const Rounds& rounds(const std::string& forced, bool same)
{
    static std::map<std::pair<std::string, bool>, Rounds> cache;
    auto key = std::make_pair(forced, same);
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    Rounds& made = cache[key];
    const auto& pages = addresses();
    if (pages.size() != 4)
        return made;
    std::vector<std::string> bareArguments { same ? "bare-same" : "bare" };
    bareArguments.insert(bareArguments.end(), pages.begin(), pages.end());
    const std::vector<std::string> appArguments { same ? "app-same" : "app" };
    // One of each first, uncounted: the engine's caches and the servers' first answers.
    auto first = runChild(appArguments, forced);
    runChild(bareArguments, forced.empty() ? sameRendererAs(first.renderer) : forced);
    for (int round = 0; round < 5; ++round) {
        Run app;
        Run bare;
        if (round % 2 == 0) {
            app = runChild(appArguments, forced);
            bare = runChild(bareArguments, forced.empty() ? sameRendererAs(app.renderer) : forced);
        } else {
            bare = runChild(bareArguments, forced.empty() ? sameRendererAs(first.renderer) : forced);
            app = runChild(appArguments, forced);
        }
        if (!app.ok || !bare.ok)
            continue;
        made.app.push_back(std::move(app));
        made.bare.push_back(std::move(bare));
    }
    return made;
}

std::string forcedRenderer(const benchmark::State& state) { return state.range(0) == 0 ? "" : "gl"; }

void label(benchmark::State& state, const Rounds& made)
{
    state.SetLabel("app " + made.app.front().renderer + ", bare " + made.bare.front().renderer + ", "
                   + std::to_string(made.app.size()) + " rounds");
}

// From a fresh process's start to its first page's "ready", renderer and all; with the UI process's USS and
// the tree's PSS with that one window. Arg 0: the renderer the app chooses (the bare window gets the same);
// 1: GTK's GL renderer on both.
void Start_FirstWindowOfAFreshProcess(benchmark::State& state)
{
    const auto& made = rounds(forcedRenderer(state), false);
    if (made.app.empty()) {
        state.SkipWithError("no round ran to the end");
        return;
    }
    std::vector<double> appMs, bareMs, ratio, appUss, bareUss, ussRatio, ussOver, appPss, barePss;
    for (std::size_t i = 0; i < made.app.size(); ++i) {
        const auto& a = made.app[i];
        const auto& b = made.bare[i];
        appMs.push_back(a.startMs);
        bareMs.push_back(b.startMs);
        ratio.push_back(a.startMs / b.startMs);
        appUss.push_back(a.values.at("uss1") / 1024);
        bareUss.push_back(b.values.at("uss1") / 1024);
        ussRatio.push_back(a.values.at("uss1") / b.values.at("uss1"));
        ussOver.push_back((a.values.at("uss1") - b.values.at("uss1")) / 1024);
        appPss.push_back(a.values.at("pss1") / 1024);
        barePss.push_back(b.values.at("pss1") / 1024);
    }
    for (auto _ : state)
        state.SetIterationTime(median(appMs) / 1000);
    count(state, "app_ms", appMs);
    count(state, "bare_ms", bareMs);
    count(state, "ratio", ratio);
    count(state, "app_uss_MB", appUss);
    count(state, "bare_uss_MB", bareUss);
    count(state, "uss_ratio", ussRatio);
    count(state, "uss_over_bare_MB", ussOver);
    count(state, "app_tree_pss_MB", appPss);
    count(state, "bare_tree_pss_MB", barePss);
    label(state, made);
}

// Each further window of the same process (servers 2 to 4), its time to "ready", and the memory with four
// windows on four servers: the UI process's USS per further window, over the bare program's, and the tree.
void FurtherWindowOfARunningProcess(benchmark::State& state)
{
    const auto& made = rounds(forcedRenderer(state), false);
    if (made.app.empty()) {
        state.SkipWithError("no round ran to the end");
        return;
    }
    std::vector<double> appMs, bareMs, ratio, appUss, bareUss, ussRatio, perWindowOver, appPss, barePss,
        pssRatio, appWeb;
    for (std::size_t i = 0; i < made.app.size(); ++i) {
        const auto& a = made.app[i];
        const auto& b = made.bare[i];
        appMs.push_back(mean(a.further));
        bareMs.push_back(mean(b.further));
        ratio.push_back(mean(a.further) / mean(b.further));
        appUss.push_back(a.values.at("uss4") / 1024);
        bareUss.push_back(b.values.at("uss4") / 1024);
        ussRatio.push_back(a.values.at("uss4") / b.values.at("uss4"));
        const double appPerWindow = (a.values.at("uss4") - a.values.at("uss1")) / 3;
        const double barePerWindow = (b.values.at("uss4") - b.values.at("uss1")) / 3;
        perWindowOver.push_back((appPerWindow - barePerWindow) / 1024);
        appPss.push_back(a.values.at("pss4") / 1024);
        barePss.push_back(b.values.at("pss4") / 1024);
        pssRatio.push_back(a.values.at("pss4") / b.values.at("pss4"));
        appWeb.push_back(a.values.at("web4"));
    }
    for (auto _ : state)
        state.SetIterationTime(median(appMs) / 1000);
    count(state, "app_ms", appMs);
    count(state, "bare_ms", bareMs);
    count(state, "ratio", ratio);
    count(state, "app_uss4_MB", appUss);
    count(state, "bare_uss4_MB", bareUss);
    count(state, "uss4_ratio", ussRatio);
    count(state, "uss_per_window_over_bare_MB", perWindowOver);
    count(state, "app_tree_pss4_MB", appPss);
    count(state, "bare_tree_pss4_MB", barePss);
    count(state, "tree_pss4_ratio", pssRatio);
    count(state, "app_web_processes", appWeb);
    label(state, made);
}

// Two windows of one server against one window: the tree's PSS, for the app and for the bare program.
void TwoWindowsOfOneServer(benchmark::State& state)
{
    const auto& made = rounds("", true);
    if (made.app.empty()) {
        state.SkipWithError("no round ran to the end");
        return;
    }
    std::vector<double> appRatio, bareRatio, appMs, bareMs, appWeb;
    for (std::size_t i = 0; i < made.app.size(); ++i) {
        const auto& a = made.app[i];
        const auto& b = made.bare[i];
        appRatio.push_back(a.values.at("pss2") / a.values.at("pss1"));
        bareRatio.push_back(b.values.at("pss2") / b.values.at("pss1"));
        appMs.push_back(a.further.front());
        bareMs.push_back(b.further.front());
        appWeb.push_back(a.values.at("web2"));
    }
    for (auto _ : state)
        state.SetIterationTime(median(appMs) / 1000);
    count(state, "app_pss2_over_pss1_ratio", appRatio);
    count(state, "bare_pss2_over_pss1_ratio", bareRatio);
    count(state, "app_second_window_ms", appMs);
    count(state, "bare_second_window_ms", bareMs);
    count(state, "app_web_processes", appWeb);
    label(state, made);
}

// The four pages in Chromium's --app windows (one browser process, a fresh profile), the tree's PSS once the
// pages have loaded, against the app's four windows. Skipped without Chromium.
void ChromiumAppFourWindows(benchmark::State& state)
{
    gchar* chromium = g_find_program_in_path("chromium");
    if (!chromium) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    const auto& pages = addresses();
    const auto& made = rounds("", false);
    if (pages.size() != 4 || made.app.empty()) {
        g_free(chromium);
        state.SkipWithError("no round ran to the end");
        return;
    }
    std::vector<double> chromiumPss, ratio;
    for (int round = 0; round < 5; ++round) {
        char folder[] = "/tmp/vu-wbench-chromium-XXXXXX";
        const std::string profile = mkdtemp(folder);
        std::vector<GPid> pids;
        for (const auto& page : pages) {
            std::vector<std::string> args { chromium, "--app=" + page, "--user-data-dir=" + profile,
                                            "--disable-background-networking", "--disable-component-update",
                                            "--no-first-run", "--disable-sync", "--window-size=1100,720" };
            if (geteuid() == 0)
                args.push_back("--no-sandbox");
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            GPid pid = 0;
            g_spawn_async(nullptr, argv.data(), nullptr,
                          GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &pid, nullptr);
            pids.push_back(pid);
            // The later ones hand their address to the first and leave.
            std::this_thread::sleep_for(pids.size() == 1 ? 3s : 1s);
        }
        std::this_thread::sleep_for(5s);
        const double kB = static_cast<double>(treePss(pids.front()).total());
        for (auto pid : pids) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
        std::error_code error;
        fs::remove_all(profile, error);
        chromiumPss.push_back(kB / 1024);
        ratio.push_back(made.app[static_cast<std::size_t>(round) % made.app.size()].values.at("pss4") / kB);
    }
    g_free(chromium);
    for (auto _ : state)
        state.SetIterationTime(1);
    count(state, "chromium_tree_pss4_MB", chromiumPss);
    count(state, "app_over_chromium_ratio", ratio);
}

BENCHMARK(ServerWindowAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(MemoryOfWindows)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1);
BENCHMARK(Start_FirstWindowOfAFreshProcess)->ArgName("forced_gl")->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FurtherWindowOfARunningProcess)->ArgName("forced_gl")->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TwoWindowsOfOneServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ChromiumAppFourWindows)->UseManualTime()->Iterations(1);

} // namespace

// `--child MODE [ADDRESS…]` runs one side of a fresh-process round (see runChild); anything else runs the
// benchmarks.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--child") {
        const std::string_view mode = argv[2];
        std::vector<std::string> pages(argv + 3, argv + argc);
        if (mode == "app" || mode == "app-same")
            return appChild(mode == "app-same");
        if ((mode == "bare" || mode == "bare-same") && !pages.empty())
            return bareChild(mode == "bare-same", pages);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
