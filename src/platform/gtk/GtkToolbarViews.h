#pragma once
// The switcher and the downloads button of a window's strip, as GTK widgets: each a button with a popover
// of rows of our own (a GtkListBox), since a menu model has no dots, subtitles or progress bars. The
// widgets belong to whoever places them in the strip; these objects hold a reference and drop it when
// they go.

#include "platform/ToolbarViews.h"
#include "platform/gtk/GObjectRef.h"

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

} // namespace vu
