/*
 * Keeps an exported object, an owned bus name and a libdbusmenu server in step with two inputs:
 * whether the item is wanted (setShown) and whether a watcher is there (the name watch). When both
 * hold, publish() exports the object and the menu and asks for a name, and nameAcquired() then
 * registers that name with the watcher; withdraw() undoes this. The look and the menu are kept in
 * look_ and root_ whether or not the item is published, so they may be set before it is shown.
 * Panels read the look through property() and hear of changes through emit(), while clicks come
 * back through libdbusmenu to activated().
 */
#include "platform/gtk/DbusStatusItem.h"

#include "base/Log.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <unistd.h>

#include <atomic>
#include <set>

namespace vu {

namespace {

// Serves both as the bus name to watch and as the interface to call on it.
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* menuPath = "/MenuBar";

// GDBus checks calls and property reads against this description, so the type given for a property
// here must match the variant that property() builds for it.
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

// The XML is parsed on the first call and the result stays for the life of the process. The
// interface returned belongs to the node, so callers must not unref it.
GDBusInterfaceInfo* itemInfo()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(itemXml, nullptr);
    return node->interfaces[0];
}

// An empty array has no element to take its type from, so the type is spelled out. The reference
// returned is floating: whoever receives it takes it over.
GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Counts publications across all items of the process, not objects, so an item that is hidden and
// shown again gets a fresh bus name.
std::atomic<unsigned> itemsMade { 0 };

} // namespace

DbusStatusItem::DbusStatusItem(std::string id, std::string iconFolder)
    : id_(std::move(id)), iconFolder_(std::move(iconFolder))
{
    GError* error = nullptr;
    bus_ = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    // Without a bus the object stays inert: bus_ and root_ remain empty, which is what setShown()
    // and setMenu() test before they do anything.
    if (!bus_) {
        log::info(LogCategory::app, "menu bar item: no session bus, so no menu bar item");
        g_error_free(error);
        return;
    }
    root_ = GObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    g_signal_connect(root_.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(aboutToShow), this);
    g_signal_connect(root_.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(event), this);
    // The watch reports the present state first, as appeared or vanished, and later each change.
    // It reports through the main loop, so the watcher's state is still unknown when the
    // constructor returns.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            watcherAppeared, watcherVanished, this, nullptr);
}

