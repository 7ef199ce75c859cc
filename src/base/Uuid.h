#pragma once
// A 128-bit random identifier (version 4). Its text form is upper-case, 8-4-4-4-12 hex digits.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

class Uuid {
public:
    static Uuid random();
    // Accepts either case; answers none for anything but 8-4-4-4-12 hex digits.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_ {};
};

} // namespace vu

template<>
struct std::hash<vu::Uuid> {
    std::size_t operator()(const vu::Uuid& u) const noexcept
    {
        std::size_t h = 0;
        for (auto b : u.bytes())
            h = h * 131 + b;
        return h;
    }
};
