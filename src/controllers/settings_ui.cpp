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

void install_settings_handlers(MainWindow& window, SettingsWindow& settings_window, SharedSettings settings,
                               SaveServerHandler save_server) {
  // One voice: the settings window's status line is said by the main window's speaker.
  settings_window.speak_through(window.speaker());
  if (settings) show_shortcut_rows(*shortcut_page_of(settings_window)(), *settings);
  install_open_settings(window, settings_window);
  install_shortcut_handlers(window, settings_window, settings);
  install_closing(window, settings_window);
  install_settings_forwarders(window, settings_window, std::move(save_server));
  keep_action_list(window, settings_window);
  // The new window's form problems, whether or not the mirror changes its form.
  if (!sync_settings_properties(window, settings_window)) show_server_problems(settings_window);
  show_shortcut_action_list(settings_window);
}

expected<SettingsUi, QString> install_settings_ui(MainWindow& window, SharedSettings settings,
                                                  SaveServerHandler save_server) {
  // Start-up does not wait for a window it does not show.
  SettingsUi ui{SettingsWindow::create_later()};
  install_settings_handlers(window, *ui.window, std::move(settings), std::move(save_server));
  return ui;
}

bool settings_window_shown(const SettingsUi& ui) { return ui.window && ui.window->showing(); }

void sync_settings_properties(MainWindow& window, SettingsUi& ui) {
  if (ui.window) sync_settings_properties(window, *ui.window);
}

}  // namespace tarvik
