/*
 * Works out the listeners' text for each rendered block and holds each change back by text_delay
 * frames. now_playing_prepare fills source_texts before rendering; now_playing_follow then walks
 * the frames' sources, records changes in a ring and releases those that are due. frames_rendered
 * runs on across blocks, so each rendered block must be followed once and in order, or the changes
 * come out at the wrong frame.
 */
#include "engine/now_playing.h"

#include <memory>

#include "util/sanitize.h"

namespace tarvik {

namespace {

SharedText make_text(std::string_view s) { return std::make_shared<const std::string>(s); }

// A null text reads as empty, so null and empty texts count as the same. The static string keeps
// the returned reference valid.
const std::string& text_of(const SharedText& t) {
  static const std::string empty;
  return t ? *t : empty;
}

// The cached text of a pair, composed again only when the pair changed.
const SharedText& cached(NowPlayingCache& cache, std::string_view artist, std::string_view title) {
  // The null test makes the first call compose even when both strings are empty and so equal to
  // the cache's initial fields.
  if (!cache.text || cache.artist != artist || cache.title != title) {
    cache.artist = artist;
    cache.title = title;
    cache.text = make_text(compose_now_playing(artist, title));
  }
  return cache.text;
}

void push_change(NowPlaying& np, std::uint64_t frame, const SharedText& text) {
  const std::size_t cap = np.text_history.size();
  if (np.history_count == cap) {
    // Cannot happen with one change per frame; keep the newest rather than
    // lose the latest text.
    np.history_head = (np.history_head + 1) % cap;
    --np.history_count;
  }
  // The write slot wraps round: with 4 slots, head 3 and count 2, the new change goes to (3 + 2) %
  // 4 = 1.
  np.text_history[(np.history_head + np.history_count) % cap] = {frame, text};
  ++np.history_count;
}

}  // namespace

std::string compose_now_playing(std::string_view artist, std::string_view title) {
  const std::string a = sanitize_text(artist);
  std::string t = sanitize_text(title);
  if (a.empty()) return t;
  return a + " - " + t;
}

bool same_shared_text(const SharedText& a, const SharedText& b) noexcept {
  return a == b || text_of(a) == text_of(b);
}

NowPlaying now_playing_new(std::uint64_t text_delay) {
  NowPlaying np;
  np.text_delay = text_delay;
  // A delay of 3 gives 5 slots. Changes have distinct frames and due ones leave at each run, so at
  // most 4 are held at once.
  np.text_history.resize(static_cast<std::size_t>(text_delay) + 2);
  np.idle_text = make_text("");
  // Starting from the empty text makes the first other text count as a change, which then waits
  // out the delay like later ones.
  np.on_air_text = np.idle_text;
  np.broadcast_text = make_text(kLiveBroadcastText);
  np.block_text = np.broadcast_text;
  np.source_texts = {np.idle_text, np.idle_text, np.idle_text};
  return np;
}

void now_playing_prepare(NowPlaying& np, const std::array<std::optional<TrackTags>, 2>& decks) {
  now_playing_prepare(np, decks, np.manual_metadata, np.manual_artist, np.manual_title);
}

void now_playing_prepare(NowPlaying& np, const std::array<std::optional<TrackTags>, 2>& decks, bool manual,
                         std::string_view manual_artist, std::string_view manual_title) {
  // A manual artist without a title is not enough; the deck texts are used then.
  if (manual && !manual_title.empty()) {
    const SharedText& t = cached(np.manual_cache, manual_artist, manual_title);
    // With one text for all three sources, a deck change causes no text change.
    np.source_texts = {t, t, t};
    return;
  }
  for (std::size_t d = 0; d < 2; ++d) {
    const TrackTags tags = decks[d].value_or(TrackTags{"", kLiveBroadcastText});
    np.source_texts[d] = cached(np.deck_caches[d], tags.artist, tags.title);
  }
  // Happens once, at the first automatic block. The manual branch returns earlier and leaves
  // idle_text alone.
  if (text_of(np.idle_text).empty()) np.idle_text = make_text(kLiveBroadcastText);
  np.source_texts[2] = np.idle_text;
}

namespace {
// The tags are views into the decks' tracks and must be used before a track is replaced.
std::array<std::optional<TrackTags>, 2> tags_of(const std::array<Deck, 2>& decks) {
  std::array<std::optional<TrackTags>, 2> tags;
  for (std::size_t d = 0; d < 2; ++d)
    if (decks[d].track) tags[d] = TrackTags{decks[d].track->artist, decks[d].track->title};
  return tags;
}
}  // namespace

void now_playing_prepare(NowPlaying& np, const std::array<Deck, 2>& decks) { now_playing_prepare(np, tags_of(decks)); }

void now_playing_prepare(NowPlaying& np, const std::array<Deck, 2>& decks, bool manual,
                         std::string_view manual_artist, std::string_view manual_title) {
  now_playing_prepare(np, tags_of(decks), manual, manual_artist, manual_title);
}

SharedText now_playing_follow(NowPlaying& np, std::span<const FrameSource> sources) {
  // Gives the index into source_texts: 2 with nothing on air, 0 for deck 0, and 1 for other deck
  // values.
  auto source_of = [](const FrameSource& f) -> std::size_t { return f.on_air == 0 ? 2 : (f.deck == 0 ? 0 : 1); };
  bool first_run = true;
  SharedText block = np.broadcast_text;
  std::size_t i = 0;
  while (i < sources.size()) {
    const std::size_t src = source_of(sources[i]);
    // Frames with the same source form one run, so text is compared once per run instead of once
    // per frame.
    std::size_t end = i + 1;
    while (end < sources.size() && source_of(sources[end]) == src) ++end;

    const SharedText& text = np.source_texts[src];
    if (!same_shared_text(text, np.on_air_text)) {
      np.on_air_text = text;
      push_change(np, np.frames_rendered, text);
    }
    // Keeps the unsigned subtraction from wrapping during the first text_delay frames. With a
    // delay of 480, a change at frame 1000 is released by the first run that starts at frame 1480
    // or later.
    if (np.frames_rendered >= np.text_delay) {
      const std::uint64_t due = np.frames_rendered - np.text_delay;
      while (np.history_count > 0 && np.text_history[np.history_head].frame <= due) {
        np.broadcast_text = std::move(np.text_history[np.history_head].text);
        np.history_head = (np.history_head + 1) % np.text_history.size();
        --np.history_count;
      }
    }
    np.frames_rendered += end - i;
    // The block carries the text due at its first run. One released by a later run stays in
    // broadcast_text and shows from the next block on. An empty block returns the current text.
    if (first_run) {
      block = np.broadcast_text;
      first_run = false;
    }
    i = end;
  }
  np.block_text = block;
  return block;
}

}  // namespace tarvik
