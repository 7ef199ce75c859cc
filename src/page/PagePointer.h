#pragma once
// Follows the pointer over the part of the page under the window's title bar. Each new position is a query
// to the page (through the bridge outbox) whether a page control lies there; only the answer to the latest
// query counts. The title-bar drag lets a press move the window only where isFree() holds: after the page
// answered, for exactly that position, that no control lies under it. Main thread only.

#include "page/Geometry.h"
#include "page/PointerAnswer.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vu {

class PagePointer {
public:
    // Sends a pointer query with its ask number; an absent point means the pointer left the area.
    using Send = std::function<void(std::optional<Point>, std::int64_t)>;

    explicit PagePointer(Send send);

    // Asks only when the position differs from the last one given.
    void give(std::optional<Point> point);
    // Always asks anew, with the next ask number, and forgets the previous answer.
    void giveAgain(std::optional<Point> point);
    // Keeps the answer when it answers the latest query; a stale one is dropped.
    void take(const PointerAnswer& answer);

    bool isFree(Point point) const;

    const std::optional<Point>& given() const { return given_; }
    const std::optional<std::int64_t>& lastAsk() const { return lastAsk_; }
    const std::optional<PointerAnswer>& answer() const { return answer_; }

private:
    Send send_;
    std::optional<Point> given_;
    std::optional<std::int64_t> lastAsk_;
    std::optional<PointerAnswer> answer_;
};

} // namespace vu
