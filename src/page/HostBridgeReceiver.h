#pragma once
// The page-to-app half of the bridge: a script message handler named "vuHost" that accepts a message only
// from the main frame of the trusted origin, reads its body and hands a valid message to its owner. The
// bridge also owns the app-to-page half, the page's outbox, whose origin is the trusted origin.
//
// The page host makes one bridge per page while it builds the page's configuration, then registers the
// receiver with the page made from it. Main thread only.

#include "base/Origin.h"
#include "base/Uuid.h"
#include "page/BridgeOutbox.h"
#include "page/PageMessage.h"
#include "platform/FrameInfo.h"
#include "platform/WebPage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vu {

class HostBridge {
public:
    static constexpr std::string_view handlerName = "vuHost";

    // Adds the "vuHost" handler to the configuration the page will be made with.
    explicit HostBridge(WebPageConfiguration& configuration);
    ~HostBridge();
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // Registers the receiver with the page made from that configuration. The page keeps it for as long as
    // the page lives; once the bridge is gone, what still reaches it does nothing.
    Uuid listen(WebPage& page);

    // Created with the bridge; shared so that the page model can keep it beside the bridge.
    BridgeOutbox& outbox() { return *outbox_; }
    const std::shared_ptr<BridgeOutbox>& sharedOutbox() const { return outbox_; }

    // Receives every valid message, synchronously and in the order the page posted.
    std::function<void(const PageMessage&)> onMessage;

    // True exactly for the main frame of an origin equal to the outbox's, when the outbox has one.
    static bool accepts(bool isMainFrame, const std::optional<Origin>& origin, const BridgeOutbox& outbox);

    // A frame's security origin as an Origin; port 0 (no explicit port) stands for the scheme's default.
    static std::optional<Origin> origin(const SecurityOrigin& security);

private:
    // What the page holds: it outlives the bridge when the page does, and then passes nothing on.
    struct Receiver {
        std::function<void(const ScriptMessage&)> receive;
    };

    void received(const ScriptMessage& message);

    std::shared_ptr<BridgeOutbox> outbox_;
    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<HostBridge*> alive_; // the receiver's weak hold on the bridge
};

} // namespace vu
