#include "settings/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/password_store.h"
#include "test_dirs.h"
#include "util/base64.h"

namespace tarvik::password_test {
namespace {
using testing::PrivateKeyHome;

TEST(Password, EmptyPasswordIsNullAndNullIsEmpty) {
  PrivateKeyHome home;
  auto p = protect_saved_password("");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_value());
  auto d = decode_saved_password(std::nullopt);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, "");
  // Neither touched the platform: no key was created.
  EXPECT_FALSE(std::filesystem::exists(home.key_file()));
}

TEST(Password, RoundTripsNonAsciiBytesAndCreatesPrivateKey) {
  PrivateKeyHome home;
  const std::string pw = "pässwörd ñ €💡 \"quoted\"\n";
  auto p = protect_saved_password(pw);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(p->has_value());
  EXPECT_EQ((*p)->find(pw), std::string::npos);
  EXPECT_TRUE(base64_decode(**p).has_value());
  auto d = decode_saved_password(*p);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, pw);

  struct stat st {};
  ASSERT_EQ(::stat(home.key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home.key_file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Each protection uses a fresh nonce.
  EXPECT_NE(**protect_saved_password(pw), **p);
}

TEST(Password, RestoreFailures) {
  PrivateKeyHome home;
  auto p = protect_saved_password("secret");
  ASSERT_TRUE(p);
  std::string blob = **p;

  // Damaged blob: flip one ciphertext bit.
  auto bytes = *base64_decode(blob);
  bytes[bytes.size() - 3] ^= 1;
  EXPECT_EQ(decode_saved_password(base64_encode(bytes)).error(), kTextPasswordProtectFailed);
  // Not protected data at all, and the empty string (present, zero bytes).
  EXPECT_EQ(decode_saved_password(base64_encode(std::string_view("hello world"))).error(), kTextPasswordProtectFailed);
  EXPECT_EQ(decode_saved_password(std::string()).error(), kTextPasswordProtectFailed);
  // Non-canonical Base64.
  std::string unpadded = blob;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  if (unpadded.size() % 4 == 0) unpadded.pop_back();
  EXPECT_EQ(decode_saved_password(unpadded).error(), kTextPasswordInvalid);
  EXPECT_EQ(decode_saved_password(blob.substr(0, 8) + "\n" + blob.substr(8)).error(), kTextPasswordInvalid);

  // A blob sealed under another key.
  {
    PrivateKeyHome other;
    auto q = protect_saved_password("secret");
    ASSERT_TRUE(q);
    blob = **q;
  }
  EXPECT_EQ(decode_saved_password(blob).error(), kTextPasswordProtectFailed);
}

TEST(Password, MissingOrExposedKeyFile) {
  PrivateKeyHome home;
  auto p = protect_saved_password("secret");
  ASSERT_TRUE(p);
  // Readable by others: refused for restoring and protecting.
  ASSERT_EQ(::chmod(home.key_file().c_str(), 0644), 0);
  EXPECT_EQ(decode_saved_password(*p).error(), kTextPasswordProtectFailed);
  EXPECT_EQ(protect_saved_password("x").error(), kTextPasswordProtectFailed);
  ASSERT_EQ(::chmod(home.key_file().c_str(), 0600), 0);
  EXPECT_TRUE(decode_saved_password(*p));
  // Missing: restoring fails and does not create a new key.
  std::filesystem::remove(home.key_file());
  EXPECT_EQ(decode_saved_password(*p).error(), kTextPasswordProtectFailed);
  EXPECT_FALSE(std::filesystem::exists(home.key_file()));
}

TEST(Password, RestoredBytesMustBeUtf8) {
  PrivateKeyHome home;
  const std::uint8_t bad[] = {0xC3, 0x28};
  auto sealed = protect_bytes(bad);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(decode_saved_password(base64_encode(*sealed)).error(), kTextPasswordInvalid);
}

// A session check keeps its key in its own folder, under the user's rules,
// and leaves the user's data folder alone; without the folder the user's key
// (which never saw this password) cannot restore it.
TEST(Password, ASessionFolderHoldsItsOwnKey) {
  PrivateKeyHome home;
  testing::TempDir session;
  const auto folder = session.path / "run";
  keep_password_key_in(folder);
  auto p = protect_saved_password("secret");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(password_key_path(), folder / "password.key");
  struct stat st {};
  ASSERT_EQ(::stat((folder / "password.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(home.dir.path));
  ASSERT_EQ(::chmod((folder / "password.key").c_str(), 0640), 0);
  EXPECT_EQ(decode_saved_password(*p).error(), kTextPasswordProtectFailed) << "an exposed key is refused here too";
  ASSERT_EQ(::chmod((folder / "password.key").c_str(), 0600), 0);
  auto restored = decode_saved_password(*p);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "secret");

  keep_password_key_in(std::nullopt);
  EXPECT_EQ(password_key_path(), home.key_file());
  EXPECT_EQ(decode_saved_password(*p).error(), kTextPasswordProtectFailed);
}

}  // namespace
}  // namespace tarvik::password_test
