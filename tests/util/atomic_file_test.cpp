/*
 * Checks atomic file writes, the cleanup of leftover temporary files and the creation of private
 * folders on a real file system. The tests work in their own folders under /tmp, removed again
 * when they go out of scope. Results are judged by what is on disk afterwards: text, mode bits and
 * the entries left in the folder. One form of the write takes a fixed temporary name, the other
 * builds names from a pattern, the process id and a shared counter.
 */
#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/finished_process.h"

namespace tarvik::atomic_file_test {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the generated name into its argument, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/tarvik-atomic-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(AtomicFile, ReplacesTargetAndLeavesNoTemporary) {
  TempDir d;
  fs::path target = d.path / "a.json";
  ASSERT_TRUE(write_file_atomically(target, d.path / ".tmp-0", "old"));
  ASSERT_TRUE(write_file_atomically(target, d.path / ".tmp-1", "new text"));
  EXPECT_EQ(slurp(target), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, ExistingTemporaryNameFailsAndKeepsTarget) {
  TempDir d;
  fs::path target = d.path / "a.json";
  ASSERT_TRUE(write_file_atomically(target, d.path / ".t", "old"));
  std::ofstream(d.path / ".t2") << "someone else's";
  // The name .t2 is taken, so the write must fail with EEXIST and touch neither file: the target
  // keeps its old text and the other file its own.
  auto r = write_file_atomically(target, d.path / ".t2", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EEXIST);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(slurp(d.path / ".t2"), "someone else's");
}

TEST(AtomicFile, AnExistingTemporaryNameIsSkippedForTheNext) {
  TempDir d;
  const TempNamePattern pattern{".t-", ".tmp"};
  const long long me = ::getpid();
  std::ofstream(d.path / pattern.name(me, 5)) << "left by a run with our id";
  std::ofstream(d.path / pattern.name(me, 6)) << "and another";
  std::atomic<std::uint64_t> counter{5};
  ASSERT_TRUE(write_file_atomically(d.path / "a.json", pattern, counter, "new"));
  EXPECT_EQ(counter.load(), 8u);  // 5 and 6 taken, 7 used
  EXPECT_EQ(slurp(d.path / "a.json"), "new");
  EXPECT_EQ(slurp(d.path / pattern.name(me, 5)), "left by a run with our id");
  EXPECT_EQ(slurp(d.path / pattern.name(me, 6)), "and another");
  // Two planted files and a.json make three, so the temporary numbered 7 is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 3);
  // Other failures are not retried under another name.
  std::atomic<std::uint64_t> more{0};
  auto r = write_file_atomically(d.path / "missing" / "a.json", pattern, more, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), ENOENT);
  // One number was drawn, so ENOENT ended the write on the first try.
  EXPECT_EQ(more.load(), 1u);
}

TEST(AtomicFile, OnlyStaleTemporaryFilesOfThePatternAreRemoved) {
  TempDir d;
  TempDir outside;
  const TempNamePattern pattern{".t-", ".tmp"};
  const long long gone = test::finished_process_id(), me = ::getpid();
  auto plant = [&](const fs::path& p) { std::ofstream(p) << "x"; };
  const std::set<std::string> stale = {pattern.name(gone, 0), pattern.name(gone, 12)};
  for (const auto& n : stale) plant(d.path / n);
  // The names that must stay, in order: a live process, a longer suffix, another prefix, no
  // counter, a counter that isn't a number, process id -1, process id 0 and an unrelated file.
  std::set<std::string> kept = {
      pattern.name(me, 3),  // a running process may be writing it
      ".t-" + std::to_string(gone) + "-1.tmpx",
      ".u-" + std::to_string(gone) + "-1.tmp",
      ".t-" + std::to_string(gone) + ".tmp",
      ".t-" + std::to_string(gone) + "-x.tmp",
      ".t--1-0.tmp",
      ".t-0-0.tmp",
      "settings.json",
  };
  for (const auto& n : kept) plant(d.path / n);
  // A link and a folder of the pattern, and one below the folder.
  plant(outside.path / "target");
  // The name fits and its process is gone, but the entry is a link: both the link and the file it
  // points to have to stay.
  fs::create_symlink(outside.path / "target", d.path / pattern.name(gone, 2));
  kept.insert(pattern.name(gone, 2));
  fs::create_directory(d.path / pattern.name(gone, 3));
  kept.insert(pattern.name(gone, 3));
  fs::create_directory(d.path / "sub");
  // Only direct entries of the folder are cleaned up, so this stale name one level down survives.
  plant(d.path / "sub" / pattern.name(gone, 4));
  kept.insert("sub");
  if (::geteuid() == 0) {  // someone else's file (only root can plant one)
    plant(d.path / pattern.name(gone, 5));
    ASSERT_EQ(::chown((d.path / pattern.name(gone, 5)).c_str(), 65534, 65534), 0);
    kept.insert(pattern.name(gone, 5));
  }

  EXPECT_EQ(remove_stale_temp_files(d.path, pattern), stale.size());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(d.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(fs::exists(outside.path / "target"));
  EXPECT_TRUE(fs::exists(d.path / "sub" / pattern.name(gone, 4)));
  EXPECT_EQ(remove_stale_temp_files(d.path / "no-such-folder", pattern), 0u);
}

TEST(AtomicFile, FailedRenameRemovesTemporary) {
  TempDir d;
  fs::create_directory(d.path / "target-is-a-dir");
  std::ofstream(d.path / "target-is-a-dir" / "x") << "x";
  // A plain file can't be renamed onto a folder, so this write fails, and .t must not stay behind.
  auto r = write_file_atomically(d.path / "target-is-a-dir", d.path / ".t", "new");
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(d.path / ".t"));
  EXPECT_FALSE(system_error_text(r.error()).empty());
}

TEST(AtomicFile, PrivateDirsAre0700) {
  TempDir d;
  fs::path deep = d.path / "x" / "y" / "z";
  ASSERT_TRUE(create_private_dirs(deep));
  ASSERT_TRUE(create_private_dirs(deep));  // existing is fine
  for (auto p : {d.path / "x", d.path / "x" / "y", deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  std::ofstream(d.path / "file") << "x";
  // A plain file stands where a folder is needed, so nothing can be created below it.
  EXPECT_FALSE(create_private_dirs(d.path / "file" / "sub"));
}

}  // namespace
}  // namespace tarvik::atomic_file_test
