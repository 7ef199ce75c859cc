/*
 * Passes script messages on to the owner's callback when they come from the main frame of the
 * outbox's origin, and drops the rest. The page holds a small shared receiver that reaches the
 * bridge through a weak pointer, so the page may outlive the bridge.
 */
#include "page/HostBridgeReceiver.h"

#include "base/Log.h"

#include <algorithm>

namespace vu {

HostBridge::HostBridge(WebPageConfiguration& configuration)
    : outbox_(std::make_shared<BridgeOutbox>())
    , receiver_(std::make_shared<Receiver>())
    , alive_(std::make_shared<HostBridge*>(this))
{
    auto& handlers = configuration.scriptMessageHandlers;
    if (std::find(handlers.begin(), handlers.end(), handlerName) == handlers.end())
        handlers.emplace_back(handlerName);
    // The lambda holds just a weak pointer to the cell storing `this`. When the bridge goes,
    // alive_ goes with it and the lock comes back empty instead of yielding a dangling address.
    receiver_->receive = [alive = std::weak_ptr<HostBridge*>(alive_)](const ScriptMessage& message) {
        if (auto bridge = alive.lock())
            (*bridge)->received(message);
    };
}

HostBridge::~HostBridge() = default;

Uuid HostBridge::listen(WebPage& page)
{
    // Captures the receiver rather than `this`, and checks the name because the configuration can
    // list other handlers too.
    return page.scriptMessages.follow([receiver = receiver_](const ScriptMessage& message) {
        if (message.handler == handlerName && receiver->receive)
            receiver->receive(message);
    });
}

bool HostBridge::accepts(bool isMainFrame, const std::optional<Origin>& origin, const BridgeOutbox& outbox)
{
    // Two empty optionals compare equal, so both origins must be present before they are compared;
    // an outbox without an origin admits nothing.
    return isMainFrame && origin && outbox.origin() && *origin == *outbox.origin();
}

std::optional<Origin> HostBridge::origin(const SecurityOrigin& security)
{
    return Origin::of(std::string_view(security.scheme), std::string_view(security.host), security.port);
}

void HostBridge::received(const ScriptMessage& message)
{
    std::optional<Origin> from;
    if (message.frame.origin)
        from = origin(*message.frame.origin);
    // Anything else is a subframe, another site, or a page the app does not trust yet: no trace.
    if (!accepts(message.frame.isMainFrame, from, *outbox_))
        return;

    auto reading = PageMessage::read(message.body);
    if (auto valid = reading.asMessage()) {
        // A copy: the owner may drop the bridge, and with it the callback, while told.
        if (auto handler = onMessage)
            handler(*valid);
    } else if (auto report = reading.asReport()) {
        log::error(LogCategory::window, "bridge: a malformed message from the page: {}", *report);
    }
}

} // namespace vu
