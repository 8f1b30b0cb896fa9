// The rhythm track of the BPM fixture: 30 s of mono 16-bit PCM at 44,100 Hz,
// a click every half second (120 BPM) that starts at 26,000 and decays with a
// 25 ms time constant, cut to silence after 80 ms. Written as a plain WAV
// file "rhythm.wav" into a new folder "tarvikdj-bpm-{pid}-{n}" of the
// temporary folder ($TMPDIR), n counting the calls of this process.
//
//   auto track = write_bpm_fixture_track();       // or the file-system error
//   ... load track->file on both decks ...
//   remove_bpm_fixture_folder(track->folder);     // at exit
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/expected.h"

namespace tarvik {

inline constexpr std::uint32_t kBpmFixtureRate = 44'100;
inline constexpr std::uint32_t kBpmFixtureSamples = 1'323'000;  // 30 s
inline constexpr std::uint64_t kBpmFixtureFileBytes = 44 + 2ull * kBpmFixtureSamples;

struct BpmFixtureTrack {
  std::filesystem::path folder;
  std::filesystem::path file;
};

// Sample n of the track.
std::int16_t bpm_fixture_sample(std::uint32_t n);

// Fails with the error of the step that failed; a folder made before a failed
// write stays. An existing folder of the same name is an error.
expected<BpmFixtureTrack, std::string> write_bpm_fixture_track();

// Removes the folder with everything in it, retrying every 5 ms (at most 100
// attempts) while it still exists; a folder that cannot be removed stays.
void remove_bpm_fixture_folder(const std::filesystem::path& folder);

}  // namespace tarvik
