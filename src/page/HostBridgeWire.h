#pragma once
// The readers of values in the messages a server page posts to the app. Each takes the member's JSON value,
// absent (nullptr) when the member is missing, and answers none for a value that breaks its rule.

#include "base/Json.h"

#include <optional>

namespace vu {

struct HostBridgeWire {
    // A JSON number, as a double; a boolean is not a number. The command channel reads with the same rule
    // (vu/JsonNumber.h holds it, below this layer).
    static std::optional<double> number(const Json* value);
};

} // namespace vu
