#pragma once
// The controls of a server window's toolbar as the chrome drives them: the server switcher (a button naming
// the window's server, with a popover listing every server) and the downloads button with its popover.
// The chrome decides what they show, row by row; the backend draws it and reports what the user does.

#include "platform/Commands.h"
#include "platform/Window.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

// A small filled circle in a server state's colour; a pulsing dot fades to dimmedOpacity and back,
// over pulseSeconds each way, for as long as it pulses.
struct StatusDot {
    enum class Color { green, gray, orange };

    static constexpr double pointSize = 9;
    static constexpr double dimmedOpacity = 0.35;
    static constexpr double pulseSeconds = 0.8;

    Color color = Color::gray;
    bool pulsing = false;
    std::string label; // its accessible name: the state's words
    friend bool operator==(const StatusDot&, const StatusDot&) = default;
};

// What the user held while choosing a row.
struct RowChoice {
    // Alt or Ctrl: open in a new window rather than here.
    bool newWindow = false;
};

// One line of a popover list.
struct ListRow {
    enum class Kind {
        item,   // a choosable row
        status, // a line of text that cannot be chosen
        action, // a button-like row ("Sign In to …")
    };
    Kind kind = Kind::item;
    std::string title;
    std::optional<std::string> subtitle; // the line under the title
    std::optional<std::string> tooltip;
    std::optional<StatusDot> dot;
    bool checked = false; // carries a check mark
    bool enabled = true;  // a disabled row is shown greyed and cannot be chosen
    std::function<void(RowChoice)> chosen;
};

struct ListSection {
    std::string header;
    std::vector<ListRow> rows;
};

// The switcher of one window. Main thread only.
class SwitcherView {
public:
    struct Label {
        StatusDot dot;
        std::string name;
        std::string accessibilityLabel; // what the control is ("Switch Vu")
        std::string accessibilityValue; // what it shows now
        friend bool operator==(const Label&, const Label&) = default;
    };

    virtual ~SwitcherView() = default;
    virtual void show(const Label& label) = 0;
    // The popover's content; an open popover follows at once.
    virtual void list(std::vector<ListSection> sections) = 0;
};

// One download as its row shows it.
struct DownloadRowView {
    enum class Button { none, stop, reveal };

    std::string name;
    // The file whose own icon the row shows; without it, the icon of the name's type.
    std::optional<std::filesystem::path> iconFile;
    // A progress bar: absent for none, a fraction for a determinate bar, nullopt inside for an indeterminate one.
    std::optional<std::optional<double>> progress;
    std::optional<std::string> line; // the text under the name (and under the bar)
    Button button = Button::none;
    std::string buttonTitle; // also its tooltip
    std::function<void()> pressed; // the trailing button
    std::function<void()> opened;  // a double click on the row; empty where it does nothing
};

// The downloads button of one window and its popover. Main thread only.
class DownloadsView {
public:
    virtual ~DownloadsView() = default;

    // Whether the button is in the toolbar at all.
    virtual void setPresent(bool present) = 0;
    // Opens or closes the popover.
    virtual void setShown(bool shown) = 0;
    // All rows, newest first; and one row that changed.
    virtual void setRows(std::vector<DownloadRowView> rows) = 0;
    virtual void setRow(std::size_t index, DownloadRowView row) = 0;
    virtual void setCanClear(bool canClear) = 0;

    // What the user does, set by the chrome: the button clicked, the popover closed by the desktop (a click
    // outside, Escape), "Clear" clicked.
    std::function<void()> clicked;
    std::function<void()> closed;
    std::function<void()> cleared;
};

// Opens and shows files in the desktop's programs.
class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens the file with its default program.
    virtual void open(const std::filesystem::path& file) = 0;
    // Shows the file selected in its folder.
    virtual void reveal(const std::filesystem::path& file) = 0;
};

// The controls of one server window's strip: the back and forward pair and the home button (which act
// through the window's own "back", "forward" and "home" actions), the switcher, the downloads button and the
// app's menu, placed there when this is made and taken out again when it goes; and the window's command
// group ("win.*"). Main thread only.
class WindowToolbar {
public:
    virtual ~WindowToolbar() = default;
    virtual SwitcherView& switcher() = 0;
    virtual DownloadsView& downloads() = 0;
    virtual CommandGroup& commands() = 0;
};

// Gives server windows their toolbars.
class ToolbarPlatform {
public:
    virtual ~ToolbarPlatform() = default;
    // The toolbar of a window made by the same backend; none for any other window.
    virtual std::unique_ptr<WindowToolbar> toolbar(const std::shared_ptr<Window>& window) = 0;
    virtual FileManager& files() = 0;
};

} // namespace vu
