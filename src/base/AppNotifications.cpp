#include "base/AppNotifications.h"

#include "base/MainLoop.h"

#include <map>
#include <memory>
#include <vector>

namespace vu {

namespace {

struct Entry {
    AppNotification notification;
    std::shared_ptr<std::function<void()>> callback;
};

struct Hub {
    appNotifications::Registration next = 1;
    std::map<appNotifications::Registration, Entry> entries; // ordered by registration
};

Hub& hub()
{
    // Never destroyed: an owner that outlives static destruction may still end its registrations.
    static Hub* instance = new Hub;
    return *instance;
}

} // namespace

std::string_view describe(AppNotification notification)
{
    switch (notification) {
    case AppNotification::menuDidBeginTracking:
        return "menuDidBeginTracking";
    case AppNotification::menuDidEndTracking:
        return "menuDidEndTracking";
    case AppNotification::didBecomeActive:
        return "didBecomeActive";
    case AppNotification::didResignActive:
        return "didResignActive";
    }
    return "unknown";
}

void post(AppNotification notification)
{
    assertMainThread("post(AppNotification)");
    auto& entries = hub().entries;
    std::vector<appNotifications::Registration> due;
    for (const auto& [registration, entry] : entries) {
        if (entry.notification == notification)
            due.push_back(registration);
    }
    for (auto registration : due) {
        // A callback may end later registrations, or its own: each is looked up again when its turn comes.
        auto found = entries.find(registration);
        if (found == entries.end())
            continue;
        auto callback = found->second.callback; // kept alive through the call, even if it removes itself
        (*callback)();
    }
}

namespace appNotifications {

Registration add(AppNotification notification, std::function<void()> callback)
{
    assertMainThread("appNotifications::add");
    auto& state = hub();
    auto registration = state.next++;
    state.entries.emplace(registration,
                          Entry { notification, std::make_shared<std::function<void()>>(std::move(callback)) });
    return registration;
}

void remove(Registration registration)
{
    assertMainThread("appNotifications::remove");
    hub().entries.erase(registration);
}

} // namespace appNotifications

} // namespace vu
