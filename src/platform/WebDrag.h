#pragma once
// Hook points into a page's own drag and drop, so that a drag of files out of the page can be carried by the
// app instead of by the engine. Each hook answers whether it took the event; when it did not (or when no
// handler is set), the engine's own behaviour runs unchanged. The page keeps its handler weakly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class WebPage;

// In the page's coordinates: origin at the top left, y downwards.
struct DragPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const DragPoint&, const DragPoint&) = default;
};

enum class DragOperation { none, copy, move, link };

// One representation of what the page put on its drag: a MIME type and its bytes.
struct DragData {
    std::string mimeType;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const DragData&, const DragData&) = default;
};

// The engine is about to start a drag from the page.
struct DragStart {
    DragPoint at;
    double imageWidth = 0;
    double imageHeight = 0;
    std::vector<DragData> data;
};

// A drag moving over, leaving or dropping onto the page.
struct DragInfo {
    DragPoint at;
    // The drag was started from this very page (by the engine or by the handler).
    bool fromThisPage = false;
};

class WebDragHandler {
public:
    virtual ~WebDragHandler() = default;
    // True: the handler carries this drag itself and the engine's drag does not start.
    virtual bool startDrag(WebPage& page, const DragStart& start) = 0;
    // An operation when the handler takes the event (entered or moved).
    virtual std::optional<DragOperation> dragOver(WebPage& page, const DragInfo& info) = 0;
    virtual bool dragExited(WebPage& page, const std::optional<DragInfo>& info) = 0;
    // A value when the handler takes the drop; `prepare` is the first of the two drop steps.
    virtual std::optional<bool> dragDropped(WebPage& page, const DragInfo& info, bool prepare) = 0;
    virtual bool dragConcluded(WebPage& page, const std::optional<DragInfo>& info) = 0;
    // A drag started from the page ended, whoever carried it.
    virtual void dragEnded(WebPage& page) = 0;
};

} // namespace vu
