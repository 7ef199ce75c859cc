/*
 * Gives a page identity its readable text and its hash; both read the same two fields that
 * equality compares, so equal identities have equal hashes.
 */
#include "window/PageIdentity.h"

#include "window/HashMix.h"

#include <fmt/format.h>

namespace vu {

std::string PageIdentity::describe() const
{
    return fmt::format("PageIdentity(vu: {}, link: {})", vu.describe(), link ? link->text() : "none");
}

} // namespace vu

std::size_t std::hash<vu::PageIdentity>::operator()(const vu::PageIdentity& identity) const noexcept
{
    std::size_t seed = std::hash<vu::Vu::ID>()(identity.vu);
    vu::hashMix(seed, identity.link ? 1 : 0);
    if (identity.link)
        vu::hashMix(seed, std::hash<vu::Uuid>()(*identity.link));
    return seed;
}
