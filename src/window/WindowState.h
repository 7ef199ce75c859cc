#pragma once
// Where one window that shows a Vu server's page stands: asking for the server's address, signing the page
// in, measuring the window, loading the page, showing it, or falling back after a failure. Plain values
// only; the state changes inside WindowMachine, which takes the events below and answers with the effects
// below. Readers (page model, page host, cover, reload command) take what they need from the derived values.

#include "base/Cases.h"
#include "base/Url.h"
#include "page/Navigations.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

class WindowState : public Cases<WindowState> {
public:
    class Event;
    class Effect;

    // A web view navigation in progress.
    struct Navigation {
        // The page reported a sign-out while this navigation was in progress.
        bool signedOutMeanwhile = false;
        friend bool operator==(const Navigation&, const Navigation&) = default;
    };

    // What a failed script has left owed: `owed` (a script failed during a navigation; a hello is owed when
    // the navigation settles), `asking` (a hello was sent again; the next delivered script clears it).
    enum class Retry { clear, owed, asking };

    // Why a page is not shown normally. The raw values (rawValue) are the case names.
    enum class Reason { crashed, unreachable, signInRefused, notReady };

    // What the reload command does: reload the shown page, start the sign-in over, or ask for the address
    // again at once.
    enum class Reload { inPlace, signIn, askAgain };

    // Which web view navigations the window may follow (the page's navigation policy enforces it).
    using Navigations = vu::Navigations;

    // The outcome of checking the page for a kept sign-in. `measured` tells whether the window has already
    // measured its safe areas.
    class Checked : public Cases<Checked> {
    public:
        struct Valid {
            bool measured;
            friend bool operator==(const Valid&, const Valid&) = default;
        };
        struct None { friend bool operator==(const None&, const None&) = default; };
        struct Refused { friend bool operator==(const Refused&, const Refused&) = default; };
        struct Failed { friend bool operator==(const Failed&, const Failed&) = default; };
        using Value = std::variant<Valid, None, Refused, Failed>;

        static Checked valid(bool measured) { return Checked(Valid { measured }); }
        static Checked none() { return Checked(None {}); }
        static Checked refused() { return Checked(Refused {}); }
        static Checked failed() { return Checked(Failed {}); }

        const Value& value() const { return value_; }

        // "valid(measured: true)", "none", "refused", "failed".
        std::string describe() const;

        friend bool operator==(const Checked&, const Checked&) = default;

