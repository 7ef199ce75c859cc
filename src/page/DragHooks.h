#pragma once
// The route from a page's drag hooks to the app's handler of that page. One router, made once per process,
// stands in every registered page's drag hooks; on each call it looks up the handler registered for that
// very page and offers it the event, and when there is none, or the handler does not take the event, it
// answers "not taken" so that the engine's own drag runs unchanged. The registry holds pages and handlers
// weakly: an entry counts for nothing once either side is gone, and a newer registration for a page
// replaces the older one.
//
// Backends that offer no drag hooks never call the router (see the GTK page); registering is then harmless.
// Main thread only.

#include "platform/WebDrag.h"

#include <memory>

namespace vu {

class WebPage;

// What the app's drag handlers implement: the platform's six hook operations.
using WebViewDragHandler = WebDragHandler;

class WebViewDrags {
public:
    WebViewDrags() = delete;

    // Makes `handler` the drag handler of `page`, replacing any earlier one, and puts the router in the page's
    // drag hooks (the router is made the first time).
    static void handle(const std::shared_ptr<WebPage>& page, std::weak_ptr<WebViewDragHandler> handler);

    // The handler registered for `page` that is still alive; none otherwise.
    static std::shared_ptr<WebViewDragHandler> handler(const WebPage& page);

    // The process's router: the one object that registered pages call.
    static std::shared_ptr<WebDragHandler> router();
};

} // namespace vu
