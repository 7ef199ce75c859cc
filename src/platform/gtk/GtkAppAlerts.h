#pragma once
// Alerts as small GTK windows of their own, titled with the app's name and transient for the application's
// window in front when they are presented (right after the event that asked), so that a window manager keeps them above it (a window that merely maps may be stacked
// under the focused one); with no window they are centred on the screen. Only a modal alert blocks its
// window; the others leave every window usable. Like a desktop alert, the window offers no close button and
// refuses the window manager's close: it leaves only by one of its buttons (Escape presses the one that
// cancels), by close(), or when someone else destroys it; each alert then ends once. Alerts still open when
// this object goes end as closed.

#include "platform/AppAlerts.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vu {

class GtkAppAlerts final : public AppAlerts {
public:
    // `application`, whose active window is the window in front, must outlive this object; with none,
    // alerts stand alone.
    explicit GtkAppAlerts(std::string title = {}, GtkApplication* application = nullptr);
    ~GtkAppAlerts() override;
    GtkAppAlerts(const GtkAppAlerts&) = delete;
    GtkAppAlerts& operator=(const GtkAppAlerts&) = delete;

    AppAlertId show(AppAlert alert, std::function<void(AppAlertAnswer)> done) override;
    void close(AppAlertId alert) override;

    // The window of an open alert, none once it ended: for tests.
    GtkWindow* window(AppAlertId alert) const;

private:
    struct Open {
        AppAlertId id;
        GtkWindow* window;
        GtkCheckButton* checkbox; // none without one
        bool modal;
        guint presenting; // the idle source that presents it; 0 once it ran
        std::function<void(AppAlertAnswer)> done;
        std::vector<std::pair<GObject*, gulong>> handlers; // on the window
    };

    struct Later {
        GtkAppAlerts* alerts;
        AppAlertId id;
    };

    Open* find(GtkWindow* window);
    // Makes the alert transient for the window in front, or centred with none, and modal as it asks.
    void place(const Open& open) const;
    static gboolean presentLater(gpointer later);
    // The application's window the user last worked in, when it is on screen.
    GtkWindow* windowInFront() const;
    // Takes the alert out and ends it; its `done` may end this object.
    void finish(AppAlertId alert, std::optional<std::size_t> button);
    // Disconnects the handlers, destroys the window and calls `done` last. Touches no GtkAppAlerts.
    static void end(Open open, std::optional<std::size_t> button);

    static void buttonClicked(GtkButton* button, gpointer self);
    static gboolean escapePressed(GtkWidget* window, GVariant*, gpointer cancels);
    static gboolean closeRequested(GtkWindow* window, gpointer self);
    static void windowDestroyed(GtkWidget* window, gpointer self);

    std::string title_;
    GtkApplication* application_;
    AppAlertId next_ = 1;
    std::vector<Open> open_;
};

} // namespace vu
