/*
 * Pairs each registered page with its drag handler and passes the page's drag events on to that
 * handler. Registering installs the shared router in the page and records the pair; an event then
 * goes from the page to the router, through the table, to the handler, and its answer comes back
 * the same way. The router keeps no state of its own, so the table alone decides who hears an
 * event. The table has no lock and relies on the main-thread checks.
 */
#include "page/DragHooks.h"

#include "base/MainLoop.h"
#include "platform/WebPage.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace vu {

namespace {

struct Registration {
    std::weak_ptr<WebPage> page;
    std::weak_ptr<WebViewDragHandler> handler;
};

std::vector<Registration>& registrations()
{
    static std::vector<Registration> table;
    return table;
}

void forgetReleased()
{
    auto& table = registrations();
    // An entry goes when either side has died. This runs only on registration, which keeps the
    // table from growing with closed pages; lookups in between step past dead entries.
    std::erase_if(table, [](const Registration& r) { return r.page.expired() || r.handler.expired(); });
}

// Each call asks the registry anew, so a handler registered later, or one released meanwhile, counts at once.
class Router final : public WebDragHandler {
public:
    bool startDrag(WebPage& page, const DragStart& start) override
    {
        // The returned shared pointer keeps the handler alive until the call is over, even if its
        // owner lets go of it during the event.
        auto handler = lookUp(page);
        return handler && handler->startDrag(page, start);
    }

    std::optional<DragOperation> dragOver(WebPage& page, const DragInfo& info) override
    {
        auto handler = lookUp(page);
        return handler ? handler->dragOver(page, info) : std::nullopt;
    }

    bool dragExited(WebPage& page, const std::optional<DragInfo>& info) override
    {
        auto handler = lookUp(page);
        return handler && handler->dragExited(page, info);
    }

    std::optional<bool> dragDropped(WebPage& page, const DragInfo& info, bool prepare) override
    {
        auto handler = lookUp(page);
        return handler ? handler->dragDropped(page, info, prepare) : std::nullopt;
    }

    bool dragConcluded(WebPage& page, const std::optional<DragInfo>& info) override
    {
        auto handler = lookUp(page);
        return handler && handler->dragConcluded(page, info);
    }

    // The engine's own end of session runs after this whatever the handler does: nothing here can stop it.
    void dragEnded(WebPage& page) override
    {
        if (auto handler = lookUp(page))
            handler->dragEnded(page);
    }

private:
    static std::shared_ptr<WebViewDragHandler> lookUp(const WebPage& page)
    {
        assertMainThread("drag hooks");
        return WebViewDrags::handler(page);
    }
};

} // namespace

std::shared_ptr<WebDragHandler> WebViewDrags::router()
{
    static const std::shared_ptr<WebDragHandler> instance = std::make_shared<Router>();
    return instance;
}

void WebViewDrags::handle(const std::shared_ptr<WebPage>& page, std::weak_ptr<WebViewDragHandler> handler)
{
    assertMainThread("WebViewDrags::handle");
    assert(page);
    forgetReleased();
    page->setDragHandler(router());
    auto& table = registrations();
    const auto same = std::find_if(table.begin(), table.end(),
                                   [&](const Registration& r) { return r.page.lock() == page; });
    if (same != table.end())
        same->handler = std::move(handler);
    else
        table.push_back({ page, std::move(handler) });
}

std::shared_ptr<WebViewDragHandler> WebViewDrags::handler(const WebPage& page)
{
    for (const auto& entry : registrations()) {
        // Locking before comparing matters: a dead entry yields null, so a new page that reuses a
        // destroyed page's address cannot inherit its handler.
        if (auto registered = entry.page.lock(); registered.get() == &page)
            return entry.handler.lock();
    }
    return nullptr;
}

} // namespace vu
