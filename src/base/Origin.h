#pragma once
// A web origin in one canonical text: lower-case scheme, "://", the canonical host, and ":port" unless the
// port is absent, 0 or the scheme's default. Two origins are the same exactly when their texts are equal, so
// every same-origin test in the app goes through this one form.

#include "base/Url.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

class Origin {
public:
    // None when the scheme or the host is absent, or the host has no canonical form. Any scheme is taken.
    static std::optional<Origin> of(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                                    std::optional<int> port);
    // The address's scheme, decoded host and port.
    static std::optional<Origin> of(const Url& url);

    // The host's canonical form: an IPv6 address as "[…]" in its RFC 5952 text (no zones), an IPv4 address by
    // the classic inet_aton reading as four decimal bytes, any other name lower-cased. None for an empty host,
    // one with a character outside "!" to "~" or one of # % / : < > ? @ [ \ ] ^ |, and for a name that ends
    // in a number but is no IPv4 address.
    static std::optional<std::string> canonicalHost(std::string_view host);

    const std::string& serialized() const { return serialized_; }

    friend bool operator==(const Origin&, const Origin&) = default;

private:
    explicit Origin(std::string serialized) : serialized_(std::move(serialized)) { }
    std::string serialized_;
};

} // namespace vu

template<>
struct std::hash<vu::Origin> {
    std::size_t operator()(const vu::Origin& o) const noexcept { return std::hash<std::string>()(o.serialized()); }
};
