#pragma once
// Shows an alert in a window of the app's own and reports the answer. Chrome asks through this; the app
// shell's AlertWindow is the one in use, one per question, each showing one alert at a time.

#include "platform/AppAlerts.h"

#include <functional>

namespace vu {

class AlertPresenter {
public:
    // The pressed button's response and whether the suppression checkbox was ticked.
    using Answered = std::function<void(AlertResponse response, bool suppressed)>;

    virtual ~AlertPresenter() = default;

    // Shows the alert unless one is on screen already; `answered` is called at most once, on the main thread.
    virtual void show(AppAlert alert, Answered answered) = 0;
};

} // namespace vu
