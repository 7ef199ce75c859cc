#pragma once
// The app's controller over the update framework: it starts the framework for the app bundle, publishes
// whether a check can be made now and whether a downloaded update waits, and reminds the user of a waiting
// update at intervals instead of leaving it to the next quit, through the update machine and the reminder
// question. The update commands and the tray menu read its state and call its actions.
//
// One per process, made by the app delegate, absent when the bundle record names no feed. Main thread only.

#include "base/AppIdentity.h"
#include "base/Clock.h"
#include "base/Followers.h"
#include "base/Task.h"
#include "shell/installation/UpdateFramework.h"
#include "shell/installation/UpdateReminder.h"
#include "shell/installation/UpdateState.h"

#include <memory>

namespace vu {

class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr Duration defaultPatience = std::chrono::hours(24);
    // Shorter intervals would ask again at once, for ever.
    static constexpr Duration shortestPatience = std::chrono::hours(1);

    // The time between reminders the bundle record asks for, at least an hour; a day when it names none.
    static Duration patience(const AppIdentity& identity);

    // None when the identity has no feed address, or an empty one. `clock` must outlive the updater.
    static std::shared_ptr<Updater> make(const AppIdentity& identity, std::shared_ptr<UpdateFramework> framework,
                                         Clock& clock, std::shared_ptr<ReminderQuestion> question,
                                         std::shared_ptr<Activation> activation);

    // Starts the framework; a feed that is no https address with a host, or a framework that cannot start,
    // leaves the updater unavailable for the rest of the run (one log line).
    void start();
    // A check the user asked for, with the framework's own alerts.
    void checkForUpdates();
    // Installs a waiting update now and restarts; nothing while none waits.
    void restartToUpdate();
    // The app is quitting: a waiting update goes in place.
    void appWillTerminate();

    bool canCheckForUpdates() const { return canCheck_.get(); }
    // An update is downloading now: the check command says so while it cannot be chosen.
    bool isDownloading() const { return downloading_.get(); }
    UpdateState state() const { return updateState(machine_.get().state()); }
    const UpdateMachine& machine() const { return machine_.get(); }
    const std::string& feed() const { return feed_; }

    // Told on every change of what the menus show.
    Uuid follow(std::function<void()> handler);
    void unfollow(const Uuid& token);

    Updater(std::string feed, Duration patience, std::shared_ptr<UpdateFramework> framework, Clock& clock,
            std::shared_ptr<ReminderQuestion> question, std::shared_ptr<Activation> activation);
    ~Updater();

private:
    void connect();
    void waits(std::string version, UpdateInstall install);
    void aborted(const std::string& error);
    void apply(const UpdateMachine::Event& event);
    void run(const UpdateMachine::Effect& effect);
    static Task<void> remind(std::weak_ptr<Updater> weak, Clock& clock, Instant deadline,
                             std::shared_ptr<Activation> activation);

    Observable<bool> canCheck_ { false };
    Observable<bool> downloading_ { false };
    Observable<UpdateMachine> machine_;
    std::string feed_;
    std::shared_ptr<UpdateFramework> framework_;
    Clock& clock_;
    std::shared_ptr<ReminderQuestion> question_;
    std::shared_ptr<Activation> activation_;
    TaskHandle reminder_;
    Followers<> changes_;
};

} // namespace vu
