#pragma once
// A window that shows sheets: an alert or a file panel attached to it, for that window alone, while the rest
// of the app goes on. A backend maps this to a dialog transient for the window. Closing the window and the
// app's commands keep working while an alert is up, and closing the window ends its sheets.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vu {

using SheetId = std::uint64_t;

struct AlertSheet {
    std::string messageText;
    std::optional<std::string> informativeText;
    // In order; the first is the default button (Return).
    std::vector<std::string> buttons;
    // A one-line text field under the texts, about 260 by 22 pixels, holding this text at first; it has the
    // keyboard focus when the sheet opens.
    std::optional<std::string> field;
    friend bool operator==(const AlertSheet&, const AlertSheet&) = default;
};

struct AlertAnswer {
    // The index of the button chosen; none when the sheet ended without one (ended, closed, window gone).
    std::optional<std::size_t> button;
    // The field's text when the sheet ended; empty without a field.
    std::string field;
    friend bool operator==(const AlertAnswer&, const AlertAnswer&) = default;
};

struct FilePanelSheet {
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    friend bool operator==(const FilePanelSheet&, const FilePanelSheet&) = default;
};

// The chosen files and folders; none when the panel was cancelled or ended.
using FilePanelAnswer = std::optional<std::vector<std::filesystem::path>>;

class SheetWindow {
public:
    virtual ~SheetWindow() = default;

    // Each shows its sheet and calls `done` exactly once, on the main thread, when the sheet ends: by the
    // user, by endSheet(), or because the window goes away (then as if ended). The id names the sheet
    // on this window until it ends.
    virtual SheetId beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done) = 0;
    virtual SheetId beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done) = 0;

    // Ends a sheet that is still open as cancelled: no button, no files. Nothing for one that has ended.
    virtual void endSheet(SheetId sheet) = 0;
};

} // namespace vu
