#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tarvik {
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
  auto r = write_file_atomically(target, d.path / ".t2", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EEXIST);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(slurp(d.path / ".t2"), "someone else's");
}

TEST(AtomicFile, FailedRenameRemovesTemporary) {
  TempDir d;
  fs::create_directory(d.path / "target-is-a-dir");
  std::ofstream(d.path / "target-is-a-dir" / "x") << "x";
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
  EXPECT_FALSE(create_private_dirs(d.path / "file" / "sub"));
}

}  // namespace
}  // namespace tarvik
