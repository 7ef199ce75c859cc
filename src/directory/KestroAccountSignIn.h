#pragma once
// The one tracker of the Kestro account for the whole app. The account lives in the default local server, so
// this object holds no account data: it reads the account's state over that server's command channel when the
// app becomes active, when a menu opens and when the default server comes up, and signs the account out after
// the user confirms. It owns a KestroAccountSignInMachine and carries out the commands the machine asks for;
// each answer goes back into the machine as exactly one event. Main thread only.

#include "base/Followers.h"
#include "base/Observers.h"
#include "base/Task.h"
#include "base/Uuid.h"
#include "runtime/CommandChannel.h"
#include "directory/KestroAccountSignInState.h"
#include "directory/KestroCommands.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

class KestroAccountSignIn : public std::enable_shared_from_this<KestroAccountSignIn> {
public:
    // Asks the user whether to sign out, then calls the completion on the main thread: true to go ahead.
    using ConfirmSignOut = std::function<void(std::function<void(bool)> completion)>;
    // Runs one account command ("kestro-status" or "kestro-logout"); kestroAccount() on the channel unless a
    // test puts in a fake.
    using AccountCommand = std::function<Task<CommandChannel::Result<KestroAccountState>>(std::string command)>;

    // The tracker on the default server's channel. From now on the app becoming active and any menu beginning
    // to track each read the account again. Nothing is read yet. The only way to make a tracker, so that none
    // misses those occasions.
    static std::shared_ptr<KestroAccountSignIn> make(CommandChannel channel, ConfirmSignOut confirmSignOut,
                                                     AccountCommand command = {});

    const KestroAccountSignInMachine::Account& account() const { return machine_.account(); }
    const KestroAccountSignInMachine& machine() const { return machine_; }
    const CommandChannel& channel() const { return channel_; }

    // The handle through which the menus start a browser sign-in; the result shows at the next read.
    KestroSignIn signIn() const { return KestroSignIn { channel_ }; }

    // Asks the user first; signs out only when the answer is yes and this object still exists then.
    void signOut();

    // The default local server became attached or started: the server that holds the account answers now.
    void defaultVuCameUp() { apply(KestroAccountSignInMachine::Event::statusAsked()); }

    // Told after the machine (the account, or whether a read is under way) really changed; never at
    // registration.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    KestroAccountSignIn(CommandChannel channel, ConfirmSignOut confirmSignOut, AccountCommand command);

    void apply(const KestroAccountSignInMachine::Event& event);

    // One account command; holds the tracker until it has applied the answer.
    static Task<void> ask(std::shared_ptr<KestroAccountSignIn> self, std::string command, bool logout);

    KestroAccountSignInMachine machine_;
    CommandChannel channel_;
    ConfirmSignOut confirmSignOut_;
    AccountCommand command_;
    std::optional<Observers<KestroAccountSignIn>> observers_;
    Followers<> followers_;
};

} // namespace vu
