#pragma once
// Visits a std::variant with one lambda per case: std::visit(Overloaded { [](const A&) {...}, ... }, v).

namespace vu {

template<class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// C++20 deduces this for an aggregate by itself; clang 16 (the fuzz build's compiler) needs the guide.
template<class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace vu
