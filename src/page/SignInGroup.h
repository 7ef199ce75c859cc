#pragma once
// Windows of one website data store share one stored sign-in per server origin. When several of them must
// sign in at once, the group lets one ask the server for a sign-in link and redeem it (a flight); the others
// wait for that flight and then take over its token. While any window of a store is signing in, the group
// also remembers the store's last good token and its origin, so that a window that starts later tries that
// token before asking for a new link.
//
// Process-wide tables, touched on the main thread only. Members are held weakly; their tickets are tested
// after every suspension, so superseded attempts end silently rather than being cancelled.

#include "base/Latch.h"
#include "base/Task.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "page/PageSignIn.h"
#include "directory/VuConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vu {

class SignInGroup {
public:
    SignInGroup() = delete;

    // One sign-in attempt of one member: its sign-in and run counts when the attempt began.
    struct Ticket {
        std::uint64_t signIn = 0;
        std::uint64_t run = 0;
        friend bool operator==(const Ticket&, const Ticket&) = default;
    };

    // How an attempt ended: the page holds a good token, the server refused the sign-in, or anything else.
    enum class Outcome { kept, refused, failed };

    // The redemption of one flight, awaited by its owner and every member that joined it. Copies are the
    // same flight: equal exactly when they are.
    class Redeeming {
    public:
        // The flight's redemption once it has finished; `failed` when the awaiting task is cancelled first.
        Task<Redemption> result() const;
        bool isDone() const;
        friend bool operator==(const Redeeming& a, const Redeeming& b) { return a.state_ == b.state_; }

    private:
        friend class SignInGroup;
        struct State {
            Latch<Redemption> done;
        };
        explicit Redeeming(std::shared_ptr<State> state) : state_(std::move(state)) { }
        static Task<Redemption> awaited(std::shared_ptr<State> state);
        std::shared_ptr<State> state_;
    };

    // What a member offers the group (the page model). Called on the main thread.
    class Member {
    public:
        virtual ~Member() = default;
        // The store of the member's page: the group's key.
        virtual Uuid storeID() const = 0;
        // Asked for the one-time sign-in link of a flight the member starts.
        virtual std::shared_ptr<VuConnection> connection() const = 0;
        // Where the sign-in scripts run; none while the member has no page view.
        virtual std::shared_ptr<PageSignIn::Evaluator> signInPage() const = 0;
        // The redemption of the flight this member started, set and cleared by the group.
        virtual std::optional<Redeeming> post() const = 0;
        virtual void setPost(std::optional<Redeeming> post) = 0;
        // True while `ticket` is the member's current attempt and its run is live; once false, stays false.
        virtual bool counts(const Ticket& ticket) const = 0;
        // The final outcome of an attempt.
        virtual void redeemed(Outcome outcome, const Ticket& ticket) = 0;
    };

    // The answer to asking for a flight; the payload is that flight's redemption.
    class Taken {
    public:
        // A flight to the same origin was already under way.
        static Taken joined(Redeeming flight) { return Taken(Kind::joined, std::move(flight)); }
        // A new flight was started.
        static Taken started(Redeeming flight) { return Taken(Kind::started, std::move(flight)); }
        // A flight of the same store to another origin is under way.
        static Taken elsewhere(Redeeming flight) { return Taken(Kind::elsewhere, std::move(flight)); }

        bool isJoined() const { return kind_ == Kind::joined; }
        bool isStarted() const { return kind_ == Kind::started; }
        bool isElsewhere() const { return kind_ == Kind::elsewhere; }
        const Redeeming& flight() const { return flight_; }

        std::string describe() const; // "joined", "started", "elsewhere"
        friend bool operator==(const Taken&, const Taken&) = default;

    private:
        enum class Kind { joined, started, elsewhere };
        Taken(Kind kind, Redeeming flight) : kind_(kind), flight_(std::move(flight)) { }
        Kind kind_;
        Redeeming flight_;
    };

    // The store's last good token and the origin it belongs to. A secret: never log the token.
    struct Kept {
        Url origin;
        std::string token;
        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // A member of the store starts, or stops, signing in.
    static void join(const Uuid& storeID);
    static void leave(const Uuid& storeID);

    // Starts one sign-in attempt of `member` for `origin` and returns at once. The attempt runs as its own
    // main-thread task and ends by calling member->redeemed() at most once: never when the member is gone or
    // the ticket no longer counts.
    static void takeTurn(std::weak_ptr<Member> member, Url origin, Ticket ticket);

    // Joins the store's flight, or starts one that runs `post`.
    static Taken flight(const Uuid& storeID, Url origin, std::function<Task<Redemption>()> post);

    // The tables, read-only: how many members of the store are signing in (none at zero), its kept token,
    // and whether one of its flights is under way.
    static std::optional<int> signing(const Uuid& storeID);
    static std::optional<Kept> kept(const Uuid& storeID);
    static bool isFlying(const Uuid& storeID);

private:
    struct Turn;
};

std::string_view describe(SignInGroup::Outcome outcome);

} // namespace vu
