#pragma once
// The switcher and the downloads button of a window's strip, as GTK widgets: each a button with a popover
// of rows of our own (a GtkListBox), since a menu model has no dots, subtitles or progress bars. The
// widgets belong to whoever places them in the strip; these objects hold a reference and drop it when
// they go.

#include "platform/ToolbarViews.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkAppNotifications.h"
#include "platform/gtk/GtkCommands.h"
#include "platform/gtk/GtkPageWindow.h"

#include <gtk/gtk.h>

#include <vector>

namespace vu {

class GtkSwitcherView final : public SwitcherView {
public:
    GtkSwitcherView();
    ~GtkSwitcherView() override;
    GtkSwitcherView(const GtkSwitcherView&) = delete;
    GtkSwitcherView& operator=(const GtkSwitcherView&) = delete;

    void show(const Label& label) override;
    void list(std::vector<ListSection> sections) override;

    // The menu button, for the strip.
    GtkWidget* widget() const { return GTK_WIDGET(button_.get()); }
    GtkPopover* popover() const { return popover_; }
    GtkListBox* rows() const { return list_; }
    GtkWidget* dot() const { return dot_; }
    // Chooses the row of that index as a click would, with a new window asked for or not: for tests.
    void activate(GtkListBoxRow* row, bool newWindow);

    // Told after the label changed, which may change the button's width.
    std::function<void()> relabelled;

private:
    static void rowActivated(GtkListBox* list, GtkListBoxRow* row, gpointer self);
    void choose(GtkListBoxRow* row, bool newWindow);

    GObjectRef<GtkWidget> button_;
    GtkPopover* popover_;
    GtkListBox* list_;
    GtkWidget* dot_;
    GtkLabel* name_;
    gulong activatedHandler_ = 0;
    std::vector<ListRow> rows_; // by the index stored in each list row
};

class GtkDownloadsView final : public DownloadsView {
public:
    GtkDownloadsView();
    ~GtkDownloadsView() override;
    GtkDownloadsView(const GtkDownloadsView&) = delete;
    GtkDownloadsView& operator=(const GtkDownloadsView&) = delete;

    void setPresent(bool present) override;
    void setShown(bool shown) override;
    void setRows(std::vector<DownloadRowView> rows) override;
    void setRow(std::size_t index, DownloadRowView row) override;
    void setCanClear(bool canClear) override;

    // The button, for the strip; hidden while there are no downloads.
    GtkWidget* widget() const { return GTK_WIDGET(button_.get()); }
    GtkPopover* popover() const { return popover_; }
    GtkListBox* rows() const { return list_; }
    GtkWidget* clearButton() const { return clear_; }

private:
    struct Row {
        DownloadRowView view;
        GtkWidget* row = nullptr;
    };

    GtkWidget* build(std::size_t index);
    static void buttonClicked(GtkButton* button, gpointer self);
    static void popoverClosed(GtkPopover* popover, gpointer self);
    static void clearClicked(GtkButton* button, gpointer self);
    static void rowButtonClicked(GtkButton* button, gpointer self);
    static void rowPressed(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
    static gboolean pulse(gpointer self);

    GObjectRef<GtkWidget> button_;
    GtkPopover* popover_;
    GtkListBox* list_;
    GtkWidget* clear_;
    std::vector<std::pair<GObject*, gulong>> handlers_;
    std::vector<Row> rows_;
    bool shown_ = false;
    guint pulseSource_ = 0;
};

// Opens files with their default program and shows them in the desktop's file manager (the FileManager1
// service on the session bus, else the file's folder opened as a folder).
class GtkFileManager final : public FileManager {
public:
    void open(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& file) override;
};

// The controls of a server window's strip on GTK: back and forward (a linked pair) and home, acting through
// the window's "win.back", "win.forward" and "win.home" and greyed while those are disabled, then the
// switcher; at the trailing end the downloads button and the app's menu button. The window's commands are
// actions of its own action map.
class GtkWindowToolbar final : public WindowToolbar {
public:
    // `menu` none: no menu button. `notifications`, when given, hears the opening and closing of the
    // switcher's, the downloads' and the menu button's popovers.
    GtkWindowToolbar(std::shared_ptr<Window> window, GtkPageWindow& gtkWindow, const GtkAppMenu* menu,
                     GtkAppNotifications* notifications = nullptr);
    ~GtkWindowToolbar() override;
    GtkWindowToolbar(const GtkWindowToolbar&) = delete;
    GtkWindowToolbar& operator=(const GtkWindowToolbar&) = delete;

    SwitcherView& switcher() override { return switcher_; }
    DownloadsView& downloads() override { return downloads_; }
    CommandGroup& commands() override { return commands_; }

    GtkSwitcherView& switcherView() { return switcher_; }
    GtkDownloadsView& downloadsView() { return downloads_; }
    GtkWidget* backForward() const { return backForward_.get(); }
    GtkWidget* home() const { return home_.get(); }
    GtkWidget* menuButton() const { return menuButton_.get(); }

private:
    std::shared_ptr<Window> window_; // keeps the strip the controls stand in
    GtkPageWindow& gtkWindow_;
    GObjectRef<GtkWidget> backForward_, home_, menuButton_;
    GtkSwitcherView switcher_;
    GtkDownloadsView downloads_;
    GtkCommandGroup commands_;
};

class GtkToolbarPlatform final : public ToolbarPlatform {
public:
    // `menu` none: the toolbars have no menu button. `notifications` none: their menus post nothing. Both
    // must outlive the toolbars.
    explicit GtkToolbarPlatform(const GtkAppMenu* menu = nullptr, GtkAppNotifications* notifications = nullptr)
        : menu_(menu)
        , notifications_(notifications)
    {
    }
    // None for a window that is not a GtkPageWindow.
    std::unique_ptr<WindowToolbar> toolbar(const std::shared_ptr<Window>& window) override;
    FileManager& files() override { return files_; }

private:
    const GtkAppMenu* menu_;
    GtkAppNotifications* notifications_;
    GtkFileManager files_;
};

} // namespace vu
