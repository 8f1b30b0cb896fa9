/*
 * Computes a click track from a formula and stores it as a WAV file in a folder of its own. The
 * writer makes the folder, lays out the header in memory, then streams one computed sample after
 * another through a buffered file. File-system failures come back as text, and the caller later
 * hands the folder to the removal function.
 */
#include "app/bpm_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_fixture_counter{0};

constexpr std::uint32_t kBeatSamples = 22'050;   // 0.5 s
constexpr std::uint32_t kClickSamples = 3'528;   // 80 ms
constexpr double kClickPeak = 26'000.0;
constexpr double kDecaySamples = 1'102.5;        // 25 ms

// The put functions move the caller's pointer on, so the order of the calls is the file layout.
// Shifting writes the low byte first on any host, as WAV requires.
void put_u16(unsigned char*& p, std::uint16_t v) {
  *p++ = static_cast<unsigned char>(v & 0xff);
  *p++ = static_cast<unsigned char>(v >> 8);
}
void put_u32(unsigned char*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}
void put_tag(unsigned char*& p, const char* tag) {
  std::memcpy(p, tag, 4);
  p += 4;
}

std::string errno_text(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::int16_t bpm_fixture_sample(std::uint32_t n) {
  const std::uint32_t k = n % kBeatSamples;
  if (k >= kClickSamples) return 0;
  // For n = 24,255, k is 2,205, two decay times: 26,000 * exp(-2) = 3,518.7, truncated to 3,518.
  // The last sample before the cut, k = 3,527, is still 1,060.
  const double v = std::clamp(kClickPeak * std::exp(-static_cast<double>(k) / kDecaySamples), -32768.0, 32767.0);
  return static_cast<std::int16_t>(std::trunc(v));
}

expected<BpmFixtureTrack, std::string> write_bpm_fixture_track() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return unexpected("Could not find the temporary folder: " + ec.message());
  // The atomic counter gives concurrent calls different folders; the process id separates running
  // programs.
  const std::uint64_t n = g_fixture_counter.fetch_add(1);
  BpmFixtureTrack track;
  track.folder = temp / ("tarvikdj-bpm-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  track.file = track.folder / "rhythm.wav";
  if (::mkdir(track.folder.c_str(), 0700) != 0) return unexpected(errno_text("Could not create", track.folder));

  std::vector<char> buffer(8192);  // outlives the stream that writes through it
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(track.file.c_str(), "wb"), &std::fclose);
  if (!f) return unexpected(errno_text("Could not create", track.file));
  std::setvbuf(f.get(), buffer.data(), _IOFBF, buffer.size());

  const std::uint32_t data_bytes = 2 * kBpmFixtureSamples;
  unsigned char header[44];
  unsigned char* p = header;
  put_tag(p, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 2,646,000 bytes of samples.
  put_u32(p, 36 + data_bytes);
  put_tag(p, "WAVE");
  put_tag(p, "fmt ");
  put_u32(p, 16);
  put_u16(p, 1);  // PCM
  put_u16(p, 1);  // mono
  put_u32(p, kBpmFixtureRate);
  put_u32(p, kBpmFixtureRate * 2);
  put_u16(p, 2);
  put_u16(p, 16);
  put_tag(p, "data");
  put_u32(p, data_bytes);
  bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
  for (std::uint32_t i = 0; ok && i < kBpmFixtureSamples; ++i) {
    const auto s = static_cast<std::uint16_t>(bpm_fixture_sample(i));
    const unsigned char bytes[2] = {static_cast<unsigned char>(s & 0xff), static_cast<unsigned char>(s >> 8)};
    ok = std::fwrite(bytes, 1, 2, f.get()) == 2;
  }
  // The text is built before f closes the file on return, so closing cannot replace errno first.
  if (!ok) return unexpected(errno_text("Could not write", track.file));
  // Closing flushes the last buffered samples, so a full disk may show only here. release() keeps
  // the deleter from closing the file twice.
  if (std::fclose(f.release()) != 0) return unexpected(errno_text("Could not write", track.file));
  return track;
}

void remove_bpm_fixture_folder(const fs::path& folder) {
  // The pauses block the caller, for about half a second at worst.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec || !fs::exists(folder, ec)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tarvik
