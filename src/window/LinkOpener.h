#pragma once
// Turns the deep links the desktop hands to the app into server pages on screen, one link at a time in the
// order they arrived: it waits until the directory has left its first waiting phase, reads the link, waits
// until the default local server is not starting, asks it which server and page the link means, and opens
// that page in the server's window, or reports that the link opened nothing. A failure of a link that
// newer links have overtaken is `superseded`. Main thread only.

#include "base/Task.h"
#include "runtime/LocalVu.h"
#include "directory/VuDirectory.h"
#include "window/LinkFailure.h"
#include "window/OpenWindows.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vu {

// The app's holder of the open-window action, for code that runs outside any window. Pages asked of it
// before the action is set wait here and are opened once it is.
class WindowOpener {
public:
    using OpenWindow = std::function<void(const VuWindow::Value&)>;

    bool isSet() const { return static_cast<bool>(openWindow_); }
    const OpenWindow& openWindow() const { return openWindow_; }
    // Sets the action and opens, in order, what was asked meanwhile.
    void set(OpenWindow openWindow);
    // Opens `page` through the open-server action made of the window action and `windows` (existing or new
    // window of the server, at the page's route), or keeps it for when the action is set.
    void open(const LinkedPage& page, std::shared_ptr<OpenWindows> windows, std::function<void()> windowOpening);
    std::size_t held() const { return held_.size(); }

private:
    struct Held {
        LinkedPage page;
        std::shared_ptr<OpenWindows> windows;
        std::function<void()> windowOpening;
    };
    OpenWindow openWindow_;
    std::deque<Held> held_;
};

class LinkOpener : public std::enable_shared_from_this<LinkOpener> {
public:
    struct Actions {
        std::function<void(const LinkedPage&)> open;
        std::function<void(const LinkFailure&)> openedNothing;

        // The app's: pages open through the window opener; a link that opened nothing, while no window of
        // the app is on screen, has the app step back (`hide`, which may be empty).
        static Actions app(std::shared_ptr<WindowOpener> opener, std::shared_ptr<OpenWindows> windows,
                           std::function<void()> windowOpening, std::function<bool()> anyWindowVisible,
                           std::function<void()> hide);
    };

    static std::shared_ptr<LinkOpener> make(std::shared_ptr<LocalVu> defaultVu, std::shared_ptr<VuDirectory> directory,
                                            std::string scheme, Actions actions);
    ~LinkOpener();

    // Queues each link in order.
    void receive(const std::vector<std::string>& urls);

    std::uint64_t arrived() const { return arrived_; }
    std::uint64_t taken() const { return taken_; }

    LinkOpener(std::shared_ptr<LocalVu> defaultVu, std::shared_ptr<VuDirectory> directory, std::string scheme,
               Actions actions); // for make() only

private:
    static Task<void> drain(std::weak_ptr<LinkOpener> opener);
    Task<void> handle(std::string url);
    Task<std::expected<LinkedPage, LinkFailure>> page(std::string url);
    Task<void> directoryReady();
    Task<void> notStarting();

    std::deque<std::string> links_;
    bool draining_ = false;
    std::uint64_t arrived_ = 0;
    std::uint64_t taken_ = 0;
    std::shared_ptr<LocalVu> defaultVu_;
    std::shared_ptr<VuDirectory> directory_;
    std::string scheme_;
    Actions actions_;
    TaskHandle task_;
};

} // namespace vu
