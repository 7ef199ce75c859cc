/*
 * Each call is recorded first, then spends a scripted failure if there is one, and changes the
 * status only when there was none.
 */
#include "platform/fake/FakeLoginItem.h"

#include <utility>

namespace vu {

std::expected<void, FileError> FakeLoginItem::install()
{
    calls.push_back("install");
    if (auto failure = std::exchange(nextFailure, std::nullopt))
        return std::unexpected(*failure);
    // Installing again does not lift requiresApproval; enable() does.
    if (currentStatus != LoginItemStatus::requiresApproval)
        currentStatus = LoginItemStatus::enabled;
    return {};
}

std::expected<void, FileError> FakeLoginItem::remove()
{
    calls.push_back("remove");
    if (auto failure = std::exchange(nextFailure, std::nullopt))
        return std::unexpected(*failure);
    currentStatus = LoginItemStatus::notRegistered;
    return {};
}

std::expected<void, FileError> FakeLoginItem::enable()
{
    calls.push_back("enable");
    // The one scripted failure serves this call as well, so whichever call comes first spends it.
    if (auto failure = std::exchange(nextFailure, std::nullopt))
        return std::unexpected(*failure);
    currentStatus = LoginItemStatus::enabled;
    return {};
}

} // namespace vu
