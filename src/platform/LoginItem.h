#pragma once
// The desktop's record that starts the app when the user logs in. On Linux it is an XDG autostart entry;
// the entry starts the app with loginFlag, which is how the app knows it was started at login.

#include "base/FileError.h"

#include <expected>
#include <string_view>

namespace vu {

// The argument the login item starts the app with.
inline constexpr std::string_view loginFlag = "--login";

enum class LoginItemStatus {
    notRegistered,
    enabled,
    // Present, but switched off by the user in the desktop's startup settings: the app leaves it so.
    requiresApproval,
    // The app's own executable cannot be named, so no entry can start it.
    notFound,
};

// The case name, e.g. "requiresApproval".
std::string_view describe(LoginItemStatus status);

class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Read from the desktop at each call.
    virtual LoginItemStatus status() const = 0;
    // Puts the app's entry in place; an entry the user switched off stays as it is.
    virtual std::expected<void, FileError> install() = 0;
    // Removes the app's entry, whatever form an earlier copy of the app wrote it in; having none is success.
    virtual std::expected<void, FileError> remove() = 0;
    // Puts the app's entry in place and switched on, also where the user had switched it off: only for the
    // user's own request to let the app open at login.
    virtual std::expected<void, FileError> enable() = 0;
};

} // namespace vu
