/*
 * Moves the account machine from one event to the next and gives its values a text form. take() is
 * the only function here that changes the machine: it sets the account through update(), keeps the
 * reading flag, and returns the command to send. Sending is left to the caller, which must bring
 * each answer back as an event.
 */
#include "directory/KestroAccountSignInState.h"

#include <fmt/format.h>

namespace vu {

std::string KestroAccountAnswer::describe() const
{
    if (auto* state = as<State>())
        return fmt::format("state({})", state->state.describe());
    return "failed";
}

std::string KestroAccountSignInMachine::Account::describe() const
{
    struct Names {
        std::string operator()(const SignedIn& s) const
        {
            return fmt::format("signedIn(organization: \"{}\")", s.organization);
        }
        std::string operator()(const Unknown&) const { return "unknown"; }
        std::string operator()(const Unavailable&) const { return "unavailable"; }
        std::string operator()(const SignedOut&) const { return "signedOut"; }
    };
    return visit(Names {});
}

std::string KestroAccountSignInMachine::Event::describe() const
{
    struct Names {
        std::string operator()(const Read& r) const { return fmt::format("read({})", r.answer.describe()); }
        std::string operator()(const LogoutAnswered& l) const
        {
            return fmt::format("logoutAnswered({})", l.answer.describe());
        }
        std::string operator()(const StatusAsked&) const { return "statusAsked"; }
        std::string operator()(const SignOutConfirmed&) const { return "signOutConfirmed"; }
    };
    return visit(Names {});
}

std::string KestroAccountSignInMachine::describe() const
{
    return fmt::format("{}, {}", account_.describe(), reading_ ? "reading" : "not reading");
}

// Never yields unknown, and keeps nothing of the earlier account: after signedIn for o1, one
// failed command gives unavailable.
KestroAccountSignInMachine::Account KestroAccountSignInMachine::update(const KestroAccountAnswer& answer)
{
    auto* state = answer.as<KestroAccountAnswer::State>();
    if (!state)
        return Account::unavailable();
    if (auto* signedIn = state->state.as<KestroAccountState::SignedIn>())
        return Account::signedIn(signedIn->organization);
    return Account::signedOut();
}

std::vector<KestroAccountSignInMachine::Effect> KestroAccountSignInMachine::take(const Event& event)
{
    if (auto* read = event.as<Event::Read>()) {
        // A failed read ends the read as well, so the next request is not held back.
        reading_ = false;
        account_ = update(read->answer);
        return {};
    }
    // Leaves reading_ alone: a status read still running ends with its own read event, and
    // clearing the flag here would let a second read start beside it.
    if (auto* logout = event.as<Event::LogoutAnswered>()) {
        account_ = update(logout->answer);
        return {};
    }
    if (event.is<Event::StatusAsked>()) {
        // Two requests in a row send one command: the first sets the flag and returns askStatus,
        // the second returns nothing. Without a read event for that askStatus, the flag stays set
        // and no later request gets through.
        if (reading_)
            return {};
        reading_ = true;
        return { Effect::askStatus };
    }
    // signOutConfirmed: each confirmation sends its own logout, also while a read runs.
    return { Effect::askLogout };
}

std::string_view describe(KestroAccountSignInMachine::Effect effect)
{
    switch (effect) {
    case KestroAccountSignInMachine::Effect::askStatus:
        return "askStatus";
    case KestroAccountSignInMachine::Effect::askLogout:
        return "askLogout";
    }
    return "askStatus";
}

} // namespace vu
