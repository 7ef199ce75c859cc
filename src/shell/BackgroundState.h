#pragma once
// The decisions of background mode as a plain machine: whether the app keeps running with no window while
// local servers are on, when it asks the user first, and when it quits and whether the servers are stopped
// before. `take(event)` changes the state and answers with the effects its owner carries out in order; the
// owner feeds the outcomes back as events. No window, desktop call or defaults store here.
//
// The effects say what to do, not how: `dock` is the app's visible presence (on this desktop, whether the
// app shows itself and its menus, or keeps running with no window), `loginItem` is the autostart entry that
// starts the app at login with a flag saying so.

#include "base/Cases.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// What the answer to the keep-running question leads to: why the question came up, or that a window
// opened while it was on screen.
enum class AfterAnswer { background, windows, quit };

// "background", "windows" or "quit".
std::string_view describe(AfterAnswer after);

// Where the app stands.
class BackgroundPhase : public Cases<BackgroundPhase> {
public:
    // The keep-running question is on screen.
    struct Asking {
        AfterAnswer then;
        friend bool operator==(const Asking&, const Asking&) = default;
    };
    // Started, and not yet told how.
    struct Launching { friend bool operator==(const Launching&, const Launching&) = default; };
    // Ordinary mode: the app shows itself and may have windows.
    struct Windows { friend bool operator==(const Windows&, const Windows&) = default; };
    // No window and no visible presence; local servers keep running.
    struct Background { friend bool operator==(const Background&, const Background&) = default; };
    // The local servers are being stopped; the app quits when they have stopped.
    struct Stopping { friend bool operator==(const Stopping&, const Stopping&) = default; };
    // Quitting; takes every event and changes nothing.
    struct Ending { friend bool operator==(const Ending&, const Ending&) = default; };
    using Value = std::variant<Asking, Launching, Windows, Background, Stopping, Ending>;

    // The case of a phase, in the order of Value.
    enum class Kind { asking, launching, windows, background, stopping, ending };

