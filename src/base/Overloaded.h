#pragma once
// Visits a std::variant with one lambda per case: std::visit(Overloaded { [](const A&) {...}, ... }, v).

namespace vu {

template<class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

} // namespace vu
