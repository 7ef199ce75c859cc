#include "page/SignInGroup.h"

#include "base/MainLoop.h"

#include <unordered_map>

namespace vu {

namespace {

struct Flight {
    Url origin;
    std::uint64_t number = 0; // keeps an older flight from removing a newer one of the same store
    SignInGroup::Redeeming outcome;
};

struct Tables {
    std::unordered_map<Uuid, Flight> flights;
    std::unordered_map<Uuid, int> signing;
    std::unordered_map<Uuid, SignInGroup::Kept> kept;
    std::uint64_t numbered = 0;
};

Tables& tables()
{
    static Tables shared;
    return shared;
}

// A store with no member signing in and no flight forgets its token.
void endIfIdle(const Uuid& id)
{
    auto& t = tables();
    if (!t.signing.contains(id) && !t.flights.contains(id))
        t.kept.erase(id);
}

// What a look-up found: a decided attempt, or the need of a flight with the token the page holds and the
// server refused (none when the page holds none).
struct Found {
    std::optional<SignInGroup::Outcome> settled;
    std::optional<std::string> over;

    static Found decided(SignInGroup::Outcome outcome) { return Found { outcome, std::nullopt }; }
    static Found flight(std::optional<std::string> over) { return Found { std::nullopt, std::move(over) }; }
};

} // namespace

// The steps of one attempt. Each holds the member weakly and looks it up again, with its ticket, after every
// suspension: the tables and the member may have changed meanwhile.
struct SignInGroup::Turn {
    using Weak = std::weak_ptr<Member>;

    // The member while it exists and the ticket still counts, else none.
    static std::shared_ptr<Member> counting(const Weak& weak, const Ticket& ticket)
    {
        auto member = weak.lock();
        return member && member->counts(ticket) ? member : nullptr;
    }

    // Hands the member its outcome, but only while the ticket counts: a superseded attempt ends silently.
    static void finish(const Weak& weak, Outcome outcome, const Ticket& ticket)
    {
        if (auto member = counting(weak, ticket))
            member->redeemed(outcome, ticket);
    }

    static void keepForWindows(Member& member, const std::string& token, const Url& origin, const Ticket& ticket)
    {
        if (member.counts(ticket))
            tables().kept.insert_or_assign(member.storeID(), Kept { origin, token });
    }

    // Removes only the very token that was tested: another window may have kept a newer one meanwhile.
    static void forgetForWindows(Member& member, const std::string& token, const Ticket& ticket)
    {
        if (!member.counts(ticket))
            return;
        auto& kept = tables().kept;
        auto held = kept.find(member.storeID());
        if (held != kept.end() && held->second.token == token)
            kept.erase(held);
    }

    static Task<void> run(Weak weak, Url origin, Ticket ticket)
    {
        bool retried = false;
        for (;;) {
            if (weak.expired())
                co_return;
            auto looking = lookUp(weak, origin, ticket);
            auto found = co_await std::move(looking);
            if (!found)
                co_return;
            if (found->settled) {
                finish(weak, *found->settled, ticket);
                co_return;
            }

            std::optional<Taken> taken;
            if (auto member = weak.lock()) {
                taken = flight(*member, weak, origin, ticket);
                if (taken && taken->isStarted())
                    member->setPost(taken->flight());
            }
            if (!taken)
                co_return;
            if (taken->isElsewhere()) {
                // Waiting for another origin's flight is no try of ours.
                auto waiting = taken->flight().result();
                co_await std::move(waiting);
                continue;
            }
            bool owns = taken->isStarted();

            auto waiting = taken->flight().result();
            auto redemption = co_await std::move(waiting);
            auto member = weak.lock();
            if (!member)
                co_return;
            if (member->post() == taken->flight())
                member->setPost(std::nullopt);
            if (!member->counts(ticket))
                co_return;

            member.reset();
            if (auto kept = redemption.as<Redemption::Kept>()) {
                if (owns) {
                    finish(weak, Outcome::kept, ticket);
                    co_return;
                }
                auto reusing = reuse(weak, kept->token, found->over, origin, ticket);
                auto outcome = co_await std::move(reusing);
                finish(weak, outcome, ticket);
                co_return;
            }
            if (owns) {
                finish(weak, redemption.is<Redemption::Refused>() ? Outcome::refused : Outcome::failed, ticket);
                co_return;
            }
            // A joined flight that was refused or failed: start over once.
            if (retried) {
                finish(weak, Outcome::failed, ticket);
                co_return;
            }
            retried = true;
        }
    }

