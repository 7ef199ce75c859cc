#pragma once
// A window without a screen, for tests: records every sheet it was asked to show, keeps those not yet
// answered open, and lets the test answer them as a user would. Going away ends every open sheet.

#include "platform/SheetWindow.h"

#include <variant>

namespace vu {

class FakeSheetWindow final : public SheetWindow {
public:
    ~FakeSheetWindow() override;

    SheetId beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done) override;
    SheetId beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done) override;
    void endSheet(SheetId sheet) override;

    // Everything shown, in order, answered or not.
    struct ShownAlert {
        SheetId id;
        AlertSheet sheet;
    };
    struct ShownPanel {
        SheetId id;
        FilePanelSheet panel;
    };
    std::vector<ShownAlert> alerts;
    std::vector<ShownPanel> panels;
    // The sheets endSheet() was called for, in call order (ended ones included).
    std::vector<SheetId> ended;

    // Sheets still open, oldest first.
    std::vector<SheetId> openSheets() const;

    // The user presses button `button` of an open alert, after typing `typed` into its field (the field keeps
    // its first text otherwise). False when the alert is not open.
    bool press(SheetId alert, std::size_t button, std::optional<std::string> typed = std::nullopt);
    // The user closes an open alert without a button.
    bool dismiss(SheetId alert);
    // The user confirms an open panel with these files, or cancels it with none.
    bool choose(SheetId panel, FilePanelAnswer files);

private:
    struct Pending {
        SheetId id;
        std::variant<std::function<void(AlertAnswer)>, std::function<void(FilePanelAnswer)>> done;
        std::string field;
    };
    std::optional<Pending> take(SheetId id);
    static void cancel(Pending pending);

    SheetId next_ = 1;
    std::vector<Pending> pending_;
};

} // namespace vu
