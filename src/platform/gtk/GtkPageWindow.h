#pragma once
// A server window on GTK 4: a GtkApplicationWindow (a plain GtkWindow without an application) whose whole
// content is a GtkOverlay. The overlay's child is the page's web view, so the page fills the window; above
// it lie the cover (a centred column over the page background) and the strip along the top: the window
// buttons (GtkWindowControls at start and end, following the desktop's decoration layout), a box for the
// leading toolbar controls, the free title-bar band, and a box for the trailing ones. The system title bar
// is replaced by nothing, so the strip is the window's title bar.
//
// The window's actions live in its "win" action group; the toolbar boxes are where the window chrome adds
// its controls, each under its identifier, so that chrome() reports where it lies. Whenever the strip may
// move (a control comes, goes or changes its size, the window is resized or changes its state) it is
// measured after every painted frame until two frames in a row find it where it was; a frame whose size
// does not yet fit the window's state (full screen told, the screen's size not yet given, or the other way
// round) is not reported, for up to half a second. Sheets attach through a GtkSheetWindow. Main thread only; the object owns its window and destroys it when it goes.

#include "platform/Window.h"
#include "platform/gtk/GtkSheetWindow.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class GtkWebPage;

class GtkPageWindow final : public Window {
public:
    static constexpr int stripHeight = 38;

    // `application` may be none: the window then belongs to no application.
    GtkPageWindow(GtkApplication* application, int width, int height);
    ~GtkPageWindow() override;
    GtkPageWindow(const GtkPageWindow&) = delete;
    GtkPageWindow& operator=(const GtkPageWindow&) = delete;

    // --- Window
    void setPage(std::shared_ptr<WebPage> page) override;
    void setCover(std::optional<CoverContent> cover) override;
    void setTitle(const std::string& title) override;
    void setLook(WindowLook look) override;
    void present() override;
    void close() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    bool isKey() const override;
    std::optional<ChromeFrames> chrome() const override;
    void addAction(const std::string& name, std::function<void()> activate) override;
    void setActionEnabled(const std::string& name, bool enabled) override;
    bool isActionEnabled(const std::string& name) const override;
    bool activateAction(const std::string& name) override;
    SheetId beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done) override;
    SheetId beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done) override;
    void endSheet(SheetId sheet) override;

    // --- for the window chrome and tests
    // None once the window was destroyed.
    GtkWindow* window() const { return window_; }
    GtkWidget* overlay() const { return overlay_; }
    GtkWidget* strip() const { return strip_; }
    GtkBox* toolbarStart() const { return GTK_BOX(toolbarStart_); }
    GtkBox* toolbarEnd() const { return GTK_BOX(toolbarEnd_); }
    // The cover's widget, none while no cover is up.
    GtkWidget* coverWidget() const { return cover_ ? coverBox_ : nullptr; }
    // Whether the cover is on screen: after it was taken away it stays until the page has drawn.
    bool coverShown() const { return coverBox_ && gtk_widget_get_visible(coverBox_); }
    GActionMap* actions() const { return actions_; }
    // Places a control at the end of the leading or the trailing toolbar box, measured as `id`.
    void addControl(GtkWidget* control, std::string id, bool trailing);
    void removeControl(GtkWidget* control);
    // Something in the strip may have moved: measure it on the coming frames.
    void stripChanged();
    // Full screen, also toggled with F11; the window buttons leave the strip while it lasts.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    // The GTK window of a platform window made here, none for another.
    static GtkPageWindow* of(Window& window) { return dynamic_cast<GtkPageWindow*>(&window); }

private:
    void buildCover(const CoverContent& cover);
    void showCover(bool up);
    void unveil(GtkWebPage& page);
    void pagePainted();
    void finishUnveiling();
    void stopUnveiling();
    static gboolean unveilTimedOut(gpointer self);
    void applyLook();
    void destroyed();
    void followSurface();

    static gboolean closeRequest(GtkWindow*, gpointer self);
    static void windowDestroyed(GtkWidget*, gpointer self);
    static void activeChanged(GObject*, GParamSpec*, gpointer self);
    static void realized(GtkWidget*, gpointer self);
    static void unrealized(GtkWidget*, gpointer self);
    static void fullScreenChanged(GObject*, GParamSpec*, gpointer self);
    static void controlsEmptied(GObject*, GParamSpec*, gpointer self);
    void showControls();
    static void layoutChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean toggleFullScreen(GtkWidget*, GVariant*, gpointer self);
    static void surfaceState(GObject*, GParamSpec*, gpointer self);
    static void resized(GtkDrawingArea*, int, int, gpointer self);
    static gboolean layoutTick(GtkWidget*, GdkFrameClock*, gpointer self);
    static void painted(GdkFrameClock*, gpointer self);
    bool sizeMatchesState() const;
    void unfollowSurface();
    static void controlShown(GObject*, GParamSpec*, gpointer self);
    static void coverClicked(GtkButton* button, gpointer self);
    static void copyClicked(GtkButton* button, gpointer self);
    static void actionActivated(GSimpleAction* action, GVariant*, gpointer self);

    GtkWindow* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* background_ = nullptr;
    GtkWidget* sizer_ = nullptr;
    GtkWidget* coverBox_ = nullptr;
    GtkWidget* column_ = nullptr;
    GtkWidget* strip_ = nullptr;
    GtkWidget* controlsStart_ = nullptr;
    GtkWidget* toolbarStart_ = nullptr;
    GtkWidget* toolbarEnd_ = nullptr;
    GtkWidget* controlsEnd_ = nullptr;
    GActionMap* actions_ = nullptr;
    GdkSurface* surface_ = nullptr;
    gulong surfaceHandler_ = 0;
    GdkFrameClock* clock_ = nullptr; // the window's, while realised
    gulong paintedHandler_ = 0;
    std::optional<gint64> unsettledSince_; // monotonic microseconds
    // Taking the cover away, until the page has drawn (or a second has gone).
    GCancellable* unveilCancellable_ = nullptr;
    guint unveilTimeout_ = 0;
    gulong unveilPaintHandler_ = 0;
    static constexpr guint unveilLimitMs = 1000;
    static constexpr gint64 unsettledLimit = 500'000;
    std::unique_ptr<GtkSheetWindow> sheets_;
    std::shared_ptr<WebPage> page_;
    std::optional<CoverContent> cover_;
    WindowLook look_ = WindowLook::system;
    std::map<std::string, std::function<void()>> activations_;
    struct Control {
        GtkWidget* widget;
        std::string id;
        bool trailing;
    };
    std::vector<Control> controls_;
    guint layoutTick_ = 0;
    int settledFrames_ = 0;
    std::optional<ChromeFrames> lastFrames_;
    bool closingTold_ = false;
};

// Makes server windows on the given application (none: windows of no application).
class GtkWindowPlatform final : public WindowPlatform {
public:
    explicit GtkWindowPlatform(GtkApplication* application = nullptr) : application_(application) { }
    std::shared_ptr<Window> makeWindow(int width, int height) override;
    // Any of the app's toplevel windows has the desktop's focus.
    bool appIsActive() const override;

private:
    GtkApplication* application_;
};

} // namespace vu
