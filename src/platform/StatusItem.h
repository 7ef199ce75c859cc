#pragma once
// The app's item in the desktop's panel (its status area), with the one menu that drops from it. The
// menu is a flat list of entries the app replaces whenever its content changes; an entry keeps its
// identity across replacements through its key, so a panel that shows the menu sees items change in place.

#include <functional>
#include <string>
#include <vector>

namespace vu {

struct StatusMenuEntry {
    enum class Kind {
        action,    // chosen runs `chosen`
        toggle,    // an action drawn with a check mark that shows `on`
        header,    // a section's title: never chosen
        separator,
    };

    Kind kind = Kind::action;
    // Stable across rebuilds for entries that stand for the same thing (a server's row); empty for others.
    std::string key;
    std::string label;
    bool enabled = true;
    bool on = false;          // toggles only
    std::string description;  // read out and shown as a hint where the panel shows one; may be empty
    // The keys that choose it, held together, as the panel names them ("Control", "q"); empty for none.
    std::vector<std::string> shortcut;
    std::function<void()> chosen;

    static StatusMenuEntry separatorEntry() { return { .kind = Kind::separator }; }
};

struct StatusItemLook {
    std::string iconName; // an icon of the app's icon folder (share/vu-app/icons)
    std::string tooltipTitle;
    std::string tooltipText;
    friend bool operator==(const StatusItemLook&, const StatusItemLook&) = default;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Shown registers the item with the panel, now or when a panel appears; hidden takes it away.
    virtual void setShown(bool shown) = 0;
    virtual void setLook(StatusItemLook look) = 0;
    virtual void setMenu(std::vector<StatusMenuEntry> entries) = 0;

    // The panel is about to show the menu / has closed it. Called on the main thread.
    std::function<void()> menuOpening;
    std::function<void()> menuClosed;
};

} // namespace vu
