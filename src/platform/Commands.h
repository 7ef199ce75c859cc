#pragma once
// Commands as the desktop offers them: named actions of the app ("app.<name>") and of each window
// ("win.<name>"), chosen from a menu or by a shortcut, and the app's one menu, which the desktop shows as
// its menu bar where it has one and every window shows as its primary menu. The menu refers to commands by
// name; a window's commands answer for the window in front.

#include <functional>
#include <string>
#include <vector>

namespace vu {

// How a command was chosen.
struct CommandChoice {
    // An automatic repeat of a shortcut held down; commands that toggle something do nothing on it.
    bool keyRepeat = false;
};

// The commands of one scope: the app's or one window's. Main thread only.
class CommandGroup {
public:
    virtual ~CommandGroup() = default;

    // Adds a command, enabled, replacing one of the same name.
    virtual void add(const std::string& name, std::function<void(CommandChoice)> chosen) = 0;
    // Adds a command with an on/off state, shown with a check mark: choosing it flips the state and reports
    // the new one.
    virtual void addToggle(const std::string& name, bool on, std::function<void(bool on)> changed) = 0;
    virtual void remove(const std::string& name) = 0;

    // A disabled command is shown greyed (or not at all, where its menu item says so) and ignores its
    // shortcut.
    virtual void setEnabled(const std::string& name, bool enabled) = 0;
    virtual void setOn(const std::string& name, bool on) = 0;
};

struct MenuItem {
    std::string title;
    std::string action; // "app.quit", "win.reload"
    // Left out of the menu while its command is disabled.
    bool hiddenWhenDisabled = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// Items between separators.
struct MenuSection {
    std::vector<MenuItem> items;
    friend bool operator==(const MenuSection&, const MenuSection&) = default;
};

struct Submenu {
    std::string title;
    std::vector<MenuSection> sections;
    friend bool operator==(const Submenu&, const Submenu&) = default;
};

struct MenuBar {
    std::vector<Submenu> submenus;
    friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

// The app's menu. Main thread only.
class AppMenu {
public:
    virtual ~AppMenu() = default;

    // Replaces the menu's content; every place that shows the menu follows.
    virtual void set(const MenuBar& menu) = 0;
    // The shortcuts of a command ("app.quit"), in the desktop's accelerator notation: "<Control>q",
    // "<Control><Shift>l", "<Alt>Left".
    virtual void setShortcuts(const std::string& action, const std::vector<std::string>& shortcuts) = 0;
};

} // namespace vu
