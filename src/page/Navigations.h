#pragma once
// Which main-frame navigations a window's page may follow: only the sign-in document of the server's origin,
// the server's page on that origin, or none. The window state says which; the page's navigation policy
// enforces it. It lives with the page so that the policy needs nothing from the window above it.

#include "base/Cases.h"
#include "base/Url.h"

#include <variant>

namespace vu {

class Navigations : public Cases<Navigations> {
public:
    struct SignInDocument {
        Url origin;
        friend bool operator==(const SignInDocument&, const SignInDocument&) = default;
    };
    struct Vu {
        Url origin;
        friend bool operator==(const Vu&, const Vu&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    using Value = std::variant<SignInDocument, Vu, None>;

    // Only the sign-in document of `origin`.
    static Navigations signInDocument(Url origin) { return Navigations(SignInDocument { std::move(origin) }); }
    // The server's page on `origin`.
    static Navigations vu(Url origin) { return Navigations(Vu { std::move(origin) }); }
    static Navigations none() { return Navigations(None {}); }

    const Value& value() const { return value_; }

    friend bool operator==(const Navigations&, const Navigations&) = default;

private:
    explicit Navigations(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
