/*
 * Ties the app's commands to GIO actions and shows them in menus, next to an About dialog and a
 * tracker of held keys. Menu items and shortcuts refer to an action by its name; choosing one
 * activates it, and the group's single handler calls the function stored for it. For a shortcut,
 * the key event first passes the tracker's hook, so the handler can then ask whether the key is
 * repeating.
 */
#include "platform/gtk/GtkCommands.h"

#include "base/Tr.h"

#include <vector>

namespace vu {

// GtkCommandGroup

GtkCommandGroup::GtkCommandGroup(GActionMap* map) : map_(GObjectRef<GObject>::retain(G_OBJECT(map)))
{
    KeyRepeat::install();
}

GtkCommandGroup::~GtkCommandGroup()
{
    // The names are copied first because remove() erases from the map this loop would otherwise be
    // walking.
    auto names = std::vector<std::string> {};
    for (const auto& [name, entry] : entries_)
        names.push_back(name);
    for (const auto& name : names)
        remove(name);
}

void GtkCommandGroup::insert(const std::string& name, std::unique_ptr<Entry> entry)
{
    // Adding under a name in use replaces the command, its handler included.
    remove(name);
    // The handler's data is the Entry itself. Its address stays the same when the unique_ptr moves
    // into the map, and remove() disconnects the handler before the Entry is freed.
    entry->handler = g_signal_connect(entry->action, "activate", G_CALLBACK(activated), entry.get());
    g_action_map_add_action(G_ACTION_MAP(map_.get()), G_ACTION(entry->action));
    entries_[name] = std::move(entry);
}

void GtkCommandGroup::add(const std::string& name, std::function<void(CommandChoice)> chosen)
{
    auto entry = std::make_unique<Entry>();
    entry->action = g_simple_action_new(name.c_str(), nullptr);
    // `changed` stays empty here; that is how activated() and setOn() tell a plain command from a
    // toggle.
    entry->chosen = std::move(chosen);
    insert(name, std::move(entry));
}

void GtkCommandGroup::addToggle(const std::string& name, bool on, std::function<void(bool)> changed)
{
    auto entry = std::make_unique<Entry>();
    entry->action = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(on));
    entry->changed = std::move(changed);
    insert(name, std::move(entry));
}

void GtkCommandGroup::remove(const std::string& name)
{
    auto it = entries_.find(name);
    if (it == entries_.end())
        return;
    // Taken out of the map but kept alive to the end of this method, since the steps below still
    // need its action and handler.
    std::unique_ptr<Entry> entry = std::move(it->second);
    entries_.erase(it);
    g_signal_handler_disconnect(entry->action, entry->handler);
    // Only our own action: a later add by someone else under the name stays.
    if (g_action_map_lookup_action(G_ACTION_MAP(map_.get()), name.c_str()) == G_ACTION(entry->action))
        g_action_map_remove_action(G_ACTION_MAP(map_.get()), name.c_str());
    // Gives up the reference from the action's creation; the action map held one of its own.
    g_object_unref(entry->action);
}

void GtkCommandGroup::setEnabled(const std::string& name, bool enabled)
{
    if (auto it = entries_.find(name); it != entries_.end())
        g_simple_action_set_enabled(it->second->action, enabled);
}

void GtkCommandGroup::setOn(const std::string& name, bool on)
{
    // Plain commands have no state to set and are passed over. Setting the state does not activate
    // the action, so `changed` is not called.
    if (auto it = entries_.find(name); it != entries_.end() && it->second->changed)
        g_simple_action_set_state(it->second->action, g_variant_new_boolean(on));
}

void GtkCommandGroup::activated(GSimpleAction* action, GVariant*, gpointer data)
{
    auto* entry = static_cast<Entry*>(data);
    if (entry->changed) {
        // With a handler connected to "activate", GSimpleAction no longer flips a boolean state by
        // itself, so it is done here: a toggle that is off gives `on` true, and the new state is
        // in place before the handler hears of it.
        GVariant* state = g_action_get_state(G_ACTION(action));
        const bool on = !g_variant_get_boolean(state);
        g_variant_unref(state);
        g_simple_action_set_state(action, g_variant_new_boolean(on));
        auto changed = entry->changed; // the handler may remove the command
        changed(on);
        return;
    }
    // Copied for the same reason as above: removing the command frees the Entry and the function
    // in it.
    auto chosen = entry->chosen;
    if (chosen)
        chosen(CommandChoice { .keyRepeat = KeyRepeat::current() });
}

// GtkAppMenu

GtkAppMenu::GtkAppMenu(GtkApplication* application)
    : application_(GObjectRef<GObject>::retain(G_OBJECT(application)))
    , bar_(GObjectRef<GMenu>::adopt(g_menu_new()))
    , primary_(GObjectRef<GMenu>::adopt(g_menu_new()))
{
    KeyRepeat::install();
    // GTK takes a menu bar only once the application is registered, so this object must be made
    // after that.
    gtk_application_set_menubar(app(), menuBar());
}

GtkAppMenu::~GtkAppMenu()
{
    // Once the run has ended the application is no longer registered and takes no menu bar.
    if (g_application_get_is_registered(G_APPLICATION(app()))
        && gtk_application_get_menubar(app()) == menuBar())
        gtk_application_set_menubar(app(), nullptr);
}

