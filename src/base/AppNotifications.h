#pragma once
// App-wide notifications: the app became or stopped being the active application, a menu of the app began or
// ended tracking. The desktop backend posts them as they happen; model objects follow them through
// Observers<Owner>. There is no system notification center for these on Linux, so this is the app's own hub.
// Main thread only.

#include <cstdint>
#include <functional>
#include <string_view>

namespace vu {

enum class AppNotification {
    menuDidBeginTracking, // any menu of the app
    menuDidEndTracking,
    didBecomeActive, // the app became the active application
    didResignActive,
};

// The case name, e.g. "didBecomeActive".
std::string_view describe(AppNotification notification);

// Calls every registration of that notification, in order of registration: those made before the post
// began and not ended by the time their turn comes.
void post(AppNotification notification);

// The hub's registrations. Observers<Owner> is the way to use them; these are its building blocks.
namespace appNotifications {

using Registration = std::uint64_t;

// Registers a callback run on every post of that notification until remove(). Never answers 0.
Registration add(AppNotification notification, std::function<void()> callback);
// Ends a registration; nothing for one already ended. Safe while a post is calling it.
void remove(Registration registration);

} // namespace appNotifications

} // namespace vu
