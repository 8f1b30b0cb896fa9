/*
 * Checks the BPM cache from its in-memory list through its JSON file and back. Storing an entry
 * keeps the list ordered from oldest to newest, and both the count limit and the size limit evict
 * from the old end. Reading either accepts a document, perhaps without some bad entries, or yields
 * an empty cache. Each test works in its own temporary folder, so no test sees another's file.
 */
#include "media/bpm_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

using namespace tarvik;
namespace fs = std::filesystem;

namespace bpm_cache_test {
namespace {

// mkdtemp replaces the X characters in place, so the template has to be a writable array and not a
// string literal.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tarvik-bpmcache-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Entries made here share the same length and times, so they differ in path and tempo only.
BpmEntry entry(const std::string& path, std::optional<float> est = 120.0f, std::optional<float> manual = {}) {
  return BpmEntry{BpmKey{path, 10, 5, 500}, true, est, manual};
}

// Compared byte for byte with the written file, so field order, missing whitespace and the short
// form of the floats all count: 128.33 must not come out with the extra digits of its float value.
const char* kOneEntry =
    R"({"version":1,"entries":[{"key":{"path":"/music/a.wav","length":10,"modified_seconds":5,"modified_nanos":500},"analyzed":true,"estimated":120.0,"manual":128.33}]})";

}  // namespace

TEST(BpmCacheFile, CompactDocumentAfterACorrection) {
  TempDir dir;
  BpmCache c;
  store_bpm_entry(c, entry("/music/a.wav", 120.0f, 128.33f));
  // The folder "sub" does not exist yet; writing has to create it.
  const fs::path file = dir.path / "sub" / "bpm-cache.json";
  ASSERT_TRUE(write_bpm_cache(c, file));
  EXPECT_EQ(slurp(file), kOneEntry);
  // The written file must be alone in its folder, with no temporary left behind, and readable and
  // writable by its owner only.
  for (auto& e : fs::directory_iterator(file.parent_path())) EXPECT_EQ(e.path().filename(), "bpm-cache.json");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A count of 0 means the whole document was discarded. Unknown fields are skipped, but broken
// syntax, repeated keys, a wrong version or a number outside its integer type (4294967296 is one
// past 32 bits) rejects everything.
TEST(BpmCacheFile, ReadingRules) {
  TempDir dir;
  const fs::path file = dir.path / "bpm-cache.json";
  struct Case {
    std::string doc;
    std::size_t entries;
  } cases[] = {
      {kOneEntry, 1},
      {std::string(" \n") + kOneEntry + "\t\r\n", 1},
      {R"({"entries":[[["/a.wav",1,2,3],false]],"version":1,"extra":{"x":[1]}})", 1},  // array forms, any order
      {R"({"version":1,"entries":[{"key":{"path":"/a","length":1,"modified_seconds":2,"modified_nanos":3},"analyzed":false,"estimated":99}]})", 1},
      {R"({"version":2,"entries":[]})", 0},
      {R"({"version":1,"entries":[{"key":{"path":"/a","length":1,"modified_seconds":2,"modified_nanos":3}}]})", 0},  // no analyzed
      {std::string(kOneEntry) + "x", 0},
      {R"({"version":1,"version":1,"entries":[]})", 0},
      {R"({"version":1,"entries":[],"extra":{"x":1,"x":2}})", 0},  // a key twice, even in a skipped value
      {R"({"version":1,"entries":[{"key":{"path":"/a","length":-1,"modified_seconds":2,"modified_nanos":3},"analyzed":true}]})", 0},
      {R"({"version":1,"entries":[{"key":{"path":"/a","length":1,"modified_seconds":2,"modified_nanos":4294967296},"analyzed":true}]})", 0},
      // A relative path and an out-of-range tempo drop only their entries.
      {R"({"version":1,"entries":[{"key":["rel.wav",1,2,3],"analyzed":true},{"key":["/b",1,2,3],"analyzed":true,"estimated":500},{"key":["/c",1,2,3],"analyzed":true,"manual":null}]})", 1},
  };
  for (auto& c : cases) {
    spit(file, c.doc);
    EXPECT_EQ(read_bpm_cache(file).entries.size(), c.entries) << c.doc;
  }
  // Reads the last document of the loop again, so that case must stay last. Of its three entries
  // only "/c" survives, and its null and absent tempos both read as no value.
  auto e = read_bpm_cache(file).entries.at(0);
  EXPECT_EQ(e.key.path, "/c");
  EXPECT_FALSE(e.manual);
  EXPECT_FALSE(e.estimated);
}

TEST(BpmCacheFile, SizeAndCountLimits) {
  TempDir dir;
  const fs::path file = dir.path / "bpm-cache.json";
  std::string doc = kOneEntry;
  // Trailing spaces are valid JSON, so they bring the document to exactly the limit, which is
  // still accepted; one more byte is not.
  spit(file, doc + std::string(kBpmCacheMaxBytes - doc.size(), ' '));
  EXPECT_EQ(read_bpm_cache(file).entries.size(), 1u);
  spit(file, doc + std::string(kBpmCacheMaxBytes - doc.size() + 1, ' '));
  EXPECT_TRUE(read_bpm_cache(file).entries.empty());

  BpmCache many;
  // Appends to the list directly, because storing would evict at 1024 and the file would never
  // hold too many.
  for (int i = 0; i < 1025; ++i) many.entries.push_back(entry("/m/" + std::to_string(i)));
  spit(file, serialize_bpm_cache(many));
  EXPECT_TRUE(read_bpm_cache(file).entries.empty());  // discarded whole, not cut down
}

TEST(BpmCacheStore, ReplacesThePathAndEvictsTheLeastRecentlyStored) {
  BpmCache c;
  store_bpm_entry(c, entry("/m/a"));
  store_bpm_entry(c, entry("/m/b"));
  // Paths are compared in normalized form, so "/m//./a" replaces "/m/a" and moves to the newest
  // end, but the spelling given last is the one kept.
  BpmEntry newer = entry("/m//./a");
  newer.key.length = 99;
  store_bpm_entry(c, newer);
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[0].key.path, "/m/b");
  EXPECT_EQ(c.entries[1].key.length, 99u);
  // 2 + 1023 = 1025 entries, one over the limit, so exactly one is evicted.
  for (int i = 0; i < 1023; ++i) store_bpm_entry(c, entry("/n/" + std::to_string(i)));
  EXPECT_EQ(c.entries.size(), 1024u);
  EXPECT_EQ(c.entries[0].key.path, "/m//./a");  // /m/b was the oldest
  // Lookup normalizes the path as well, but length and both time parts must match exactly: one
  // nanosecond of difference means the file has changed.
  BpmKey k{"/m/a", 99, 5, 500};
  EXPECT_NE(find_bpm_entry(c, k), nullptr);
  k.modified_nanos = 501;
  EXPECT_EQ(find_bpm_entry(c, k), nullptr);
}

TEST(BpmCacheWrite, ABadPathFailsOnlyItsOwnWrite) {
  TempDir dir;
  const fs::path file = dir.path / "bpm-cache.json";
  BpmCache c;
  store_bpm_entry(c, entry("/music/ok.wav"));
  store_bpm_entry(c, entry("/music/\xff\xfe.wav"));
  auto first = write_bpm_cache(c, file);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_bpm_cache(file).entries.size(), 1u);  // the others were written
  // The entry with the invalid path was dropped from the cache by the failed write. Had it stayed,
  // this second write would report the same error.
  store_bpm_entry(c, entry("/music/next.wav"));
  EXPECT_TRUE(write_bpm_cache(c, file));
  EXPECT_EQ(read_bpm_cache(file).entries.size(), 2u);
}

