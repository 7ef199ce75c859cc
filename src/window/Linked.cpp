/*
 * Builds link requests; the constructor without an id draws a random one.
 */
#include "window/Linked.h"

namespace vu {

Linked::Linked(Vu::ID vu, std::string route) : Linked(Uuid::random(), std::move(vu), std::move(route)) { }

Linked::Linked(Uuid id, Vu::ID vu, std::string route) : id(id), vu(std::move(vu)), route(std::move(route)) { }

} // namespace vu
