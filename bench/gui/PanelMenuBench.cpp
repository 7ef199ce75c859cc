// The panel menu after one server's state change, with 1, 10 and 50 servers: from the new menu handed to
// the status item until a panel of the bench's own on the session bus holds it (the properties that came
// with the signal, or the layout it fetched after a LayoutUpdated). Needs a session bus (dbus-run-session).

#include "base/MainLoop.h"
#include "platform/gtk/DbusStatusItem.h"

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A StatusNotifierWatcher that takes every item, and the menu signals it hears.
struct Panel {
    GDBusConnection* connection = nullptr;
    guint object = 0;
    guint name = 0;
    guint signals = 0;
    // Set once the bus grants the watcher name. It stays false when there is no bus address, the
    // connection fails or another owner keeps the name, and the benchmark then skips.
    bool owned = false;
    bool registered = false;
    // The name the item registered with, used as the destination when its layout is fetched.
    std::string service;
    int layouts = 0;
    int properties = 0;

    Panel()
    {
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address)
            return;
        // A connection of its own instead of GLib's shared one, so the panel is a separate peer on
        // the bus. Errors are not collected; a null result is enough to stop here, and the
        // destructor allows for it.
        connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection)
            return;
        static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            </interface></node>)";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        GDBusInterfaceVTable vtable {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* arguments,
               GDBusMethodInvocation* invocation, gpointer self) {
                const char* service = nullptr;
                // The & borrows the string from arguments without copying it. The assignment below
                // makes the copy that outlives this call.
                g_variant_get(arguments, "(&s)", &service);
                static_cast<Panel*>(self)->service = service;
                static_cast<Panel*>(self)->registered = true;
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}
        };
        // The object is registered before the name is requested, so an item that sees the watcher
        // appear can call it straight away. GLib copies the vtable and takes its own reference to
        // the interface description, so the local vtable and the node can go.
        object = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                                   &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        name = g_bus_own_name_on_connection(
            connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) { static_cast<Panel*>(self)->owned = true; }, nullptr,
            this, nullptr);
        // No sender is given, because the item has not registered yet and its name is unknown. The
        // handler tells the signals apart by member name.
        signals = g_dbus_connection_signal_subscribe(
            connection, nullptr, "com.canonical.dbusmenu", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*, gpointer self) {
                auto* panel = static_cast<Panel*>(self);
                if (std::string_view(signal) == "LayoutUpdated")
                    ++panel->layouts;
                else if (std::string_view(signal) == "ItemsPropertiesUpdated")
                    ++panel->properties;
            },
            this, nullptr);
        vu::runMainLoopUntil([this] { return owned; }, 10s);
    }

    ~Panel()
    {
        if (!connection)
            return;
        g_dbus_connection_signal_unsubscribe(connection, signals);
        g_bus_unown_name(name);
        g_dbus_connection_unregister_object(connection, object);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    // The whole layout, as a panel reads it after a LayoutUpdated.
    void fetchLayout()
    {
        bool done = false;
        const char* none[] = { nullptr };
        // Parent 0 with depth -1 asks for all levels from the root, and the empty name list for
        // all properties. The call times out after 5 seconds, within the 10 second wait below, so
        // the callback is due while the local flag it writes to still exists.
        g_dbus_connection_call(
            connection, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii^as)", 0, -1, none), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // A failed call gives a null reply, but the flag is set either way, so the wait
                // ends.
                if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
                    g_variant_unref(reply);
                *static_cast<bool*>(data) = true;
            },
            &done);
        vu::runMainLoopUntil([&] { return done; }, 10s);
    }
};

// The menu the app shows for local servers, each running or stopped.
std::vector<vu::StatusMenuEntry> menu(const std::vector<bool>& on)
{
    const int servers = static_cast<int>(on.size());
    using Kind = vu::StatusMenuEntry::Kind;
    // The menu has five fixed entries and two per server, so 1, 10 and 50 servers give 7, 25 and
    // 105 entries.
    std::vector<vu::StatusMenuEntry> entries { { .kind = Kind::header, .label = "This Computer" } };
    for (int i = 0; i < servers; ++i) {
        const std::string name = "server " + std::to_string(i);
        const bool running = on[static_cast<std::size_t>(i)];
        const std::string state = running ? "Running" : "Stopped";
        // The keys hold the server's name and not its state, so they stay the same when a server
        // flips. Only this row's description and the switch's label and value change.
        entries.push_back({ .kind = Kind::action, .key = "row " + name, .label = name, .description = state,
                            .chosen = [] { } });
        entries.push_back({ .kind = Kind::toggle, .key = "switch " + name, .label = state, .on = running,
                            .chosen = [] { } });
    }
    entries.push_back(vu::StatusMenuEntry::separatorEntry());
    entries.push_back({ .kind = Kind::action, .label = "Check for Updates…", .chosen = [] { } });
    entries.push_back(vu::StatusMenuEntry::separatorEntry());
    entries.push_back({ .kind = Kind::action, .label = "Quit Vu", .chosen = [] { } });
    return entries;
}

void PanelMenuUpdate(benchmark::State& state)
{
    Panel panel;
    if (!panel.owned) {
        state.SkipWithError("no session bus (run under dbus-run-session)");
        return;
    }
    const int servers = static_cast<int>(state.range(0));
    vu::DbusStatusItem item("com.mollwick.vu-drem", "/icons");
    std::vector<bool> on(static_cast<std::size_t>(servers), false);
    // The menu is set before the item is shown, so the panel can find all its entries from the
    // start.
    item.setMenu(menu(on));
    item.setShown(true);
    // Registration supplies the service name, without which fetchLayout has nobody to call.
    if (!vu::runMainLoopUntil([&] { return panel.registered; }, 10s)) {
        state.SkipWithError("the item did not register");
        return;
    }
    panel.fetchLayout();
    // The condition is never true, so this simply runs the main loop for 200 ms and lets the
    // signals from start-up arrive before the first round counts any.
    vu::runMainLoopUntil([] { return false; }, 200ms);
    int round = 0;
    int signals = 0;
    for (auto _ : state) {
        // Both counts are taken before the change, so a signal it causes cannot be missed.
        const int before = panel.layouts + panel.properties;
        const int layouts = panel.layouts;
        const auto start = Clock::now();
        // Flips one server per round, in turn. Over 20 rounds, 10 servers each go on and off
        // again, while with 50 only the first 20 go on.
        const auto changed = static_cast<std::size_t>(round++ % servers);
        on[changed] = !on[changed];
        item.setMenu(menu(on));
        // The first signal of either kind ends the wait. A property signal already carries the new
        // values, while a layout signal only announces them, so the fetch that follows belongs to
        // the measured time.
        vu::runMainLoopUntil([&] { return panel.layouts + panel.properties > before; }, 10s);
        if (panel.layouts > layouts)
            panel.fetchLayout();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Whatever else the change sends, outside the time.
        vu::runMainLoopUntil([] { return false; }, 20ms);
        // Counted after the settling time, so later signals of the same change are included
        // although the measured time stops earlier.
        signals += panel.layouts + panel.properties - before;
    }
    state.counters["signals_per_change"] = static_cast<double>(signals) / static_cast<double>(state.iterations());
    // A total for the whole call, including layout signals from before the first round.
    state.counters["layouts"] = panel.layouts;
}

// Manual time reports only what SetIterationTime was given. The count is fixed because each round
// also spends 20 ms settling, which the library would not see when choosing a count from the short
// measured times.
BENCHMARK(PanelMenuUpdate)->ArgName("servers")->Arg(1)->Arg(10)->Arg(50)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
