/*
 * Registers the app-wide commands and keeps the one menu in step with the window in front and the
 * updater. Construction only stores what it is given; install() then adds the commands, follows
 * the outside sources and sets the shortcuts before the first menu. After that a change of the
 * front window, of its downloads or of the update section ends in setMenu(), which builds the
 * whole bar anew and hands it on only when it differs from the last one. The callbacks hold the
 * object weakly, so none of them keeps it alive.
 */
#include "chrome/AppCommands.h"

#include "base/Tr.h"

namespace vu {

namespace {

constexpr const char* aboutName = "about";
constexpr const char* allowLoginName = "allow-login";
constexpr const char* menuBarName = "show-in-menu-bar";
constexpr const char* quitName = "quit";
constexpr const char* newWindowName = "new-window";

// Commands are registered under their bare name, while menu items and shortcuts need the group's
// prefix: "quit" is added to the group, "app.quit" is what the menu lists.
std::string app(const char* name) { return std::string("app.") + name; }
std::string win(const char* name) { return std::string("win.") + name; }

} // namespace

std::shared_ptr<AppCommands> AppCommands::make(Setup setup, CommandGroup& app, AppMenu& menu, AboutPanel& about)
{
    // Two steps, because weak_from_this() is empty until a shared_ptr owns the object. Calling
    // install() from the constructor would give every callback a pointer that never locks.
    auto commands = std::make_shared<AppCommands>(std::move(setup), app, menu, about);
    commands->install();
    return commands;
}

AppCommands::AppCommands(Setup setup, CommandGroup& app, AppMenu& menu, AboutPanel& about)
    : setup_(std::move(setup))
    , app_(app)
    , menu_(menu)
    , about_(about)
{
}

AppCommands::~AppCommands()
{
    // The window is held weakly and may be gone already, and its followers with it; then there is
    // nothing to take back.
    if (auto window = focused_.lock(); window && focusedFollower_)
        window->changed.unfollow(*focusedFollower_);
    if (approvalFollower_ && setup_.background.unfollowApproval)
        setup_.background.unfollowApproval(*approvalFollower_);
    // The token is set only in install(), and only when setup_.updates has a value, so testing the
    // token first makes the dereference valid.
    if (updatesFollower_ && setup_.updates->unfollow)
        setup_.updates->unfollow(*updatesFollower_);
}

bool AppCommands::showsMenuBarItem(const Defaults& defaults)
{
    const auto value = defaults.value(showsMenuBarItemKey);
    // Anything but a stored boolean counts as on: a missing key gives true, and so does a string
    // such as "false". Only a stored boolean false gives false.
    return !(value && value->is_boolean()) || value->get<bool>();
}

void AppCommands::install()
{
    const std::weak_ptr<AppCommands> weak = weak_from_this();
    app_.add(aboutName, [weak](CommandChoice) {
        if (auto self = weak.lock())
            self->about_.show(self->setup_.about);
    });
    app_.add(allowLoginName, [weak](CommandChoice) {
        if (auto self = weak.lock(); self && self->setup_.background.openLoginItemsSettings)
            self->setup_.background.openLoginItemsSettings();
    });
    // Without a defaults store the switch starts on, and flipping it then writes nothing.
    const bool shows = setup_.defaults ? showsMenuBarItem(*setup_.defaults) : true;
    app_.addToggle(menuBarName, shows, [weak](bool on) {
        // Only the user default is written; the menu bar item follows the key itself.
        if (auto self = weak.lock(); self && self->setup_.defaults)
            self->setup_.defaults->set(showsMenuBarItemKey, on);
    });
    app_.add(quitName, [weak](CommandChoice) {
        if (auto self = weak.lock(); self && self->setup_.background.quitChosen)
            self->setup_.background.quitChosen();
    });
    app_.add(newWindowName, [weak](CommandChoice) {
        auto self = weak.lock();
        if (!self)
            return;
        // Looked up when the command is chosen, not when it is added, so the new window goes to
        // the server in front at that moment.
        auto window = self->focused_.lock();
        self->setup_.openVu(window ? window->vu() : Vu::ID::defaultVu(), OpenWindows::Placement::newWindow);
    });

    const auto& background = setup_.background;
    // Set from the present value, so the command is right before any change is reported. Without
    // the query it stays disabled.
    app_.setEnabled(allowLoginName, background.loginItemNeedsApproval && background.loginItemNeedsApproval());
    if (background.followApproval) {
        approvalFollower_ = background.followApproval([weak](const bool& needed) {
            if (auto self = weak.lock())
                self->app_.setEnabled(allowLoginName, needed);
        });
    }
    if (setup_.updates && setup_.updates->follow) {
        updatesFollower_ = setup_.updates->follow([weak] {
            if (auto self = weak.lock())
                self->setMenu();
        });
    }
    for (const Shortcut& shortcut : shortcuts())
        menu_.setShortcuts(shortcut.action, shortcut.keys);
    setMenu();
}

void AppCommands::focused(std::shared_ptr<WindowCommands> window)
{
    // A repeated report of the same window ends here, so its follower is not taken off and put
    // back for nothing.
    if (window == focused_.lock())
        return;
    if (auto old = focused_.lock(); old && focusedFollower_)
        old->changed.unfollow(*focusedFollower_);
    // The token belongs to the old window and must not be handed to the new one's unfollow(), so
    // it goes even when the old window no longer exists.
    focusedFollower_.reset();
    focused_ = window;
    if (window) {
        focusedFollower_ = window->changed.follow([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->setMenu();
        });
    }
    setMenu();
}

void AppCommands::setMenu()
{
    auto window = focused_.lock();
    std::optional<MenuSection> updates;
    if (setup_.updates && setup_.updates->section)
        updates = setup_.updates->section();
    MenuBar next = menu(setup_.about.name, window ? window->downloads() : std::nullopt, updates);
    // shown_ is empty before the first call and an empty optional equals no bar, so the first menu
    // is set in any case.
    if (next == shown_)
        return;
    // Must come before the move below, which empties next.
    menu_.set(next);
    shown_ = std::move(next);
}

MenuBar AppCommands::menu(const std::string& appName, const std::optional<WindowDownloads>& focused,
                          const std::optional<MenuSection>& updates)
{
    MenuBar bar { {
        Submenu { appName,
                  {
                      MenuSection { { MenuItem { tr("About %@", { appName }), app(aboutName) } } },
                      MenuSection { {
                          MenuItem { tr("Allow %@ to Open at Login…", { appName }), app(allowLoginName), true },
                          MenuItem { tr("Show in Panel"), app(menuBarName) },
                      } },
                      MenuSection { { MenuItem { tr("Quit %@", { appName }), app(quitName) } } },
                  } },
        Submenu { tr("File"), { MenuSection { { MenuItem { tr("New Window"), app(newWindowName) } } } } },
        Submenu { tr("View"),
                  { MenuSection { {
                      MenuItem { tr("Reload"), win(WindowCommands::reloadName) },
                      MenuItem { WindowCommands::downloadsTitle(focused), win(WindowCommands::downloadsName) },
                  } } } },
        Submenu { tr("History"),
                  { MenuSection { {
                      MenuItem { tr("Home"), win("home") },
                      MenuItem { tr("Back"), win("back") },
                      MenuItem { tr("Forward"), win("forward") },
                  } } } },
    } };
    if (updates) {
        auto& sections = bar.submenus.front().sections;
        // Position 1 lies right after the About section. This relies on the app's submenu being
        // the first of the bar and About being its first section.
        sections.insert(sections.begin() + 1, *updates);
    }
    return bar;
}

const std::vector<AppCommands::Shortcut>& AppCommands::shortcuts()
{
    // The command key is Ctrl; back and forward are Alt+arrows, as in browsers; Ctrl+Alt+L locks the screen
    // on most desktops, so the downloads take Ctrl+Shift+L.
    static const std::vector<Shortcut> table {
        { app(newWindowName), { "<Control>n" } },
        { app(quitName), { "<Control>q" } },
        { win(WindowCommands::reloadName), { "<Control>r" } },
        { win(WindowCommands::downloadsName), { "<Control><Shift>l" } },
        { win("home"), { "<Control><Shift>h" } },
        { win("back"), { "<Alt>Left" } },
        { win("forward"), { "<Alt>Right" } },
    };
    return table;
}

} // namespace vu
