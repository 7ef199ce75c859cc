#pragma once
// The app's commands ("app.*") and its one menu. The commands: About, the request to allow the app to open
// at login (offered only while the desktop holds the login item switched off), the Show in Panel switch
// (the user default "showsMenuBarItem", on unless switched off), Quit, which lets background mode decide
// what quitting means, and New Window, on the server of the window in front or the default local server.
// The menu lists them with the commands of the window in front (Reload, Show or Hide Downloads, and the
// history moves), each with its shortcut from one table. Main thread only.

#include "base/Defaults.h"
#include "window/OpenWindows.h"
#include "chrome/WindowCommands.h"
#include "platform/AboutPanel.h"
#include "platform/Commands.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class AppCommands : public std::enable_shared_from_this<AppCommands> {
public:
    static constexpr const char* showsMenuBarItemKey = "showsMenuBarItem";
    // Where the licence of the app's source is published; the About panel links to it.
    static constexpr const char* licenseAddress = "https://github.com/mollwick/vu-drem/blob/main/LICENSE";

    // What the commands need of background mode.
    struct Background {
        std::function<bool()> loginItemNeedsApproval;
        // Follows loginItemNeedsApproval; answers the token to unfollow with.
        std::function<Uuid(std::function<void(const bool&)>)> followApproval;
        std::function<void(const Uuid&)> unfollowApproval;
        std::function<void()> openLoginItemsSettings;
        std::function<void()> quitChosen;
    };

    // The update commands' section as it reads now, and how to hear that it changed (its titles follow the
    // updater: a download under way says so).
    struct Updates {
        std::function<MenuSection()> section;
        std::function<Uuid(std::function<void()>)> follow;
        std::function<void(const Uuid&)> unfollow;
    };

    struct Setup {
        Background background;
        std::shared_ptr<Defaults> defaults;
        AboutInfo about;
        OpenVuAction openVu; // New Window's: carries no background
        // The update commands' section, placed right below About; none when the app has no updater.
        std::optional<Updates> updates;
    };

    // One shortcut of the key table.
    struct Shortcut {
        std::string action;              // "app.quit"
        std::vector<std::string> keys;   // "<Control>q"
        friend bool operator==(const Shortcut&, const Shortcut&) = default;
    };

    // Adds the commands to the app's group, sets the menu and its shortcuts. Group, menu and panel must
    // outlive the commands.
    static std::shared_ptr<AppCommands> make(Setup setup, CommandGroup& app, AppMenu& menu, AboutPanel& about);
    ~AppCommands();
    AppCommands(const AppCommands&) = delete;
    AppCommands& operator=(const AppCommands&) = delete;

    // The server window in front changed; none when no server window is in front.
    void focused(std::shared_ptr<WindowCommands> window);

    static bool showsMenuBarItem(const Defaults& defaults);
    // The menu, with the downloads command named for the window in front.
    static MenuBar menu(const std::string& appName, const std::optional<WindowDownloads>& focused,
                        const std::optional<MenuSection>& updates = std::nullopt);
    // Every shortcut, the window's commands and the history moves included.
    static const std::vector<Shortcut>& shortcuts();

    AppCommands(Setup setup, CommandGroup& app, AppMenu& menu, AboutPanel& about);

private:
    void install();
    void setMenu();

    Setup setup_;
    CommandGroup& app_;
    AppMenu& menu_;
    AboutPanel& about_;
    std::weak_ptr<WindowCommands> focused_;
    std::optional<Uuid> focusedFollower_, approvalFollower_, updatesFollower_;
    std::optional<MenuBar> shown_;
};

} // namespace vu