DbusStatusItem::~DbusStatusItem()
{
    *alive_ = false;
    // The callbacks of the name, the watch and the menu items hold a bare pointer to this object,
    // so each is cut off here before the members go. Panels or libdbusmenu may hold references to
    // menu items that outlive items_, hence the explicit disconnects.
    withdraw();
    if (watch_)
        g_bus_unwatch_name(watch_);
    if (root_)
        g_signal_handlers_disconnect_by_data(root_.get(), this);
    for (auto& [name, item] : items_)
        g_signal_handlers_disconnect_by_data(item.get(), this);
    // Messages are sent in the background; the flush gets the release of the name out even when
    // the process ends right after.
    if (bus_)
        g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void DbusStatusItem::setShown(bool shown)
{
    // With no bus the wish is not even recorded, since no watcher could ever answer it.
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

// The flag is never reset, so a watcher that comes and goes, or an item shown repeatedly, still
// gives one line per object.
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
    // Both comparisons need the old look, so they come before the move. The new look must in turn
    // be stored before the signals go out, because a panel answers them by reading the properties
    // again.
    bool iconChanged = look.iconName != look_.iconName;
    bool tipChanged = look.tooltipTitle != look_.tooltipTitle || look.tooltipText != look_.tooltipText;
    look_ = std::move(look);
    if (iconChanged)
        emit("NewIcon");
    if (tipChanged)
        emit("NewToolTip");
}

namespace {

// Sets a property only when its value differs, so that the panel hears of real changes alone.
void setProperty(DbusmenuMenuitem* item, const char* name, GVariant* value)
{
    // The value arrives floating. Owning it here lets it be compared and then released the same
    // way whether or not the item took it.
    g_variant_ref_sink(value);
    GVariant* current = dbusmenu_menuitem_property_get_variant(item, name);
    if (!current || !g_variant_equal(current, value))
        dbusmenu_menuitem_property_set_variant(item, name, value);
    g_variant_unref(value);
}

void removeProperty(DbusmenuMenuitem* item, const char* name)
{
    if (dbusmenu_menuitem_property_exist(item, name))
        dbusmenu_menuitem_property_remove(item, name);
}

// Brings an item, new or reused, to the state of its entry. As a reused item still has its former
// properties, optional ones are removed when the entry lacks them: a toggle that becomes a command
// under the same key loses its check mark.
void apply(DbusmenuMenuitem* item, const StatusMenuEntry& entry)
{
    using Kind = StatusMenuEntry::Kind;
    if (entry.kind == Kind::separator) {
        setProperty(item, DBUSMENU_MENUITEM_PROP_TYPE, g_variant_new_string("separator"));
        return;
    }
    setProperty(item, DBUSMENU_MENUITEM_PROP_LABEL, g_variant_new_string(entry.label.c_str()));
    // A header is a label that cannot be chosen, so it is disabled whatever its entry says.
    bool enabled = entry.kind != Kind::header && entry.enabled;
    setProperty(item, DBUSMENU_MENUITEM_PROP_ENABLED, g_variant_new_boolean(enabled));
    if (entry.kind == Kind::toggle) {
        setProperty(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, g_variant_new_string(DBUSMENU_MENUITEM_TOGGLE_CHECK));
        setProperty(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                    g_variant_new_int32(entry.on ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED));
    } else {
        removeProperty(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE);
        removeProperty(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
    }
    if (entry.description.empty())
        removeProperty(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC);
    else
        setProperty(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC, g_variant_new_string(entry.description.c_str()));
    if (entry.shortcut.empty()) {
        removeProperty(item, DBUSMENU_MENUITEM_PROP_SHORTCUT);
    } else {
        // One combination: its modifiers, then its key ("Control", "q").
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
        for (const auto& key : entry.shortcut)
            g_variant_builder_add(&keys, "s", key.c_str());
        GVariant* one = g_variant_builder_end(&keys);
        // The property is an array of combinations, each an array of strings, so the single one is
        // wrapped once more: Control and q become [["Control", "q"]]. The outer array takes over
        // the floating inner one.
        setProperty(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, g_variant_new_array(G_VARIANT_TYPE("as"), &one, 1));
    }
}

// The identity of an entry across menus: its key, or for an entry without one its kind, its label and how
// many such entries come before it, so that headers, separators and commands keep their items too.
std::string identity(const StatusMenuEntry& entry, std::map<std::string, int>& seen)
{
    // The prefixes keep the two sorts apart, so a key can never equal a made-up name, and
    // setMenu() later tells keyed rows by the 'k'. The key "quit" gives "kquit".
    if (!entry.key.empty())
        return "k" + entry.key;
    std::string name = std::to_string(static_cast<int>(entry.kind)) + ' '
        + (entry.kind == StatusMenuEntry::Kind::separator ? std::string() : entry.label);
    // The count starts at 0 for a name not seen before. Of two headers with the label "Tools", the
    // first ends in " 0" and the second in " 1", so each finds its own item again in the next
    // menu.
    return "u" + name + ' ' + std::to_string(seen[name]++);
}

} // namespace

// The panel keeps a copy of the menu and is told what changed: properties that differ are sent for the
// items that keep their place (ItemsPropertiesUpdated), and only a change of the rows themselves is a new
// layout, which libdbusmenu sends once per turn of the main loop. Items are reused by identity, so a row
// that stays keeps its id.
void DbusStatusItem::setMenu(std::vector<StatusMenuEntry> entries)
{
    if (!root_)
        return;
    // The new state is built beside the old one, because items_ is still needed to look up
    // reusable items. The raw pointers in order and actions stay valid through the references held
    // in items.
    std::map<std::string, int> seen;
    std::map<std::string, GObjectRef<DbusmenuMenuitem>> items;
    std::map<DbusmenuMenuitem*, std::function<void()>> actions;
    std::vector<DbusmenuMenuitem*> order;
    for (auto& entry : entries) {
        auto name = identity(entry, seen);
        GObjectRef<DbusmenuMenuitem> held;
        if (auto found = items_.find(name); found != items_.end())
            held = found->second;
        else {
            held = GObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
            // Connected once, when the item is made; a reused item already has its handler, and a
            // second connection would run the action twice.
            g_signal_connect(held.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(activated), this);
        }
        DbusmenuMenuitem* item = held.get();
        apply(item, entry);
        bool enabled = entry.kind != StatusMenuEntry::Kind::header && entry.enabled;
        // Rows that cannot be chosen get no action, so an activation that arrives for one anyway
        // finds nothing in activated().
        if (entry.kind != StatusMenuEntry::Kind::separator && entry.chosen && enabled)
            actions.emplace(item, std::move(entry.chosen));
        order.push_back(item);
        items.emplace(std::move(name), std::move(held));
    }

    // Rows that went away, then the rest moved or added into place: nothing moves when nothing changed.
    std::set<DbusmenuMenuitem*> kept(order.begin(), order.end());
    // Collected first and deleted afterwards, since deleting a child changes the list being
    // walked.
    std::vector<DbusmenuMenuitem*> gone;
    for (GList* child = dbusmenu_menuitem_get_children(root_.get()); child; child = child->next)
        if (!kept.contains(DBUSMENU_MENUITEM(child->data)))
            gone.push_back(DBUSMENU_MENUITEM(child->data));
    for (auto* item : gone)
        dbusmenu_menuitem_child_delete(root_.get(), item);
    // After each pass the rows up to position are final. Going from A, B to A, X, B: A matches, X
    // is added at 1, which pushes B to 2, where it matches without a move.
    for (guint position = 0; position < order.size(); ++position) {
        // Fetched anew on each pass, as an insertion or a move changes the list. Past its end
        // g_list_nth gives null, which leads to an insertion.
        GList* children = dbusmenu_menuitem_get_children(root_.get());
        GList* at = g_list_nth(children, position);
        if (at && at->data == order[position])
            continue;
        if (g_list_find(children, order[position]))
            dbusmenu_menuitem_child_reorder(root_.get(), order[position], position);
        else
            dbusmenu_menuitem_child_add_position(root_.get(), order[position], position);
    }

    // A keyed row that is not shown keeps its item, so a server that comes back gets its old id again.
    for (auto& [name, item] : items_) {
        if (items.contains(name))
            continue;
        // An unkeyed row that went away is given up for good: its reference goes when items_ is
        // replaced below, and its handler is cut here in case someone else still holds the item.
        if (name.starts_with('k'))
            items.emplace(name, std::move(item));
        else
            g_signal_handlers_disconnect_by_data(item.get(), this);
    }
    // Replaced as a whole, so a keyed item kept while not shown has no action until a later menu
    // brings its row back.
    actions_ = std::move(actions);
    items_ = std::move(items);
}

void DbusStatusItem::publish()
{
    // A nonzero object_ means published, which makes a repeated call do nothing.
    if (object_)
        return;
    // GDBus copies the table, so a local one is enough. It has no setter because every property is
    // read-only.
    GDBusInterfaceVTable vtable { method, property, nullptr, {} };
    GError* error = nullptr;
    object_ = g_dbus_connection_register_object(bus_.get(), itemPath, itemInfo(), &vtable, this, nullptr, &error);
    if (!object_) {
        log::error(LogCategory::app, "menu bar item: could not publish the item (error {})", error->code);
        g_error_free(error);
        return;
    }
    // The menu and the object are in place before the name is requested, because a panel may read
    // both as soon as it hears of the name.
    menuServer_ = GObjectRef<DbusmenuServer>::adopt(dbusmenu_server_new(menuPath));
    dbusmenu_server_set_root(menuServer_.get(), root_.get());
    // In process 4242 the first publication is org.kde.StatusNotifierItem-4242-1, and the next one
    // ends in -2.
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++itemsMade);
    ownership_ = g_bus_own_name_on_connection(bus_.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                              nameAcquired, nullptr, this, nullptr);
}

// Each part is guarded by its own id and then reset, so this may run on an item that was never
// published, only partly published or already withdrawn.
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

// Ownership is granted asynchronously, so registration starts from here and not from publish().
void DbusStatusItem::nameAcquired(GDBusConnection*, const char* name, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    self->busName_ = name;
    self->registerWithWatcher();
}

void DbusStatusItem::registerWithWatcher()
{
    // Registration needs both the name and the watcher, and either can come last. Both events lead
    // here, and the one that completes the pair makes the call.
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
    // Recorded even while the item is hidden, so that a later setShown(true) can decide at once.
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
    // The object, menu and name stay published, so when a watcher returns, registering again is
    // all it takes.
    auto* self = static_cast<DbusStatusItem*>(data);
    self->watcherKnown_ = true;
    self->watcherPresent_ = false;
    if (self->shown_)
        self->sayNoWatcher();
}

void DbusStatusItem::emit(const char* signal, GVariant* arguments)
{
    // Nobody is listening to an unpublished item. A floating argument must still be sunk and
    // released, as otherwise the bus call would have taken it over.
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
    // Values are built from the current look at each read, so a change needs no copy kept up to
    // date here. GDBus takes over the variant returned.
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
    // The @ inserts a ready-made variant, here the empty pixmap array, in place of values to build
    // one from.
    if (n == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", self->look_.iconName.c_str(), noPixmaps(),
                             self->look_.tooltipTitle.c_str(), self->look_.tooltipText.c_str());
    if (n == "ItemIsMenu")
        return g_variant_new_boolean(TRUE);
    if (n == "Menu")
        return g_variant_new_object_path(menuPath);
    // Every property declared in itemXml has a branch above; one added there needs a branch here
    // too.
    return nullptr;
}

// None of the declared methods returns a value, so one empty reply serves them all. It must still
// be sent, or the caller would wait until its call times out.
void DbusStatusItem::method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer)
{
    // The item is all menu: a click on it shows the menu, which the panel does on its own.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void DbusStatusItem::activated(DbusmenuMenuitem* item, guint, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    // Looked up by item at the moment of the click, so the action that runs is that of the latest
    // menu.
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

// Connected to the root alone, so it tells of the whole menu and not of single rows. An opening
// can be announced both here and through aboutToShow(), so menuOpening may run twice for one
// opening.
gboolean DbusStatusItem::event(DbusmenuMenuitem*, char* name, GVariant*, guint, gpointer data)
{
    auto* self = static_cast<DbusStatusItem*>(data);
    // A string_view must not be built from a null pointer, hence the fallback.
    std::string_view n = name ? name : "";
    if (n == DBUSMENU_MENUITEM_EVENT_OPENED && self->menuOpening)
        self->menuOpening();
    else if (n == DBUSMENU_MENUITEM_EVENT_CLOSED && self->menuClosed)
        self->menuClosed();
    return FALSE;
}

} // namespace vu
