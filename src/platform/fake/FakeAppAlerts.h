#pragma once
// Alerts without a screen, for tests: records every alert it was asked to show, keeps those not yet
// answered open, and lets the test answer them as a user would. Going away ends every open alert.

#include "platform/AppAlerts.h"

namespace vu {

class FakeAppAlerts final : public AppAlerts {
public:
    ~FakeAppAlerts() override;

    AppAlertId show(AppAlert alert, std::function<void(AppAlertAnswer)> done) override;
    void close(AppAlertId alert) override;

    struct Shown {
        AppAlertId id;
        AppAlert alert;
    };
    // Everything shown, in order, answered or not.
    std::vector<Shown> shown;
    // The alerts close() was called for, in call order (ended ones included).
    std::vector<AppAlertId> closed;

    // Alerts still open, oldest first.
    std::vector<AppAlertId> openAlerts() const;
    // The alert shown last; throws when none was.
    const AppAlert& last() const;

    // The user presses button `button` of an open alert, having ticked its checkbox or not (an alert without
    // one answers unticked). False when the alert is not open or has no such button (an alert without
    // buttons has its one "OK").
    bool press(AppAlertId alert, std::size_t button, bool suppressed = false);

private:
    struct Pending {
        AppAlertId id;
        std::size_t buttons;
        bool checkbox;
        std::function<void(AppAlertAnswer)> done;
    };

    AppAlertId next_ = 1;
    std::vector<Pending> pending_;
};

} // namespace vu
