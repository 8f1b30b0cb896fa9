#include "tests/support/core_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarvik::test {

bool gcore_available() { return std::system("command -v gcore >/dev/null 2>&1") == 0; }

Result<std::vector<std::size_t>> count_in_dump(pid_t pid, const std::string& folder,
                                               const std::vector<std::string>& texts) {
  const std::string prefix = folder + "/core";
  const std::string file = prefix + "." + std::to_string(pid);
  const int rc = std::system(("gcore -o '" + prefix + "' " + std::to_string(pid) + " >/dev/null 2>&1").c_str());
  std::ifstream in(file, std::ios::binary);
  if (rc != 0 || !in) {
    std::remove(file.c_str());
    return fail("gcore failed with " + std::to_string(rc));
  }
  std::size_t longest = 1;
  for (const auto& t : texts) longest = std::max(longest, t.size());
  // Each piece starts with the previous one's last longest - 1 bytes, so a
  // text across two pieces is found once: in the piece where it ends.
  std::vector<std::size_t> counts(texts.size(), 0);
  std::string piece;
  std::vector<char> buf(std::size_t{16} << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    const std::size_t kept = piece.size();
    piece.append(buf.data(), static_cast<std::size_t>(in.gcount()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].empty()) continue;
      const std::size_t from = kept >= texts[i].size() ? kept - texts[i].size() + 1 : 0;
      for (auto at = piece.find(texts[i], from); at != std::string::npos; at = piece.find(texts[i], at + 1)) ++counts[i];
    }
    piece.erase(0, piece.size() - std::min(piece.size(), longest - 1));
  }
  std::remove(file.c_str());
  return counts;
}

std::string random_password(std::size_t size) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string pw;
  while (pw.size() < size) {
    const char c = static_cast<char>(random.get());
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) pw += c;
  }
  return pw;
}

std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace tarvik::test
