// A forced core dump (gcore) of the program with a saved server whose
// password it read from settings.json: the program runs in a child of this
// test (the test program again, on the tests' PulseAudio and offscreen), is
// dumped once the settings are loaded and the window shown, and again with
// the broadcast servers page open, and once more with the window closed
// again. The password is looked for as the settings hold it (UTF-8) and as
// Qt holds it (UTF-16), whole and in 16-byte pieces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/tick.h"
#include "settings/settings_file.h"
#include "tests/support/core_dump.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/window_codes.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDumpChild = "TARVIK_SETTINGS_DUMP_CHILD";
constexpr std::size_t kDumpPasswordSize = 24;
constexpr const char* kDumpServerName = "Dump Probe Station";
// What Qt's own text field keeps of a password it shows: its text (one
// UTF-16 buffer); its undo steps hold typed characters one by one.
constexpr std::size_t kQtFieldCopies = 1;

// Pumps the child's events until `done` or 30 s; false on the deadline.
template <class Done>
bool dump_child_pump(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Tells the test where the child is, then waits for its go-ahead (the dump
// is taken meanwhile).
void dump_child_stage(const char* name) {
  std::printf("\n%s\n", name);
  std::fflush(stdout);
  char go = 0;
  if (read(STDIN_FILENO, &go, 1) != 1) _exit(0);
}

// The password field's length (its text is not read: that would be a copy).
int shown_password_length(Program& p) {
  SettingsWindow* s = p.tick().settings_window.window.get();
  if (!s || !s->showing() || !s->window()) return -1;
  QQuickItem* input = test::find_item(s->window(), "password_input");
  return input && input->isVisible() ? input->property("length").toInt() : -2;
}

// The program, as a user starts it on these settings, until the test ends it.
[[noreturn]] void run_program_for_dumps() {
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  test::qt_app();
  ScriptedDialogs dialogs;
  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.started = [](Program& p) {
    p.window().window()->show();
    if (!dump_child_pump([&] { return p.window().audio_ready() && p.window().server_count() == 1; })) _exit(3);
    const auto loaded_until = std::chrono::steady_clock::now() + 300ms;
    (void)dump_child_pump([&] { return std::chrono::steady_clock::now() > loaded_until; });
    dump_child_stage("loaded");
    p.window().invoke_open_settings(SettingsSection::Servers);
    if (!dump_child_pump([&] { return shown_password_length(p) == static_cast<int>(kDumpPasswordSize); })) {
      std::printf("\nthe password field's length: %d\n", shown_password_length(p));
      std::fflush(stdout);
      _exit(4);
    }
    // The program runs on a moment, as it would before any dump.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    (void)dump_child_pump([&] { return std::chrono::steady_clock::now() > until; });
    dump_child_stage("page");
    // Closed again: the field no longer shows it, and nothing of it stays.
    p.tick().settings_window.window->hide();
    const auto closed_until = std::chrono::steady_clock::now() + 300ms;
    (void)dump_child_pump([&] { return std::chrono::steady_clock::now() > closed_until; });
    dump_child_stage("closed");
    // Opened once more, the field shows the saved password again.
    p.window().invoke_open_settings(SettingsSection::Servers);
    if (!dump_child_pump([&] { return shown_password_length(p) == static_cast<int>(kDumpPasswordSize); })) {
      std::printf("\nreopened, the password field's length: %d\n", shown_password_length(p));
      std::fflush(stdout);
      _exit(6);
    }
    dump_child_stage("reopened");
    _exit(0);
  };
  parts.run_loop = [](MainWindow&) -> expected<void, QString> { return {}; };
  (void)run_program({"tarvikdj"}, parts);
  _exit(5);
}

// Reads the child's output up to the line `stage`; false when it ended first.
bool wait_for_dump_stage(int fd, const char* stage, std::string& out) {
  const std::string line = std::string("\n") + stage + "\n";
  char buf[256];
  for (ssize_t n; out.find(line) == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out.find(line) != std::string::npos;
}

struct PasswordCount {
  std::size_t utf8 = 0;
  std::size_t utf16 = 0;
  std::size_t pieces = 0;  // 16-byte pieces of either form, whole copies too
};

TEST(SettingsCrashDump, ASavedPasswordIsOnlyInTheOpenPagesField) {
  if (std::getenv(kDumpChild)) run_program_for_dumps();
  if (!test::gcore_available()) GTEST_SKIP() << "gcore (gdb) is not installed";
  char pattern[] = "/tmp/settings-dump-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  for (const char* d : {"appdata", "tmp", "data"}) fs::create_directories(root / d);
  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();

  // The settings as a presenter leaves them: one saved server, shown in the form.
  const std::string password = test::random_password(kDumpPasswordSize);
  {
    AppSettings s = default_settings();
    BroadcastServerEntry e;
    e.id = 1;
    e.name = kDumpServerName;
    e.server = "127.0.0.1";
    e.username = "source";
    e.password = password;
    s.broadcast_servers = {e};
    s.server = e.server;
    s.username = e.username;
    s.password = e.password;
    ASSERT_TRUE(write_settings(root / "appdata" / "Tarvik DJ" / "settings.json", s));
  }

  int to_child[2], from_child[2];
  ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    setenv(kDumpChild, "1", 1);
    execl("/proc/self/exe", "app_itests", "--gtest_filter=SettingsCrashDump.ASavedPasswordIsOnlyInTheOpenPagesField",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  std::string out;
  // Each piece holds at least 4 bytes of the password: no other text has it.
  std::vector<std::string> texts = {test::utf16le(kDumpServerName), password, test::utf16le(password)};
  const std::size_t first_piece = texts.size();
  for (const std::string& piece : test::secret_pieces(password, 0, password.size())) texts.push_back(piece);
  for (const std::string& piece : test::secret_pieces(test::utf16le(password), 0, 2 * password.size()))
    texts.push_back(piece);
  auto count_now = [&](PasswordCount& count) {
    auto counts = test::count_in_dump(pid, root.string(), texts);
    ASSERT_TRUE(counts) << counts.error();
    ASSERT_NE((*counts)[0], 0u) << "the dump holds the window's texts";
    count = {(*counts)[1], (*counts)[2], 0};
    for (std::size_t i = first_piece; i < texts.size(); ++i) count.pieces += (*counts)[i];
    ASSERT_EQ(write(to_child[1], "g", 1), 1);
  };
  PasswordCount loaded, page, closed;
  const bool reached_loaded = wait_for_dump_stage(from_child[0], "loaded", out);
  if (reached_loaded) count_now(loaded);
  std::printf("password in the dump: loaded %zu UTF-8, %zu UTF-16\n", loaded.utf8, loaded.utf16);
  const bool reached_page = reached_loaded && wait_for_dump_stage(from_child[0], "page", out);
  if (reached_page) count_now(page);
  const bool reached_closed = reached_page && wait_for_dump_stage(from_child[0], "closed", out);
  if (reached_closed) count_now(closed);
  const bool reopened = reached_closed && wait_for_dump_stage(from_child[0], "reopened", out);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(to_child[1]);
  close(from_child[0]);
  fs::remove_all(root);
  ASSERT_TRUE(reached_loaded) << "the settings never loaded: " << out << " status " << status;
  ASSERT_TRUE(reached_page) << "the servers page never showed the password: " << out << " status " << status;
  ASSERT_TRUE(reached_closed) << "the settings window never closed: " << out << " status " << status;
  std::printf("password in the dump: page open %zu UTF-8, %zu UTF-16; closed %zu UTF-8, %zu UTF-16, %zu pieces\n",
              page.utf8, page.utf16, closed.utf8, closed.utf16, closed.pieces);
  EXPECT_EQ(loaded.utf8 + loaded.utf16 + loaded.pieces, 0u) << "loaded, the page never opened";
  EXPECT_EQ(page.utf8, 0u) << "the page open: as the settings hold it";
  EXPECT_LE(page.utf16, kQtFieldCopies) << "the page open: as Qt holds it";
  EXPECT_EQ(closed.utf8 + closed.utf16 + closed.pieces, 0u) << "the window closed again";
  EXPECT_TRUE(reopened) << "opened again, the field shows the password: " << out;
}

}  // namespace
}  // namespace tarvik
