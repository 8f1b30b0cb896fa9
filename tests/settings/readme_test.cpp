// What the README tells a new presenter holds for the program as built: the
// menu entries and texts it quotes exist, and what it says is not kept
// between runs is no key of the settings file. Read from the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "settings/playlist.h"
#include "settings/settings_file.h"

namespace tarvik::readme_test {
namespace {

std::string source_text(const char* relative) {
  const std::filesystem::path path = std::filesystem::path(TARVIK_SOURCE_DIR) / relative;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Readme, QuotesWhatTheProgramShowsAndKeepsWhatItSays) {
  const std::string readme = source_text("README.md");
  // The first-run path and the texts it quotes, each where the program has it.
  const struct {
    std::string_view quoted;
    const char* file;
  } quotes[] = {
      {"Input device…", "ui/MainMenuBar.qml"},
      {"Main output…", "ui/MainMenuBar.qml"},
      {"Broadcast servers…", "ui/MainMenuBar.qml"},
      {"Connect broadcast", "ui/MainMenuBar.qml"},
      {"Live position and levels", "ui/pages/LanguageDisplayPage.qml"},
      {"\"Cannot play ", "mixer/playout_automation.cpp"},
  };
  for (const auto& q : quotes) {
    EXPECT_NE(readme.find(q.quoted), std::string::npos) << q.quoted;
    EXPECT_NE(source_text(q.file).find(q.quoted), std::string::npos) << q.quoted << " in " << q.file;
  }
  // The playlist refusal as the program words it (the README wraps it over two lines).
  std::string flat = readme;
  for (std::size_t at; (at = flat.find("\n  ")) != std::string::npos;) flat.replace(at, 3, " ");
  EXPECT_NE(flat.find(kTextNotOwnPlaylist), std::string::npos);
  // Not kept between runs: no settings key holds them.
  for (std::string_view key : kSettingsKeys)
    for (std::string_view word : {"voice", "duck", "metadata", "live"})
      EXPECT_EQ(key.find(word), std::string_view::npos) << key;
  for (std::string_view said : {"voice processing", "music ducking", "manual program", "\"Live position and levels\""})
    EXPECT_NE(flat.find(said), std::string::npos) << said;
}

}  // namespace
}  // namespace tarvik::readme_test
