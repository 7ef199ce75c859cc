/*
 * Lets a test stand in for the desktop's side of a tray item over real D-Bus. PrivateSessionBus
 * points the process at its own daemon, and TestPanel opens a separate connection to that daemon,
 * so calls cross the bus even when both ends live in one process. Requests go through callAndWait,
 * which runs the main loop until the reply callback fires, while signals and registrations arrive
 * on the same loop and pile up in the panel's public fields. An item can register with the panel
 * once watch() has taken the watcher's name; stopWatching() or the destructor gives it back.
 */
#pragma once
// A private session bus for the test process and a panel of the test's own on it: a status notifier
// watcher that records what registers, and a host that reads items and their menus and clicks them.

#include "base/MainLoop.h"
#include "support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <vector>

namespace vu::test {

// One dbus-daemon for the whole process, started before anything asks GLib for the session bus.
class PrivateSessionBus {
public:
    static PrivateSessionBus& get()
    {
        // Built on the first call and kept until the process exits, so all panels share one
        // daemon.
        static PrivateSessionBus bus;
        return bus;
    }
    const std::string& address() const { return daemon_.address(); }
    int pid() const { return daemon_.pid(); }

private:
    // The final 1 overwrites an address inherited from the desktop; with 0 the tests would talk to
    // the user's real session bus. daemon_ is a member, so it is already built when this body
    // runs.
    PrivateSessionBus() { setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.address().c_str(), 1); }

    BusDaemon daemon_;
};

// Waits on the main loop for an asynchronous D-Bus call's answer; the item answers on this same loop.
inline GVariant* callAndWait(GDBusConnection* connection, const char* name, const char* path, const char* iface,
                             const char* method, GVariant* arguments, GError** error = nullptr)
{
    // The callback writes into this stack frame, so the frame must outlast the call. The call
    // times out after 5000 ms, well inside the 10 seconds the loop below may run.
    struct Wait {
        GVariant* reply = nullptr;
        GError* error = nullptr;
        bool done = false;
    } wait;
    // The null before the flags is the expected reply type, so GLib does not check the reply's
    // shape here. A floating arguments tuple is consumed by the call.
    g_dbus_connection_call(
        connection, name, path, iface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            // The finish function sets either the reply or the error, and done is set in both
            // cases so the loop ends on failure too.
            w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &w->error);
            w->done = true;
        },
        &wait);
    runMainLoopUntil([&] { return wait.done; }, std::chrono::seconds(10));
    // A caller that passes error receives the GError and must free it; for the others a null reply
    // is the sole sign of failure.
    if (wait.error) {
        if (error)
            *error = wait.error;
        else
            g_error_free(wait.error);
    }
    // The caller owns this reference and must unref it. A D-Bus reply is a tuple, even with a
    // single value in it.
    return wait.reply;
}

// One menu item as a host reads it from GetLayout.
struct PanelMenuItem {
    // The defaults here are what menu() leaves in place for properties the item did not send.
    int id = 0;
    std::string type;  // "separator" or "" (standard)
    std::string label;
    bool enabled = true;
    std::string toggleType;
    // Stays -1 when no toggle-state was sent, which keeps that case apart from 0.
    int toggleState = -1;
    std::string description;
    std::string shortcut; // the keys of each combination joined by "+", combinations by ", "
};

