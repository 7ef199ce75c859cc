#pragma once
// The reminder of a downloaded update: a question asking whether to restart now and install it, and whether
// the app is active (a reminder never asks while the app is in the background). The updater reaches them
// only through ReminderQuestion and Activation; ReminderAlert and AppActivation are the app's.

#include "base/AppNotifications.h"
#include "base/Task.h"
#include "platform/AppAlerts.h"
#include "shell/installation/UpdateState.h"

#include <functional>
#include <optional>

namespace vu {

class ReminderQuestion {
public:
    virtual ~ReminderQuestion() = default;
    // Shows the question; `answered` is called at most once, when it is answered or withdrawn.
    virtual void ask(std::function<void(ReminderAnswer)> answered) = 0;
    // Takes the question away; a shown question is answered `later`.
    virtual void withdraw() = 0;
};

class Activation {
public:
    virtual ~Activation() = default;
    virtual bool isActive() const = 0;
    // Returns true at the app's next activation, false when the waiting task is cancelled first.
    virtual Task<bool> activated() = 0;
};

// The first button ("Restart to Update") restarts; every other answer is later.
ReminderAnswer reminderAnswer(AlertResponse response);

// The question as an app alert: "Restart to Update" (the default, Return) and "Later" (Escape). It is an
// ordinary window, modal for nothing.
class ReminderAlert final : public ReminderQuestion {
public:
    // `alerts` must outlive this object.
    explicit ReminderAlert(AppAlerts& alerts) : alerts_(alerts) { }
    ~ReminderAlert() override;

    static AppAlert alert();

    void ask(std::function<void(ReminderAnswer)> answered) override;
    void withdraw() override;

private:
    struct Shown {
        std::uint64_t generation;
        std::optional<AppAlertId> id;
        std::function<void(ReminderAnswer)> answered;
    };
    void close(std::uint64_t generation, ReminderAnswer answer);

    AppAlerts& alerts_;
    std::optional<Shown> shown_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether the app is active, from the desktop backend, and its next activation from the app's
// didBecomeActive notification.
class AppActivation final : public Activation {
public:
    explicit AppActivation(std::function<bool()> isActive) : isActive_(std::move(isActive)) { }
    bool isActive() const override { return isActive_(); }
    Task<bool> activated() override;

private:
    std::function<bool()> isActive_;
};

} // namespace vu
