#pragma once
// The one rule by which the app reads a number out of JSON it was given: a JSON number, and a boolean is not
// one. The command channel reads a status answer's port with it, and the page bridge's wire readers build on
// it (HostBridgeWire::number), so both sides keep exactly the same rule.

#include "base/Json.h"

#include <optional>

namespace vu {

// `value` is absent (nullptr) when the member is missing. Answers the value as a double when it is a JSON
// number, none for anything else (null, string, boolean, array, object).
std::optional<double> jsonNumber(const Json* value);

} // namespace vu
