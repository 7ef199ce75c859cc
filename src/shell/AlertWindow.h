#pragma once
// An alert as an ordinary window of its own: the app keeps running and its other windows stay usable. It
// shows one alert at a time; another asked for while one is on screen is dropped, its handler never called,
// so the first keeps the screen until it is answered. Each question of the app owns one for the app's life.

#include "chrome/AlertPresenter.h"
#include "platform/AppAlerts.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace vu {

class AlertWindow final : public AlertPresenter {
public:
    // `alerts` must outlive this object.
    explicit AlertWindow(AppAlerts& alerts);
    // Takes an alert still on screen away without calling its handler.
    ~AlertWindow() override;
    AlertWindow(const AlertWindow&) = delete;
    AlertWindow& operator=(const AlertWindow&) = delete;

    // The handler hears the pressed button's response (AlertResponse::cancel() when the window went without
    // one) and the checkbox; it is cleared first, so the handler may show the next alert here.
    void show(AppAlert alert, Answered answered) override;

    bool isShowing() const { return shown_.has_value(); }

private:
    struct Shown {
        std::uint64_t generation;
        std::optional<AppAlertId> id; // none until the platform named it
        Answered answered;
    };
    void answer(std::uint64_t generation, const AppAlertAnswer& answer);

    AppAlerts& alerts_;
    std::optional<Shown> shown_;
    std::uint64_t generation_ = 0;
    // Cleared when this object goes: a platform answer arriving later finds nobody to tell.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vu
