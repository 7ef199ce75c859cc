/*
 * Decides which refreshes start, as pure state changes without input or output. take() checks the
 * event, moves the phase from waiting through loading to ready, and leaves the sources to
 * requestAll() and end(). These two keep one state per source, and a refresh is returned only when
 * a source leaves idle or ends while stale. The caller must start each returned refresh and report
 * its end, or that source stays refreshing.
 */
#include "directory/VuDirectoryState.h"

#include <fmt/format.h>

namespace vu {

std::string VuDirectoryMachine::Phase::describe() const
{
    if (auto* loading = as<Loading>())
        return fmt::format("loading(pending: {{{}}})", fmt::join(loading->pending, ", "));
    return is<Waiting>() ? "waiting" : "ready";
}

std::string VuDirectoryMachine::Refresh::describe() const
{
    if (auto* refreshing = as<Refreshing>())
        return fmt::format("refreshing(stale: {})", refreshing->stale);
    return "idle";
}

std::string VuDirectoryMachine::Event::describe() const
{
    struct Names {
        std::string operator()(const Ended& e) const { return fmt::format("ended(source: {})", e.source); }
        std::string operator()(const Launched&) const { return "launched"; }
        std::string operator()(const Activated&) const { return "activated"; }
        std::string operator()(const MenuOpened&) const { return "menuOpened"; }
        std::string operator()(const RefreshAsked&) const { return "refreshAsked"; }
        std::string operator()(const LocalChanged&) const { return "localChanged"; }
    };
    return visit(Names {});
}

std::string VuDirectoryMachine::Effect::describe() const
{
    return fmt::format("refresh(source: {})", std::get<Refresh>(value_).source);
}

std::string VuDirectoryMachine::describe() const
{
    std::vector<std::string> refreshes;
    for (const auto& refresh : sources_)
        refreshes.push_back(refresh.describe());
    return fmt::format("{} [{}]", phase_.describe(), fmt::join(refreshes, ", "));
}

// Idle sources start now; busy ones are only marked stale. From [idle, refreshing(stale: false)]
// it returns a refresh of source 0 and leaves [refreshing(stale: false), refreshing(stale: true)].
// Further requests keep a stale source stale, so any number of them costs one extra run.
std::vector<VuDirectoryMachine::Effect> VuDirectoryMachine::requestAll()
{
    std::vector<Effect> effects;
    for (std::size_t p = 0; p < sources_.size(); ++p) {
        // Tested before the assignment below, which makes every source non-idle.
        if (sources_[p].is<Refresh::Idle>())
            effects.push_back(Effect::refresh(p));
        sources_[p] = Refresh::refreshing(!sources_[p].is<Refresh::Idle>());
    }
    return effects;
}

// The position must be in range; take() checks it first. A stale source goes straight to its next
// run with the mark cleared, and an end for an idle source leaves it idle.
std::vector<VuDirectoryMachine::Effect> VuDirectoryMachine::end(std::size_t source)
{
    auto* refreshing = sources_[source].as<Refresh::Refreshing>();
    if (refreshing && refreshing->stale) {
        sources_[source] = Refresh::refreshing(false);
        return { Effect::refresh(source) };
    }
    sources_[source] = Refresh::idle();
    return {};
}

std::vector<VuDirectoryMachine::Effect> VuDirectoryMachine::take(const Event& event)
{
    auto* ended = event.as<Event::Ended>();
    // An end for a source the directory does not have is nobody's refresh.
    if (ended && ended->source >= sources_.size())
        return {};

    if (phase_.is<Phase::Waiting>()) {
        if (!event.is<Event::Launched>())
            return {};
        std::set<std::size_t> pending;
        for (std::size_t p = 0; p < sources_.size(); ++p)
            pending.insert(p);
        // With no sources no end would ever arrive to empty the set, so the phase goes directly to
        // ready.
        phase_ = pending.empty() ? Phase::ready() : Phase::loading(std::move(pending));
        return requestAll();
    }

    if (auto* loading = phase_.as<Phase::Loading>()) {
        if (ended) {
            auto effects = end(ended->source);
            // A source leaves pending on its first end, even when that end runs it once more.
            auto pending = loading->pending;
            pending.erase(ended->source);
            phase_ = pending.empty() ? Phase::ready() : Phase::loading(std::move(pending));
            return effects;
        }
        // While the first listing loads, only explicit requests and local changes refresh again.
        if (event.is<Event::RefreshAsked>() || event.is<Event::LocalChanged>())
            return requestAll();
        return {};
    }

    // Ready.
    if (ended)
        return end(ended->source);
    // A second launch asks for nothing; the remaining events all request every source.
    if (event.is<Event::Launched>())
        return {};
    return requestAll();
}

} // namespace vu
