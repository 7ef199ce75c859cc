#pragma once
// Cases<Self>: the case tests of a class that holds one of several cases, a std::variant of one struct per
// case, so that each class keeps only its named constructors and its own words:
//
//     class Door : public Cases<Door> {
//     public:
//         struct Open { ... };
//         struct Shut { ... };
//         const std::variant<Open, Shut>& value() const;
//     };
//     door.is<Door::Open>(); door.as<Door::Shut>(); door.visit(Overloaded { ... });
//
// The variant is the class's `value()`, or its public member `value`. The base is empty
// and equal to every other, so a defaulted operator== still compares the cases alone.

#include <type_traits>
#include <utility>
#include <variant>

namespace vu {

template<class Self>
class Cases {
public:
    template<class Case>
    bool is() const { return std::holds_alternative<Case>(cases()); }

    // The case's values when the value is that case, else null.
    template<class Case>
    const Case* as() const { return std::get_if<Case>(&cases()); }
    template<class Case>
    Case* as() { return const_cast<Case*>(std::as_const(*this).template as<Case>()); }

    // For a class with a kind(), an enumeration in the order of its cases.
    template<class Kind>
        requires std::is_enum_v<Kind>
    bool is(Kind kind) const { return static_cast<const Self&>(*this).kind() == kind; }

    template<class Visitor>
    decltype(auto) visit(Visitor&& visitor) const { return std::visit(std::forward<Visitor>(visitor), cases()); }

    friend bool operator==(const Cases&, const Cases&) = default;

private:
    const auto& cases() const
    {
        const auto& self = static_cast<const Self&>(*this);
        if constexpr (requires { self.value(); })
            return self.value();
        else
            return self.value;
    }
};

} // namespace vu
