#pragma once
// A server window on the desktop. The page fills the whole window; whenever the page is not on show a cover
// lies above it, with words and buttons; a strip of our own along the top holds the window buttons and the
// toolbar controls, over the page. The window layer decides what is shown and the backend only draws it and
// reports what the user and the desktop did. A window is also where its page's sheets attach. Main thread
// only; followers are told on it.

#include "base/Followers.h"
#include "platform/SheetWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vu {

class WebPage;

// How the window is drawn: as the desktop says, or light or dark whatever it says.
enum class WindowLook { system, light, dark };

// One row of a cover; the rows stand in a centred column, top to bottom.
struct CoverRow {
    enum class Kind {
        spinner, // a small indeterminate progress indicator
        text,    // words for the user
        detail,  // a caption in the secondary colour, selectable, lines centred, at most 480 wide
        status,  // the window state's description: a monospaced caption in the secondary colour
        command, // a command line, monospaced and selectable, beside a "Copy" button that copies it
        buttons, // a horizontal row of buttons
    };
    struct Button {
        std::string title;
        // What a press reports to the window's coverPressed followers.
        std::string action;
        friend bool operator==(const Button&, const Button&) = default;
    };

    Kind kind = Kind::text;
    std::string text;
    std::vector<Button> buttons;

    static CoverRow spinner() { return { Kind::spinner, {}, {} }; }
    static CoverRow words(std::string text) { return { Kind::text, std::move(text), {} }; }
    static CoverRow detail(std::string text) { return { Kind::detail, std::move(text), {} }; }
    static CoverRow status(std::string text) { return { Kind::status, std::move(text), {} }; }
    static CoverRow command(std::string text) { return { Kind::command, std::move(text), {} }; }
    static CoverRow row(std::vector<Button> buttons) { return { Kind::buttons, {}, std::move(buttons) }; }

    friend bool operator==(const CoverRow&, const CoverRow&) = default;
};

struct CoverContent {
    std::vector<CoverRow> rows;
    friend bool operator==(const CoverContent&, const CoverContent&) = default;
};

// Where the strip's parts lie over the page, in the page's coordinates (origin at the top left of the
// content, y down), as the backend last laid them out. A part that is not on show is absent.
struct ChromeFrames {
    struct Frame {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    double width = 0; // the viewport
    double height = 0;
    std::optional<Frame> bar;     // the strip
    // The window buttons at the strip's leading end, and those at its trailing end: the desktop's button
    // layout may put them at either end, or both.
    std::optional<Frame> buttons;
    std::optional<Frame> endButtons;
    // Toolbar controls by identifier ("back-forward", "home", "vu-switcher"; "downloads" trailing).
    std::vector<std::pair<std::string, Frame>> controls;
    std::vector<std::pair<std::string, Frame>> trailing;
    bool rightToLeft = false;
    friend bool operator==(const ChromeFrames&, const ChromeFrames&) = default;
};

class Window : public SheetWindow {
public:
    // The page the window shows, filling it; none shows only the cover (or nothing).
    virtual void setPage(std::shared_ptr<WebPage> page) = 0;
    // The cover above the page; none takes it away. While a cover is up the page is hidden from
    // accessibility and does not take clicks.
    virtual void setCover(std::optional<CoverContent> cover) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setLook(WindowLook look) = 0;

    // Shows the window and brings it forward.
    virtual void present() = 0;
    // Closes the window as the user would: `closing` is told first, then the window goes.
    virtual void close() = 0;

    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    // The window has the desktop's keyboard focus.
    virtual bool isKey() const = 0;
    // None before the window was first laid out.
    virtual std::optional<ChromeFrames> chrome() const = 0;

    // The window's own actions ("win.<name>"), which menus, shortcuts and toolbar controls activate.
    virtual void addAction(const std::string& name, std::function<void()> activate) = 0;
    virtual void setActionEnabled(const std::string& name, bool enabled) = 0;
    virtual bool isActionEnabled(const std::string& name) const = 0;
    // Activates an enabled action; false for a missing or disabled one.
    virtual bool activateAction(const std::string& name) = 0;

    // Told once, before the window goes, however it is closed.
    Followers<> closing;
    Followers<> becameKey;
    Followers<> minimizedChanged;
    // The strip was laid out anew: chrome() may have changed.
    Followers<> chromeChanged;
    // A cover button was pressed; with the button's action.
    Followers<std::string> coverPressed;
};

// Makes the app's server windows.
class WindowPlatform {
public:
    virtual ~WindowPlatform() = default;
    // A new window, not yet shown; width and height are its default size.
    virtual std::shared_ptr<Window> makeWindow(int width, int height) = 0;
    // Whether the app is the active application (one of its windows has the desktop's focus).
    virtual bool appIsActive() const = 0;
};

} // namespace vu
