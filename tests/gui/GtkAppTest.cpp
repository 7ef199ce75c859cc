// The app on GTK as one instance with no session bus: the real GtkApp runs the real app delegate over local
// servers that run nothing and plain application windows. Closing the last window ends the run, or leaves
// the app running in background mode until it is asked to quit; the keep-running question is a GTK alert
// answered by its buttons; with no display the app says so in one line.

#include "base/Defaults.h"
#include "base/MainLoop.h"
#include "platform/gtk/GtkApp.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "support/FakeServers.h"
#include "shell/VuAppDelegate.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Application windows of the running app, one per value, titled with the server's name.
class ApplicationWindows final : public AppWindows {
public:
    explicit ApplicationWindows(GtkApplication* application) : application_(application) { }
    ~ApplicationWindows() override
    {
        for (auto& open : open_)
            g_signal_handlers_disconnect_by_data(open.window, this);
    }

    void open(const VuWindow::Value& value) override
    {
        for (auto& open : open_)
            if (open.value == value)
                return gtk_window_present(open.window);
        auto* window = GTK_WINDOW(gtk_application_window_new(application_));
        gtk_window_set_title(window, value.vu.name().c_str());
        gtk_window_set_default_size(window, 400, 300);
        g_signal_connect(window, "destroy", G_CALLBACK(destroyed), this);
        open_.push_back({ value, window });
        gtk_window_present(window);
    }
    std::size_t restore() override { return 0; }
    bool presentLatest() override
    {
        if (open_.empty())
            return false;
        gtk_window_present(open_.back().window);
        return true;
    }
    std::size_t count() const override { return open_.size(); }
    void closeAll() override
    {
        while (!open_.empty())
            gtk_window_destroy(open_.back().window);
    }
    void onClosed(std::function<void()> closed) override { closed_ = std::move(closed); }
    void quitting() override { }

    GtkWindow* latest() const { return open_.empty() ? nullptr : open_.back().window; }

private:
    struct Open {
        VuWindow::Value value;
        GtkWindow* window;
    };
    static void destroyed(GtkWidget* window, gpointer data)
    {
        auto* self = static_cast<ApplicationWindows*>(data);
        std::erase_if(self->open_, [&](const Open& open) { return GTK_WIDGET(open.window) == window; });
        if (self->closed_)
            self->closed_();
    }

    GtkApplication* application_;
    std::vector<Open> open_;
    std::function<void()> closed_;
};

// One run of the app; `script` runs once the app has launched and shown its first window, inside the run.
struct AppRun {
    test::TempDir home;
    test::ScopedEnv config { "XDG_CONFIG_HOME", (home.path() / "config").string() };
    // No session bus: the app runs alone.
    test::ScopedEnv bus { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string() };
    GtkApp app { "com.mollwick.vu-drem.guitest" };
    GtkAppAlerts alerts;
    test::FakeLocalServers servers;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<ApplicationWindows> windows;
    std::shared_ptr<VuAppDelegate> delegate;
    std::function<void()> script;
    bool ended = false;

    int run()
    {
        char name[] = "gui_tests";
        char* argv[] = { name, nullptr };
        return app.run(1, argv, [this]() -> AppEvents& {
            VuAppDelegate::Desktop desktop;
            desktop.defaults = defaults;
            desktop.bundle.identifier = "com.mollwick.vu-drem";
            desktop.alerts = &alerts;
            desktop.terminate = [this] {
                ended = true;
                app.quit();
            };
            delegate = VuAppDelegate::make(std::move(desktop), {}, { servers.make(defaults), std::make_shared<test::PublishedSource>(true),
                                                 std::make_shared<test::PublishedSource>(false) });
            windows = std::make_shared<ApplicationWindows>(app.application());
            delegate->attach(windows);
            g_idle_add_once(
                [](gpointer data) {
                    auto* self = static_cast<AppRun*>(data);
                    self->script();
                    // Whatever the script left running ends with the test.
                    if (!self->ended)
                        self->app.quit();
                },
                this);
            return *delegate;
        });
    }

    bool waitFor(const std::function<bool()>& done) { return runMainLoopUntil(done, 10s); }
    bool defaultStarted() const
    {
        return delegate->localVus()->defaultVu()->state() == LocalVuState::started();
    }
};

TEST(GtkApp, ClosingTheLastWindowWithNoServerOnEndsTheRun)
{
    AppRun run;
    run.defaults->set(LocalVus::switchedOnKey, Json({ { "default", false } }));
    run.script = [&] {
        ASSERT_EQ(run.windows->count(), 1u);
        EXPECT_STREQ(gtk_window_get_title(run.windows->latest()), "default");
        gtk_window_close(run.windows->latest());
        EXPECT_TRUE(run.waitFor([&] { return run.ended; }));
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.servers.ran.empty());
}

TEST(GtkApp, InBackgroundModeTheAppOutlivesItsLastWindowUntilAskedToQuit)
{
    AppRun run;
    run.defaults->set(Background::askKey, false);
    run.defaults->set(Background::keepRunningKey, true);
    run.script = [&] {
        ASSERT_TRUE(run.waitFor([&] { return run.defaultStarted(); }));
        gtk_window_close(run.windows->latest());
        // The run goes on with no window at all.
        runMainLoopUntil([] { return false; }, 300ms);
        EXPECT_FALSE(run.ended);
        EXPECT_EQ(run.windows->count(), 0u);
        EXPECT_TRUE(run.delegate->background()->machine().phase().is<BackgroundPhase::Background>());

        // Started again: the default server's window comes back.
        g_application_activate(G_APPLICATION(run.app.application()));
        EXPECT_EQ(run.windows->count(), 1u);
        EXPECT_TRUE(run.delegate->background()->machine().phase().is<BackgroundPhase::Windows>());

        // A signal quits as Quit does: the servers the user keeps go on running.
        std::raise(SIGTERM);
        EXPECT_TRUE(run.waitFor([&] { return run.ended; }));
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.servers.ran, (std::vector<std::string> { "default --version", "default start" }));
}

TEST(GtkApp, TheKeepRunningQuestionIsAnAlertWhoseStopStopsTheServersThenQuits)
{
    AppRun run;
    run.script = [&] {
        ASSERT_TRUE(run.waitFor([&] { return run.defaultStarted(); }));
        gtk_window_close(run.windows->latest());
        GtkWidget* stop = nullptr;
        ASSERT_TRUE(run.waitFor([&] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !stop; ++i) {
                auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
                g_object_unref(window);
                stop = test::findWidget(window, [](GtkWidget* w) {
                    return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))
                        && std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Stop";
                });
            }
            return stop != nullptr;
        }));
        EXPECT_FALSE(run.ended);
        g_signal_emit_by_name(stop, "clicked");
        EXPECT_TRUE(run.waitFor([&] { return run.ended; }));
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(run.ended);
    ASSERT_FALSE(run.servers.ran.empty());
    EXPECT_EQ(run.servers.ran.back(), "default stop");
}

TEST(GtkApp, WithNoDisplayTheAppSaysSoInOneLineAndFails)
{
    const auto app = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vu-app";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + app.string() + "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(text, std::string(GtkApp::noDisplayLine()) + "\n");
}

} // namespace
} // namespace vu
