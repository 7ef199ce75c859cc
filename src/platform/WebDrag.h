#pragma once
// Hook points into a page's own drag and drop, so that a drag of files out of the page can be carried by the
// app instead of by the engine. Each hook answers whether it took the event; when it did not (or when no
// handler is set), the engine's own behaviour runs unchanged. The page keeps its handler weakly.

#include "base/Task.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

// One file of a drag that the app carries itself. The receiver is promised a file of that name and type;
// only when it asks for the file is it written, into a folder of the backend's choosing.
struct DragItem {
    std::string name; // one file name, never a path
    std::string mimeType;
    // What the page put on its own drag, handed over at once beside the promise; the first item carries it.
    std::vector<DragData> data;
    // Where the item is drawn when the drag starts, in the page's coordinates; only one item shows the image.
    DragPoint origin;
    double width = 0;
    double height = 0;
    bool showsImage = false;
    // Writes the file into `folder` (which exists) and answers its path, or why it could not. Called on the
    // main thread at most once per drag and item; the awaiting task may outlive the handler.
    std::function<Task<std::expected<std::filesystem::path, std::string>>(std::filesystem::path folder)> write;
};

// The engine is about to start a drag from the page.
struct DragStart {
    DragPoint at;
    double imageWidth = 0;
    double imageHeight = 0;
    std::vector<DragData> data;
    // Starts a drag of these items from this gesture in place of the engine's, with the page as its source;
    // false when none can start now. Empty where the page cannot be the source of such a drag.
    std::function<bool(std::vector<DragItem> items)> begin;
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
