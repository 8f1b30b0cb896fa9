#include "controllers/settings_ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QQuickWindow>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/broadcast_target.h"
#include "controllers/list_builders.h"
#include "controllers/server_form.h"
#include "controllers/settings_forwarders.h"
#include "controllers/shortcuts_ui.h"
#include "controllers/window_values.h"
#include "settings/shortcuts.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

using SettingsHandle = WeakHandle<SettingsWindow>;

// Runs a step when the window system asks a window to close; the window
// then closes (hides) as it would without it.
class CloseWatcher : public QObject {
 public:
  CloseWatcher(QQuickWindow* window, std::function<void()> step) : QObject(window), step_(std::move(step)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) step_();
    return false;
  }

 private:
  std::function<void()> step_;
};

// Runs `step` on the settings window's view once it exists: now, or when
// the window is first shown.
void with_view(SettingsWindow& s, std::function<void(QQuickWindow*)> step) {
  if (QQuickWindow* view = s.window()) return step(view);
  QObject::connect(
      &s, &WindowFacade::view_made, &s, [&s, step = std::move(step)] { step(s.window()); },
      Qt::SingleShotConnection);
}

void hide_settings(const SettingsHandle& sw) {
  if (SettingsWindow* s = sw.get()) s->hide();
}

void close_server_choice(const MainWindowHandle& mw) {
  if (MainWindow* w = mw.get()) w->invoke_close_server_choice();
}

void install_open_settings(MainWindow& window, SettingsWindow& settings_window) {
  window.on_open_settings([mw = window.weak_handle(), sw = settings_window.weak_handle()](int page) {
    if (page < 0 || page >= SettingsSection::kCount) return;
    MainWindow* w = mw.get();
    SettingsWindow* s = sw.get();
    if (!w || !s) return;
    sync_settings_properties(*w, *s);
    s->set_current_section(page);
    // Hidden and shown again: an open window comes to the front on the new page.
    if (s->showing()) s->hide();
    s->set_anchor(w->window());
    if (auto shown = s->show(); shown) {
      s->set_focus_section_list(true);
      // What sent the presenter there ("No broadcast server has been
      // configured.") is spoken on arrival.
      w->expect_presenter_in(s->window());
    } else {
      w->set_status_text(QStringLiteral("Could not open settings: ") + shown.error());
    }
  });
}

void install_closing(MainWindow& window, SettingsWindow& settings_window) {
  const MainWindowHandle mw = window.weak_handle();
  const SettingsHandle sw = settings_window.weak_handle();
  window.on_close_secondary_windows([mw, sw] {
    close_server_choice(mw);
    hide_settings(sw);
  });
  settings_window.on_close_requested([mw, sw] {
    hide_settings(sw);
    if (MainWindow* w = mw.get()) w->refocus();
  });
  // The title bars' close: the window hides itself.
  with_view(settings_window, [mw](QQuickWindow* view) {
    new CloseWatcher(view, [mw] {
      if (MainWindow* w = mw.get()) w->refocus();
    });
  });
  if (QQuickWindow* view = window.window()) {
    new CloseWatcher(view, [mw, sw] {
      close_server_choice(mw);
      hide_settings(sw);
    });
  }
  window.on_exit_requested([mw, sw] {
    hide_settings(sw);
    MainWindow* w = mw.get();
    if (!w) return;
    w->invoke_close_server_choice();
    // Closed as the window manager closes it; the loop then ends and the
    // normal shutdown follows.
    QQuickWindow* view = w->window();
    if (view && !view->close()) return;
    QCoreApplication::quit();
  });
}

void install_shortcut_handlers(MainWindow& window, SettingsWindow& settings_window, const SharedSettings& settings) {
  const ShortcutPageHandle page = shortcut_page_of(settings_window);
  settings_window.on_assign_global_shortcut(assign_shortcut_handler(page, settings));
  settings_window.on_restore_default_shortcuts(restore_shortcuts_handler(page, settings));
  settings_window.on_shortcut_key_pressed([mw = window.weak_handle(), settings](KeyEvent event) {
    MainWindow* w = mw.get();
    return w && settings && handle_global_shortcut(*w, *settings, event, false);
  });
  settings_window.on_shortcut_key_bound([mw = window.weak_handle(), settings](KeyEvent e) {
    return mw.get() && settings &&
           find_shortcut_action(settings->current.shortcuts, e.text.toStdString(), e.control, e.shift, e.alt, e.meta)
               .has_value();
  });
}

// The action list follows the language, the pads' keys and the choices' names.
void keep_action_list(MainWindow& window, SettingsWindow& settings_window) {
  const SettingsHandle sw = settings_window.weak_handle();
  auto rebuild = [sw] {
    if (SettingsWindow* s = sw.get()) show_shortcut_action_list(*s);
  };
  QObject::connect(&UiLanguage::instance(), &UiLanguage::changed, &settings_window, rebuild);
  for (ListModelBase* model : std::initializer_list<ListModelBase*>{&window.effect_pads(), &window.liner_pads(),
                                                                    &window.cart_shortcut_choices()}) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, &settings_window, rebuild);
    QObject::connect(model, &ListModelBase::count_changed, &settings_window, rebuild);
  }
}

}  // namespace

void show_shortcut_action_list(SettingsWindow& s) {
  const std::string language = ui_language().toStdString();
  const bool spanish = language == "es";
  const QString center = localized(language, "Center shortcut");
  const auto& labels = shortcut_action_labels();
  std::vector<QString> rows;
  rows.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    QString row = qtext(spanish ? labels[i].spanish : labels[i].english);
    if (i >= ShortcutAction::EffectPad1) {
      const int pad = static_cast<int>(i - ShortcutAction::EffectPad1) % 8;
      const ListModel<CartPadRow>* bank = i < ShortcutAction::LinerPad1 ? s.effects_pads() : s.liners_pads();
      const int choice = bank && pad < bank->count() ? bank->row(pad).shortcut : 0;
      const StringListModel* choices = s.cart_shortcut_choices();
      const QString key = choices && choice >= 0 && choice < choices->count() ? choices->row(choice) : QString();
      row += QStringLiteral(" \u00b7 ") + center + QStringLiteral(": ") + key;
    }
    rows.push_back(std::move(row));
  }
  s.shortcut_action_list().set_rows(std::move(rows));
}

void install_settings_handlers(MainWindow& window, SettingsWindow& settings_window, SharedSettings settings) {
  if (settings) show_shortcut_rows(*shortcut_page_of(settings_window)(), *settings);
  install_open_settings(window, settings_window);
  install_shortcut_handlers(window, settings_window, settings);
  install_closing(window, settings_window);
  install_settings_forwarders(window, settings_window);
  keep_action_list(window, settings_window);
  sync_settings_properties(window, settings_window);
  show_shortcut_action_list(settings_window);
}

expected<SettingsUi, QString> install_settings_ui(MainWindow& window, SharedSettings settings) {
  // Start-up does not wait for a window it does not show.
  SettingsUi ui{SettingsWindow::create_later()};
  install_settings_handlers(window, *ui.window, std::move(settings));
  return ui;
}

bool settings_window_shown(const SettingsUi& ui) { return ui.window && ui.window->showing(); }

void sync_settings_properties(MainWindow& window, SettingsUi& ui) {
  if (ui.window) sync_settings_properties(window, *ui.window);
}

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
