// The BPM fixture's click track: its exact size, header and samples, a new
// folder per call, and a folder left from before is refused.
#include "app/bpm_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvik::bpm_fixture_test {
namespace {

namespace fs = std::filesystem;

// Reads four bytes as a little-endian number: 44 AC 00 00 gives 44,100. The top byte is cast first
// because shifted as an int it could run into the sign bit. Nothing checks the range, so the
// buffer's size must be asserted before.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class BpmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the same array then serves as the folder's path and as
    // TMPDIR.
    char pattern[] = "/tmp/bpm-fixture-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    temp = pattern;
    ::setenv("TMPDIR", pattern, 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    // Also takes the track folders a test leaves behind, as the second one does.
    fs::remove_all(temp);
  }
  fs::path temp;
};

TEST_F(BpmFixture, WritesA30SecondClickTrackAt120Bpm) {
  auto track = write_bpm_fixture_track();
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->folder.parent_path(), temp);
  EXPECT_TRUE(track->folder.filename().string().starts_with("tarvikdj-bpm-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(track->file, track->folder / "rhythm.wav");

  std::ifstream in(track->file, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 44 header bytes plus 30 s × 44,100 samples × 2 bytes. Fatal on mismatch, since the reads below
  // index without a check.
  ASSERT_EQ(b.size(), 2'646'044u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 2,646,044 - 8.
  EXPECT_EQ(u32(b, 4), 2'646'036u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1);
  EXPECT_EQ(u16(b, 22), 1);
  EXPECT_EQ(u32(b, 24), 44'100u);
  EXPECT_EQ(u32(b, 28), 88'200u);
  EXPECT_EQ(u16(b, 32), 2);
  EXPECT_EQ(u16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(b, 40), 2'646'000u);

  // One click decays from 26,000 to about 1/e of it at sample 1,102 and is cut to zero at 3,528
  // (80 ms); the next starts at 22,050, half a second in.
  const std::pair<std::uint32_t, std::int16_t> samples[] = {
      {0, 26'000}, {1, 25'976}, {1'102, 9'569}, {3'527, 1'060}, {3'528, 0}, {22'050, 26'000}, {1'322'999, 0}};
  for (auto [n, value] : samples) {
    EXPECT_EQ(bpm_fixture_sample(n), value) << n;
    EXPECT_EQ(static_cast<std::int16_t>(u16(b, 44 + 2 * n)), value) << "in the file, sample " << n;
  }
  int clicks = 0;
  // The full 26,000 marks a click's first sample, so counting it counts clicks: two a second for
  // 30 s.
  for (std::uint32_t n = 0; n < kBpmFixtureSamples; ++n)
    if (bpm_fixture_sample(n) == 26'000) ++clicks;
  EXPECT_EQ(clicks, 60);

  remove_bpm_fixture_folder(track->folder);
  EXPECT_FALSE(fs::exists(track->folder));
}

TEST_F(BpmFixture, EachCallMakesANewFolderAndAnExistingOneIsRefused) {
  auto first = write_bpm_fixture_track();
  auto second = write_bpm_fixture_track();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->folder, second->folder);
  const std::string a = first->folder.filename().string();
  const std::string b = second->folder.filename().string();
  const auto counter = [](const std::string& name) { return std::stoull(name.substr(name.rfind('-') + 1)); };
  // Steps of exactly one let the test predict the next folder's name below.
  EXPECT_EQ(counter(b), counter(a) + 1);

  // The next name is taken already (left from an earlier process).
  const fs::path next = temp / ("tarvikdj-bpm-" + std::to_string(::getpid()) + "-" + std::to_string(counter(b) + 1));
  fs::create_directory(next);
  auto refused = write_bpm_fixture_track();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("File exists"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tarvik::bpm_fixture_test