    static Task<std::optional<Found>> lookUp(Weak weak, Url origin, Ticket ticket)
    {
        std::shared_ptr<PageSignIn::Evaluator> page;
        Uuid store;
        if (auto member = counting(weak, ticket)) {
            page = member->signInPage();
            if (!page)
                co_return Found::decided(Outcome::failed);
            store = member->storeID();
        } else {
            co_return std::nullopt;
        }

        auto checking = PageSignIn::checkKept(origin, *page);
        auto stored = co_await std::move(checking);
        std::optional<std::string> over;
        if (auto member = counting(weak, ticket)) {
            if (auto valid = stored.as<KeptSignIn::Valid>()) {
                keepForWindows(*member, valid->token, origin, ticket);
                co_return Found::decided(Outcome::kept);
            }
            if (stored.is<KeptSignIn::Failed>())
                co_return Found::decided(Outcome::failed);
            if (auto refused = stored.as<KeptSignIn::Refused>())
                over = refused->token;
        } else {
            co_return std::nullopt;
        }

        auto held = SignInGroup::kept(store);
        if (!held || !(held->origin == origin))
            co_return Found::flight(std::move(over));
        auto checkingKept = PageSignIn::check(held->token, origin, *page);
        auto tried = co_await std::move(checkingKept);
        auto member = counting(weak, ticket);
        if (!member)
            co_return std::nullopt;
        if (tried.is<KeptSignIn::Valid>()) {
            member.reset();
            auto reusing = reuse(weak, held->token, over, origin, ticket);
            auto outcome = co_await std::move(reusing);
            co_return Found::decided(outcome);
        }
        if (tried.is<KeptSignIn::Failed>())
            co_return Found::decided(Outcome::failed);
        forgetForWindows(*member, held->token, ticket);
        co_return Found::flight(std::move(over));
    }

    // Writes a token that proved good elsewhere into the member's page, by compare-and-set over what the page
    // held; at most three writes.
    static Task<Outcome> reuse(Weak weak, std::string token, std::optional<std::string> over, Url origin,
                               Ticket ticket)
    {
        for (int attempts = 0;; ++attempts) {
            std::shared_ptr<PageSignIn::Evaluator> page;
            if (auto member = counting(weak, ticket))
                page = member->signInPage();
            if (!page)
                co_return Outcome::failed;

            auto keeping = PageSignIn::keep(token, over, origin, *page);
            auto written = co_await std::move(keeping);
            if (written == Keeping::kept)
                co_return Outcome::kept;
            if (written == Keeping::failed)
                co_return Outcome::failed;

            // The page's stored value changed meanwhile: it may be a good token of its own.
            if (!counting(weak, ticket))
                co_return Outcome::failed;
            auto checking = PageSignIn::checkKept(origin, *page);
            auto stored = co_await std::move(checking);
            auto member = counting(weak, ticket);
            if (!member)
                co_return Outcome::failed;
            if (auto valid = stored.as<KeptSignIn::Valid>()) {
                keepForWindows(*member, valid->token, origin, ticket);
                co_return Outcome::kept;
            }
            if (stored.is<KeptSignIn::Failed>())
                co_return Outcome::failed;
            auto refused = stored.as<KeptSignIn::Refused>();
            over = refused ? std::optional<std::string>(refused->token) : std::nullopt;
            if (attempts == 2)
                co_return Outcome::failed;
        }
    }

    static std::optional<Taken> flight(Member& member, const Weak& weak, const Url& origin, const Ticket& ticket)
    {
        if (!member.counts(ticket))
            return std::nullopt;
        std::function<Task<Redemption>()> posting = [weak, connection = member.connection(), origin, ticket] {
            return post(weak, connection, origin, ticket);
        };
        return SignInGroup::flight(member.storeID(), origin, std::move(posting));
    }

