#pragma once
// What the app does with a downloaded update that waits to be installed, as a plain machine: when to remind
// the user, how the reminder questions are numbered so that late answers are recognised, and when to
// install now. `take(event)` changes the machine and answers with the effects its owner runs in order; no
// timer, alert or update framework here. UpdateState is the summary that menus read.

#include "base/Cases.h"
#include "base/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// A way to install one reported update at once. Copies share one identity: two installs are equal only when
// they come from the same construction, so the installs of two reports are never equal.
class UpdateInstall {
public:
    explicit UpdateInstall(std::function<void()> run);

    // Installs the waiting update now.
    void run() const { (*run_)(); }

    friend bool operator==(const UpdateInstall& a, const UpdateInstall& b) { return a.run_ == b.run_; }

private:
    std::shared_ptr<const std::function<void()>> run_;
};

enum class ReminderAnswer { restart, later };

// "restart" or "later".
std::string_view describe(ReminderAnswer answer);

class UpdateMachine {
public:
    class Reminder : public Cases<Reminder> {
    public:
        // The question with this number is on screen.
        struct Asking {
            int question;
            friend bool operator==(const Asking&, const Asking&) = default;
        };
        // A reminder is planned, or the question was answered.
        struct Scheduled { friend bool operator==(const Scheduled&, const Scheduled&) = default; };
        using Value = std::variant<Asking, Scheduled>;

        static Reminder asking(int question) { return Reminder(Asking { question }); }
        static Reminder scheduled() { return Reminder(Scheduled {}); }

        const Value& value() const { return value_; }

        // "asking(question: 2)" or "scheduled".
        std::string describe() const;

        friend bool operator==(const Reminder&, const Reminder&) = default;

    private:
        explicit Reminder(Value value) : value_(value) {}
        Value value_;
    };

    struct WaitingUpdate {
        std::string version; // as the update framework reports it; compared exactly
        UpdateInstall install;
        Reminder reminder;
        friend bool operator==(const WaitingUpdate&, const WaitingUpdate&) = default;
    };

    class State : public Cases<State> {
    public:
        // An update is downloaded and waits to be installed.
        struct Ready {
            WaitingUpdate update;
            friend bool operator==(const Ready&, const Ready&) = default;
        };
        struct NoUpdate { friend bool operator==(const NoUpdate&, const NoUpdate&) = default; };
        // The updater failed to start; nothing leaves this.
        struct Unavailable { friend bool operator==(const Unavailable&, const Unavailable&) = default; };
        using Value = std::variant<Ready, NoUpdate, Unavailable>;

        static State ready(WaitingUpdate update) { return State(Ready { std::move(update) }); }
        static State noUpdate() { return State(NoUpdate {}); }
        static State unavailable() { return State(Unavailable {}); }

        const WaitingUpdate* asReady() const;
        const Value& value() const { return value_; }

        // e.g. "ready(version: 2.4.1, reminder: asking(question: 1))", "noUpdate".
        std::string describe() const;

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Effect : public Cases<Effect> {
    public:
        // (Re)start the reminder timer to fire after this long.
        struct Remind {
            Duration after;
            friend bool operator==(const Remind&, const Remind&) = default;
        };
        // Show the reminder question with this number.
        struct Ask {
            int question;
            friend bool operator==(const Ask&, const Ask&) = default;
        };
        // Install now.
        struct Install {
            UpdateInstall install;
            friend bool operator==(const Install&, const Install&) = default;
        };
        // Cancel the reminder timer and take away any question on screen.
        struct Withdraw { friend bool operator==(const Withdraw&, const Withdraw&) = default; };
        using Value = std::variant<Remind, Ask, Install, Withdraw>;

        static Effect remind(Duration after) { return Effect(Remind { after }); }
        static Effect ask(int question) { return Effect(Ask { question }); }
        static Effect install(UpdateInstall install) { return Effect(Install { std::move(install) }); }
        static Effect withdraw() { return Effect(Withdraw {}); }

        const Value& value() const { return value_; }

        // e.g. "remind(after: 86400s)", "ask(question: 2)", "install".
        std::string describe() const;

        friend bool operator==(const Effect&, const Effect&) = default;

    private:
        explicit Effect(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Event : public Cases<Event> {
    public:
        // The framework reports a downloaded update it will install on quit, with a way to install it now.
        struct Found {
            std::string version;
            UpdateInstall install;
            friend bool operator==(const Found&, const Found&) = default;
        };
        // The user answered the question with this number.
        struct Answered {
            int question;
            ReminderAnswer answer;
            friend bool operator==(const Answered&, const Answered&) = default;
        };
        struct FailedToStart { friend bool operator==(const FailedToStart&, const FailedToStart&) = default; };
        // The current update cycle ended with an error.
        struct Aborted { friend bool operator==(const Aborted&, const Aborted&) = default; };
        // The reminder time has come and the app is active.
        struct Due { friend bool operator==(const Due&, const Due&) = default; };
        // The user chose the menu command to restart and update.
        struct Restart { friend bool operator==(const Restart&, const Restart&) = default; };
        using Value = std::variant<Found, Answered, FailedToStart, Aborted, Due, Restart>;

        static Event found(std::string version, UpdateInstall install);
        static Event answered(int question, ReminderAnswer answer) { return Event(Answered { question, answer }); }
        static Event failedToStart() { return Event(FailedToStart {}); }
        static Event aborted() { return Event(Aborted {}); }
        static Event due() { return Event(Due {}); }
        static Event restart() { return Event(Restart {}); }

        const Value& value() const { return value_; }

        // e.g. "found(version: 2.4.1)", "answered(question: 1, answer: later)".
        std::string describe() const;

        friend bool operator==(const Event&, const Event&) = default;

    private:
        explicit Event(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // No update, no question asked yet; `patience` is how long to wait before each reminder.
    explicit UpdateMachine(Duration patience) : patience_(patience) {}

    const State& state() const { return state_; }
    Duration patience() const { return patience_; }
    // Reminder questions asked so far, across updates; the next one gets this plus one.
    int questions() const { return questions_; }

    // Applies one event and returns the effects in the order they must run. Any combination the machine does
    // not handle changes nothing and asks for nothing.
    std::vector<Effect> take(const Event& event);

    friend bool operator==(const UpdateMachine&, const UpdateMachine&) = default;

private:
    State state_ = State::noUpdate();
    Duration patience_;
    int questions_ = 0;
};

// The summary that menus read.
enum class UpdateState { noUpdate, ready, unavailable };

UpdateState updateState(const UpdateMachine::State& state);

// "noUpdate", "ready" or "unavailable".
std::string_view describe(UpdateState state);

} // namespace vu
