#include "engine/now_playing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvik;

namespace now_playing_test {
namespace {

constexpr std::uint64_t kDelay = 240;

std::vector<FrameSource> block_of(FrameSource s, std::size_t n = BLOCK_FRAMES) { return std::vector<FrameSource>(n, s); }

const FrameSource kDeckA{1, 0};
const FrameSource kDeckB{1, 1};
const FrameSource kNoDeck{0, 0};

using Tags = std::array<std::optional<TrackTags>, 2>;

std::string follow(NowPlaying& np, const Tags& tags, const std::vector<FrameSource>& sources) {
  now_playing_prepare(np, tags);
  return *now_playing_follow(np, sources);
}

}  // namespace

TEST(NowPlaying, Compose) {
  struct Case {
    std::string artist, title, want;
  };
  const Case cases[] = {
      {"", "Song", "Song"},
      {"Artist", "", "Artist - "},
      {"Artist", "Song", "Artist - Song"},
      {"  Art\tist\n", " So\x7fng ", "Artist - Song"},
      {" \x01 ", "Title", "Title"},  // an artist of only controls and spaces counts as empty
      {"", "", ""},
      {std::string(600, 'a'), "x", std::string(512, 'a') + " - x"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_now_playing(c.artist, c.title), c.want) << c.artist;
}

TEST(NowPlaying, FirstBlockAndEmptyDecksReadLiveBroadcast) {
  NowPlaying np = now_playing_new(kDelay);
  EXPECT_EQ(*np.block_text, "Live broadcast");
  EXPECT_EQ(follow(np, {}, block_of(kDeckA)), "Live broadcast");  // the very first block
  for (int i = 0; i < 4; ++i) EXPECT_EQ(follow(np, {}, block_of(i % 2 ? kNoDeck : kDeckB)), "Live broadcast");
  EXPECT_EQ(*np.idle_text, "Live broadcast");
  EXPECT_EQ(*np.source_texts[0], "Live broadcast");  // a deck without a track
}

TEST(NowPlaying, ManualTextGoesOutWhateverPlays) {
  NowPlaying np = now_playing_new(kDelay);
  np.manual_metadata = true;
  np.manual_artist = "Host";
  np.manual_title = "Morning show";
  const Tags tags{TrackTags{"A", "a"}, TrackTags{"B", "b"}};
  now_playing_prepare(np, tags);
  for (const auto& t : np.source_texts) EXPECT_EQ(*t, "Host - Morning show");
  EXPECT_EQ(np.source_texts[0], np.source_texts[2]);  // one shared text
  // An empty manual title falls back to the automatic texts.
  np.manual_title.clear();
  now_playing_prepare(np, tags);
  EXPECT_EQ(*np.source_texts[0], "A - a");
  EXPECT_EQ(*np.source_texts[1], "B - b");
  EXPECT_EQ(*np.source_texts[2], "Live broadcast");
}

TEST(NowPlaying, TextsAreComposedOnlyWhenAPairChanges) {
  NowPlaying np = now_playing_new(kDelay);
  const Tags tags{TrackTags{"A", "a"}, std::nullopt};
  now_playing_prepare(np, tags);
  const SharedText first = np.source_texts[0];
  now_playing_prepare(np, tags);
  EXPECT_EQ(np.source_texts[0].get(), first.get());
  now_playing_prepare(np, Tags{TrackTags{"A", "a2"}, std::nullopt});
  EXPECT_NE(np.source_texts[0].get(), first.get());
  EXPECT_EQ(*np.source_texts[0], "A - a2");
}

TEST(NowPlaying, AChangeReachesTheBlocksAfterTheLookahead) {
  // Whole blocks: a change at frame F shows from the first block starting at or after F + 240.
  NowPlaying np = now_playing_new(kDelay);
  const Tags before{TrackTags{"", "Old"}, std::nullopt};
  const Tags after{TrackTags{"", "New"}, std::nullopt};
  std::vector<std::string> texts;
  for (int b = 0; b < 6; ++b) texts.push_back(follow(np, b < 3 ? before : after, block_of(kDeckA)));
  // Old on air from frame 0: shown from the block starting at 256 (>= 240).
  // New on air from frame 768: shown from the block starting at 1024 (>= 1008).
  EXPECT_EQ(texts, (std::vector<std::string>{"Live broadcast", "Old", "Old", "Old", "New", "New"}));

  // Within a block: the change is recorded at its run boundary and the blocks
  // follow the rule at their first boundary.
  NowPlaying p = now_playing_new(kDelay);
  const Tags two{TrackTags{"", "Old"}, TrackTags{"", "New"}};
  follow(p, two, block_of(kDeckA));  // frames 0-255: Old
  follow(p, two, block_of(kDeckA));  // 256-511
  std::vector<FrameSource> mixed = block_of(kDeckA);
  for (std::size_t i = 100; i < mixed.size(); ++i) mixed[i] = kDeckB;  // New from 612
  EXPECT_EQ(follow(p, two, mixed), "Old");
  EXPECT_EQ(*p.on_air_text, "New");
  EXPECT_EQ(follow(p, two, block_of(kDeckB)), "Old");  // starts at 768 < 612 + 240
  EXPECT_EQ(follow(p, two, block_of(kDeckB)), "New");  // starts at 1024
}

TEST(NowPlaying, RunBoundaryRuleAtFrameLevel) {
  // Every frame its own run: the delayed text switches exactly 240 frames after the change.
  NowPlaying np = now_playing_new(kDelay);
  const Tags tags{TrackTags{"", "A"}, TrackTags{"", "B"}};
  std::vector<std::string> per_frame;
  const std::uint64_t change_at = 300;
  for (std::uint64_t f = 0; f < 800; ++f) {
    const FrameSource s = f < change_at ? kDeckA : kDeckB;
    per_frame.push_back(follow(np, tags, {s}));  // one-frame blocks
  }
  EXPECT_EQ(per_frame[239], "Live broadcast");
  EXPECT_EQ(per_frame[240], "A");
  EXPECT_EQ(per_frame[change_at + kDelay - 1], "A");
  EXPECT_EQ(per_frame[change_at + kDelay], "B");
  EXPECT_EQ(per_frame.back(), "B");
  EXPECT_EQ(np.history_count, 0u);  // emptied as the delay passed
}

TEST(NowPlaying, SwitchingToManualTravelsThroughTheDelay) {
  NowPlaying np = now_playing_new(kDelay);
  const Tags tags{TrackTags{"DJ", "Track"}, std::nullopt};
  for (int b = 0; b < 3; ++b) follow(np, tags, block_of(kDeckA));
  np.manual_metadata = true;
  np.manual_title = "Talk";
  EXPECT_EQ(follow(np, tags, block_of(kDeckA)), "DJ - Track");  // block at 768: change recorded at 768
  EXPECT_EQ(follow(np, tags, block_of(kDeckA)), "Talk");        // block at 1024 >= 1008
  EXPECT_EQ(*np.block_text, "Talk");
}

TEST(NowPlaying, HistoryNeverOutgrowsItsRoom) {
  // A text change on every frame for a while: the ring holds them all.
  NowPlaying np = now_playing_new(kDelay);
  const Tags tags{TrackTags{"", "A"}, TrackTags{"", "B"}};
  std::vector<FrameSource> flicker(BLOCK_FRAMES);
  for (std::size_t i = 0; i < flicker.size(); ++i) flicker[i] = i % 2 ? kDeckB : kDeckA;
  for (int b = 0; b < 10; ++b) follow(np, tags, flicker);
  EXPECT_LE(np.history_count, kDelay + 1);
  EXPECT_EQ(np.text_history.size(), kDelay + 2);
  // The next block starts at 2560: the latest change at or before 2320 (even: A).
  EXPECT_EQ(follow(np, tags, block_of(kDeckB)), "A");
  EXPECT_EQ(follow(np, tags, block_of(kDeckB)), "B");
}

TEST(NowPlaying, FromTheMixerDecksAndTheEngineManualChoice) {
  Mixer m = mixer_new(48000, false, true);
  DeckTrack t;
  t.artist = "Band";
  t.title = "Tune";
  t.frames.assign(1000, Frame{});
  load_deck_track(m.decks[1], std::move(t));
  NowPlaying np = now_playing_new(kDelay);
  now_playing_prepare(np, m.decks, false, "Host", "Talk");
  EXPECT_EQ(*np.source_texts[0], "Live broadcast");
  EXPECT_EQ(*np.source_texts[1], "Band - Tune");
  now_playing_prepare(np, m.decks, true, "Host", "Talk");
  EXPECT_EQ(*np.source_texts[0], "Host - Talk");
  EXPECT_EQ(*np.source_texts[1], "Host - Talk");
  EXPECT_FALSE(np.manual_metadata);  // the engine's own fields were used
}
}  // namespace now_playing_test
