/*
 * Keeps the list of shown windows and one link per window, and routes requests to show a server
 * through both. OpenVuAction picks a window value, leaves the route in that window's link and then
 * calls openWindow; the window later collects the route with take().
 */
#include "window/OpenWindows.h"

#include "directory/VuDirectory.h"

#include <algorithm>

namespace vu {

void WindowLink::ask(LinkedPage page)
{
    if (waiting_ == page)
        return;
    waiting_ = std::move(page);
    followers_.notify();
}

std::optional<LinkedPage> WindowLink::take(const Vu::ID& id, const VuDirectory* directory)
{
    if (!waiting_)
        return std::nullopt;
    // Emptied before the followers are told, so a handler that calls take() again gets nothing.
    auto page = std::move(*waiting_);
    waiting_.reset();
    followers_.notify();

    auto resolve = [directory](const Vu::ID& x) {
        if (directory) {
            if (auto listed = directory->vu(x))
                return listed->id;
        }
        return x;
    };
    if (resolve(page.vu) == resolve(id))
        return page;
    return std::nullopt;
}

void OpenWindows::show(const VuWindow::Value& value)
{
    // Removing and appending moves the window to the end: with A and B listed, showing A gives B,
    // A. showing() relies on this order when it searches from the back.
    std::erase_if(values_, [&](const VuWindow::Value& entry) { return entry.window == value.window; });
    values_.push_back(value);
    followers_.notify();
}

void OpenWindows::close(const VuWindow::Value& value)
{
    std::erase_if(values_, [&](const VuWindow::Value& entry) { return entry.window == value.window; });
    links_.erase(value.window);
    followers_.notify();
}

std::optional<VuWindow::Value> OpenWindows::showing(const Vu::ID& id) const
{
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->vu == id)
            return *it;
    return std::nullopt;
}

const std::shared_ptr<WindowLink>& OpenWindows::link(const Uuid& window)
{
    // The first access inserts a null pointer, filled just below. The returned reference is to the
    // map's own entry and dangles once close() erases it; a copy of the pointer stays usable.
    auto& link = links_[window];
    if (!link)
        link = std::make_shared<WindowLink>();
    return link;
}

VuWindow::Value OpenWindows::window(const Vu::ID& id, Placement placement) const
{
    if (placement == Placement::existingOrNew) {
        if (auto shown = showing(id))
            return *shown;
    }
    return VuWindow::Value(id);
}

std::string_view describe(OpenWindows::Placement placement)
{
    return placement == OpenWindows::Placement::newWindow ? "newWindow" : "existingOrNew";
}

void OpenVuAction::operator()(const Vu::ID& id, OpenWindows::Placement placement,
                              std::optional<std::string> route) const
{
    if (windowOpening)
        windowOpening();
    if (!windows)
        return;
    auto value = windows->window(id, placement);
    // Left before openWindow is called, so the request is already waiting when the window looks
    // for it. Without a route, an earlier request stays in the link.
    if (route)
        windows->link(value.window)->ask(LinkedPage { id, std::move(*route) });
    if (openWindow)
        openWindow(value);
}

} // namespace vu
