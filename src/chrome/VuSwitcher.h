#pragma once
// The server switcher of one window: a button in the toolbar naming the window's server with its state dot
// (pulsing while the server starts), whose popover lists every server of the directory. Choosing another
// server switches this window to it; choosing one while asking for a new window opens it in a new window.
// It follows the directory's sources and the window's value live. Main thread only.

#include "window/OpenWindows.h"
#include "chrome/VuMenuContent.h"
#include "platform/ToolbarViews.h"
#include "directory/VuDirectory.h"
#include "window/VuWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class VuSwitcher : public std::enable_shared_from_this<VuSwitcher> {
public:
    // What a choice asks for.
    struct Pick {
        enum class Kind { switchTo, open };
        Kind kind;
        Vu::ID id;
        static Pick switchTo(Vu::ID id) { return { Kind::switchTo, std::move(id) }; }
        static Pick open(Vu::ID id) { return { Kind::open, std::move(id) }; }
        friend bool operator==(const Pick&, const Pick&) = default;
    };

    // The window's value: read, and written when the window switches servers.
    struct Binding {
        std::function<VuWindow::Value()> get;
        std::function<void(const VuWindow::Value&)> set;
    };

    struct Setup {
        Binding value;
        std::shared_ptr<VuDirectory> directory;  // none: the popover is empty
        // The app's local servers: a window's own server that they are starting shows as starting, whatever
        // the directory last listed. None: only the directory tells.
        std::shared_ptr<LocalVus> localVus;
        std::optional<OpenVuAction> openVu;      // none: a new window cannot be opened from here
        std::function<void(KestroSignIn)> signIn; // the app's browser sign-in
        bool reduceMotion = false;               // the desktop's setting: no pulse
    };

    // Shows the label and the list at once, then follows the directory. The view must outlive the switcher.
    static std::shared_ptr<VuSwitcher> make(Setup setup, SwitcherView& view);
    ~VuSwitcher();
    VuSwitcher(const VuSwitcher&) = delete;
    VuSwitcher& operator=(const VuSwitcher&) = delete;

    // What choosing `id` means for a window that shows `current`.
    static std::optional<Pick> pick(const Vu::ID& id, const Vu::ID& current, bool newWindow);
    // Its accessible value: the name, a comma and a space, then the state's words.
    static std::string value(const std::string& name, Vu::State state);

    // The window's value or the desktop's reduced-motion setting changed.
    void valueChanged();
    void setReduceMotion(bool reduceMotion);

    // The choice handling of the list's rows.
    void choose(const Vu::ID& id, bool newWindow);

    SwitcherView::Label label() const;
    std::vector<ListSection> list();

    VuSwitcher(Setup setup, SwitcherView& view);

private:
    void follow();
    void render();

    Setup setup_;
    SwitcherView& view_;
    std::optional<Uuid> directoryFollower_;
    std::optional<Uuid> localFollower_;
    std::vector<std::pair<std::weak_ptr<VuSource>, Uuid>> sourceFollowers_;
    std::optional<SwitcherView::Label> shown_;
};

} // namespace vu