    private:
        explicit Checked(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // The outcome of redeeming an owner link.
    class Redeemed : public Cases<Redeemed> {
    public:
        struct Kept {
            bool measured;
            friend bool operator==(const Kept&, const Kept&) = default;
        };
        struct Refused { friend bool operator==(const Refused&, const Refused&) = default; };
        struct Failed { friend bool operator==(const Failed&, const Failed&) = default; };
        using Value = std::variant<Kept, Refused, Failed>;

        static Redeemed kept(bool measured) { return Redeemed(Kept { measured }); }
        static Redeemed refused() { return Redeemed(Refused {}); }
        static Redeemed failed() { return Redeemed(Failed {}); }

        const Value& value() const { return value_; }

        // "kept(measured: false)", "refused", "failed".
        std::string describe() const;

        friend bool operator==(const Redeemed&, const Redeemed&) = default;

    private:
        explicit Redeemed(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // The server's page is loading.
    struct Loading {
        // How far the bridge handshake has come.
        class Bridge : public Cases<Bridge> {
        public:
            // Hello n was said; the load waits for a "ready" numbered n or more.
            struct Asking {
                std::int64_t n;
                friend bool operator==(const Asking&, const Asking&) = default;
            };
            // The page answered hello n while a navigation was still in progress.
            struct Answered {
                std::int64_t n;
                friend bool operator==(const Answered&, const Answered&) = default;
            };
            // The page speaks the bridge; the number of the latest hello said to it, if any.
            struct Speaking {
                std::optional<std::int64_t> latestHello;
                friend bool operator==(const Speaking&, const Speaking&) = default;
            };
            // The page does not speak the bridge.
            struct Silent { friend bool operator==(const Silent&, const Silent&) = default; };
            using Value = std::variant<Asking, Answered, Speaking, Silent>;

            static Bridge asking(std::int64_t n) { return Bridge(Asking { n }); }
            static Bridge answered(std::int64_t n) { return Bridge(Answered { n }); }
            static Bridge speaking(std::optional<std::int64_t> latestHello)
            {
                return Bridge(Speaking { latestHello });
            }
            static Bridge silent() { return Bridge(Silent {}); }

            const Value& value() const { return value_; }

            // The hello whose "ready" is awaited: n of asking and answered.
            std::optional<std::int64_t> awaited() const;
            // The latest hello said: n of asking and answered, the payload of speaking, none when silent.
            std::optional<std::int64_t> latestHello() const;

            friend bool operator==(const Bridge&, const Bridge&) = default;

        private:
            explicit Bridge(Value value) : value_(value) {}
            Value value_;
        };

        Url origin;
        // A document of the origin has been committed in this load.
        bool document;
        // The load was cut off after its document was committed.
        bool cutOff = false;
        Bridge bridge = Bridge::speaking(std::nullopt);
        std::optional<Navigation> navigation;
        Retry retry = Retry::clear;
        // The load was reported slow.
        bool slow = false;

        // e.g. "document, asked 3, navigating, ready meanwhile, signed out meanwhile, slow".
        std::string description() const;

        friend bool operator==(const Loading&, const Loading&) = default;
    };

    // The page is shown.
    struct Shown {
        class Bridge : public Cases<Bridge> {
        public:
            // The page speaks the bridge; hello n is the latest said to it.
            struct Asked {
                std::int64_t n;
                friend bool operator==(const Asked&, const Asked&) = default;
            };
            // The page is shown without the bridge.
            struct Silent {
                std::optional<std::int64_t> latestHello;
                friend bool operator==(const Silent&, const Silent&) = default;
            };
            using Value = std::variant<Asked, Silent>;

            static Bridge asked(std::int64_t n) { return Bridge(Asked { n }); }
            static Bridge silent(std::optional<std::int64_t> latestHello) { return Bridge(Silent { latestHello }); }

            const Value& value() const { return value_; }

            std::optional<std::int64_t> latestHello() const;

            friend bool operator==(const Bridge&, const Bridge&) = default;

        private:
            explicit Bridge(Value value) : value_(value) {}
            Value value_;
        };

        Url origin;
        Bridge bridge;
        std::optional<Navigation> navigation;
        Retry retry = Retry::clear;

        friend bool operator==(const Shown&, const Shown&) = default;
    };

    // The page is not shown normally, for `reason`.
    struct Fallback {
        Url origin;
        Reason reason;
        // The web view still holds a document of the origin, so the page can be shown anyway.
        bool document;
        std::optional<std::int64_t> latestHello;
        std::optional<Navigation> navigation;
        Retry retry = Retry::clear;

        friend bool operator==(const Fallback&, const Fallback&) = default;
    };

    // The sign-in document of the server at `origin` is being opened; `document` is true once a document of
    // that origin was committed.
    struct Opening {
        Url origin;
        bool document;
        friend bool operator==(const Opening&, const Opening&) = default;
    };
    // The page's stored sign-in is being checked.
    struct Checking {
        Url origin;
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    // An owner link is being redeemed; `refusedOnce` after the server refused it once.
    struct Redeeming {
        Url origin;
        bool refusedOnce;
        friend bool operator==(const Redeeming&, const Redeeming&) = default;
    };
    // The page reported that the user signed out.
    struct SignedOut {
        Url origin;
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // Signed in; the page waits for the window's safe areas. `helloOwed`: a hello is to be sent once measured.
    struct Measuring {
        Url origin;
        bool helloOwed;
        friend bool operator==(const Measuring&, const Measuring&) = default;
    };
    // The server's address has been asked for.
    struct Connecting { friend bool operator==(const Connecting&, const Connecting&) = default; };
    // No address was given; the window waits before asking again.
    struct WaitingForVu { friend bool operator==(const WaitingForVu&, const WaitingForVu&) = default; };

    using Value = std::variant<Opening, Checking, Redeeming, SignedOut, Measuring, Loading, Shown, Fallback,
                               Connecting, WaitingForVu>;

    // The case of a state, in the order of Value, for switches over every case; is<Case>() tests one.
    enum class Kind {
        opening, checking, redeeming, signedOut, measuring, loading, shown, fallback, connecting, waitingForVu
    };

    // The page's document as the machine sees it: the shown page has its document.
    struct Page {
        Url origin;
        bool document;
        friend bool operator==(const Page&, const Page&) = default;
    };

    // A new state is connecting.
    WindowState() : value_(Connecting {}) {}

    static WindowState opening(Url origin, bool document)
    {
        return WindowState(Opening { std::move(origin), document });
    }
    static WindowState checking(Url origin) { return WindowState(Checking { std::move(origin) }); }
    static WindowState redeeming(Url origin, bool refusedOnce)
    {
        return WindowState(Redeeming { std::move(origin), refusedOnce });
    }
    static WindowState signedOut(Url origin) { return WindowState(SignedOut { std::move(origin) }); }
    static WindowState measuring(Url origin, bool helloOwed)
    {
        return WindowState(Measuring { std::move(origin), helloOwed });
    }
    static WindowState loading(Loading loading) { return WindowState(std::move(loading)); }
    static WindowState shown(Shown shown) { return WindowState(std::move(shown)); }
    static WindowState fallback(Fallback fallback) { return WindowState(std::move(fallback)); }
    static WindowState connecting() { return WindowState(Connecting {}); }
    static WindowState waitingForVu() { return WindowState(WaitingForVu {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // Derived values.

    // The server's origin, for every state that knows it.
    std::optional<Url> origin() const;
    // The origin whose bridge messages and dialogs are trusted: none while signing in, so that nothing from
    // the sign-in document is taken for the page.
    std::optional<Url> trustedOrigin() const;
    std::optional<Reload> reload() const;
    Navigations navigations() const;
    // Connecting, waiting for the server, or one of the sign-in steps.
    bool isSigningIn() const;
    // The cover shows a spinner.
    bool isLoading() const;
    // False when the page is shown or loading without the bridge, and once it signed out.
    bool speaksBridge() const;
    // The number of the latest hello said to the page, where the state keeps one.
    std::optional<std::int64_t> latestHello() const;
    // Whether an answer numbered `sequence` is to be taken: only from a page that was said hello n and
    // answers with n or more, so that a message of an earlier page is never taken for an answer.
    bool takesAnswers(std::int64_t sequence) const;
    // The committed load was cut off and nothing navigates any more: the server is lost.
    bool lostTheVu() const;
    std::optional<Reason> trouble() const;
    // Exactly the states in which the showAnyway event changes anything.
    bool offersShowAnyway() const;
    // Log and status text, e.g. "loading: no document, navigating" or "fallback: signInRefused".
    std::string description() const;
    // The case and every value, for tests and diagnostics, e.g. checking(origin: https://vu.example).
    std::string describe() const;

    // What the machine reads.

    // The shown page with its document, or the loading page with its document flag.
    std::optional<Page> page() const;
    // The navigation in progress of a loading, shown or fallback state.
    std::optional<Navigation> navigation() const;
    std::optional<Retry> retry() const;

    // Steps on the state that the machine uses; each leaves states without a page record unchanged.

    // Loading, shown, fallback: keeps the navigation in progress, or starts one.
    void startNavigation();
    void changeRetry(Retry retry);
    // The state after the page's "ready" numbered `sequence`; the state itself when the ready is not awaited.
    WindowState ready(std::int64_t sequence) const;
    // Fallback: the web view no longer holds the page's document, and nothing said to it counts any more.
    void loseTheFallbacksDocument();

    friend bool operator==(const WindowState&, const WindowState&) = default;

private:
    template<class Case>
    explicit WindowState(Case value) : value_(std::move(value))
    {
    }
    Value value_;
};

std::string_view name(WindowState::Retry retry);
std::string_view name(WindowState::Reload reload);
// The raw value of a reason: its case name.
std::string_view rawValue(WindowState::Reason reason);
// The reason whose raw value is exactly `raw`; none for any other text ("Crashed" included).
std::optional<WindowState::Reason> reasonFromRawValue(std::string_view raw);

// What the page model reports to the machine.
class WindowState::Event : public Cases<WindowState::Event> {
public:
    // The sign-in is to start over; `route` is the page route to come back to.
    struct SignInStarted {
        std::optional<std::string> route;
        friend bool operator==(const SignInStarted&, const SignInStarted&) = default;
    };
    // Answer to ask: the connection gave the server's origin.
    struct Connected {
        Url origin;
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Checked {
        WindowState::Checked outcome;
        friend bool operator==(const Checked&, const Checked&) = default;
    };
    struct Redeemed {
        WindowState::Redeemed outcome;
        friend bool operator==(const Redeemed&, const Redeemed&) = default;
    };
    // The page's "signedOut" bridge message.
    struct SignedOut {
        std::int64_t sequence;
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The web view committed a navigation; `document`: the committed address has the state's origin;
    // `settled`: the web page has stopped loading.
    struct Committed {
        bool document;
        bool settled;
        friend bool operator==(const Committed&, const Committed&) = default;
    };
    struct NavigationEnded {
        bool settled;
        friend bool operator==(const NavigationEnded&, const NavigationEnded&) = default;
    };
    // The page model concluded that the server is lost; `route` is the page route to come back to.
    struct Lost {
        std::optional<std::string> route;
        friend bool operator==(const Lost&, const Lost&) = default;
    };
    // The page's "ready" bridge message.
    struct Ready {
        std::int64_t sequence;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    // Answer to hello: the outbox sent the host's hello with this sequence number.
    struct Said {
        std::int64_t hello;
        friend bool operator==(const Said&, const Said&) = default;
    };
    struct NoVu { friend bool operator==(const NoVu&, const NoVu&) = default; };
    struct Waited { friend bool operator==(const Waited&, const Waited&) = default; };
    struct Measured { friend bool operator==(const Measured&, const Measured&) = default; };
    struct NavigationStarted { friend bool operator==(const NavigationStarted&, const NavigationStarted&) = default; };
    struct CutOff { friend bool operator==(const CutOff&, const CutOff&) = default; };
    struct Crashed { friend bool operator==(const Crashed&, const Crashed&) = default; };
    struct Hello { friend bool operator==(const Hello&, const Hello&) = default; };
    struct ForeignHello { friend bool operator==(const ForeignHello&, const ForeignHello&) = default; };
    struct Bye { friend bool operator==(const Bye&, const Bye&) = default; };
    struct Delivered { friend bool operator==(const Delivered&, const Delivered&) = default; };
    struct ScriptFailed { friend bool operator==(const ScriptFailed&, const ScriptFailed&) = default; };
    struct Slow { friend bool operator==(const Slow&, const Slow&) = default; };
    struct ShowAnyway { friend bool operator==(const ShowAnyway&, const ShowAnyway&) = default; };
    struct RunStarted { friend bool operator==(const RunStarted&, const RunStarted&) = default; };
    using Value = std::variant<SignInStarted, Connected, Checked, Redeemed, SignedOut, Committed, NavigationEnded,
                               Lost, Ready, Said, NoVu, Waited, Measured, NavigationStarted, CutOff, Crashed, Hello,
                               ForeignHello, Bye, Delivered, ScriptFailed, Slow, ShowAnyway, RunStarted>;

    // In the order of Value.
    enum class Kind {
        signInStarted, connected, checked, redeemed, signedOut, committed, navigationEnded, lost, ready, said,
        noVu, waited, measured, navigationStarted, cutOff, crashed, hello, foreignHello, bye, delivered,
        scriptFailed, slow, showAnyway, runStarted
    };

    static Event signInStarted(std::optional<std::string> route) { return Event(SignInStarted { std::move(route) }); }
    static Event connected(Url origin) { return Event(Connected { std::move(origin) }); }
    static Event checked(WindowState::Checked outcome) { return Event(Checked { std::move(outcome) }); }
    static Event redeemed(WindowState::Redeemed outcome) { return Event(Redeemed { std::move(outcome) }); }
    static Event signedOut(std::int64_t sequence) { return Event(SignedOut { sequence }); }
    static Event committed(bool document, bool settled) { return Event(Committed { document, settled }); }
    static Event navigationEnded(bool settled) { return Event(NavigationEnded { settled }); }
    static Event lost(std::optional<std::string> route) { return Event(Lost { std::move(route) }); }
    static Event ready(std::int64_t sequence) { return Event(Ready { sequence }); }
    static Event said(std::int64_t hello) { return Event(Said { hello }); }
    // Answer to ask: the connection gave no address.
    static Event noVu() { return Event(NoVu {}); }
    // The wait asked for is over, or the user asked to ask again.
    static Event waited() { return Event(Waited {}); }
    // The window reported its safe areas.
    static Event measured() { return Event(Measured {}); }
    static Event navigationStarted() { return Event(NavigationStarted {}); }
    // A load failed with an error that counts as the server being unreachable.
    static Event cutOff() { return Event(CutOff {}); }
    // The web view's content process ended.
    static Event crashed() { return Event(Crashed {}); }
    // The page's "hello" bridge message.
    static Event hello() { return Event(Hello {}); }
    // The page said hello in a bridge version this host does not speak.
    static Event foreignHello() { return Event(ForeignHello {}); }
    static Event bye() { return Event(Bye {}); }
    // A script to the page ran, or hello had nothing to send.
    static Event delivered() { return Event(Delivered {}); }
    static Event scriptFailed() { return Event(ScriptFailed {}); }
    // The load has taken longer than the slow limit.
    static Event slow() { return Event(Slow {}); }
    // The user chose "Show Anyway" on the cover.
    static Event showAnyway() { return Event(ShowAnyway {}); }
    // The page model's run began.
    static Event runStarted() { return Event(RunStarted {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // The case and its values, e.g. committed(document: true, settled: false), for tests and diagnostics.
    // Routes are shown as given; they are page routes, never a sign-in link.
    std::string describe() const;

    friend bool operator==(const Event&, const Event&) = default;

private:
    template<class Case>
    explicit Event(Case value) : value_(std::move(value))
    {
    }
    Value value_;
};

// What the machine asks the page model to do, in the order of the returned list.
class WindowState::Effect : public Cases<WindowState::Effect> {
public:
    // Load the sign-in document of `origin`; navigation events follow.
    struct Open {
        Url origin;
        friend bool operator==(const Open&, const Open&) = default;
    };
    // Run the kept-sign-in check in the page; answered by checked.
    struct Check {
        Url origin;
        friend bool operator==(const Check&, const Check&) = default;
    };
    // Redeem an owner link through the sign-in group; answered by redeemed.
    struct Redeem {
        Url origin;
        friend bool operator==(const Redeem&, const Redeem&) = default;
    };
    // Load `route` of `origin`; navigation events follow.
    struct Load {
        Url origin;
        std::string route;
        friend bool operator==(const Load&, const Load&) = default;
    };
    // The same, after the page's content process ended.
    struct Reload {
        Url origin;
        std::string route;
        friend bool operator==(const Reload&, const Reload&) = default;
    };
    // Ask the connection for the server's origin; answered by connected or noVu.
    struct Ask { friend bool operator==(const Ask&, const Ask&) = default; };
    // Wait a back-off delay; answered by waited.
    struct Wait { friend bool operator==(const Wait&, const Wait&) = default; };
    // Send the host's hello through the bridge outbox; answered by said, or delivered when nothing was sent.
    struct Hello { friend bool operator==(const Hello&, const Hello&) = default; };
    // Have the window give the page the pointer position again.
    struct GiveAgain { friend bool operator==(const GiveAgain&, const GiveAgain&) = default; };
    using Value = std::variant<Open, Check, Redeem, Load, Reload, Ask, Wait, Hello, GiveAgain>;

    // In the order of Value.
    enum class Kind { open, check, redeem, load, reload, ask, wait, hello, giveAgain };

    static Effect open(Url origin) { return Effect(Open { std::move(origin) }); }
    static Effect check(Url origin) { return Effect(Check { std::move(origin) }); }
    static Effect redeem(Url origin) { return Effect(Redeem { std::move(origin) }); }
    static Effect load(Url origin, std::string route) { return Effect(Load { std::move(origin), std::move(route) }); }
    static Effect reload(Url origin, std::string route)
    {
        return Effect(Reload { std::move(origin), std::move(route) });
    }
    static Effect ask() { return Effect(Ask {}); }
    static Effect wait() { return Effect(Wait {}); }
    static Effect hello() { return Effect(Hello {}); }
    static Effect giveAgain() { return Effect(GiveAgain {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // The case and its values, e.g. load(origin: https://vu.example, route: "/inbox"), for tests and
    // diagnostics.
    std::string describe() const;

    friend bool operator==(const Effect&, const Effect&) = default;

private:
    template<class Case>
    explicit Effect(Case value) : value_(std::move(value))
    {
    }
    Value value_;
};

} // namespace vu

// A reason hashes as its raw value.
template<>
struct std::hash<vu::WindowState::Reason> {
    std::size_t operator()(vu::WindowState::Reason reason) const noexcept
    {
        return std::hash<std::string_view>()(vu::rawValue(reason));
    }
};
