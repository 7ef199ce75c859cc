/*
 * Moves a window's keyboard focus between the page's web view and an invisible holder. Two inputs
 * drive it: follow(), when the page is shown or covered, and the window's own focus changes, which
 * run hold(). make() comes first, and stop() takes back what it set up.
 */
#include "page/PageKeyboard.h"

#include "platform/WebPage.h"

#include <utility>

namespace vu {

std::shared_ptr<PageKeyboard> PageKeyboard::make(std::weak_ptr<Window> window, IsPage isPage)
{
    auto keyboard = std::make_shared<PageKeyboard>(std::move(window), std::move(isPage));
    if (auto alive = keyboard->window_.lock()) {
        alive->addHolder();
        // The weak handle needs a finished shared object, so following starts here and not in the
        // constructor.
        keyboard->following_ = alive->focusChanged.follow(std::weak_ptr<PageKeyboard>(keyboard),
                                                           [](PageKeyboard& self) { self.hold(); });
    }
    return keyboard;
}

PageKeyboard::PageKeyboard(std::weak_ptr<Window> window, IsPage isPage)
    : window_(std::move(window)), isPage_(std::move(isPage))
{
}

void PageKeyboard::follow(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    if (shown)
        giveBack();
    else
        hold();
}

void PageKeyboard::stop()
{
    auto window = window_.lock();
    if (!window)
        return;
    if (auto token = std::exchange(following_, std::nullopt))
        window->focusChanged.unfollow(*token);
    window->removeHolder();
}

std::shared_ptr<WebPage> PageKeyboard::webView(const Window& window, const IsPage& where)
{
    for (auto& view : window.webViews()) {
        if (view && where && where(*view))
            return view;
    }
    return nullptr;
}

void PageKeyboard::hold()
{
    // An unset shown_ also differs from false, so the focus stays put until the first
    // follow(false).
    if (shown_ != false)
        return;
    auto window = window_.lock();
    if (!window)
        return;
    auto page = webView(*window, isPage_);
    if (page && window->focusIsIn(*page) && !window->holderHasFocus())
        window->focusHolder();
}

void PageKeyboard::giveBack()
{
    auto window = window_.lock();
    // Focus that has meanwhile moved off the holder stays where it is.
    if (!window || !window->holderHasFocus())
        return;
    if (auto page = webView(*window, isPage_))
        window->focus(*page);
}

} // namespace vu
