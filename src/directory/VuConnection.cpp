#include "directory/VuConnection.h"

#include <fmt/format.h>

namespace vu {

namespace {

std::string seconds(Duration d)
{
    return fmt::format("{}s", std::chrono::duration<double>(d).count());
}

// The tasks hold their own copies of what they need, so they never refer back to the connection.
Task<VuConnection::Result<Url>> widened(Task<CommandChannel::Result<Url>> task)
{
    auto result = co_await std::move(task);
    if (!result)
        co_return std::unexpected(VuConnectionError(std::move(result.error())));
    co_return std::move(*result);
}

Task<void> nothingToKeepUp() { co_return; }

} // namespace

std::string VuWait::describe() const
{
    if (auto fixed = as<Fixed>())
        return "fixed(" + seconds(fixed->interval) + ")";
    auto backoff = as<Backoff>();
    return "backoff(first: " + seconds(backoff->first) + ", longest: " + seconds(backoff->longest) + ")";
}

Task<VuConnection::Result<Url>> LocalConnection::origin() { return widened(channel_.origin()); }

Task<VuConnection::Result<Url>> LocalConnection::signInLink(Url address)
{
    return widened(channel_.ownerLink(std::move(address)));
}

Task<void> LocalConnection::keepUp() { return nothingToKeepUp(); }

} // namespace vu
