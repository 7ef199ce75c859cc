#include "platform/gtk/DbusStatusItem.h"

#include "base/Log.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <unistd.h>

#include <atomic>

namespace vu {

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* menuPath = "/MenuBar";

constexpr const char* itemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* itemInfo()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(itemXml, nullptr);
    return node->interfaces[0];
}

GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

std::atomic<unsigned> itemsMade { 0 };

} // namespace

DbusStatusItem::DbusStatusItem(std::string id, std::string iconFolder)
    : id_(std::move(id)), iconFolder_(std::move(iconFolder))
{
    GError* error = nullptr;
    bus_ = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
        log::info(LogCategory::app, "menu bar item: no session bus, so no menu bar item");
        g_error_free(error);
        return;
    }
    root_ = GObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    g_signal_connect(root_.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(aboutToShow), this);
    g_signal_connect(root_.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(event), this);
    watch_ = g_bus_watch_name_on_connection(bus_.get(), watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            watcherAppeared, watcherVanished, this, nullptr);
}

DbusStatusItem::~DbusStatusItem()
{
    *alive_ = false;
    withdraw();
    if (watch_)
        g_bus_unwatch_name(watch_);
    if (root_)
        g_signal_handlers_disconnect_by_data(root_.get(), this);
    for (auto& item : shownItems_)
        g_signal_handlers_disconnect_by_data(item.get(), this);
    for (auto& [key, item] : keyed_)
        g_signal_handlers_disconnect_by_data(item.get(), this);
    if (bus_)
        g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void DbusStatusItem::setShown(bool shown)
{
    if (shown == shown_ || !bus_)
        return;
    shown_ = shown;
    if (!shown_) {
        withdraw();
        return;
    }
    if (watcherPresent_)
        publish();
    else if (watcherKnown_)
        sayNoWatcher();
    // else the watch's first answer decides
}

void DbusStatusItem::sayNoWatcher()
{
    if (saidNoWatcher_)
        return;
    saidNoWatcher_ = true;
    log::info(LogCategory::app, "menu bar item: no status notifier watcher on the session bus, so none is shown");
}

void DbusStatusItem::setLook(StatusItemLook look)
{
    if (look == look_)
        return;
    bool iconChanged = look.iconName != look_.iconName;
    bool tipChanged = look.tooltipTitle != look_.tooltipTitle || look.tooltipText != look_.tooltipText;
    look_ = std::move(look);
    if (iconChanged)
        emit("NewIcon");
    if (tipChanged)
        emit("NewToolTip");
}

GObjectRef<DbusmenuMenuitem> DbusStatusItem::itemFor(const StatusMenuEntry& entry)
{
    if (!entry.key.empty()) {
        auto found = keyed_.find(entry.key);
        if (found != keyed_.end())
            return found->second;
    }
    auto item = GObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(activated), this);
    if (!entry.key.empty())
        keyed_.emplace(entry.key, item);
    return item;
}

void DbusStatusItem::setMenu(std::vector<StatusMenuEntry> entries)
{
    if (!root_)
        return;
    g_list_free_full(dbusmenu_menuitem_take_children(root_.get()), g_object_unref);
    std::map<DbusmenuMenuitem*, std::function<void()>> actions;
    std::vector<GObjectRef<DbusmenuMenuitem>> shown;
    for (auto& entry : entries) {
        auto held = itemFor(entry);
        DbusmenuMenuitem* item = held.get();
        using Kind = StatusMenuEntry::Kind;
        if (entry.kind == Kind::separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
            bool enabled = entry.kind != Kind::header && entry.enabled;
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
            if (entry.kind == Kind::toggle) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
                dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                                   entry.on ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                            : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
            } else {
                dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE);
                dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
            }
            if (entry.description.empty())
                dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC);
            else
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC,
                                               entry.description.c_str());
            if (entry.shortcut.empty()) {
                dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_SHORTCUT);
            } else {
                GVariantBuilder keys;
                g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
                for (const auto& key : entry.shortcut)
                    g_variant_builder_add(&keys, "s", key.c_str());
                GVariant* one = g_variant_builder_end(&keys);
                dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                                       g_variant_new_array(G_VARIANT_TYPE("as"), &one, 1));
            }
            if (entry.chosen && enabled)
                actions.emplace(item, std::move(entry.chosen));
        }
        dbusmenu_menuitem_child_append(root_.get(), item);
        shown.push_back(std::move(held));
    }
    actions_ = std::move(actions);
    shownItems_ = std::move(shown);
}

