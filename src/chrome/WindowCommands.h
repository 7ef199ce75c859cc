#pragma once
// The commands of one server window ("win.*"): Reload, enabled while the page on screen offers a reload,
// and Show or Hide Downloads, enabled while the list has downloads. Both ignore a shortcut's automatic
// repeats, so holding the keys down acts once. The menu shows them for the window in front. Main thread
// only.

#include "base/Followers.h"
#include "chrome/DownloadsList.h"
#include "platform/Commands.h"
#include "runtime/Vu.h"
#include "window/PageModel.h"
#include "window/WindowState.h"

#include <functional>
#include <memory>
#include <optional>

namespace vu {

class WindowCommands : public std::enable_shared_from_this<WindowCommands> {
public:
    static constexpr const char* reloadName = "reload";
    static constexpr const char* downloadsName = "downloads";

    struct Setup {
        Uuid window;
        std::function<Vu::ID()> vu;                       // the window's server
        std::function<std::shared_ptr<PageModel>()> page; // the page model on screen; none while there is none
        std::shared_ptr<Downloads> downloads;             // none: the downloads command stays disabled
    };

    // Adds the commands to the window's group. The group must outlive the commands.
    static std::shared_ptr<WindowCommands> make(Setup setup, CommandGroup& group);
    ~WindowCommands();
    WindowCommands(const WindowCommands&) = delete;
    WindowCommands& operator=(const WindowCommands&) = delete;

    // Another page model came on screen, or the one there went: the commands follow the new one.
    void pageChanged();

    const Uuid& window() const { return setup_.window; }
    Vu::ID vu() const { return setup_.vu ? setup_.vu() : Vu::ID::defaultVu(); }
    // The reload the page on screen offers now.
    std::optional<WindowState::Reload> reload() const;
    std::optional<WindowDownloads> downloads() const;

    // The menu's words for the downloads command: "Hide Downloads" while this window's popover is open.
    static std::string downloadsTitle(const std::optional<WindowDownloads>& downloads);

    // Told when reload() or downloads() changed.
    Followers<> changed;

    WindowCommands(Setup setup, CommandGroup& group);

private:
    void install();
    void refresh();

    Setup setup_;
    CommandGroup& group_;
    std::weak_ptr<PageModel> followed_;
    std::optional<Uuid> pageFollower_, itemsFollower_, shownFollower_;
    std::optional<WindowState::Reload> reload_;
    std::optional<WindowDownloads> downloads_;
};

} // namespace vu
