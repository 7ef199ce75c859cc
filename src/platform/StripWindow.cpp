#include "platform/StripWindow.h"

#include <cmath>

namespace vu {

int ClickCounter::press(int button, StripPoint at, std::uint32_t time)
{
    const bool follows = count_ > 0 && button == button_ && time - time_ <= maxInterval_
        && std::abs(at.x - at_.x) <= maxDistance_ && std::abs(at.y - at_.y) <= maxDistance_;
    count_ = follows ? count_ + 1 : 1;
    button_ = button;
    // A chain of clicks is measured from its first press's place, each interval from the press before.
    if (!follows)
        at_ = at;
    time_ = time;
    return count_;
}

} // namespace vu
