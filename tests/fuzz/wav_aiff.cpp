// Fuzz target: our WAV and AIFF/AIFC reader over arbitrary bytes — confirm,
// open, read every packet, seek, and read again. Nothing may crash, hang or
// allocate beyond what the input can justify.
#include "media/wav_aiff/aiff.h"
#include "media/wav_aiff/common.h"
#include "media/wav_aiff/wave.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tarvik;

namespace {

void drain(wav_aiff::RiffReader& r, int max_packets) {
  for (int i = 0; i < max_packets; ++i) {
    auto p = r.read_packet();
    if (!p || !*p) return;
    if ((*p)->data.size() != (*p)->duration / r.layout().frames_per_block * r.layout().block_size) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> window(data, size);
  auto wave = wav_aiff::score_wave(window);
  auto aiff = wav_aiff::score_aiff(window);
  const bool is_wave = wave && wave->result == ScoreResult::Supported;
  const bool is_aiff = aiff && aiff->result == ScoreResult::Supported;
  // Open with both readers regardless: their header checks must hold too.
  for (int which = 0; which < 2; ++which) {
    auto stream = ByteStream::from_memory(std::vector<std::uint8_t>(data, data + size));
    auto r = which == 0 ? wav_aiff::open_wave_reader(std::move(stream)) : wav_aiff::open_aiff_reader(std::move(stream));
    if (!r) {
      (void)r.error().text();
      continue;
    }
    if ((which == 0 && !is_wave) || (which == 1 && !is_aiff)) __builtin_trap();  // opened what the score refused
    const Track& t = r->tracks().at(0);
    if (r->layout().block_size == 0 || r->layout().max_frames_per_packet == 0) __builtin_trap();
    drain(*r, 64);
    const std::uint64_t n = t.frame_count.value_or(size);
    for (std::uint64_t target : {std::uint64_t{0}, n / 2, n, n + 1}) {
      auto s = r->seek(SeekMode::Accurate, SeekToTimestamp{static_cast<std::int64_t>(target & INT64_MAX), 0});
      if (s && (s->actual_ts > s->required_ts)) __builtin_trap();
      drain(*r, 4);
    }
    (void)r->seek(SeekMode::Coarse, SeekToTime{size, 5, std::nullopt});
    drain(*r, 2);
  }
  return 0;
}
