// Base64 of RFC 4648 (standard alphabet, "=" padding, one line), with a strict
// decoder that accepts only the canonical form. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// None unless `text` is canonical: length a multiple of 4, padding only at the
// end, zero unused bits, no character outside the alphabet (white space included).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tarvik
