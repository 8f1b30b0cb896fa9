// Temporary folders and a private password key location for the settings tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvik::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/tarvik-settings-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
};

// Points the password key store at a fresh folder for the test's lifetime.
struct PrivateKeyHome {
  TempDir dir;
  std::string old;
  bool had = false;
  PrivateKeyHome() {
    if (const char* v = ::getenv("XDG_DATA_HOME")) {
      old = v;
      had = true;
    }
    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  }
  ~PrivateKeyHome() {
    if (had) ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::path key_file() const { return dir.path / "Tarvik DJ" / "password.key"; }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

}  // namespace tarvik::testing
