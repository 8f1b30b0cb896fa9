// Our own small WAV/AIFF writer for the reader tests: chunks, headers and the
// usual chunk bodies, as bytes in memory or written to a file.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace wa_test {

using Bytes = std::vector<std::uint8_t>;

// The casts keep only the low 16 bits, so le32 can pass either half. 0x12345678 becomes 78 56 here
// and 78 56 34 12 in le32.
inline void le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void le32(Bytes& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
inline void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
inline void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Ck {
  // Written exactly as given, so a shorter tag needs its own spaces to fill four characters, as in
  // "ID3 ".
  std::string tag;
  Bytes body;
  std::optional<std::uint32_t> length{};  // declared length, when not the body's
};

// The declared length goes only into the length field, while padding follows the real body size.
// The pad byte is not counted: a 3-byte body gives 8 + 3 + 1 = 12 bytes with the length 3.
inline Bytes chunk_bytes(const Ck& c, bool be) {
  Bytes b;
  text(b, c.tag);
  const auto len = c.length.value_or(static_cast<std::uint32_t>(c.body.size()));
  be ? be32(b, len) : le32(b, len);
  append(b, c.body);
  if (c.body.size() % 2 == 1) b.push_back(0);
  return b;
}

inline Bytes container(const std::string& marker, const std::string& form, const std::vector<Ck>& chunks,
                       bool be, std::optional<std::uint32_t> length) {
  Bytes body;
  for (const auto& c : chunks) append(body, chunk_bytes(c, be));
  Bytes b;
  text(b, marker);
  // The four bytes added are the form type, which lies behind the length field and counts as part
  // of the body.
  const auto len = length.value_or(static_cast<std::uint32_t>(body.size() + 4));
  be ? be32(b, len) : le32(b, len);
  text(b, form);
  append(b, body);
  return b;
}

inline Bytes riff(const std::vector<Ck>& chunks, std::optional<std::uint32_t> length = {},
                  const std::string& form = "WAVE") {
  return container("RIFF", form, chunks, false, length);
}
inline Bytes form(const std::string& type, const std::vector<Ck>& chunks, std::optional<std::uint32_t> length = {}) {
  return container("FORM", type, chunks, true, length);
}

// A "fmt " body: the six common fields, then whatever follows.
inline Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                 std::uint16_t bits, const Bytes& rest = {}) {
  Bytes b;
  le16(b, tag);
  le16(b, channels);
  le32(b, rate);
  le32(b, rate * align);
  le16(b, align);
  le16(b, bits);
  append(b, rest);
  return b;
}
inline Bytes fmt_pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per frame in whole bytes: 2 channels of 24 bits give 6. The division truncates, so 2
  // channels of 12 bits give 3.
  return fmt(1, channels, rate, static_cast<std::uint16_t>(channels * bits / 8), bits);
}
// The declared size and the bytes that follow are independent, so a test can make them disagree:
// extra(2) promises two bytes and adds none.
inline Bytes extra(std::uint16_t size, std::size_t then_bytes = 0) {
  Bytes b;
  le16(b, size);
  b.resize(b.size() + then_bytes, 0);
  return b;
}

constexpr std::uint8_t STD_TAIL[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t AMB_TAIL[12] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};

inline Bytes fmt_ext(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t valid,
                     std::uint32_t mask, std::uint8_t code, bool ambisonic = false, std::uint16_t extra_size = 22) {
  Bytes rest;
  // The default 22 counts what follows: 2 bytes of valid bits, 4 of channel mask and 16 of
  // sub-type, the latter made of the code, three zeros and the 12-byte tail.
  le16(rest, extra_size);
  le16(rest, valid);
  le32(rest, mask);
  rest.push_back(code);
  rest.push_back(0);
  rest.push_back(0);
  rest.push_back(0);
  const std::uint8_t* tail = ambisonic ? AMB_TAIL : STD_TAIL;
  rest.insert(rest.end(), tail, tail + 12);
  return fmt(0xFFFE, channels, rate, static_cast<std::uint16_t>(channels * bits / 8), bits, rest);
}

