#include "mixer/carts.h"

namespace tarvik {

// Placeholder until the cart players land: the bank is silent.

CartBank new_cart_bank() { return CartBank{}; }

CartMix mix_carts(CartBank&, std::uint32_t) noexcept { return CartMix{}; }

}  // namespace tarvik
