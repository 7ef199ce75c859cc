#include "runtime/JsonNumber.h"

namespace vu {

std::optional<double> jsonNumber(const Json* value)
{
    // nlohmann keeps booleans apart from numbers, so is_number() is already false for true and false.
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace vu
