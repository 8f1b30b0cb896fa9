// Test helper: how many bytes this process has read from files so far, for
// tests that bound what a refused or oversized file costs to read.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tarvik::test {

inline std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace tarvik::test