// The bus callbacks get this object as a raw pointer, so it must stay at one address for as long
// as they are registered.
class TestPanel {
public:
    TestPanel()
    {
        GError* error = nullptr;
        // A connection of its own, not GLib's shared one, gives the panel a unique name apart from
        // the item's. The message bus flag makes GLib send the Hello that a bus demands before it
        // routes messages.
        connection_ = g_dbus_connection_new_for_address_sync(
            PrivateSessionBus::get().address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Google Test's fatal assertions cannot be used in a constructor, so the failure is
        // recorded and connection_ stays null, which the destructor checks for.
        if (!connection_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        // The null sender and null path match any source, so the counter adds up the updates of
        // all menus on the bus.
        layoutSignal_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
                ++static_cast<TestPanel*>(self)->layoutUpdates;
            },
            this, nullptr);
        propertiesSignal_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "com.canonical.dbusmenu", "ItemsPropertiesUpdated", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
                ++static_cast<TestPanel*>(self)->propertyUpdates;
            },
            this, nullptr);
        // With a null member name this matches all signals of the interface, and their names are
        // kept in order of arrival.
        itemSignal_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*,
               gpointer self) { static_cast<TestPanel*>(self)->itemSignals.push_back(signal); },
            this, nullptr);
    }

    ~TestPanel()
    {
        // Comes first because giving back the name and the object needs the connection. The
        // subscriptions go next, before the close, so that no callback is left holding this
        // object.
        stopWatching();
        if (connection_) {
            g_dbus_connection_signal_unsubscribe(connection_, layoutSignal_);
            g_dbus_connection_signal_unsubscribe(connection_, propertiesSignal_);
            g_dbus_connection_signal_unsubscribe(connection_, itemSignal_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // Takes the watcher's name on the bus and answers RegisterStatusNotifierItem.
    void watch()
    {
        // GDBus checks incoming calls against this description and answers introspection from it,
        // so a method added to the handler below must be declared here as well.
        static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
            <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
            <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
            <property name="ProtocolVersion" type="i" access="read"/>
            <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
            <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
            <signal name="StatusNotifierHostRegistered"/></interface></node>)";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        GDBusInterfaceVTable vtable {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* arguments,
               GDBusMethodInvocation* invocation, gpointer self) {
                // Registering a host falls through to the same empty success reply but leaves no
                // record.
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    const char* service = nullptr;
                    // The & borrows the string from arguments; push_back makes the copy that
                    // outlives the call.
                    g_variant_get(arguments, "(&s)", &service);
                    static_cast<TestPanel*>(self)->registered.push_back(service);
                }
                // A null value stands for the empty tuple, matching methods that declare no output
                // arguments. Each invocation has to be answered, or its caller waits until its
                // timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
               gpointer) -> GVariant* {
                std::string_view p = property;
                // Claims a host is present, so an item that asks is told that somebody will show
                // it.
                if (p == "IsStatusNotifierHostRegistered")
                    return g_variant_new_boolean(TRUE);
                if (p == "ProtocolVersion")
                    return g_variant_new_int32(0);
                // Reached for RegisteredStatusNotifierItems, which reads as an empty list whatever
                // has registered; tests look at the registered field instead.
                return g_variant_new_strv(nullptr, 0);
            },
            nullptr,
            {}
        };
        // The object is exported before the name is requested, so a client that reacts to the name
        // appearing finds the object already there. GDBus copies the vtable and takes its own
        // reference to the interface, so both the local vtable and node may go.
        object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Cleared so that a second watch() after stopWatching() waits for its own grant and does
        // not pass on the flag left by the first.
        owned_ = false;
        name_ = g_bus_own_name_on_connection(
            connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) { static_cast<TestPanel*>(self)->owned_ = true; },
            nullptr, this, nullptr);
        // The daemon grants the name asynchronously, so this waits for the callback; an item that
        // looks for the watcher afterwards can then find it.
        runMainLoopUntil([&] { return owned_; }, std::chrono::seconds(10));
    }

    void stopWatching()
    {
        // GLib's ids are nonzero, so 0 means nothing is held. Zeroing both below makes a second
        // call do nothing, as when a test stops watching and the destructor follows. The
        // registered list keeps its entries.
        if (name_)
            g_bus_unown_name(name_);
        if (object_)
            g_dbus_connection_unregister_object(connection_, object_);
        name_ = object_ = 0;
    }

    bool waitForRegistration(std::size_t count = 1)
    {
        // Counts all registrations since the panel was built, not new ones: after one item has
        // registered, waiting for another takes a count of 2. Returns false when 10 seconds pass
        // first.
        return runMainLoopUntil([&] { return registered.size() >= count; }, std::chrono::seconds(10));
    }

    bool hasOwner(const std::string& name)
    {
        GVariant* reply = callAndWait(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()));
        // Stays FALSE when the call fails, so a failed query looks the same as a name without an
        // owner.
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        return has;
    }

    // Every name on the bus but the bus's own and unique ones.
    std::vector<std::string> wellKnownNames()
    {
        std::vector<std::string> names;
        GVariant* reply = callAndWait(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "ListNames", nullptr);
        if (!reply)
            return names;
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &iter);
        // The name is borrowed from reply and copied by push_back before the reply is released.
        // Unique names such as ":1.4" start with a colon, which is what the filter goes by.
        while (g_variant_iter_next(iter, "&s", &name))
            if (name[0] != ':' && std::string_view(name) != "org.freedesktop.DBus")
                names.push_back(name);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return names;
    }

    // A property of the item published under `service`; null when it cannot be read.
    GVariant* itemProperty(const std::string& service, const char* property)
    {
        GVariant* reply = callAndWait(connection_, service.c_str(), "/StatusNotifierItem",
                                      "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
        if (!reply)
            return nullptr;
        // Properties.Get wraps the value in a variant. Unpacking "(v)" gives a new reference to
        // the inner value, which the caller must unref.
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        g_variant_unref(reply);
        return boxed;
    }

    std::string itemString(const std::string& service, const char* property)
    {
        GVariant* value = itemProperty(service, property);
        if (!value)
            return {};
        // Object paths count as text because Menu is read through here, and g_variant_get_string
        // takes both types. A value of any other type gives "", just like a failed read.
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                               || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : "";
        g_variant_unref(value);
        return text;
    }

    // The tooltip's title and text.
    std::pair<std::string, std::string> tooltip(const std::string& service)
    {
        GVariant* value = itemProperty(service, "ToolTip");
        if (!value)
            return {};
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        // The fields are icon name, pixmaps, title and text; the null skips the pixmaps. The &
        // strings point into value, so they are copied into tip before the unref.
        g_variant_get(value, "(&sa(iiay)&s&s)", &icon, nullptr, &title, &text);
        std::pair<std::string, std::string> tip { title, text };
        g_variant_unref(value);
        return tip;
    }

    std::vector<PanelMenuItem> menu(const std::string& service)
    {
        std::string path = itemString(service, "Menu");
        std::vector<PanelMenuItem> items;
        if (path.empty())
            return items;
        // An empty list of property names asks for all properties. The call below starts at the
        // root, id 0, and its depth of -1 asks for the whole tree, though just the root's direct
        // children are returned.
        const char* none[] = { nullptr };
        GVariant* reply = callAndWait(connection_, service.c_str(), path.c_str(), "com.canonical.dbusmenu",
                                      "GetLayout", g_variant_new("(ii^as)", 0, -1, none));
        if (!reply)
            return items;
        // Child 0 of the reply is the layout's revision. The layout is itself an id, a property
        // dictionary and the children, hence index 2 on the next line.
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            // Each child travels inside a variant and has to be unboxed. Both steps return new
            // references, released at the end of the loop body.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            PanelMenuItem item;
            GVariant* props = nullptr;
            // The @ hands over the property dictionary whole as a new reference; the null skips
            // the child's own submenu.
            g_variant_get(child, "(i@a{sv}av)", &item.id, &props, nullptr);
            GVariantDict dict;
            // A lookup leaves its output untouched when the key is absent or has another type, so
            // the defaults of item survive. The & strings belong to the dictionary and are copied
            // at once.
            g_variant_dict_init(&dict, props);
            const char* text = nullptr;
            if (g_variant_dict_lookup(&dict, "type", "&s", &text))
                item.type = text;
            if (g_variant_dict_lookup(&dict, "label", "&s", &text))
                item.label = text;
            if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text))
                item.toggleType = text;
            if (g_variant_dict_lookup(&dict, "accessible-desc", "&s", &text))
                item.description = text;
            // GLib writes a gboolean, which is as wide as an int, so it cannot write straight into
            // the bool field.
            gboolean enabled = TRUE;
            if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled))
                item.enabled = enabled;
            g_variant_dict_lookup(&dict, "toggle-state", "i", &item.toggleState);
            if (GVariant* shortcut = g_variant_dict_lookup_value(&dict, "shortcut", G_VARIANT_TYPE("aas"))) {
                // For example, [["Control","Shift","Q"],["F4"]] becomes "Control+Shift+Q, F4": the
                // comma goes before each combination but the first, the plus before each key but
                // the first.
                for (gsize c = 0; c < g_variant_n_children(shortcut); ++c) {
                    GVariant* keys = g_variant_get_child_value(shortcut, c);
                    if (c > 0)
                        item.shortcut += ", ";
                    for (gsize k = 0; k < g_variant_n_children(keys); ++k) {
                        GVariant* key = g_variant_get_child_value(keys, k);
                        item.shortcut += (k > 0 ? "+" : "") + std::string(g_variant_get_string(key, nullptr));
                        g_variant_unref(key);
                    }
                    g_variant_unref(keys);
                }
                g_variant_unref(shortcut);
            }
            g_variant_dict_clear(&dict);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
            items.push_back(item);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return items;
    }

    // Sends the menu an event ("clicked", "opened", "closed") for one item (0 is the menu itself).
    void event(const std::string& service, int id, const char* name)
    {
        std::string path = itemString(service, "Menu");
        // The protocol wants a data value and a timestamp with each event; both are sent as 0.
        // Returning after the answer lets a test check at once what the item did before it
        // replied.
        GVariant* reply = callAndWait(connection_, service.c_str(), path.c_str(), "com.canonical.dbusmenu",
                                      "Event", g_variant_new("(isvu)", id, name, g_variant_new_int32(0), 0u));
        if (reply)
            g_variant_unref(reply);
    }

    void aboutToShow(const std::string& service)
    {
        std::string path = itemString(service, "Menu");
        // Asks about the root, id 0. The reply says whether the layout needs fetching again, and
        // it is dropped here.
        GVariant* reply = callAndWait(connection_, service.c_str(), path.c_str(), "com.canonical.dbusmenu",
                                      "AboutToShow", g_variant_new("(i)", 0));
        if (reply)
            g_variant_unref(reply);
    }

    // Service arguments in the order they came in; an item that registers twice appears twice.
    std::vector<std::string> registered;
    std::vector<std::string> itemSignals;
    // Counts from construction and is not reset here, so a test compares the values before and
    // after a step.
    int layoutUpdates = 0;
    int propertyUpdates = 0; // ItemsPropertiesUpdated signals

private:
    GDBusConnection* connection_ = nullptr;
    guint name_ = 0;
    guint object_ = 0;
    guint layoutSignal_ = 0;
    guint propertiesSignal_ = 0;
    guint itemSignal_ = 0;
    // Set by the name callback while the main loop runs, and waited for in watch().
    bool owned_ = false;
};

} // namespace vu::test
