#include "controllers/settings_mirror.h"

#include <QPointer>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "broadcast/broadcast_target.h"
#include "controllers/server_form.h"
#include "controllers/window_values.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

// The texts of the field problems, one per field of TARVIK_SERVER_PROBLEMS.
struct ServerProblemTexts {
#define TARVIK_PROBLEM_TEXT(A, field) QString field;
  TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_TEXT, _)
#undef TARVIK_PROBLEM_TEXT
  bool operator==(const ServerProblemTexts&) const = default;

  static ServerProblemTexts shown(const SettingsWindow& s) {
    ServerProblemTexts t;
#define TARVIK_PROBLEM_SHOWN(A, field) t.field = s.server_##field##_problem();
    TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_SHOWN, _)
#undef TARVIK_PROBLEM_SHOWN
    return t;
  }
  void show(SettingsWindow& s) const {
#define TARVIK_PROBLEM_SHOW(A, field) s.set_server_##field##_problem(field);
    TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_SHOW, _)
#undef TARVIK_PROBLEM_SHOW
  }
};

// What the settings window's field problems were last derived from: its form
// as it shows it (the password only as a hash, so no copy of it is kept), its
// language, and the problems as written. The mirror runs on every tick while
// the window is shown; an unchanged form is not validated again. The program
// has one settings window; another one derives its problems afresh.
struct ProblemSource {
  QPointer<SettingsWindow> window;
#define TARVIK_PROBLEM_FORM_FIELD(A, kind, field, ...) TARVIK_SERVER_FIELD_QT_##kind field{};
  TARVIK_SERVER_FIELDS(TARVIK_PROBLEM_FORM_FIELD, _)
#undef TARVIK_PROBLEM_FORM_FIELD
  std::size_t password_hash = 0;
  qsizetype password_size = 0;
  int language = 0;
  ServerProblemTexts problems;

  bool matches(const QString& kept, const QString& now) const { return kept == now; }
  // The password is held protected: only its hash and length are kept here.
  bool matches(const QString&, const SecretText& now) const {
    return password_hash == std::hash<std::string_view>{}(now.view()) &&
           password_size == static_cast<qsizetype>(now.size());
  }
  bool matches(int kept, int now) const { return kept == now; }
  bool matches(bool kept, bool now) const { return kept == now; }
  void store(QString& kept, const QString& now) { kept = now; }
  void store(QString&, const SecretText& now) {
    password_hash = std::hash<std::string_view>{}(now.view());
    password_size = static_cast<qsizetype>(now.size());
  }
  void store(int& kept, int now) { kept = now; }
  void store(bool& kept, bool now) { kept = now; }

  bool holds(const SettingsWindow& s) const {
    if (window.data() != &s || language != s.language()) return false;
#define TARVIK_PROBLEM_FORM_SAME(A, kind, field, ...) \
  if (!matches(field, s.server_##field())) return false;
    TARVIK_SERVER_FIELDS(TARVIK_PROBLEM_FORM_SAME, _)
#undef TARVIK_PROBLEM_FORM_SAME
    return problems == ServerProblemTexts::shown(s);
  }
  // Before the writes: one that changes the form makes the next pass derive again.
  void keep(SettingsWindow& s, ServerProblemTexts written) {
    window = &s;
    language = s.language();
#define TARVIK_PROBLEM_FORM_KEEP(A, kind, field, ...) store(field, s.server_##field());
    TARVIK_SERVER_FIELDS(TARVIK_PROBLEM_FORM_KEEP, _)
#undef TARVIK_PROBLEM_FORM_KEEP
    problems = std::move(written);
  }
};

ProblemSource& problem_source() {
  static ProblemSource source;  // user-interface thread only
  return source;
}

}  // namespace

void show_server_problems(SettingsWindow& s) {
  ProblemSource& source = problem_source();
  if (source.holds(s)) return;
  const ServerFieldProblems p = server_field_problems(broadcast_target_from_server(server_form(s)));
  const std::string language = language_code(s.language());
  auto text = [&](const char* problem) { return problem ? localized(language, problem) : QString(); };
  ServerProblemTexts problems;
#define TARVIK_PROBLEM_TEXT(A, field) problems.field = text(p.field);
  TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_TEXT, _)
#undef TARVIK_PROBLEM_TEXT
  source.keep(s, problems);
  problems.show(s);
}

void sync_settings_properties(MainWindow& w, SettingsWindow& s) {
#define TARVIK_MIRROR_VALUE(T, main, name, init) s.set_##name(w.main());
#define TARVIK_MIRROR_TEXT(main, name, source) s.set_##name(w.main());
#define TARVIK_MIRROR_MODEL(M, main, name) s.set_##name(&w.main());
  TARVIK_SETTINGS_MIRROR(TARVIK_MIRROR_VALUE, TARVIK_MIRROR_TEXT, TARVIK_MIRROR_MODEL)
#undef TARVIK_MIRROR_VALUE
#undef TARVIK_MIRROR_TEXT
#undef TARVIK_MIRROR_MODEL
  s.set_server_password(w.server_password());
  show_server_problems(s);
}

}  // namespace tarvik
