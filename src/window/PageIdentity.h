#pragma once
// The identity of the page view inside one window: the server it shows and, for a page built for a link's
// request, that request's id. When it changes the window drops its page view, window model included, and
// builds a new one.

#include "base/Uuid.h"
#include "runtime/Vu.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vu {

struct PageIdentity {
    Vu::ID vu;
    std::optional<Uuid> link; // the Linked request's id; none for a page not built for a request

    // e.g. "PageIdentity(vu: local(name: default), link: none)"
    std::string describe() const;

    friend bool operator==(const PageIdentity&, const PageIdentity&) = default;
};

} // namespace vu

// The identity as a window value hashes it, then 0 for no link, or 1 and the link's id.
template<>
struct std::hash<vu::PageIdentity> {
    std::size_t operator()(const vu::PageIdentity& identity) const noexcept;
};
