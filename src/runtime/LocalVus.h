#pragma once
// The app's one collection of local Vu servers. It always holds the default server, makes a further one the
// first time it is asked for by identity, remembers in the user defaults which servers the user switched on
// ("vusSwitchedOn"), starts the switched-on servers after launch, and relays every server's state changes to
// its own followers with the server's identity. Main thread only; it never fails.

#include "base/Defaults.h"
#include "base/Followers.h"
#include "base/Task.h"
#include "runtime/LocalVu.h"
#include "runtime/Vu.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vu {

class LocalVus : public std::enable_shared_from_this<LocalVus> {
public:
    using Maker = std::function<std::shared_ptr<LocalVu>(const std::string& name)>;

    static constexpr const char* switchedOnKey = "vusSwitchedOn";
    static constexpr Duration startDeadline = std::chrono::seconds(60);

    // The only way to make a collection: it relays the default server's changes from the start.
    static std::shared_ptr<LocalVus> make(std::shared_ptr<Defaults> defaults, Maker make);
    // The app's collection: each server has its data directory in the home folder, the given payload and
    // copies, and the 60-second start deadline.
    static std::shared_ptr<LocalVus> forApp(std::shared_ptr<Defaults> defaults,
                                            std::optional<std::filesystem::path> payload,
                                            std::shared_ptr<RuntimeCopies> copies);

    const std::shared_ptr<LocalVu>& defaultVu() const { return defaultVu_; }
    // Whether the app carries a runtime payload to start servers from.
    bool canStart() const { return defaultVu_->canStart(); }

    // The local server with that identity, made on first use; none for a Kestro identity or an invalid name.
    // Starts nothing.
    std::shared_ptr<LocalVu> start(const Vu::ID& id);

    void switchOn(const Vu::ID& id);
    void switchOff(const Vu::ID& id);
    // A listed server picked from a menu: switched on unless it is running or starting.
    void picked(const Vu& vu);

    bool isSwitchedOn(const std::string& name) const;
    bool anySwitchedOn() const;

    // Once, after the app has launched; `login` when it was opened as a login item.
    void launched(bool login);

    // Stops every local server of the list together; completes when all have finished stopping.
    Task<void> stop(std::vector<Vu> vus);

    Uuid follow(std::function<void(const Vu::ID&, const LocalVuState&)> handler);
    void unfollow(const Uuid& token);

private:
    LocalVus(std::shared_ptr<Defaults> defaults, Maker make);

    // The record read afresh, wrong-typed entries left out.
    std::map<std::string, bool> choices() const;
    void remember(const std::string& name, bool on);
    void followStart(const Vu::ID& id, const std::shared_ptr<LocalVu>& vu);
    void relay(const Vu::ID& id, const LocalVuState& state);

    std::shared_ptr<Defaults> defaults_;
    Maker make_;
    std::shared_ptr<LocalVu> defaultVu_;
    std::unordered_map<Vu::ID, std::shared_ptr<LocalVu>> starts_;
    Followers<Vu::ID, LocalVuState> followers_;
};

} // namespace vu
