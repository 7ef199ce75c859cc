#pragma once
// The app's item in the desktop's panel and the menu that drops from it: the directory's servers source by
// source (the Kestro account's under the account's sign-in state), each with a switch when it is local,
// then the update and login-item commands and Quit. Choosing a server opens its window. Whether the item
// shows follows the user default "showsMenuBarItem" (on unless switched off).
//
// The panel keeps its own copy of the menu and may show it without asking first, so the menu is published
// again after every change of what it shows, at most once per turn of the main loop. Main thread only.

#include "base/ObservedDefaults.h"
#include "chrome/AppCommands.h"
#include "window/OpenWindows.h"
#include "chrome/VuMenuRow.h"
#include "platform/StatusItem.h"
#include "directory/KestroAccountSignIn.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class MenuBarItem : public std::enable_shared_from_this<MenuBarItem> {
public:
    // What the menu needs of the software updater.
    struct Updates {
        std::function<bool()> canCheck;
        std::function<bool()> downloading; // an update downloads now (so no check can be made)
        std::function<bool()> ready; // an update waits for a restart
        std::function<Uuid(std::function<void()>)> follow;
        std::function<void(const Uuid&)> unfollow;
        std::function<void()> check;
        std::function<void()> restart;
    };

    struct Models {
        std::shared_ptr<VuDirectory> directory;
        std::shared_ptr<LocalVus> localVus;
        AppCommands::Background background;
        std::shared_ptr<KestroAccountSignIn> kestro;
        VuSource::Identity account = nullptr; // the Kestro account's source among the directory's
        std::optional<Updates> updates;       // none without an updater
        std::shared_ptr<ObservedDefaults> defaults;
    };

    using Open = std::function<void(const Vu::ID& id, OpenWindows::Placement placement)>;
    using SignIn = std::function<void(KestroSignIn)>;

    // Shows the item (unless switched off) and publishes its menu. The item must outlive this object.
    static std::shared_ptr<MenuBarItem> make(Models models, Open open, SignIn signIn, StatusItem& item,
                                             std::string appName);
    ~MenuBarItem();
    MenuBarItem(const MenuBarItem&) = delete;
    MenuBarItem& operator=(const MenuBarItem&) = delete;

    static bool showsMenuBarItem(const Defaults& defaults) { return AppCommands::showsMenuBarItem(defaults); }

    MenuBarItem(Models models, Open open, SignIn signIn, StatusItem& item, std::string appName);

private:
    using Section = std::vector<StatusMenuEntry>;

    void start();
    void changed();
    void build();
    std::vector<StatusMenuEntry> items() const;
    Section accountSection(const VuSource& source) const;
    Section listed(const VuSource& source) const;
    void rows(Section& section, const Vu& vu) const;
    StatusItemLook look() const;
    void pick(const Vu::ID& id);
    void flip(const Vu::ID& id);

    Models models_;
    Open open_;
    SignIn signIn_;
    StatusItem& item_;
    std::string appName_;
    MenuRowHighlight highlight_; // the panel draws its own highlight; rows never show one
    bool buildPending_ = false;
    bool menuOpen_ = false; // the panel has the menu open: its closing is posted
    std::vector<std::function<void()>> unfollows_;
};

} // namespace vu
