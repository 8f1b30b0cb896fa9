// A forced core dump (gcore) of a process that broadcasts to a real Icecast
// server holds neither the source password nor the Authorization header
// built from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/secret_text.h"
#include "tests/broadcast/group_driver.h"
#include "tests/broadcast/test_server.h"
#include "tests/support/core_dump.h"
#include "tests/support/icecast.h"
#include "util/base64.h"

namespace tarvik::crash_dump_itest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildPort = "TARVIK_DUMP_CHILD_PORT";
constexpr std::size_t kPasswordSize = 24;
constexpr const char* kTitle = "Dump Probe - Title";

// The broadcasting process: the password comes on standard input straight
// into memory kept out of dumps; it broadcasts until it is killed.
[[noreturn]] void broadcast_until_killed(std::uint16_t port) {
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  SecretText password = SecretText::of_size(kPasswordSize);
  for (std::size_t got = 0; got < kPasswordSize;) {
    const ssize_t n = read(STDIN_FILENO, password.data() + got, kPasswordSize - got);
    if (n <= 0) _exit(2);
    got += static_cast<std::size_t>(n);
  }
  test::GroupDriver group;
  group.set_text(kTitle);
  BroadcastDestination d = test::destination(1, "127.0.0.1", port, "/live", "source", "");
  d.target.password = std::move(password);
  if (!group.start({std::move(d)})) _exit(3);
  if (!group.wait_for([](const BroadcastStatus& s) { return s.metadata_text == "Metadata sent"; }, 20s)) {
    // What the parent's failure shows: how far the broadcast came, and why.
    std::string seen;
    for (const std::string& state : group.state_history()) seen += (seen.empty() ? "" : " > ") + state;
    const BroadcastStatus last = group.status();
    std::printf("\nno title sent in 20 s: states %s; metadata \"%s\"; blocks dropped %llu\n", seen.c_str(),
                last.metadata_text.c_str(), static_cast<unsigned long long>(group.dropped()));
    std::fflush(stdout);
    _exit(4);
  }
  std::printf("\nready\n");
  std::fflush(stdout);
  for (;;) pause();
}

TEST(CrashDump, ABroadcastingProcessHoldsNoPasswordInIt) {
  if (const char* port = std::getenv(kChildPort)) broadcast_until_killed(static_cast<std::uint16_t>(std::atoi(port)));
  if (!test::gcore_available()) GTEST_SKIP() << "gcore (gdb) is not installed";
  const std::string password = test::random_password(kPasswordSize);
  std::string error;
  test::IcecastOptions options;
  options.source_password = password;
  auto server = test::IcecastServer::start(options, &error);
  ASSERT_TRUE(server) << error;

  // This test program again, as the broadcasting process alone.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
  const std::string port = std::to_string(server->port());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    setenv(kChildPort, port.c_str(), 1);
    execl("/proc/self/exe", "crash_dump_itest", "--gtest_filter=CrashDump.ABroadcastingProcessHoldsNoPasswordInIt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  ASSERT_EQ(write(to_child[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
  std::string out;
  char buf[256];
  for (ssize_t n; out.find("\nready\n") == std::string::npos && (n = read(from_child[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ASSERT_NE(out.find("\nready\n"), std::string::npos) << out;

  // Not only whole copies: a register saved on a stack, or a vector copy's
  // leftovers, hold 16 bytes of a text. Each of these pieces holds at least
  // 4 bytes of the secret, so no other text of the process has it.
  const std::string credentials = "source:" + password;
  const std::string basic = base64_encode(credentials);
  const std::string header = "Authorization: Basic " + basic + "\r\nContent-Type: audio/mpeg\r\n";
  const std::size_t secret_in_basic = 10;  // the base64 of "source:" and its first password byte come before
  struct Form {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Form forms[] = {
      {"the password", test::secret_pieces(password, 0, password.size())},
      {"the password as Qt holds it (UTF-16)", test::secret_pieces(test::utf16le(password), 0, 2 * password.size())},
      {"user and password", test::secret_pieces(credentials, 7, credentials.size())},
      {"the credentials in base64", test::secret_pieces(basic, secret_in_basic, basic.size())},
      {"the Authorization header", test::secret_pieces(header, 21 + secret_in_basic, 21 + basic.size())},
  };
  std::vector<std::string> texts = {kTitle};
  for (const Form& f : forms) texts.insert(texts.end(), f.pieces.begin(), f.pieces.end());
  const auto counts = test::count_in_dump(pid, server->folder(), texts);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(to_child[1]);
  close(from_child[0]);
  ASSERT_TRUE(counts) << counts.error();
  ASSERT_NE((*counts)[0], 0u) << "the dump holds the process's memory";
  std::size_t at = 1;
  for (const Form& f : forms) {
    std::string found;
    for (const std::string& piece : f.pieces) {
      if ((*counts)[at++] == 0) continue;
      std::string shown;
      for (char c : piece) shown += (c >= 0x20 && c < 0x7f) ? c : '.';
      found += " \"" + shown + "\"";
    }
    EXPECT_EQ(found, "") << "pieces of " << f.name << " (" << f.pieces.size() << " looked for)";
  }
}

}  // namespace
}  // namespace tarvik::crash_dump_itest
