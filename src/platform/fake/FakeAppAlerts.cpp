/*
 * Each alert lives in two records under one id: what was shown, kept for good, and a pending entry
 * with its callback and the limits an answer must meet. A press, a close or destruction first
 * takes the pending entry out and only then runs the callback, so a callback finds its own alert
 * already gone from the open ones.
 */
#include "platform/fake/FakeAppAlerts.h"

#include <algorithm>
#include <stdexcept>

namespace vu {

FakeAppAlerts::~FakeAppAlerts()
{
    // Moved to a local because a callback may call close() or show(), which would change the
    // vector being walked.
    auto taken = std::move(pending_);
    pending_.clear();
    for (auto& pending : taken)
        pending.done(AppAlertAnswer {});
}

AppAlertId FakeAppAlerts::show(AppAlert alert, std::function<void(AppAlertAnswer)> done)
{
    const AppAlertId id = next_++;
    // Read before the move below; an alert with no buttons accepts index 0 and refuses 1.
    const std::size_t buttons = std::max<std::size_t>(alert.buttons.size(), 1);
    const bool checkbox = alert.suppressionButton.has_value();
    shown.push_back(Shown { id, std::move(alert) });
    pending_.push_back(Pending { id, buttons, checkbox, std::move(done) });
    return id;
}

void FakeAppAlerts::close(AppAlertId alert)
{
    closed.push_back(alert);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == alert; });
    if (it == pending_.end())
        return;
    auto done = std::move(it->done);
    pending_.erase(it);
    done(AppAlertAnswer {});
}

std::vector<AppAlertId> FakeAppAlerts::openAlerts() const
{
    std::vector<AppAlertId> ids;
    for (const auto& pending : pending_)
        ids.push_back(pending.id);
    return ids;
}

const AppAlert& FakeAppAlerts::last() const
{
    if (shown.empty())
        throw std::logic_error("no alert was shown");
    return shown.back().alert;
}

bool FakeAppAlerts::press(AppAlertId alert, std::size_t button, bool suppressed)
{
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == alert; });
    if (it == pending_.end() || button >= it->buttons)
        return false;
    const AppAlertAnswer answer { button, suppressed && it->checkbox };
    auto done = std::move(it->done);
    pending_.erase(it);
    done(answer);
    return true;
}

} // namespace vu
