#pragma once
// The registrations of one owner object to app-wide notifications. The owner keeps its Observers; the
// Observers holds the owner weakly and hands it to each handler, so a handler needs to capture nothing (one
// that captured its owner strongly would keep it alive through the owner's own Observers). Registrations end
// with removeAll() or when the Observers goes. Main thread only.

#include "base/AppNotifications.h"
#include "base/MainLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vu {

template<class Owner>
class Observers {
public:
    using Handler = std::function<void(Owner&)>;

    explicit Observers(std::weak_ptr<Owner> owner) : owner_(std::move(owner)) { }
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    // Ends every registration on the main thread; from another thread the ending is handed over to it, and
    // a post in between calls no handler.
    ~Observers()
    {
        live_->store(false);
        if (isMainThread()) {
            removeAll();
        } else if (!registrations_.empty()) {
            postToMain([registrations = std::move(registrations_)] {
                for (auto registration : registrations)
                    appNotifications::remove(registration);
            });
        }
    }

    // Calls the handler with the owner on every post of the notification, or nothing once the owner is gone.
    // Registering the same thing twice gives two calls.
    void observe(AppNotification notification, Handler handler)
    {
        auto callback = [live = live_, owner = owner_, handler = std::move(handler)] {
            if (!live->load())
                return;
            if (auto alive = owner.lock())
                handler(*alive);
        };
        registrations_.push_back(appNotifications::add(notification, std::move(callback)));
    }

    // Ends every registration made so far; later ones are delivered as usual.
    void removeAll()
    {
        auto ending = std::exchange(registrations_, {});
        for (auto registration : ending)
            appNotifications::remove(registration);
    }

private:
    std::weak_ptr<Owner> owner_;
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);
    std::vector<appNotifications::Registration> registrations_;
};

} // namespace vu
