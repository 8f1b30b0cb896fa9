#include "mixer/resampling.h"

namespace tarvik {

// Placeholder until the sinc converter lands: no resampler is ever built, so a
// deck whose track rate differs from the mixer's fails when played.
struct DeckResampler {
  std::uint64_t output_counter = 0;
  std::uint64_t next_input = 0;
  std::uint32_t input_rate = 1;
  std::uint32_t output_rate = 1;
};

DeckResamplerPtr build_deck_resampler(std::uint32_t, std::uint32_t) { return nullptr; }

FrameRead resample_deck(DeckResampler&, DeckTrack&) noexcept { return FrameRead::failed(); }

double consume_resampled_frame(DeckResampler& r) noexcept {
  ++r.output_counter;
  return static_cast<double>(r.output_counter) * r.input_rate / r.output_rate;
}

void reposition_deck_resampler(DeckResampler& r, std::uint64_t f) noexcept { r.output_counter = f; }

std::uint64_t resampler_next_input(const DeckResampler& r) noexcept { return r.next_input; }

void DeckResamplerDeleter::operator()(DeckResampler* r) const noexcept { delete r; }

}  // namespace tarvik
