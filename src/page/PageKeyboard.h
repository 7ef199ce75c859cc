#pragma once
// Keeps the keyboard away from the web page while the window shows a cover over it: the focus is parked on
// an invisible holder, and given back to the page's web view when the page is shown again. While the page is
// hidden, every focus change that lands in the web view (a click into the page) is parked again at once;
// focus elsewhere in the window (a text field of its own) is left alone. Main thread only.

#include "base/Followers.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vu {

class WebPage;

class PageKeyboard : public std::enable_shared_from_this<PageKeyboard> {
public:
    // The keyboard side of one window, as the desktop backend offers it.
    class Window {
    public:
        virtual ~Window() = default;
        // The web views in the window's view tree, depth first, each view before its children and children
        // in order.
        virtual std::vector<std::shared_ptr<WebPage>> webViews() const = 0;
        // Whether the view holding the window's keyboard focus is that web view or lies inside it; the
        // window's own focus, whether or not it is the active window.
        virtual bool focusIsIn(const WebPage& webView) const = 0;
        virtual void focus(WebPage& webView) = 0;
        // The holder: a view of no size that draws nothing, takes the focus, is never reached by tabbing
        // and swallows every key typed into it. Added to the window's content, when it has any.
        virtual void addHolder() = 0;
        virtual void removeHolder() = 0;
        virtual bool holderHasFocus() const = 0;
        virtual void focusHolder() = 0;

        // Told after every change of the view that holds the window's keyboard focus.
        Followers<> focusChanged;
    };

    // Recognises the page's web view among the window's web views.
    using IsPage = std::function<bool(const WebPage&)>;

    // Adds the holder and follows the window's focus; nothing moves until the first follow().
    static std::shared_ptr<PageKeyboard> make(std::weak_ptr<Window> window, IsPage isPage);
    PageKeyboard(std::weak_ptr<Window> window, IsPage isPage); // for make() only

    // Whether the page is shown; only a change of it moves the focus.
    void follow(bool shown);
    // Ends the following and removes the holder.
    void stop();

    const std::optional<bool>& shown() const { return shown_; }

    // The first of the window's web views that `where` accepts, in the window's order; none without one.
    static std::shared_ptr<WebPage> webView(const Window& window, const IsPage& where);

private:
    void hold();
    void giveBack();

    std::weak_ptr<Window> window_;
    IsPage isPage_;
    std::optional<Uuid> following_;
    std::optional<bool> shown_;
};

} // namespace vu
