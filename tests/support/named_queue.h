// A play queue built from file names, under /music (adding reads no file):
//
//   Playout p = test::queue_of({"A.mp3", "B.mp3"});          // ids 1 and 2
//   playout_add_tracks(p, test::track_paths({"C.mp3"}));
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "mixer/playout.h"

namespace tarvik::test {

inline std::filesystem::path track_path(std::string_view name) { return std::filesystem::path("/music") / name; }

inline std::vector<std::filesystem::path> track_paths(std::initializer_list<const char*> names) {
  std::vector<std::filesystem::path> out;
  for (const char* n : names) out.push_back(track_path(n));
  return out;
}

// A new queue with these tracks added; a refused add fails the test.
inline Playout queue_of(std::initializer_list<const char*> names) {
  Playout p = playout_new();
  EXPECT_TRUE(playout_add_tracks(p, track_paths(names)));
  return p;
}

}  // namespace tarvik::test
