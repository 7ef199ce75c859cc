#pragma once
// Commands as GActions: a group over the application's action map ("app.*") or a window's ("win.*"),
// the app's one menu as a GMenu set as the application's menu bar, and the same sections in the menu button
// each window shows in its strip. Shortcuts are the application's accelerators. Whether a shortcut's key is
// being held down is read from the events GDK delivers, before GTK turns them into shortcuts.

#include "platform/AboutPanel.h"
#include "platform/Commands.h"
#include "platform/gtk/GObjectRef.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace vu {

class GtkCommandGroup final : public CommandGroup {
public:
    // The map is the GtkApplication or a GtkApplicationWindow; the group removes its actions when it goes.
    explicit GtkCommandGroup(GActionMap* map);
    ~GtkCommandGroup() override;
    GtkCommandGroup(const GtkCommandGroup&) = delete;
    GtkCommandGroup& operator=(const GtkCommandGroup&) = delete;

    void add(const std::string& name, std::function<void(CommandChoice)> chosen) override;
    void addToggle(const std::string& name, bool on, std::function<void(bool)> changed) override;
    void remove(const std::string& name) override;
    void setEnabled(const std::string& name, bool enabled) override;
    void setOn(const std::string& name, bool on) override;

private:
    struct Entry {
        GSimpleAction* action = nullptr;
        gulong handler = 0;
        std::function<void(CommandChoice)> chosen;
        std::function<void(bool)> changed;
    };

    void insert(const std::string& name, std::unique_ptr<Entry> entry);
    static void activated(GSimpleAction* action, GVariant* parameter, gpointer entry);

    GObjectRef<GObject> map_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

class GtkAppMenu final : public AppMenu {
public:
    // Sets itself as the application's menu bar.
    explicit GtkAppMenu(GtkApplication* application);
    ~GtkAppMenu() override;
    GtkAppMenu(const GtkAppMenu&) = delete;
    GtkAppMenu& operator=(const GtkAppMenu&) = delete;

    void set(const MenuBar& menu) override;
    void setShortcuts(const std::string& action, const std::vector<std::string>& shortcuts) override;

    // The menu bar's model, and the windows' primary menu: the same sections, one after another.
    GMenuModel* menuBar() const { return G_MENU_MODEL(bar_.get()); }
    GMenuModel* primaryMenu() const { return G_MENU_MODEL(primary_.get()); }
    // A menu button showing the primary menu, for a window's strip.
    GtkWidget* primaryMenuButton() const;

private:
    GtkApplication* app() const { return GTK_APPLICATION(application_.get()); }

    // Its own reference: the menu is torn down after the run, when the app may have let go of it.
    GObjectRef<GObject> application_;
    GObjectRef<GMenu> bar_;
    GObjectRef<GMenu> primary_;
};

// The About panel as GTK's About dialog; one at a time.
class GtkAboutPanel final : public AboutPanel {
public:
    ~GtkAboutPanel() override;
    void show(const AboutInfo& info) override;
    GtkWindow* dialog() const { return dialog_; }

private:
    static void destroyed(GtkWidget* dialog, gpointer self);
    GtkWindow* dialog_ = nullptr;
    gulong destroyHandler_ = 0;
};

// Whether the key event GDK is delivering now is an automatic repeat: a press of a key already held, with
// no release between. Installed once per process.
class KeyRepeat {
public:
    static void install();
    static bool current();

    // What the event hook does with each event, for tests: the hardware key code of a press or release,
    // and whatever else arrives.
    void press(unsigned key);
    void release(unsigned key);
    void other() { repeating_ = false; }
    void focusLost();
    bool repeating() const { return repeating_; }

private:
    std::set<unsigned> held_;
    bool repeating_ = false;
};

} // namespace vu
