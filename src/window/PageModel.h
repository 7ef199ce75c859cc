#pragma once
// The driver of one window's state machine. It feeds the machine every event (from the page host, the
// bridge, the window and its own timers), logs each change of state, hands each new state to the page view
// and carries out the effects the machine answers with: page loads, sign-in checks and redemptions, asking
// the connection for the server's origin, back-off waits and the bridge's hello.
//
// Asynchronous work runs only inside run(), which the page view starts for its time on screen; a newer
// run() takes over from an older one, and between runs events are still applied while page loads wait for
// the next run. Work that comes back after the world moved on is recognised by counters stamped on it when
// it was queued (runs, sign-ins, waits, loadings) and dropped. Main thread only.

#include "base/Clock.h"
#include "base/Followers.h"
#include "base/Task.h"
#include "base/Uuid.h"
#include "page/BridgeOutbox.h"
#include "page/PageFailure.h"
#include "page/PageMessage.h"
#include "page/SafeAreas.h"
#include "page/SignInGroup.h"
#include "directory/VuConnection.h"
#include "window/PageView.h"
#include "window/WindowMachine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

class PageModel final : public SignInGroup::Member, public std::enable_shared_from_this<PageModel> {
public:
    using Event = WindowState::Event;
    using Effect = WindowState::Effect;

    // How long a loading may take before the window offers to show the page anyway.
    static constexpr Duration slowLimit = std::chrono::seconds(8);
    // The waits of a window whose server no source lists back off like a Kestro server's: such a server
    // rarely comes back by itself, and many restored windows asking every second load the machine for nothing.
    static constexpr Duration unlistedFirstWait = std::chrono::seconds(5);
    static constexpr Duration unlistedLongestWait = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds loadTimeout = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds signInDocumentTimeout = std::chrono::seconds(5);

    // Installs itself as the outbox's script-outcome callback (held weakly) and brings the outbox's origin
    // and speaking in line with the machine's state.
    static std::shared_ptr<PageModel> make(WindowMachine machine, std::shared_ptr<VuConnection> connection,
                                           Uuid storeID, std::shared_ptr<BridgeOutbox> outbox, Clock& clock);
    // Leaves the sign-in group when it is a member.
    ~PageModel() override;
    PageModel(const PageModel&) = delete;
    PageModel& operator=(const PageModel&) = delete;

    const WindowMachine& machine() const { return machine_.get(); }
    const WindowState& state() const { return machine_.get().state(); }
    // Told when the machine changes (its state, its recovery or its route); an equal machine is silent.
    Uuid followMachine(std::function<void(const WindowMachine&)> handler);
    void unfollowMachine(const Uuid& token);

    // Held weakly.
    void attach(std::weak_ptr<PageView> view);

    // The run loop. Returns when its task is cancelled or a newer run has begun, after every piece of work
    // it started has ended; until then it keeps the model alive.
    Task<void> run();

    // Feeds one event to the machine and carries out its effects, in order; the answer is informational.
    std::vector<Effect> apply(const Event& event);

    // Whether the user can see the window, and that the user turned to it: a backing-off wait pauses while
    // the window is not seen, and turning to it starts the back-off over and asks again.
    void follow(bool watched);
    void attended();

    // Whether the directory lists the window's server (it does until told otherwise). While it does not, the
    // waits back off from unlistedFirstWait; when it lists it again, the window asks at once.
    void followListing(bool listed);
    bool isListed() const { return listed_; }

    // What the page host reports. The operations that read the page do nothing without a page view.

    // Every bridge message of the page.
    void take(const PageMessage& message);
    // A provisional navigation started, committed, finished; a navigation failed.
    void navigationStarted();
    void committed();
    void finished();
    void failed(const PageFailure& failure);
    // Asked by the navigation policy: a navigation of the page to `url` means the server was lost (the
    // window then falls back to waiting for it).
    bool losesTheVu(const Url& url);
    void addressChanged();

