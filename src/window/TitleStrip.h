#pragma once
// The moving parts of a window's strip that the window chrome adds while a window model is attached to its
// window: the title-bar drag (a press where the page has nothing moves the window), the full-screen click
// forwarder and the side mouse buttons. The window model makes one at attach, keeps it in step with the
// page, and stops it at detach. Without a maker, a window has none of them.

#include "page/Geometry.h"
#include "page/PagePointer.h"
#include "page/PointerAnswer.h"
#include "platform/Window.h"

#include <functional>
#include <memory>

namespace vu {

struct PageHistory {
    // One step in the page's history.
    enum class Direction { back, forward };
};

class TitleStrip {
public:
    using Go = std::function<void(PageHistory::Direction)>;
    // Made for a window, the page pointer of its model, and a way to move the page's history (for the side
    // buttons); `go` holds the model weakly.
    using Make = std::function<std::unique_ptr<TitleStrip>(const std::shared_ptr<Window>&, PagePointer&, Go)>;

    virtual ~TitleStrip() = default;
    // The title-bar area the drag works in (the zero rectangle while the page is not shown). A different
    // area has the drag ask the page again where the pointer is.
    virtual void setTitlebarArea(const Rect& area) = 0;
    // The area the full-screen forwarder works in.
    virtual void setForwarderArea(const Rect& area) = 0;
    // The page's answer to a pointer question.
    virtual void take(const PointerAnswer& answer) = 0;
    // Gives the page pointer the pointer position again.
    virtual void giveAgain() = 0;
    // Ends everything it installed on the window.
    virtual void stop() = 0;
};

} // namespace vu
