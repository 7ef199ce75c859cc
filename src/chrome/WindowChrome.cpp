/*
 * Wires up one window's switcher, downloads button and commands from a shared setup.
 */
#include "chrome/WindowChrome.h"

namespace vu {

WindowChrome::WindowChrome(Setup setup, Views views)
{
    const auto value = setup.value;
    switcher_ = VuSwitcher::make(
        VuSwitcher::Setup { .value = setup.value, .directory = setup.directory,
                            .localVus = setup.localVus, .openVu = setup.openVu,
                            .signIn = setup.signIn },
        views.switcher);
    // Read once and given to both the downloads control and the commands, so that the command
    // toggles the popover of this same window. Without a getter a random ID still ties the two
    // together.
    const Uuid window = value.get ? value.get().window : Uuid::random();
    if (setup.downloads)
        downloads_ = DownloadsControl::make(setup.downloads, window, views.downloads, views.files);
    else
        views.downloads.setPresent(false);
    // The lambda holds its own copy of the binding, since `setup` ends with the constructor.
    commands_ = WindowCommands::make(
        WindowCommands::Setup { .window = window,
                                .vu = [value] { return value.get ? value.get().vu : Vu::ID::defaultVu(); },
                                .page = setup.page,
                                .downloads = setup.downloads },
        views.commands);
}

} // namespace vu