inline Bytes u32le_body(std::uint32_t v) {
  Bytes b;
  le32(b, v);
  return b;
}

inline Bytes info_list(const std::vector<Ck>& entries) {
  Bytes b;
  text(b, "INFO");
  for (const auto& e : entries) append(b, chunk_bytes(e, false));
  return b;
}

// 80-bit extended float of a positive rate.
inline Bytes ext80(double v) {
  Bytes b;
  // Zero needs its own branch: frexp returns 0 with exponent 0, which would be written as a
  // non-zero exponent field of 16382.
  if (v == 0) {
    b.assign(10, 0);
    return b;
  }
  int e = 0;
  const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
  // Scaling by 2^64 puts the leading one in bit 63, because this format stores it explicitly. For
  // 44100, e is 16, the mantissa starts with AC 44 and the exponent field is 16 - 1 + 16383 =
  // 0x400E.
  const auto mant = static_cast<std::uint64_t>(std::ldexp(m, 64));
  const std::uint32_t exp = static_cast<std::uint32_t>(e - 1 + 16383);
  be16(b, exp);
  be32(b, static_cast<std::uint32_t>(mant >> 32));
  be32(b, static_cast<std::uint32_t>(mant));
  return b;
}

// The body is 2 + 4 + 2 + 10 = 18 bytes, which the tests count on when they work out where the
// sound data starts.
inline Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t size, double rate) {
  Bytes b;
  be16(b, channels);
  be32(b, frames);
  be16(b, size);
  append(b, ext80(rate));
  return b;
}
// The count byte and text together are padded to an even size: "one" takes 4 bytes, "Editor" 7
// plus a pad, and an empty string two zeros. The count is one byte, so the text may have at most
// 255 characters.
inline Bytes pstring(const std::string& s) {
  Bytes b;
  b.push_back(static_cast<std::uint8_t>(s.size()));
  text(b, s);
  if (s.size() % 2 == 0) b.push_back(0);
  return b;
}
inline Bytes aifc_comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t size, double rate,
                       const std::string& type, const std::string& name = "") {
  Bytes b = comm(channels, frames, size, rate);
  text(b, type);
  append(b, pstring(name));
  return b;
}
inline Bytes ssnd(const Bytes& data, std::uint32_t offset = 0, std::uint32_t block = 0) {
  Bytes b;
  be32(b, offset);
  be32(b, block);
  // The offset is also filled with that many zero bytes, so the data really starts where the field
  // says.
  b.resize(b.size() + offset, 0);
  append(b, data);
  return b;
}

inline Bytes id3_title(const std::string& title) {
  // ID3v2.3 with one TIT2 frame (Latin-1).
  Bytes frame;
  text(frame, "TIT2");
  // The frame size counts the encoding byte too, so the title "Y" gives 2. In v2.3 it is a plain
  // 32-bit number, unlike the tag size below.
  be32(frame, static_cast<std::uint32_t>(title.size() + 1));
  frame.push_back(0);
  frame.push_back(0);
  frame.push_back(0);  // encoding
  text(frame, title);
  Bytes b;
  text(b, "ID3");
  b.push_back(3);
  b.push_back(0);
  b.push_back(0);
  const auto n = static_cast<std::uint32_t>(frame.size());
  // The tag size carries 7 bits per byte, leaving each top bit clear. A size of 300 would be 0, 0,
  // 2, 44, since 2 * 128 + 44 = 300.
  b.push_back(static_cast<std::uint8_t>((n >> 21) & 0x7F));
  b.push_back(static_cast<std::uint8_t>((n >> 14) & 0x7F));
  b.push_back(static_cast<std::uint8_t>((n >> 7) & 0x7F));
  b.push_back(static_cast<std::uint8_t>(n & 0x7F));
  append(b, frame);
  return b;
}

inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace wa_test
