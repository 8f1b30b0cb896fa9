#include "controllers/settings_mirror.h"

#include <string>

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

  void show(SettingsWindow& s) const {
#define TARVIK_PROBLEM_SHOW(A, field) s.set_server_##field##_problem(field);
    TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_SHOW, _)
#undef TARVIK_PROBLEM_SHOW
  }
};

// Whether the mirror is about to change what the settings window's field
// problems are derived from: a field of the server form or the language.
// Only then does the mirror derive them again; an edit on the page derives
// them on its way to the save (settings_forwarders.cpp).
bool problem_source_differs(const MainWindow& w, const SettingsWindow& s) {
  if (w.language() != s.language()) return true;
#define TARVIK_PROBLEM_SOURCE_DIFFERS(A, kind, field, ...) \
  if (!(w.server_##field() == s.server_##field())) return true;
  TARVIK_SERVER_FIELDS(TARVIK_PROBLEM_SOURCE_DIFFERS, _)
#undef TARVIK_PROBLEM_SOURCE_DIFFERS
  return false;
}

}  // namespace

void show_server_problems(SettingsWindow& s) {
  const ServerFieldProblems p = server_field_problems(broadcast_target_from_server(server_form(s)));
  const std::string language = language_code(s.language());
  auto text = [&](const char* problem) { return problem ? localized(language, problem) : QString(); };
  ServerProblemTexts problems;
#define TARVIK_PROBLEM_TEXT(A, field) problems.field = text(p.field);
  TARVIK_SERVER_PROBLEMS(TARVIK_PROBLEM_TEXT, _)
#undef TARVIK_PROBLEM_TEXT
  problems.show(s);
}

bool sync_settings_properties(MainWindow& w, SettingsWindow& s) {
  const bool form_changes = problem_source_differs(w, s);
#define TARVIK_MIRROR_VALUE(T, main, name, init) s.set_##name(w.main());
#define TARVIK_MIRROR_TEXT(main, name, source) s.set_##name(w.main());
#define TARVIK_MIRROR_MODEL(M, main, name) s.set_##name(&w.main());
  TARVIK_SETTINGS_MIRROR(TARVIK_MIRROR_VALUE, TARVIK_MIRROR_TEXT, TARVIK_MIRROR_MODEL)
#undef TARVIK_MIRROR_VALUE
#undef TARVIK_MIRROR_TEXT
#undef TARVIK_MIRROR_MODEL
  s.set_server_password(w.server_password());
  if (form_changes) show_server_problems(s);
  return form_changes;
}

}  // namespace tarvik
