// The now-playing text the engine sends with its blocks names what is heard:
// a presenter's sequence of deck, crossfader and volume moves, each followed
// by the text of the blocks after the look-ahead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_harness.h"

namespace tarvik::on_air_text_test {
namespace {

DeckTrack tagged(std::string artist, std::string title) {
  DeckTrack t;
  t.artist = std::move(artist);
  t.title = std::move(title);
  t.frames.assign(10 * 48000, Frame{0.1f, 0.1f});
  return t;
}

TEST(OnAirText, FollowsTheDeckThatIsHeard) {
  test::NoServerEngine engine;
  EngineState& e = *engine.e;
  // Commands, then blocks enough for the change to pass the look-ahead (it
  // is recorded in the first block and shows from the one after it).
  auto text_after = [&e](auto... commands) {
    (dispatch_command(e, std::move(commands)), ...);
    const std::uint64_t until = e.blocks_rendered + 3;
    while (e.blocks_rendered < until) engine_pass(e);
    return *e.broadcast.now_playing;
  };
  const std::string idle = "Live broadcast", a = "Artist A - Song A", b = "Artist B - Song B";
  EXPECT_EQ(text_after(), idle);
  EXPECT_EQ(text_after(BeginDeckLoad{0, 1}, DeckLoadResult{tagged("Artist A", "Song A"), 0, 1},
                       BeginDeckLoad{1, 1}, DeckLoadResult{tagged("Artist B", "Song B"), 1, 1}),
            idle)
      << "both loaded, nothing plays";

  struct Step {
    const char* what;
    std::function<std::string()> act;
    std::string want;
  };
  const Step steps[] = {
      {"A plays, crossfader centred", [&] { return text_after(SetCrossfader{0.0f}, PlayPauseDeck{0}); }, a},
      {"A paused, B stopped", [&] { return text_after(PlayPauseDeck{0}); }, idle},
      {"B plays", [&] { return text_after(PlayPauseDeck{1}); }, b},
      {"A plays too, started last", [&] { return text_after(PlayPauseDeck{0}); }, a},
      {"crossfader at B's end", [&] { return text_after(SetCrossfader{1.0f}); }, b},
      {"B paused: A plays but is shut out", [&] { return text_after(PlayPauseDeck{1}); }, idle},
      {"crossfader back to the centre", [&] { return text_after(SetCrossfader{0.0f}); }, a},
      {"A's volume at 0", [&] { return text_after(SetDeckVolume{0, 0.0f}); }, idle},
      {"A's volume up", [&] { return text_after(SetDeckVolume{0, 1.0f}); }, a},
      {"A stopped", [&] { return text_after(StopDeck{0}); }, idle},
      // Typed metadata goes out whatever is heard.
      {"manual metadata", [&] { return text_after(SendManualMetadata{"Host", "Talk"}); }, "Host - Talk"},
  };
  for (const Step& s : steps) EXPECT_EQ(s.act(), s.want) << s.what;
}

}  // namespace
}  // namespace tarvik::on_air_text_test
