#include "page/HostBridgeWire.h"

#include "vu/JsonNumber.h"

namespace vu {

std::optional<double> HostBridgeWire::number(const Json* value) { return jsonNumber(value); }

} // namespace vu