void GtkAppMenu::set(const MenuBar& menu)
{
    // The same two objects throughout, so every window and the menu bar follow.
    g_menu_remove_all(bar_.get());
    // Both menus are rebuilt from the same sections. Two submenus with two sections and one give
    // the bar two titled submenus, and the primary menu three sections in a row without the
    // submenu titles.
    g_menu_remove_all(primary_.get());
    for (const Submenu& submenu : menu.submenus) {
        GMenu* inner = g_menu_new();
        for (const MenuSection& section : submenu.sections) {
            GMenu* items = g_menu_new();
            for (const MenuItem& item : section.items) {
                GMenuItem* entry = g_menu_item_new(item.title.c_str(), item.action.c_str());
                if (item.hiddenWhenDisabled)
                    g_menu_item_set_attribute(entry, "hidden-when", "s", "action-disabled");
                g_menu_append_item(items, entry);
                // Appending copies the item's attributes into the menu, so the item can go at
                // once.
                g_object_unref(entry);
            }
            g_menu_append_section(inner, nullptr, G_MENU_MODEL(items));
            g_menu_append_section(primary_.get(), nullptr, G_MENU_MODEL(items));
            g_object_unref(items);
        }
        g_menu_append_submenu(bar_.get(), submenu.title.c_str(), G_MENU_MODEL(inner));
        g_object_unref(inner);
    }
}

void GtkAppMenu::setShortcuts(const std::string& action, const std::vector<std::string>& shortcuts)
{
    std::vector<const char*> accels;
    for (const auto& shortcut : shortcuts)
        accels.push_back(shortcut.c_str());
    // GTK reads the array up to a null. An empty list leaves just that null, which clears the
    // action's shortcuts.
    accels.push_back(nullptr);
    gtk_application_set_accels_for_action(app(), action.c_str(), accels.data());
}

GtkWidget* GtkAppMenu::primaryMenuButton() const
{
    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
    // Each call makes a new button, but all of them show the one model, so a later set() reaches
    // buttons already in windows.
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), primaryMenu());
    gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE); // F10 opens it
    gtk_widget_set_tooltip_text(button, tr("Menu").c_str());
    gtk_widget_add_css_class(button, "flat");
    return button;
}

// GtkAboutPanel

GtkAboutPanel::~GtkAboutPanel()
{
    if (dialog_) {
        // Disconnected first, so that destroying the dialog does not call back into an object that
        // is going away.
        g_signal_handler_disconnect(dialog_, destroyHandler_);
        gtk_window_destroy(dialog_);
    }
}

void GtkAboutPanel::show(const AboutInfo& info)
{
    // A dialog still open is filled again and brought forward instead of a second one being made.
    if (!dialog_) {
        dialog_ = GTK_WINDOW(gtk_about_dialog_new());
        destroyHandler_ = g_signal_connect(dialog_, "destroy", G_CALLBACK(destroyed), this);
        // Closing must destroy the dialog, not hide it: destroyed() then clears `dialog_`, and the
        // next show() makes a new one.
        gtk_window_set_hide_on_close(dialog_, FALSE);
    }
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog_);
    gtk_about_dialog_set_program_name(about, info.name.c_str());
    gtk_about_dialog_set_version(about, info.version.c_str());
    gtk_about_dialog_set_logo_icon_name(about, "com.mollwick.vu-drem");
    // The notice stands above the licence link; the dialog's own copyright line stays empty.
    gtk_about_dialog_set_comments(about, info.notice.empty() ? nullptr : info.notice.c_str());
    gtk_about_dialog_set_website(about, info.licenseAddress.c_str());
    gtk_about_dialog_set_website_label(about, info.licenseTitle.c_str());
    gtk_window_present(dialog_);
}

void GtkAboutPanel::destroyed(GtkWidget*, gpointer self)
{
    static_cast<GtkAboutPanel*>(self)->dialog_ = nullptr;
}

// KeyRepeat

namespace {

KeyRepeat& tracker()
{
    // The one tracker that both the event hook and current() use, made on first use.
    static KeyRepeat repeat;
    return repeat;
}

gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    // The first value is the surface that emits the signal and the second is the event.
    if (count < 2)
        return TRUE;
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event)
        return TRUE;
    switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
        tracker().press(gdk_key_event_get_keycode(event));
        break;
    case GDK_KEY_RELEASE:
        tracker().release(gdk_key_event_get_keycode(event));
        break;
    case GDK_FOCUS_CHANGE:
        // Only losing focus matters: the release of a key still held may then go to another
        // window, and the key would seem held for ever.
        if (!gdk_focus_event_get_in(event))
            tracker().focusLost();
        break;
    case GDK_MOTION_NOTIFY:
        break; // the pointer moving while a key is held changes nothing
    default:
        // A click, for instance, ends the repeat, so a command chosen with the pointer while a key
        // is held is not taken for a repeat.
        tracker().other();
        break;
    }
    return TRUE; // stay installed
}

} // namespace

void KeyRepeat::install()
{
    // The static's initialiser runs once, however many groups and menus call this. The hook sits
    // on the signal rather than on one surface, so it sees the events of every surface.
    static const bool installed = [] {
        // The class holds the signal only once it exists; it stays for the process.
        g_type_class_ref(GDK_TYPE_SURFACE);
        const guint signal = g_signal_lookup("event", GDK_TYPE_SURFACE);
        if (signal)
            g_signal_add_emission_hook(signal, 0, seen, nullptr, nullptr);
        return signal != 0;
    }();
    (void)installed;
}

bool KeyRepeat::current() { return tracker().repeating(); }

void KeyRepeat::press(unsigned key)
{
    // Looked up before the insert, or every press would count as a repeat. Pressing key 38 gives
    // false, 38 again without a release gives true, and then key 40 gives false.
    repeating_ = held_.contains(key);
    held_.insert(key);
}

void KeyRepeat::release(unsigned key)
{
    held_.erase(key);
    // Other keys stay in `held_`, so if one of them goes on repeating, its next press sets the
    // flag again.
    repeating_ = false;
}

void KeyRepeat::focusLost()
{
    held_.clear();
    repeating_ = false;
}

} // namespace vu
