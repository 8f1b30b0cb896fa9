// Test helper: the frequency of the tone in MP3 bytes, decoded by the ffmpeg CLI.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/icecast.h"

namespace tarvik::test {

// Decodes MP3 bytes with the ffmpeg CLI and estimates the tone by zero crossings.
inline double decoded_tone_hz(const std::string& mp3, std::size_t* samples_out = nullptr) {
  std::string dir = make_temp_folder("tarvik-mp3");
  {
    std::ofstream f(dir + "/in.mp3", std::ios::binary);
    f << mp3;
  }
  int rc = run_command("ffmpeg -v error -y -i '" + dir + "/in.mp3' -ac 1 -ar 48000 -f f32le '" + dir +
                        "/out.raw'");
  std::ifstream in(dir + "/out.raw", std::ios::binary);
  std::vector<float> pcm;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) pcm.push_back(v);
  remove_folder(dir);
  if (rc != 0 || pcm.size() < 4800) return 0;
  // Skip the decoder's start-up, then count rising zero crossings.
  std::size_t start = 2400, crossings = 0;
  for (std::size_t i = start + 1; i < pcm.size(); ++i)
    if (pcm[i - 1] < 0 && pcm[i] >= 0) ++crossings;
  if (samples_out) *samples_out = pcm.size();
  return crossings * 48000.0 / static_cast<double>(pcm.size() - start);
}

}  // namespace tarvik::test
