#pragma once
// Why a navigation of the page failed, as the page host hands it to the page model: before it committed
// (with the engine's error), at any other point (with the error), or because the web content process ended.

#include "base/Cases.h"
#include "platform/NavigationEvent.h"

#include <string>
#include <variant>

namespace vu {

class PageFailure : public Cases<PageFailure> {
public:
    struct Provisional {
        NavigationError error;
        friend bool operator==(const Provisional&, const Provisional&) = default;
    };
    struct Other {
        NavigationError error;
        friend bool operator==(const Other&, const Other&) = default;
    };
    struct Crashed {
        friend bool operator==(const Crashed&, const Crashed&) = default;
    };
    using Value = std::variant<Provisional, Other, Crashed>;

    static PageFailure provisional(NavigationError error) { return PageFailure(Provisional { std::move(error) }); }
    static PageFailure other(NavigationError error) { return PageFailure(Other { std::move(error) }); }
    static PageFailure crashed() { return PageFailure(Crashed {}); }

    const Value& value() const { return value_; }

    // e.g. "provisional(timedOut(...))", "crashed"
    std::string describe() const
    {
        if (auto provisional = as<Provisional>())
            return "provisional(" + provisional->error.describe() + ")";
        if (auto other = as<Other>())
            return "other(" + other->error.describe() + ")";
        return "crashed";
    }

    friend bool operator==(const PageFailure&, const PageFailure&) = default;

private:
    explicit PageFailure(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
