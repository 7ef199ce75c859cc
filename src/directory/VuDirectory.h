#pragma once
// The app's one list of Vu servers, shared by every window, menu, switcher and link opener. It owns the
// sources (this machine first, then the Kestro account), merges their listings into one list in which a
// server that both list is one entry, and decides through VuDirectoryMachine when each source refreshes.
// It keeps no copy of the servers: every list it answers is worked out afresh from the sources' current
// listings, so it is never out of step with them. Main thread only.

#include "base/Followers.h"
#include "base/Observers.h"
#include "base/Task.h"
#include "base/TaskScope.h"
#include "base/Uuid.h"
#include "runtime/LocalVus.h"
#include "runtime/Vu.h"
#include "directory/VuDirectoryState.h"
#include "directory/VuSource.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vu {

class VuDirectory : public std::enable_shared_from_this<VuDirectory> {
public:
    using Sources = std::vector<std::shared_ptr<VuSource>>;

    // Follows the local servers' state changes and the app becoming active or a menu opening; refreshes
    // nothing until launched().
    static std::shared_ptr<VuDirectory> make(Sources sources, std::shared_ptr<LocalVus> localVus);
    ~VuDirectory();
    VuDirectory(const VuDirectory&) = delete;
    VuDirectory& operator=(const VuDirectory&) = delete;

    // Fixed at creation; their order decides whose entry wins a merge (the first).
    const Sources& sources() const { return sources_; }
    const VuDirectoryMachine& machine() const { return machine_; }
    const std::shared_ptr<LocalVus>& localVus() const { return localVus_; }

    // Once, when launch is complete.
    void launched() { apply(VuDirectoryMachine::Event::launched()); }
    // Whenever the desktop asks for the app's dock menu.
    void dockMenuOpened() { apply(VuDirectoryMachine::Event::menuOpened()); }
    void refresh() { apply(VuDirectoryMachine::Event::refreshAsked()); }

    // The combined list of every source, in source order; no sorting.
    std::vector<Vu> vus() const;
    // The entries of the combined list first listed by that source, so a Kestro server joined to a server on
    // this machine shows only in this machine's section.
    std::vector<Vu> vus(const VuSource& source) const;
    // The entry for that identity, following the links first: a Kestro identity joined to a server on this
    // machine answers that server's entry, which carries both routes.
    std::optional<Vu> vu(const Vu::ID& id) const;
    // The local servers that are on.
    std::vector<Vu> onHere() const;

    // Told after the machine or a source's listing or title really changed; never at registration. So a
    // reader of vu() or vus() that follows the directory hears of every change of what they answer.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    struct Entry {
        Vu vu;
        VuSource::Identity source;
    };

    VuDirectory(Sources sources, std::shared_ptr<LocalVus> localVus);

    void apply(const VuDirectoryMachine::Event& event);
    // Kestro identities joined to the servers on this machine that claim their server name.
    std::unordered_map<Vu::ID, Vu::ID> links() const;
    std::vector<Entry> combined(const std::unordered_map<Vu::ID, Vu::ID>& links) const;
    std::vector<Entry> combined() const { return combined(links()); }

    Sources sources_;
    VuDirectoryMachine machine_;
    std::shared_ptr<LocalVus> localVus_;
    std::optional<Uuid> localFollower_;
    std::vector<Uuid> sourceFollowers_;
    std::optional<Observers<VuDirectory>> observers_;
    Followers<> followers_;
    // The sources' refreshes; they end with the directory. Last, so they end before the rest.
    TaskScope refreshes_;
};

// The refresh action windows call when their server stops answering. Holds its directory weakly: a window
// must not keep the directory alive.
struct RefreshVusAction {
    std::weak_ptr<VuDirectory> directory;

    // Refreshes the directory when there is one; nothing otherwise.
    void operator()() const;
};

} // namespace vu