    // Commands of the window's cover, controls and menus.
    void signIn();
    void showAnyway();
    // Does what the state's reload value promises: reload in place, sign in again, or ask again.
    void reload();
    // In waitingForVu with a run loop active, ends the wait at once.
    void askAgain();
    // Sends the shown page to its root.
    void goHome();
    // The window's chrome measured new safe areas.
    void measured(SafeAreas areas);

    // The route of the page now shown, else the last one known, else the one the machine returns to.
    std::optional<std::string> shownRoute() const;

    // A navigation error that counts as the server being unreachable: it cannot be connected to or found,
    // the connection was lost, or the request timed out.
    static bool unreachable(const NavigationError& error);

    // SignInGroup::Member.
    Uuid storeID() const override { return storeID_; }
    std::shared_ptr<VuConnection> connection() const override { return connection_; }
    std::shared_ptr<PageSignIn::Evaluator> signInPage() const override { return view_.lock(); }
    std::optional<SignInGroup::Redeeming> post() const override { return post_; }
    void setPost(std::optional<SignInGroup::Redeeming> post) override { post_ = std::move(post); }
    bool counts(const SignInGroup::Ticket& ticket) const override;
    void redeemed(SignInGroup::Outcome outcome, const SignInGroup::Ticket& ticket) override;

    // The translation of what the check script found into the machine's terms.
    WindowState::Checked checked(const KeptSignIn& kept) const;

    // For the owner's decisions and for tests.
    bool isRunning() const { return pending_ != nullptr; }
    bool isSigning() const { return signing_; }
    std::uint64_t runs() const { return runs_; }
    std::uint64_t signIns() const { return signIns_; }
    std::uint64_t loadings() const { return loadings_; }
    std::uint64_t waits() const { return waits_; }
    const std::optional<Effect>& deferredLoad() const { return deferredLoad_; }
    const std::optional<std::string>& lastRoute() const { return lastRoute_; }
    const std::optional<Duration>& backoff() const { return backoff_; }
    Instant slowAt() const { return slowAt_; }

    // Queued work of a run, stamped with the counters of the moment it was queued.
    struct Pending {
        struct Work {
            Effect effect;
            std::uint64_t signIn;
            std::uint64_t run;
        };
        struct Wait {
            std::uint64_t wait;
            Duration after;
            std::uint64_t signIn;
            std::uint64_t run;
        };
        struct Slow {
            std::uint64_t loading;
            Instant at;
            std::uint64_t run;
        };
        std::variant<Work, Wait, Slow> value;
    };
    struct Queue;

private:
    PageModel(WindowMachine machine, std::shared_ptr<VuConnection> connection, Uuid storeID,
              std::shared_ptr<BridgeOutbox> outbox, Clock& clock);

    void execute(const Effect& effect);
    void start(const Effect& effect);
    void queue(Pending item);
    Task<void> perform(Pending item);
    Task<std::optional<Event>> result(Effect effect);
    bool followBridge(const WindowState& state);
    void followAnswers(const WindowState& before);
    void followSigning(bool signing);
    VuWait waiting() const;
    Duration nextWait();
    bool pausesWaits() const;
    void scriptEnded(ScriptOutcome outcome);
    bool measuredView() const;
    // The page route of the view's address when it is on the state's origin.
    std::optional<std::string> route() const;
    void navigationFailed(bool lost);

    Observable<WindowMachine> machine_;
    std::uint64_t runs_ = 0;
    std::uint64_t signIns_ = 0;
    std::shared_ptr<Queue> pending_;
    Instant slowAt_;
    std::uint64_t loadings_ = 0;
    std::uint64_t waits_ = 0;
    bool answered_ = true;
    std::optional<Effect> deferredLoad_;
    std::optional<std::string> lastRoute_;
    bool signing_ = false;
    std::optional<SignInGroup::Redeeming> post_;
    Uuid storeID_;
    std::shared_ptr<VuConnection> connection_;
    std::shared_ptr<BridgeOutbox> outbox_;
    std::weak_ptr<PageView> view_;
    Clock& clock_;
    std::optional<Duration> backoff_;
    bool watched_ = true;
    bool listed_ = true;
};

} // namespace vu
