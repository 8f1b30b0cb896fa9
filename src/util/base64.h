// Base64 of RFC 4648 (standard alphabet, "=" padding, one line), with a strict
// decoder that accepts only the canonical form. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// The encoded length of n bytes, and the encoding written to out (that long).
constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }
void base64_encode_to(std::string_view bytes, char* out);

// None unless `text` is canonical: length a multiple of 4, padding only at the
// end, zero unused bits, no character outside the alphabet (white space included).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tarvik
