// A 16-bit stereo PCM WAV file at 48 kHz for tests and benchmarks, both
// channels alike, each frame's sample from `sample(frame)`.
//
//   write_pcm16_wav(dir / "A.wav", 48000, [](std::uint32_t) { return std::int16_t{0}; });
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik::test {

template <class Sample>
void write_pcm16_wav(const std::filesystem::path& path, std::uint32_t frames, Sample sample) {
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string out = "RIFF";
  le(out, 36 + frames * 4, 4);
  out += "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 2, 2);
  le(out, 48000, 4);
  le(out, 48000 * 4, 4);
  le(out, 4, 2);
  le(out, 16, 2);
  out += "data";
  le(out, frames * 4, 4);
  out.reserve(out.size() + std::size_t{frames} * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample(i)));
    le(out, v, 2);
    le(out, v, 2);
  }
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace tarvik::test
