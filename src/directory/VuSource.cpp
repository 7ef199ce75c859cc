/*
 * Gives access to a listing's servers whatever its case, and publishes a source's changes. The
 * hash goes through vus() as well, so it covers the servers of both cases that hold any.
 */
#include "directory/VuSource.h"

#include <fmt/format.h>

namespace vu {

const std::vector<Vu>& VuListing::vus() const
{
    // The result is a reference, so the cases without servers need an empty vector that outlives
    // the call.
    static const std::vector<Vu> none;
    if (auto loaded = as<Loaded>())
        return loaded->vus;
    if (auto failed = as<Failed>())
        return failed->vus;
    return none;
}

std::string VuListing::describe() const
{
    struct Describe {
        std::string operator()(const Loading&) const { return "loading"; }
        std::string operator()(const Loaded& l) const { return fmt::format("loaded({} Vus)", l.vus.size()); }
        std::string operator()(const Failed& f) const { return fmt::format("failed(why: {}, {} Vus)", f.why, f.vus.size()); }
        std::string operator()(const SignedOut& s) const
        {
            return fmt::format("signedOut(signIn: {})", s.signIn.channel.dataDirectory().string());
        }
        std::string operator()(const NotEnabled&) const { return "notEnabled"; }
        std::string operator()(const Unavailable&) const { return "unavailable"; }
    };
    return visit(Describe {});
}

void VuSource::setListing(VuListing listing)
{
    if (listing == listing_)
        return;
    // Stored before notifying, so a follower that reads listing() in its handler sees the new one.
    listing_ = std::move(listing);
    followers_.notify();
}

} // namespace vu

std::size_t std::hash<vu::VuListing>::operator()(const vu::VuListing& listing) const noexcept
{
    // Starting from the case index sets apart cases without data, such as loading and unavailable,
    // and also loaded from failed with the same servers.
    std::size_t seed = listing.value().index();
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (auto failed = listing.as<vu::VuListing::Failed>())
        mix(std::hash<std::string>()(failed->why));
    if (auto signedOut = listing.as<vu::VuListing::SignedOut>())
        mix(std::hash<vu::KestroSignIn>()(signedOut->signIn));
    for (const auto& server : listing.vus())
        mix(std::hash<vu::Vu>()(server));
    return seed;
}
