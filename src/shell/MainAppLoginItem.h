#pragma once
// The app's own login item: registers or unregisters the desktop's entry only when its status asks for it,
// and logs a failure rather than reporting it, since nothing in the app would do otherwise.
//
// `relaunchOff` follows whether this process has turned off the desktop's own relaunch of the app at login,
// so that a login start comes from the entry alone. Linux desktops restore no GTK app by themselves, so
// turning it off does nothing more here than keep the flag.

#include "platform/LoginItem.h"

#include <memory>

namespace vu {

class MainAppLoginItem {
public:
    explicit MainAppLoginItem(std::shared_ptr<LoginItem> item);
    // The XDG autostart entry of the running executable.
    static std::shared_ptr<MainAppLoginItem> forApp();

    // Registering installs the entry unless it is enabled already; unregistering removes any entry of the
    // app's, also one in a form an older copy wrote, which the status does not count as enabled.
    void set(bool registered);
    // The user asked to let the app open at login: the entry is written again, switched on.
    void enable();
    // Read from the desktop at each call.
    LoginItemStatus status() const { return item_->status(); }
    // Once at launch.
    void launched();

    bool relaunchOff() const { return relaunchOff_; }

private:
    void turnRelaunchOff();

    std::shared_ptr<LoginItem> item_;
    bool relaunchOff_ = false;
};

} // namespace vu
