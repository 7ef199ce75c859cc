#pragma once
// Asks the user to confirm signing the server out of Kestro, in an alert window of its own that it keeps
// for the app's life. While the question is on screen, another confirm() is dropped and its answer never
// called. Main thread only.

#include "chrome/AlertPresenter.h"
#include "platform/AppAlerts.h"

#include <functional>
#include <memory>

namespace vu {

class SignOutAlert {
public:
    explicit SignOutAlert(std::unique_ptr<AlertPresenter> window);

    // Shows the question; calls `answer` once, true when the user chose Sign Out and false otherwise.
    void confirm(std::function<void(bool)> answer);

    // "Cancel" first, so the default answer is not to sign out.
    static AppAlert alert();

private:
    std::unique_ptr<AlertPresenter> window_;
};

} // namespace vu
