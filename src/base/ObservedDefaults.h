#pragma once
// User defaults whose followers hear of every change made through this object, for settings that an
// object follows while another writes them (the menu bar item and the command that shows or hides it).
// Main thread only.

#include "base/Defaults.h"
#include "base/Followers.h"

#include <memory>

namespace vu {

class ObservedDefaults final : public Defaults {
public:
    explicit ObservedDefaults(std::shared_ptr<Defaults> stored) : stored_(std::move(stored)) { }

    std::optional<Json> value(const std::string& key) const override { return stored_->value(key); }
    void set(const std::string& key, Json value) override
    {
        stored_->set(key, std::move(value));
        followers_.notify(key);
    }
    void remove(const std::string& key) override
    {
        stored_->remove(key);
        followers_.notify(key);
    }

    // Told the key after each set or remove.
    Uuid follow(std::function<void(const std::string&)> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    std::shared_ptr<Defaults> stored_;
    Followers<std::string> followers_;
};

} // namespace vu
