/*
 * Feeds signals to the refresh machine and works out the merged server list. Local state changes,
 * app activation, menus and explicit requests reach apply(), which stores the machine's next
 * state, tells followers and then spawns the refreshes it was handed; the end of a refresh comes
 * back through apply() too. A source's own change skips the machine and only notifies followers.
 * Readers go through links(), which pairs Kestro identities with the servers claiming them, and
 * combined(), which folds each pair into one entry.
 */
#include "directory/VuDirectory.h"

#include <algorithm>
#include <string>

namespace vu {

std::shared_ptr<VuDirectory> VuDirectory::make(Sources sources, std::shared_ptr<LocalVus> localVus)
{
    // The handlers below need a weak pointer, which exists only once a shared_ptr owns the object,
    // so they are registered here and not in the constructor. That constructor is private, hence
    // the plain new.
    std::shared_ptr<VuDirectory> directory(new VuDirectory(std::move(sources), std::move(localVus)));
    std::weak_ptr<VuDirectory> weak = directory;

    if (directory->localVus_) {
        directory->localFollower_ = directory->localVus_->follow([weak](const Vu::ID&, const LocalVuState& state) {
            if (!state.is(LocalVuState::Kind::started) && !state.is(LocalVuState::Kind::stopped))
                return;
            if (auto self = weak.lock())
                self->apply(VuDirectoryMachine::Event::localChanged());
        });
    }

    // Tokens are stored in source order, so token i belongs to source i when the destructor
    // unfollows.
    for (const auto& source : directory->sources_) {
        directory->sourceFollowers_.push_back(source->follow([weak] {
            if (auto self = weak.lock())
                self->followers_.notify();
        }));
    }

    auto& observers = directory->observers_.emplace(weak);
    observers.observe(AppNotification::didBecomeActive,
                      [](VuDirectory& self) { self.apply(VuDirectoryMachine::Event::activated()); });
    observers.observe(AppNotification::menuDidBeginTracking,
                      [](VuDirectory& self) { self.apply(VuDirectoryMachine::Event::menuOpened()); });
    return directory;
}

// The machine's size is read from the member, which is declared, and so initialized, before
// machine_; the parameter has been moved from by then.
VuDirectory::VuDirectory(Sources sources, std::shared_ptr<LocalVus> localVus)
    : sources_(std::move(sources))
    , machine_(sources_.size())
    , localVus_(std::move(localVus))
{
}

VuDirectory::~VuDirectory()
{
    if (localVus_ && localFollower_)
        localVus_->unfollow(*localFollower_);
    for (std::size_t i = 0; i < sourceFollowers_.size() && i < sources_.size(); ++i)
        sources_[i]->unfollow(sourceFollowers_[i]);
}

void VuDirectory::apply(const VuDirectoryMachine::Event& event)
{
    // The event runs on a copy so that only a real change notifies: a menu opening before launch
    // leaves the machine equal and tells nobody. The new state is stored before followers hear, so
    // one that calls refresh() from its handler works on the current state.
    auto next = machine_;
    auto effects = next.take(event);
    if (next != machine_) {
        machine_ = std::move(next);
        followers_.notify();
    }
    // Each refresh is a task of its own, not waited for: the sources' refreshes overlap. The machine is
    // stored already, so a refresh that ends before spawn() returns applies its end to the current state.
    for (const auto& effect : effects) {
        const auto position = effect.as<VuDirectoryMachine::Effect::Refresh>()->source;
        refreshes_.spawn(sources_[position]->refresh(), [this, position] {
            apply(VuDirectoryMachine::Event::ended(position));
        });
    }
}

std::unordered_map<Vu::ID, Vu::ID> VuDirectory::links() const
{
    // Every listing's servers, source after source: the first server naming a Kestro server claims it.
    std::unordered_map<std::string, Vu::ID> claims;
    for (const auto& source : sources_) {
        for (const auto& listed : source->listing().vus()) {
            if (listed.kestroServer)
                claims.try_emplace(*listed.kestroServer, listed.id);
        }
    }
    // Only the server name joins: the gateway and organization play no part. A shared server is someone
    // else's and never joins.
    std::unordered_map<Vu::ID, Vu::ID> links;
    for (const auto& source : sources_) {
        for (const auto& listed : source->listing().vus()) {
            const auto* kestro = listed.id.as<Vu::ID::Kestro>();
            if (listed.shared || !kestro)
                continue;
            // If a local server names "s1" and the account lists an unshared Kestro server "s1",
            // the Kestro identity maps to the local one. Without a claim it gets no link and stays
            // an entry of its own.
            if (auto claim = claims.find(kestro->server); claim != claims.end())
                links.insert_or_assign(listed.id, claim->second);
        }
    }
    return links;
}

std::vector<VuDirectory::Entry> VuDirectory::combined(const std::unordered_map<Vu::ID, Vu::ID>& joined) const
{
    std::vector<Entry> entries;
    // Holds positions in entries, not pointers, because entries may reallocate as it grows.
    std::unordered_map<Vu::ID, std::size_t> filed;
    for (const auto& source : sources_) {
        for (const auto& listed : source->listing().vus()) {
            auto link = joined.find(listed.id);
            const Vu::ID& key = link != joined.end() ? link->second : listed.id;
            auto found = filed.find(key);
            if (found == filed.end()) {
                filed.emplace(key, entries.size());
                entries.push_back(Entry { listed, source->identity() });
                continue;
            }
            // The first entry keeps its identity, name, showability, position and source.
            Vu& entry = entries[found->second].vu;
            // Only an uncertain state gives way, and only to running; any other state of the first
            // entry stands.
            if ((entry.state == Vu::State::notAnswering || entry.state == Vu::State::unknown)
                && listed.state == Vu::State::running)
                entry.state = Vu::State::running;
            // Listed routes are compared with a snapshot of those held before: with [A] held and
            // [A, B] listed, the entry ends with [A, B].
            const auto before = entry.routes;
            for (const auto& route : listed.routes) {
                if (std::find(before.begin(), before.end(), route) == before.end())
                    entry.routes.push_back(route);
            }
            if (!entry.kestroServer)
                entry.kestroServer = listed.kestroServer;
            entry.shared = false;
        }
    }
    return entries;
}

std::vector<Vu> VuDirectory::vus() const
{
    std::vector<Vu> all;
    for (auto& entry : combined())
        all.push_back(std::move(entry.vu));
    return all;
}

std::vector<Vu> VuDirectory::vus(const VuSource& source) const
{
    std::vector<Vu> listed;
    for (auto& entry : combined()) {
        if (entry.source == source.identity())
            listed.push_back(std::move(entry.vu));
    }
    return listed;
}

std::optional<Vu> VuDirectory::vu(const Vu::ID& id) const
{
    // The links are worked out once and used for both the key and the merge, so the two agree.
    const auto joined = links();
    auto link = joined.find(id);
    const Vu::ID& key = link != joined.end() ? link->second : id;
    for (auto& entry : combined(joined)) {
        if (entry.vu.id == key)
            return std::move(entry.vu);
    }
    return std::nullopt;
}

std::vector<Vu> VuDirectory::onHere() const
{
    std::vector<Vu> on;
    for (auto& listed : vus()) {
        // The merged state is tested: a local server that is notAnswering counts as running here
        // when its joined Kestro server runs.
        if (listed.id.is<Vu::ID::Local>() && isOn(listed.state))
            on.push_back(std::move(listed));
    }
    return on;
}

void RefreshVusAction::operator()() const
{
    if (auto target = directory.lock())
        target->refresh();
}

} // namespace vu