    // The flight's work for the member that started it: the link, then its redemption in the member's page.
    static Task<Redemption> post(Weak weak, std::shared_ptr<VuConnection> connection, Url origin, Ticket ticket)
    {
        if (!connection)
            co_return Redemption::failed();
        auto asking = connection->signInLink(origin);
        auto link = co_await std::move(asking);
        if (!link)
            co_return Redemption::failed();
        std::shared_ptr<PageSignIn::Evaluator> page;
        if (auto member = counting(weak, ticket))
            page = member->signInPage();
        if (!page)
            co_return Redemption::failed();
        auto redeeming = PageSignIn::redeem(std::move(*link), origin, *page);
        co_return co_await std::move(redeeming);
    }

    static Task<void> fly(Uuid id, std::uint64_t number, std::function<Task<Redemption>()> post, Url origin,
                          std::shared_ptr<Redeeming::State> state)
    {
        auto posting = post();
        auto redemption = co_await std::move(posting);
        auto& t = tables();
        auto current = t.flights.find(id);
        if (current != t.flights.end() && current->second.number == number)
            t.flights.erase(current);
        if (auto kept = redemption.as<Redemption::Kept>())
            t.kept.insert_or_assign(id, Kept { origin, kept->token });
        endIfIdle(id);
        state->done.set(std::move(redemption));
    }
};

Task<Redemption> SignInGroup::Redeeming::result() const { return awaited(state_); }

Task<Redemption> SignInGroup::Redeeming::awaited(std::shared_ptr<State> state)
{
    auto redemption = co_await state->done.value();
    co_return redemption ? std::move(*redemption) : Redemption::failed();
}

bool SignInGroup::Redeeming::isDone() const { return state_->done.isSet(); }

std::string SignInGroup::Taken::describe() const
{
    switch (kind_) {
    case Kind::joined:
        return "joined";
    case Kind::started:
        return "started";
    case Kind::elsewhere:
        break;
    }
    return "elsewhere";
}

std::string_view describe(SignInGroup::Outcome outcome)
{
    switch (outcome) {
    case SignInGroup::Outcome::kept:
        return "kept";
    case SignInGroup::Outcome::refused:
        return "refused";
    case SignInGroup::Outcome::failed:
        break;
    }
    return "failed";
}

void SignInGroup::join(const Uuid& storeID)
{
    assertMainThread("SignInGroup::join");
    ++tables().signing[storeID];
}

void SignInGroup::leave(const Uuid& storeID)
{
    assertMainThread("SignInGroup::leave");
    auto& signing = tables().signing;
    auto held = signing.find(storeID);
    int left = (held == signing.end() ? 1 : held->second) - 1;
    if (left >= 1)
        held->second = left;
    else if (held != signing.end())
        signing.erase(held);
    endIfIdle(storeID);
}

void SignInGroup::takeTurn(std::weak_ptr<Member> member, Url origin, Ticket ticket)
{
    assertMainThread("SignInGroup::takeTurn");
    spawn(Turn::run(std::move(member), std::move(origin), ticket));
}

SignInGroup::Taken SignInGroup::flight(const Uuid& storeID, Url origin, std::function<Task<Redemption>()> post)
{
    assertMainThread("SignInGroup::flight");
    auto& t = tables();
    if (auto under = t.flights.find(storeID); under != t.flights.end())
        return under->second.origin == origin ? Taken::joined(under->second.outcome)
                                              : Taken::elsewhere(under->second.outcome);
    auto number = ++t.numbered;
    auto state = std::make_shared<Redeeming::State>();
    Redeeming outcome(state);
    // In the table before the flight's first step runs: a post that finishes at once must find its entry.
    t.flights.insert_or_assign(storeID, Flight { origin, number, outcome });
    spawn(Turn::fly(storeID, number, std::move(post), std::move(origin), std::move(state)));
    return Taken::started(std::move(outcome));
}

std::optional<int> SignInGroup::signing(const Uuid& storeID)
{
    auto& signing = tables().signing;
    auto held = signing.find(storeID);
    return held == signing.end() ? std::nullopt : std::optional<int>(held->second);
}

std::optional<SignInGroup::Kept> SignInGroup::kept(const Uuid& storeID)
{
    auto& kept = tables().kept;
    auto held = kept.find(storeID);
    return held == kept.end() ? std::nullopt : std::optional<Kept>(held->second);
}

bool SignInGroup::isFlying(const Uuid& storeID) { return tables().flights.contains(storeID); }

} // namespace vu