void DbusStatusItem::publish()
{
    if (object_)
        return;
    GDBusInterfaceVTable vtable { method, property, nullptr, {} };
    GError* error = nullptr;
    object_ = g_dbus_connection_register_object(bus_.get(), itemPath, itemInfo(), &vtable, this, nullptr, &error);
    if (!object_) {
        log::error(LogCategory::app, "menu bar item: could not publish the item (error {})", error->code);
        g_error_free(error);
        return;
    }
    menuServer_ = GObjectRef<DbusmenuServer>::adopt(dbusmenu_server_new(menuPath));
    dbusmenu_server_set_root(menuServer_.get(), root_.get());
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++itemsMade);
    ownership_ = g_bus_own_name_on_connection(bus_.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                              nameAcquired, nullptr, this, nullptr);
}

void DbusStatusItem::withdraw()
{
    // Releasing the name is how the watcher learns that the item is gone.
    if (ownership_)
        g_bus_unown_name(ownership_);
    ownership_ = 0;
    busName_.clear();
    if (object_)
        g_dbus_connection_unregister_object(bus_.get(), object_);
    object_ = 0;
    menuServer_ = {}; // unexports the menu
}

void DbusStatusItem::nameAcquired(GDBusConnection*, const char* name, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    self->busName_ = name;
    self->registerWithWatcher();
}

void DbusStatusItem::registerWithWatcher()
{
    if (busName_.empty() || !watcherPresent_)
        return;
    std::weak_ptr<bool> alive = alive_;
    g_dbus_connection_call(
        bus_.get(), watcherName, watcherPath, watcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                log::info(LogCategory::app, "menu bar item: registered with the panel");
            } else {
                log::error(LogCategory::app, "menu bar item: the panel refused the item (error {})", error->code);
                g_error_free(error);
            }
        },
        nullptr);
}

void DbusStatusItem::watcherAppeared(GDBusConnection*, const char*, const char*, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    self->watcherKnown_ = true;
    self->watcherPresent_ = true;
    if (!self->shown_)
        return;
    if (self->object_)
        self->registerWithWatcher(); // a panel that restarted forgets its items
    else
        self->publish();
}

void DbusStatusItem::watcherVanished(GDBusConnection*, const char*, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    self->watcherKnown_ = true;
    self->watcherPresent_ = false;
    if (self->shown_)
        self->sayNoWatcher();
}

void DbusStatusItem::emit(const char* signal, GVariant* arguments)
{
    if (!object_) {
        if (arguments)
            g_variant_unref(g_variant_ref_sink(arguments));
        return;
    }
    g_dbus_connection_emit_signal(bus_.get(), nullptr, itemPath, itemInterface, signal, arguments, nullptr);
}

GVariant* DbusStatusItem::property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    std::string_view n = name;
    if (n == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (n == "Id")
        return g_variant_new_string(self->id_.c_str());
    if (n == "Title")
        return g_variant_new_string(self->look_.tooltipTitle.c_str());
    if (n == "Status")
        return g_variant_new_string("Active");
    if (n == "WindowId")
        return g_variant_new_int32(0);
    if (n == "IconThemePath")
        return g_variant_new_string(self->iconFolder_.c_str());
    if (n == "IconName")
        return g_variant_new_string(self->look_.iconName.c_str());
    if (n == "AttentionIconName" || n == "OverlayIconName")
        return g_variant_new_string("");
    if (n == "IconPixmap" || n == "AttentionIconPixmap" || n == "OverlayIconPixmap")
        return noPixmaps();
    if (n == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", self->look_.iconName.c_str(), noPixmaps(),
                             self->look_.tooltipTitle.c_str(), self->look_.tooltipText.c_str());
    if (n == "ItemIsMenu")
        return g_variant_new_boolean(TRUE);
    if (n == "Menu")
        return g_variant_new_object_path(menuPath);
    return nullptr;
}

void DbusStatusItem::method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer)
{
    // The item is all menu: a click on it shows the menu, which the panel does on its own.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void DbusStatusItem::activated(DbusmenuMenuitem* item, guint, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    auto found = self->actions_.find(item);
    if (found == self->actions_.end())
        return;
    auto action = found->second; // the action may replace the menu, and this entry with it
    action();
}

gboolean DbusStatusItem::aboutToShow(DbusmenuMenuitem*, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    if (self->menuOpening)
        self->menuOpening();
    return FALSE;
}

gboolean DbusStatusItem::event(DbusmenuMenuitem*, char* name, GVariant*, guint, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    std::string_view n = name ? name : "";
    if (n == DBUSMENU_MENUITEM_EVENT_OPENED && self->menuOpening)
        self->menuOpening();
    else if (n == DBUSMENU_MENUITEM_EVENT_CLOSED && self->menuClosed)
        self->menuClosed();
    return FALSE;
}

} // namespace vu
