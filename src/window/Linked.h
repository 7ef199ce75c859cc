#pragma once
// A request from a link that a window is showing: the route asked for on the window's server. Every request
// gets a fresh id, so asking twice for the same route still gives two page identities and the page is
// rebuilt each time.

#include "base/Uuid.h"
#include "runtime/Vu.h"

#include <string>

namespace vu {

struct Linked {
    Uuid id;
    Vu::ID vu;         // the window's server when the request was taken
    std::string route; // the requested route

    // A new request, with a fresh random id.
    Linked(Vu::ID vu, std::string route);
    Linked(Uuid id, Vu::ID vu, std::string route);

    friend bool operator==(const Linked&, const Linked&) = default;
};

} // namespace vu
