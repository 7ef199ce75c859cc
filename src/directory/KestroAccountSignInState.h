#pragma once
// What the app knows of the Kestro account, and the plain machine that moves it. The account itself lives in
// the default local server; the app only reads its state ("kestro-status") and signs it out ("kestro-logout").
// `take(event)` changes the machine and answers the commands its driver must send; the driver feeds their
// answers back as events. At most one status read runs at a time; a confirmed sign-out is never held back.

#include "base/Cases.h"
#include "directory/KestroCommands.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// The outcome of one account command: the state it answered, or a failure of any kind.
class KestroAccountAnswer : public Cases<KestroAccountAnswer> {
public:
    struct State {
        KestroAccountState state;
        friend bool operator==(const State&, const State&) = default;
    };
    struct Failed { friend bool operator==(const Failed&, const Failed&) = default; };
    using Value = std::variant<State, Failed>;

    static KestroAccountAnswer state(KestroAccountState state) { return KestroAccountAnswer(State { std::move(state) }); }
    static KestroAccountAnswer failed() { return KestroAccountAnswer(Failed {}); }

    const Value& value() const { return value_; }

    // `state(signedIn(organization: o1))`, `state(signedOut)`, `failed`.
    std::string describe() const;

    friend bool operator==(const KestroAccountAnswer&, const KestroAccountAnswer&) = default;

private:
    explicit KestroAccountAnswer(Value value) : value_(std::move(value)) {}
    Value value_;
};

class KestroAccountSignInMachine {
public:
    // What the app knows of the account.
    class Account : public Cases<Account> {
    public:
        // The organization id that the local server reported.
        struct SignedIn {
            std::string organization;
            friend bool operator==(const SignedIn&, const SignedIn&) = default;
        };
        // Nothing read yet; never entered again after the first answer.
        struct Unknown { friend bool operator==(const Unknown&, const Unknown&) = default; };
        // The last account command failed, e.g. the default server is not running.
        struct Unavailable { friend bool operator==(const Unavailable&, const Unavailable&) = default; };
        struct SignedOut { friend bool operator==(const SignedOut&, const SignedOut&) = default; };
        using Value = std::variant<SignedIn, Unknown, Unavailable, SignedOut>;

        static Account signedIn(std::string organization) { return Account(SignedIn { std::move(organization) }); }
        static Account unknown() { return Account(Unknown {}); }
        static Account unavailable() { return Account(Unavailable {}); }
        static Account signedOut() { return Account(SignedOut {}); }

        const Value& value() const { return value_; }

        // `signedIn(organization: "...")`, or the case name.
        std::string describe() const;

        friend bool operator==(const Account&, const Account&) = default;

    private:
        explicit Account(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Event : public Cases<Event> {
    public:
        // A status read ended.
        struct Read {
            KestroAccountAnswer answer;
            friend bool operator==(const Read&, const Read&) = default;
        };
        // A logout command ended.
        struct LogoutAnswered {
            KestroAccountAnswer answer;
            friend bool operator==(const LogoutAnswered&, const LogoutAnswered&) = default;
        };
        // The account should be read again.
        struct StatusAsked { friend bool operator==(const StatusAsked&, const StatusAsked&) = default; };
        // The user confirmed signing out.
        struct SignOutConfirmed { friend bool operator==(const SignOutConfirmed&, const SignOutConfirmed&) = default; };
        using Value = std::variant<Read, LogoutAnswered, StatusAsked, SignOutConfirmed>;

        static Event read(KestroAccountAnswer answer) { return Event(Read { std::move(answer) }); }
        static Event logoutAnswered(KestroAccountAnswer answer) { return Event(LogoutAnswered { std::move(answer) }); }
        static Event statusAsked() { return Event(StatusAsked {}); }
        static Event signOutConfirmed() { return Event(SignOutConfirmed {}); }

        const Value& value() const { return value_; }

        // `read(state(signedOut))`, `statusAsked`, ...
        std::string describe() const;

        friend bool operator==(const Event&, const Event&) = default;

    private:
        explicit Event(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    enum class Effect {
        askStatus, // send "kestro-status"; its answer comes back as read
        askLogout, // send "kestro-logout"; its answer comes back as logoutAnswered
    };

    // The account unknown, no read under way.
    KestroAccountSignInMachine() = default;

    const Account& account() const { return account_; }
    // A status read is under way; further status requests are ignored until it ends.
    bool reading() const { return reading_; }

    // Applies one event and returns the commands to send: none or one.
    std::vector<Effect> take(const Event& event);

    // `signedOut, reading` / `unknown, not reading`.
    std::string describe() const;

    friend bool operator==(const KestroAccountSignInMachine&, const KestroAccountSignInMachine&) = default;

private:
    static Account update(const KestroAccountAnswer& answer);

    Account account_ = Account::unknown();
    bool reading_ = false;
};

// "askStatus" or "askLogout".
std::string_view describe(KestroAccountSignInMachine::Effect effect);

} // namespace vu
