// Now-playing metadata: which text belongs to the audio that goes out.
//
// compose_now_playing turns an artist and a title into the listeners' text.
// NowPlaying follows the on-air source of every rendered frame (the mixer's
// FrameSource records) and delays the text by the limiter's look-ahead, so
// each broadcast block carries the text of the audio it actually holds.
//
//   NowPlaying np = now_playing_new(mixer.limiter.lookahead_frames);
//   now_playing_prepare(np, mixer.decks);               // before mixer_render
//   mixer_render(..., np.metadata_deck, sources);
//   SharedText text = now_playing_follow(np, sources);   // after it: the block's text
//
// Engine thread only. Texts are composed only when a pair changes; otherwise
// the shared texts are handed on by reference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/broadcast_target.h"  // SharedText
#include "mixer/deck.h"
#include "mixer/mixer_render.h"  // FrameSource

namespace tarvik {

inline constexpr std::string_view kLiveBroadcastText = "Live broadcast";

// "{artist} - {title}" with both sanitised; the title alone when the artist
// is empty (an empty title still gives "{artist} - ").
std::string compose_now_playing(std::string_view artist, std::string_view title);

struct NowPlayingCache {
  std::string artist;
  std::string title;
  SharedText text;
};

struct TextChange {
  std::uint64_t frame = 0;
  SharedText text;
};

struct NowPlaying {
  std::uint64_t metadata_deck = 0;  // on-air deck when the queue does not decide
  bool manual_metadata = false;
  std::string manual_artist;  // already sanitised by the command
  std::string manual_title;
  NowPlayingCache manual_cache;
  std::array<NowPlayingCache, 2> deck_caches;
  SharedText idle_text;    // empty until the first automatic block, then "Live broadcast"
  SharedText on_air_text;  // undelayed text of the frames rendered last
  // Changes of the on-air text, oldest first: a ring with room for
  // text_delay + 2 entries (one change per frame at most, and the delay
  // empties it), so following a block never allocates.
  std::vector<TextChange> text_history;
  std::size_t history_head = 0;
  std::size_t history_count = 0;
  SharedText broadcast_text;  // the delayed text
  SharedText block_text;      // the text of the last rendered block (status `now_playing`)
  std::uint64_t text_delay = 0;
  std::uint64_t frames_rendered = 0;
  // The per-source texts worked out for the next block: deck A, deck B, no deck.
  std::array<SharedText, 3> source_texts;
};

NowPlaying now_playing_new(std::uint64_t text_delay);

// The artist and title of a deck's track; none for a deck without a track.
struct TrackTags {
  std::string_view artist;
  std::string_view title;
};

// Works out the per-source texts before a block is rendered.
void now_playing_prepare(NowPlaying& np, const std::array<std::optional<TrackTags>, 2>& decks);
void now_playing_prepare(NowPlaying& np, const std::array<Deck, 2>& decks);
// The same with the manual choice held elsewhere (the engine's own fields);
// np's manual_* fields are not used then.
void now_playing_prepare(NowPlaying& np, const std::array<std::optional<TrackTags>, 2>& decks, bool manual,
                         std::string_view manual_artist, std::string_view manual_title);
void now_playing_prepare(NowPlaying& np, const std::array<Deck, 2>& decks, bool manual,
                         std::string_view manual_artist, std::string_view manual_title);

// Follows the on-air text through a rendered block's source records and
// returns the block's (delayed) text, which also becomes block_text.
SharedText now_playing_follow(NowPlaying& np, std::span<const FrameSource> sources);

// Shared texts are the same when they hold the same characters.
bool same_shared_text(const SharedText& a, const SharedText& b) noexcept;

}  // namespace tarvik
