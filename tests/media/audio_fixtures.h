// Audio fixtures for the decoding tests, generated with the ffmpeg CLI into a
// private temporary folder that is removed at the end of the test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/streaming.h"
#include "tests/support/wait.h"

namespace tarvik::testing {

// Waits until exactly n streaming decoder threads are alive.
inline bool wait_for_decoders(std::size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
  return test::wait_until([n] { return live_streaming_decoders() == n; }, limit, std::chrono::milliseconds(1));
}

class FixtureDir {
 public:
  FixtureDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvik-decode-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~FixtureDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

inline FixtureDir& fixture_dir() {
  static FixtureDir dir;
  return dir;
}

// Left 0.5 * sin(440 Hz), right 0.25 * sin(660 Hz); or one 440 Hz channel.
inline std::string tone_source(double seconds, int rate, int channels = 2) {
  const std::string d = std::to_string(seconds);
  const std::string r = std::to_string(rate);
  if (channels == 1) return "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=" + r + ":d=" + d + "'";
  if (channels == 6)
    return "-f lavfi -i 'aevalsrc=0.1*sin(440*2*PI*t)|0.1*sin(550*2*PI*t)|0.1*sin(660*2*PI*t)|0.1*sin(770*2*PI*t)|"
           "0.1*sin(880*2*PI*t)|0.1*sin(990*2*PI*t):s=" + r + ":d=" + d + ":c=5.1'";
  return "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=" + r + ":d=" + d + "'";
}

// Runs ffmpeg with the given input and output arguments; the output file is
// created in the fixture folder under name. Returns its path.
inline std::filesystem::path make_fixture(const std::string& name, const std::string& input, const std::string& output) {
  const auto out = fixture_dir() / name;
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + input + " " + output + " '" +
                          out.string() + "' </dev/null";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture command failed: " << cmd;
  return out;
}

// An 8-second VBR MP3 without a length header that starts with three seconds
// of silence, or of noise: the container guesses its length from the bitrate
// of its start, about twice too long after silence, about 40 % short after noise.
inline std::filesystem::path guessed_length_mp3(const std::string& name, int rate, bool silent_start = true) {
  const std::string r = std::to_string(rate);
  const std::string a = silent_start ? "0,0.3*random(0)" : "0.3*random(0),0";
  const std::string b = silent_start ? "0,0.3*random(1)" : "0.3*random(1),0";
  return make_fixture(name,
                      "-f lavfi -i \"aevalsrc='if(lt(t,3)," + a + ")|if(lt(t,3)," + b + ")':s=" + r + ":d=8\"",
                      "-c:a libmp3lame -q:a 4 -write_xing 0");
}

inline std::vector<unsigned char> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Overwrites count bytes from the middle of the file with pseudo-random bytes.
inline void corrupt_middle(const std::filesystem::path& p, std::size_t count) {
  auto bytes = read_file(p);
  std::uint32_t x = 12345;
  const std::size_t start = bytes.size() / 2;
  for (std::size_t i = start; i < start + count && i < bytes.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<unsigned char>(x >> 24);
  }
  write_file(p, bytes);
}

}  // namespace tarvik::testing
