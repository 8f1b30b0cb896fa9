/*
 * Dumps the memory of a live process and counts how often given byte strings occur in it, and also
 * builds such strings. A caller makes a random password, derives its UTF-16LE form or the
 * overlapping pieces of a text around it, and passes them in one list, since each call takes and
 * reads a new dump. Nothing is kept between calls.
 */
#include "tests/support/core_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unordered_map>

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
  // Texts by length, each with a table of their first two bytes, so that one
  // pass over the dump looks up only the places where some text could start.
  struct Group {
    std::size_t size = 0;
    // Indexed by the first byte times 256 plus the second: "ab" sets entry 0x6162. A clear entry
    // spares the hash lookup at that position.
    std::vector<bool> starts = std::vector<bool>(65536);
    // The keys are views into the caller's strings, which outlive the groups. A multimap lets a
    // text listed twice be counted under both of its indexes.
    std::unordered_multimap<std::string_view, std::size_t> texts;
  };
  std::vector<Group> groups;
  std::vector<std::size_t> short_texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    if (t.size() < 2) {
      if (!t.empty()) short_texts.push_back(i);
      continue;
    }
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.size == t.size(); });
    if (g == groups.end()) {
      g = groups.emplace(groups.end());
      g->size = t.size();
    }
    g->starts[static_cast<unsigned char>(t[0]) << 8 | static_cast<unsigned char>(t[1])] = true;
    g->texts.emplace(t, i);
  }
  // Each piece starts with the previous one's last longest - 1 bytes, so a
  // text across two pieces is found once: in the piece where it ends.
  std::vector<std::size_t> counts(texts.size(), 0);
  std::string piece;
  std::vector<char> buf(std::size_t{16} << 20);
  // The last read usually fails for want of a full buffer but still delivers bytes, so gcount()
  // decides whether a piece is left to search.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    const std::size_t kept = piece.size();
    piece.append(buf.data(), static_cast<std::size_t>(in.gcount()));
    const std::string_view all(piece);
    for (const Group& g : groups) {
      if (piece.size() < g.size) continue;
      // Start where a match must end in the new bytes: with 7 bytes kept and a text of 4, at is 4
      // and the match ends at index 7, the first new byte. An earlier start would count matches of
      // the previous piece again.
      for (std::size_t at = kept >= g.size ? kept - g.size + 1 : 0; at + g.size <= piece.size(); ++at) {
        if (!g.starts[static_cast<unsigned char>(all[at]) << 8 | static_cast<unsigned char>(all[at + 1])]) continue;
        const auto [first, last] = g.texts.equal_range(all.substr(at, g.size));
        for (auto it = first; it != last; ++it) ++counts[it->second];
      }
    }
    for (std::size_t i : short_texts)
      for (auto at = piece.find(texts[i], kept); at != std::string::npos; at = piece.find(texts[i], at + 1)) ++counts[i];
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
    // Other bytes are dropped rather than folded into the range, which keeps all 36 characters
    // equally likely.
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

std::vector<std::string> secret_pieces(std::string_view text, std::size_t secret_begin, std::size_t secret_end,
                                       std::size_t size) {
  if (text.size() <= size) return {std::string(text)};
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at + size <= text.size(); ++at) {
    // With size 16 a piece needs at least 4 secret bytes, so a secret at 21 to 65 gives the pieces
    // starting at 9 through 61 if the text reaches that far. Testing to > from first keeps the
    // unsigned difference from wrapping.
    const std::size_t from = std::max(at, secret_begin), to = std::min(at + size, secret_end);
    if (to > from && (to - from) * 4 >= size) pieces.emplace_back(text.substr(at, size));
  }
  return pieces;
}

}  // namespace tarvik::test
