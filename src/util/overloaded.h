// Overloaded: one visitor made of several lambdas. With std::visit, a variant
// alternative that no lambda takes is a compile error, so every kind of
// message needs its case.
//
//   std::visit(Overloaded{[](const A&) { ... }, [](const B&) { ... }}, message);
#pragma once

namespace tarvik {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tarvik
