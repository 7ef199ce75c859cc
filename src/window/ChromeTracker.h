#pragma once
// Follows the strip of one server window (its bar, its window buttons and its toolbar controls), works out
// from where the window last laid them out which parts of the page they cover, and reports every new value.
// The window model owns one, attaches it while the model is attached to its window and passes each value
// to the page. A layout that gives an equal value reports nothing. Main thread only.

#include "base/Uuid.h"
#include "page/SafeAreas.h"
#include "platform/Window.h"

#include <functional>
#include <memory>
#include <optional>

namespace vu {

class ChromeTracker {
public:
    ChromeTracker() = default;
    ~ChromeTracker();
    ChromeTracker(const ChromeTracker&) = delete;
    ChromeTracker& operator=(const ChromeTracker&) = delete;

    // Starts following the window and measures at once.
    void attach(const std::shared_ptr<Window>& window);
    // Stops following and forgets the window and the last value; onChange stays set.
    void detach();

    // The last value reported; none before the first measurement after attach() and after detach().
    const std::optional<SafeAreas>& current() const { return current_; }
    // Called with every new value, after current() was updated.
    std::function<void(const SafeAreas&)> onChange;

    // The safe areas of a laid-out strip.
    static SafeAreas measured(const ChromeFrames& frames);

private:
    void update();

    std::weak_ptr<Window> window_;
    std::optional<Uuid> following_;
    std::optional<SafeAreas> current_;
    std::shared_ptr<ChromeTracker*> alive_ = std::make_shared<ChromeTracker*>(this);
};

} // namespace vu
