/*
 * Shows the reminder question as an app alert and waits for the app's next activation. Each ask()
 * takes a new generation number, and both a button and withdraw() end the question through
 * close(), which delivers an answer only for the generation still shown.
 */
#include "shell/installation/UpdateReminder.h"

#include "base/Latch.h"
#include "base/Tr.h"
#include "shell/AppName.h"

#include <utility>

namespace vu {

ReminderAnswer reminderAnswer(AlertResponse response)
{
    return response == alertFirstButtonReturn ? ReminderAnswer::restart : ReminderAnswer::later;
}

// The alert's callback shares alive_, so an answer arriving after destruction touches nothing
// here. A question still open is closed without calling `answered`.
ReminderAlert::~ReminderAlert()
{
    *alive_ = false;
    if (shown_ && shown_->id)
        alerts_.close(*shown_->id);
}

AppAlert ReminderAlert::alert()
{
    AppAlert alert;
    alert.messageText = tr("An update is ready. Restart %@ to update?", { AppName::display() });
    alert.buttons = { AlertButton { tr("Restart to Update") }, AlertButton { tr("Later"), false, true } };
    return alert;
}

void ReminderAlert::ask(std::function<void(ReminderAnswer)> answered)
{
    const auto generation = ++generation_;
    shown_ = Shown { generation, std::nullopt, std::move(answered) };
    const auto id = alerts_.show(alert(), [this, alive = alive_, generation](AppAlertAnswer answer) {
        if (*alive)
            close(generation, reminderAnswer(AlertResponse::of(answer)));
    });
    // The id is known only once show() returns. If the question was answered meanwhile, shown_ is
    // empty or holds a newer one, which must not get this id.
    if (shown_ && shown_->generation == generation)
        shown_->id = id;
}

void ReminderAlert::withdraw()
{
    if (shown_)
        close(shown_->generation, ReminderAnswer::later);
}

void ReminderAlert::close(std::uint64_t generation, ReminderAnswer answer)
{
    if (!shown_ || shown_->generation != generation)
        return;
    // Emptied before `answered` runs, so that a callback that asks again does not have its new
    // question wiped.
    auto shown = std::exchange(shown_, std::nullopt);
    if (shown->id)
        alerts_.close(*shown->id); // nothing for one that has ended already
    shown->answered(answer);
}

Task<bool> AppActivation::activated()
{
    auto latch = std::make_shared<Latch<bool>>();
    const auto registration = appNotifications::add(AppNotification::didBecomeActive, [latch] { latch->set(true); });
    // A cancelled wait ends without a value, which becomes false; the registration is removed
    // either way.
    auto value = co_await latch->value();
    appNotifications::remove(registration);
    co_return value.has_value();
}

} // namespace vu
