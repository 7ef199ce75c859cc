#pragma once
// Sheets on a GTK window: an alert is a small window of our own transient for it, a file panel a GTK file
// chooser dialog, modal for the window. An alert leaves the window itself working (its close button, the
// desktop's close), so that a page raising alert after alert never locks the user in; the page cannot act
// meanwhile, as it waits for the answer. The window is put in a window group of its own, so that a panel
// blocks that window alone while the rest of the app goes on. The app's shortcuts work from every sheet. The window is held weakly: when it is destroyed (or
// leaves the app's toplevels), every open sheet ends as cancelled; so does a sheet whose dialog someone
// else destroyed, and every sheet still open when this object goes.

#include "platform/SheetWindow.h"

#include <gtk/gtk.h>

#include <memory>
#include <variant>

namespace vu {

class GtkSheetWindow final : public SheetWindow {
public:
    explicit GtkSheetWindow(GtkWindow* window);
    ~GtkSheetWindow() override;
    GtkSheetWindow(const GtkSheetWindow&) = delete;
    GtkSheetWindow& operator=(const GtkSheetWindow&) = delete;

    SheetId beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done) override;
    SheetId beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done) override;
    void endSheet(SheetId sheet) override;

    // The window the sheets attach to; none once it went away.
    GtkWindow* window() const { return window_; }
    // The dialog that shows an open sheet, none once the sheet ended: to raise it, and for tests.
    GtkWindow* dialog(SheetId sheet) const;

private:
    using AlertDone = std::function<void(AlertAnswer)>;
    using PanelDone = std::function<void(FilePanelAnswer)>;
    struct Sheet {
        SheetId id;
        GtkWindow* dialog;
        GtkEditable* field; // the alert's text field, if it has one
        std::variant<AlertDone, PanelDone> done;
        std::vector<std::pair<GObject*, gulong>> handlers;
    };
    // How a sheet ends: a button of an alert, the files of a panel, or none of either.
    using Ending = std::variant<std::monostate, std::size_t, std::vector<std::filesystem::path>>;

    SheetId add(GtkWindow* dialog, GtkEditable* field, std::variant<AlertDone, PanelDone> done,
                std::vector<std::pair<GObject*, gulong>> handlers);
    Sheet* find(GtkWindow* dialog);
    // Takes the sheet out and ends it; its `done` may end this object.
    void finish(SheetId sheet, Ending ending);
    // Disconnects the sheet's handlers, destroys its dialog and calls `done` last. Touches no GtkSheetWindow.
    static void end(Sheet sheet, const Ending& ending);
    void windowGone();
    void detachWindow();

    static void buttonClicked(GtkButton* button, gpointer self);
    static gboolean alertCloseRequested(GtkWindow* dialog, gpointer self);
    static void panelResponded(GtkDialog* dialog, int response, gpointer self);
    static void dialogDestroyed(GtkWidget* dialog, gpointer self);
    static void windowDestroyed(GtkWidget* window, gpointer self);
    static void toplevelsChanged(GListModel* toplevels, guint, guint, guint, gpointer self);

    GtkWindow* window_;
    GListModel* toplevels_;
    SheetId next_ = 1;
    std::vector<Sheet> sheets_;
    // Cleared when this object goes: a loop that called some `done` checks it before going on.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vu