    static BackgroundPhase asking(AfterAnswer then) { return BackgroundPhase(Asking { then }); }
    static BackgroundPhase launching() { return BackgroundPhase(Launching {}); }
    static BackgroundPhase windows() { return BackgroundPhase(Windows {}); }
    static BackgroundPhase background() { return BackgroundPhase(Background {}); }
    static BackgroundPhase stopping() { return BackgroundPhase(Stopping {}); }
    static BackgroundPhase ending() { return BackgroundPhase(Ending {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // e.g. "asking(then: quit)", "windows".
    std::string describe() const;

    friend bool operator==(const BackgroundPhase&, const BackgroundPhase&) = default;

private:
    explicit BackgroundPhase(Value value) : value_(value) {}
    Value value_;
};

// The user's standing answer to the keep-running question, or that it must be asked.
class BackgroundQuestion : public Cases<BackgroundQuestion> {
public:
    // Answered once and for all ("Don't ask again").
    struct Answered {
        bool keepRunning;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    // Ask whenever the question arises.
    struct Ask { friend bool operator==(const Ask&, const Ask&) = default; };
    using Value = std::variant<Answered, Ask>;

    static BackgroundQuestion answered(bool keepRunning) { return BackgroundQuestion(Answered { keepRunning }); }
    static BackgroundQuestion ask() { return BackgroundQuestion(Ask {}); }

    const Value& value() const { return value_; }

    // "answered(keepRunning: true)" or "ask".
    std::string describe() const;

    friend bool operator==(const BackgroundQuestion&, const BackgroundQuestion&) = default;

private:
    explicit BackgroundQuestion(Value value) : value_(value) {}
    Value value_;
};

class BackgroundMachine {
public:
    class Event : public Cases<Event> {
    public:
        struct Launched {
            bool login;
            bool vusSwitchedOn;
            friend bool operator==(const Launched&, const Launched&) = default;
        };
        struct LastWindowClosed {
            bool vusOn;
            friend bool operator==(const LastWindowClosed&, const LastWindowClosed&) = default;
        };
        struct QuitChosen {
            bool vusOn;
            friend bool operator==(const QuitChosen&, const QuitChosen&) = default;
        };
        struct Answered {
            bool keepRunning;
            bool askAgain;
            friend bool operator==(const Answered&, const Answered&) = default;
        };
        struct WindowOpening { friend bool operator==(const WindowOpening&, const WindowOpening&) = default; };
        struct Reopened { friend bool operator==(const Reopened&, const Reopened&) = default; };
        struct Stopped { friend bool operator==(const Stopped&, const Stopped&) = default; };
        using Value = std::variant<Launched, LastWindowClosed, QuitChosen, Answered, WindowOpening, Reopened, Stopped>;

        // The app finished launching; `login` when the autostart entry started it, `vusSwitchedOn` when the
        // user has switched on at least one local server.
        static Event launched(bool login, bool vusSwitchedOn) { return Event(Launched { login, vusSwitchedOn }); }
        // The last window closed; `vusOn` when at least one local server is on.
        static Event lastWindowClosed(bool vusOn) { return Event(LastWindowClosed { vusOn }); }
        // The user chose Quit in a menu.
        static Event quitChosen(bool vusOn) { return Event(QuitChosen { vusOn }); }
        // The user answered the question: `keepRunning` for "Keep Running", `askAgain` false when "Don't ask
        // again" was ticked.
        static Event answered(bool keepRunning, bool askAgain) { return Event(Answered { keepRunning, askAgain }); }
        // The app is about to open a server window.
        static Event windowOpening() { return Event(WindowOpening {}); }
        // The app was started again while it ran.
        static Event reopened() { return Event(Reopened {}); }
        // Stopping the local servers has finished.
        static Event stopped() { return Event(Stopped {}); }

        const Value& value() const { return value_; }

        // e.g. "answered(keepRunning: true, askAgain: false)".
        std::string describe() const;

        friend bool operator==(const Event&, const Event&) = default;

    private:
        explicit Event(Value value) : value_(value) {}
        Value value_;
    };

    class Effect : public Cases<Effect> {
    public:
        // Show (true) or hide (false) the app's presence and menus.
        struct Dock {
            bool shown;
            friend bool operator==(const Dock&, const Dock&) = default;
        };
        // Install (true) or remove (false) the autostart entry.
        struct LoginItem {
            bool registered;
            friend bool operator==(const LoginItem&, const LoginItem&) = default;
        };
        // Close every window that can become the main window.
        struct CloseWindows { friend bool operator==(const CloseWindows&, const CloseWindows&) = default; };
        // Show the keep-running question; the answer comes back as `answered`.
        struct Ask { friend bool operator==(const Ask&, const Ask&) = default; };
        // Stop the local servers that are on; `stopped` follows when done.
        struct StopVus { friend bool operator==(const StopVus&, const StopVus&) = default; };
        // Quit the app.
        struct Terminate { friend bool operator==(const Terminate&, const Terminate&) = default; };
        using Value = std::variant<Dock, LoginItem, CloseWindows, Ask, StopVus, Terminate>;

        static Effect dock(bool shown) { return Effect(Dock { shown }); }
        static Effect loginItem(bool registered) { return Effect(LoginItem { registered }); }
        static Effect closeWindows() { return Effect(CloseWindows {}); }
        static Effect ask() { return Effect(Ask {}); }
        static Effect stopVus() { return Effect(StopVus {}); }
        static Effect terminate() { return Effect(Terminate {}); }

        const Value& value() const { return value_; }

        // e.g. "dock(false)", "terminate".
        std::string describe() const;

        friend bool operator==(const Effect&, const Effect&) = default;

    private:
        explicit Effect(Value value) : value_(value) {}
        Value value_;
    };

    // Launching, with the standing answer the owner read from the user's settings.
    explicit BackgroundMachine(BackgroundQuestion question) : question_(question) {}

    const BackgroundPhase& phase() const { return phase_; }
    const BackgroundQuestion& question() const { return question_; }

    // Applies one event and returns the effects in the order they must be carried out. An event the phase
    // does not handle changes nothing and asks for nothing.
    std::vector<Effect> take(const Event& event);

    // e.g. "windows, ask".
    std::string describe() const;

    friend bool operator==(const BackgroundMachine&, const BackgroundMachine&) = default;

private:
    std::vector<Effect> toBackground();
    std::vector<Effect> end();
    std::vector<Effect> stop();
    std::vector<Effect> takeAnswer(AfterAnswer then, const Event::Answered& answer);

    BackgroundPhase phase_ = BackgroundPhase::launching();
    BackgroundQuestion question_;
};

} // namespace vu
