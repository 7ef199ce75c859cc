#pragma once
// The chrome of one server window that the app adds to the window's strip and action map: the server
// switcher, the downloads button with its popover, and the window's commands. Made when the window is
// made, with the window's own views and command group, and dropped with the window; tell it when the
// window's value or the page model on screen changes. Main thread only.

#include "chrome/AppCommands.h"
#include "chrome/DownloadsList.h"
#include "chrome/VuSwitcher.h"
#include "chrome/WindowCommands.h"

#include <functional>
#include <memory>

namespace vu {

class WindowChrome {
public:
    struct Setup {
        VuSwitcher::Binding value;
        std::shared_ptr<VuDirectory> directory;
        std::shared_ptr<LocalVus> localVus;
        std::shared_ptr<Downloads> downloads;
        std::optional<OpenVuAction> openVu;
        std::function<void(KestroSignIn)> signIn;
        std::function<std::shared_ptr<PageModel>()> page;
    };
    struct Views {
        SwitcherView& switcher;
        DownloadsView& downloads;
        CommandGroup& commands;
        FileManager& files;
    };

    WindowChrome(Setup setup, Views views);

    // The window's value changed (another server, or the one it follows got a new identity).
    void valueChanged() { switcher_->valueChanged(); }
    // Another page model came on screen, or the one there went.
    void pageChanged() { commands_->pageChanged(); }

    const std::shared_ptr<WindowCommands>& commands() const { return commands_; }
    const std::shared_ptr<VuSwitcher>& switcher() const { return switcher_; }

private:
    std::shared_ptr<VuSwitcher> switcher_;
    std::shared_ptr<DownloadsControl> downloads_; // none without a downloads list
    std::shared_ptr<WindowCommands> commands_;
};

} // namespace vu