TEST(BpmCacheWrite, TooLargeEvictsTheOldestUntilItFits) {
  TempDir dir;
  const fs::path file = dir.path / "bpm-cache.json";
  BpmCache c;
  const std::string longname(4500, 'x');
  // About 4500 bytes for each of 1024 entries: within the count limit but beyond the size limit,
  // so only the size can cause the eviction. The write shortens the cache in memory too, which is
  // why its count matches the file's afterwards.
  for (int i = 0; i < 1024; ++i) c.entries.push_back(entry("/" + longname + std::to_string(i)));
  ASSERT_GT(serialize_bpm_cache(c).size(), kBpmCacheMaxBytes);
  ASSERT_TRUE(write_bpm_cache(c, file));
  EXPECT_LE(fs::file_size(file), kBpmCacheMaxBytes);
  EXPECT_EQ(c.entries.back().key.path.string(), "/" + longname + "1023");  // the newest stayed
  EXPECT_EQ(read_bpm_cache(file).entries.size(), c.entries.size());
}

TEST(BpmCacheWrite, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir.path / "bpm-cache.json";
  fs::create_directory(target);  // a rename over a non-empty folder fails
  spit(target / "keep", "old");
  BpmCache c;
  store_bpm_entry(c, entry("/music/a.wav"));
  EXPECT_FALSE(write_bpm_cache(c, target));
  EXPECT_EQ(slurp(target / "keep"), "old");
  for (auto& e : fs::directory_iterator(dir.path)) EXPECT_EQ(e.path().filename(), "bpm-cache.json");
  EXPECT_TRUE(write_bpm_cache(c, std::nullopt));  // no path: nothing to do
  BpmCache d;
  // A bare file name has no folder part, and that is an error, unlike having no path at all.
  EXPECT_EQ(write_bpm_cache(d, fs::path("bpm-cache.json")).error(), "BPM cache has no parent directory");
}

TEST(BpmCacheKey, CanonicalPathSizeAndTime) {
  TempDir dir;
  const fs::path f = dir.path / "t.wav";
  spit(f, "12345");
  // Half a second after the epoch, so the whole seconds (0) and the nanoseconds (500000000) can be
  // told apart. utimensat sets access and modification time together.
  const timespec times[2] = {{0, 500000000}, {0, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  auto k = bpm_file_key(dir.path / "." / "t.wav");
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->path, fs::canonical(f));
  EXPECT_EQ(k->length, 5u);
  EXPECT_EQ(k->modified_seconds, 0u);
  EXPECT_EQ(k->modified_nanos, 500000000u);
  // A folder exists and has a size and a time, but it is refused by its kind; a missing file fails
  // too.
  EXPECT_EQ(bpm_file_key(dir.path).error(), "Not an audio file");
  EXPECT_FALSE(bpm_file_key(dir.path / "missing.wav"));
}
}  // namespace bpm_cache_test
