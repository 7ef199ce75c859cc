#pragma once
// The single way the app sends messages to one server page. It hands out sequence numbers, runs the page's
// dispatch script for each message strictly one after another, coalesces pointer queries, drag positions
// and safe-area updates so that a slow page is never flooded, and drops what was queued for an origin or a
// connection that no longer holds. The owner hears the outcome of each hello and of every failed script.
//
// Everything runs on the main thread. Sends start on a later turn of the main loop, never inside the call
// that queues them, so an outcome never reaches the owner before the send call has returned.

#include "base/Origin.h"
#include "base/Task.h"
#include "page/Geometry.h"
#include "page/HostMessage.h"
#include "page/SafeAreas.h"
#include "platform/WebPage.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

enum class ScriptOutcome { delivered, failed };

class BridgeOutbox {
public:
    // What runs the scripts: the web page's side (it hands the origin's text and the message's JSON to the
    // page's dispatch script). Succeeds when the page ran the script for the message.
    class Page {
    public:
        virtual ~Page() = default;
        virtual Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin origin) = 0;
    };

    BridgeOutbox();
    ~BridgeOutbox();
    BridgeOutbox(const BridgeOutbox&) = delete;
    BridgeOutbox& operator=(const BridgeOutbox&) = delete;

    // Held weakly: a page that has gone makes pending sends complete silently.
    void setPage(std::weak_ptr<Page> page);

    // The origin the page must have; every script names it, and the bridge accepts messages only from it.
    const std::optional<Origin>& origin() const;
    // Every assignment, changed or not, starts a new connection: what is queued is dropped at its turn.
    void setOrigin(std::optional<Origin> origin);

    // Told the outcome of hellos and of failed scripts, unless a newer connection or hello began meanwhile.
    void setOnScript(std::function<void(ScriptOutcome)> onScript);

    void speak();
    // Stops sending and drops what is queued; answers whether a hello was in flight. False and no change
    // when already silent.
    bool fallSilent();

    // Queues a hello with the current safe areas; answers its sequence number, or none while there are no
    // safe areas yet or while silent.
    std::optional<std::int64_t> sendHello();
    // Records new safe areas. The first travel with the hello; later ones queue a values message unless one
    // is still waiting, which then carries the newest areas when its turn comes.
    void update(SafeAreas values);
    // Coalesced: at most one pointer query waits behind the running one, and the newest wins.
    void sendPointer(std::optional<Point> at, std::int64_t ask);
    // Coalesced like pointer queries; an absent position (the drag left) is itself a position to send.
    void sendOver(std::optional<Point> at);
    // Discards a waiting drag position, then queues the drop.
    void sendDrop(Point at);
    void sendNavigate(std::string key);
    // Answers false, queueing nothing, without a page or an origin, or while silent.
    bool sendDownload(std::int64_t ask, std::string file);

    // For the owner's decisions and for tests.
    bool isSpeaking() const;
    bool isHelloInFlight() const;
    std::int64_t sequence() const;
    const std::optional<SafeAreas>& current() const;
    std::uint64_t connectionGeneration() const;
    std::uint64_t helloGeneration() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vu
