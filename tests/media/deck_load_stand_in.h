// A stand-in for the engine's side of a manual deck load, for the loader's
// tests and the load order's: it remembers every command in order and keeps
// a result only when its generation is still the deck's current one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/deck_loader.h"

namespace tarvik::testing {

struct StandInEngine {
  struct Event {
    enum Kind { Begin, Path, Result } kind;
    std::uint64_t deck;
    std::uint64_t generation;
    std::string text;  // path, title, or error
    bool ok = true;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;
  std::uint64_t current[2] = {0, 0};
  std::optional<DeckTrack> decks[2];
  bool accept_sends = true;
  // While set, a loader thread waits in its path send (up to 10 s), so that
  // no result can arrive.
  bool hold_paths = false;
  bool held_too_long = false;

  bool begin(std::uint64_t deck, std::uint64_t gen) {
    std::lock_guard l(mu);
    events.push_back({Event::Begin, deck, gen, {}});
    if (deck < 2) current[deck] = gen;
    return accept_sends;
  }
  DeckLoadSink sink() {
    return DeckLoadSink{
        [this](std::filesystem::path p, std::uint64_t deck, std::uint64_t gen) {
          std::unique_lock l(mu);
          events.push_back({Event::Path, deck, gen, p.string()});
          if (!cv.wait_for(l, std::chrono::seconds(10), [&] { return !hold_paths; })) held_too_long = true;
          return accept_sends;
        },
        [this](Result<DeckTrack> r, std::uint64_t deck, std::uint64_t gen) {
          std::optional<DeckTrack> dropped;  // released outside the lock
          {
            std::lock_guard l(mu);
            events.push_back({Event::Result, deck, gen, r ? r->title : r.error(), r.has_value()});
            if (accept_sends && r && deck < 2 && gen == current[deck]) decks[deck] = std::move(*r);
            else if (r) dropped = std::move(*r);
          }
          cv.notify_all();
          return accept_sends;
        }};
  }
  std::size_t results() {
    std::size_t n = 0;
    for (const auto& e : events) n += e.kind == Event::Result;
    return n;
  }
  void release_paths() {
    {
      std::lock_guard l(mu);
      hold_paths = false;
    }
    cv.notify_all();
  }
  bool wait_results(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return results() >= n; });
  }
};

}  // namespace tarvik::testing
