/*
 * Puts one alert at a time on screen and uses a generation number to match an answer to the alert
 * it belongs to.
 */
#include "shell/AlertWindow.h"

#include <utility>

namespace vu {

AlertWindow::AlertWindow(AppAlerts& alerts) : alerts_(alerts) { }

AlertWindow::~AlertWindow()
{
    *alive_ = false;
    if (auto shown = std::exchange(shown_, std::nullopt); shown && shown->id)
        alerts_.close(*shown->id);
}

void AlertWindow::show(AppAlert alert, Answered answered)
{
    if (shown_)
        return;
    const std::uint64_t generation = ++generation_;
    shown_ = Shown { generation, std::nullopt, std::move(answered) };
    std::weak_ptr<bool> alive = alive_;
    const AppAlertId id = alerts_.show(std::move(alert), [this, alive, generation](AppAlertAnswer answer) {
        if (!alive.expired())
            this->answer(generation, answer);
    });
    // When the answer comes before alerts_.show returns, shown_ is already empty or holds a newer
    // alert that the handler asked for, so the id is kept only for the same generation.
    if (shown_ && shown_->generation == generation)
        shown_->id = id;
}

void AlertWindow::answer(std::uint64_t generation, const AppAlertAnswer& answer)
{
    if (!shown_ || shown_->generation != generation)
        return;
    auto answered = std::move(shown_->answered);
    shown_.reset();
    answered(AlertResponse::of(answer), answer.suppressed);
}

} // namespace vu
