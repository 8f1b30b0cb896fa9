// A forced core dump of a running process (gcore, from gdb) and what is in
// it: the tests that keep secrets out of dumps count texts in it, as bytes
// (UTF-8) and as Qt holds text (UTF-16, little-endian).
//
//   if (!test::gcore_available()) GTEST_SKIP() << "gcore (gdb) is not installed";
//   auto counts = test::count_in_dump(pid, folder, {marker, password, test::utf16le(password)});
//   auto pieces = test::secret_pieces(header, 21, 65);   // 16-byte pieces holding the secret
//   ASSERT_TRUE(counts) << counts.error();      // (*counts)[1]: the password's count
//
// The dump is written into `folder`, read a piece at a time (a program's
// dump is hundreds of megabytes) and removed. The process must allow the
// dump (prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY) where ptrace is limited to
// ancestors). Test threads only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace tarvik::test {

bool gcore_available();
Result<std::vector<std::size_t>> count_in_dump(pid_t pid, const std::string& folder,
                                               const std::vector<std::string>& texts);
// `size` random lower-case letters and digits: a password no other run holds.
std::string random_password(std::size_t size);
// An ASCII text as UTF-16LE bytes.
std::string utf16le(std::string_view ascii);
// Every `size`-byte piece of `text` that holds at least a quarter of its bytes
// from text[secret_begin, secret_end): what one register or vector store of a
// secret leaves behind. The whole text when it is shorter.
std::vector<std::string> secret_pieces(std::string_view text, std::size_t secret_begin, std::size_t secret_end,
                                       std::size_t size = 16);

}  // namespace tarvik::test
