#include "controllers/shortcuts_ui.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "settings/message_table.h"
#include "settings/shortcuts.h"

namespace tarvik {

namespace {

constexpr int kStep = 5;  // percent, for the crossfader and volume steps

bool is_queue_edit(int action) { return action >= 8 && action <= 13; }

// The only actions that run again while their key is held.
bool repeats(int action) { return action == 37 || (action >= 39 && action <= 47); }

DeckRow deck_row(const MainWindow& w, int deck) { return deck == 0 ? w.deck_row_a() : w.deck_row_b(); }

void set_deck_row(MainWindow& w, int deck, DeckRow row) {
  if (deck == 0) {
    w.set_deck_row_a(std::move(row));
  } else {
    w.set_deck_row_b(std::move(row));
  }
}

// A deck the transport actions may act on: a track on it, not loading, and
// the queue not driving the decks.
bool deck_usable(const MainWindow& w, int deck) {
  const DeckRow row = deck_row(w, deck);
  return w.audio_ready() && !w.queue_active() && row.loaded && !row.loading;
}

// The pad of a cart action (49-56 Effects, 57-64 Liners) has a sound and is not loading.
bool pad_ready(const MainWindow& w, int action) {
  const auto& pads = action < 57 ? w.effect_pads() : w.liner_pads();
  const int row = (action - 49) % 8;
  if (row >= pads.rowCount()) return false;
  const CartPadRow& pad = pads.row(row);
  return pad.loaded && !pad.loading;
}

float stepped(float value, int direction) {
  return std::clamp(value + static_cast<float>(direction * kStep), 0.0f, 100.0f);
}

// "Focus deck A" … "Focus crossfader": the window scrolls the target into
// view on its next tick and focuses it on the one after.
void request_focus(MainWindow& w, int target) {
  w.set_focus_request_kind(0);
  w.set_focus_target(target);
  w.set_focus_request_state(1);
}

void step_crossfader(MainWindow& w, float to) {
  w.set_crossfader(std::clamp(to, -100.0f, 100.0f));
  w.invoke_crossfader_moved(w.crossfader());
}

void step_deck_volume(MainWindow& w, int action) {
  const int deck = (action - 44) / 2;
  const float volume = stepped(deck_row(w, deck).volume, action % 2 == 0 ? 1 : -1);
  w.invoke_deck_volume_changed(deck, volume);
  // Written back onto the row as it is now: the handler may have changed other fields.
  DeckRow row = deck_row(w, deck);
  row.volume = volume;
  set_deck_row(w, deck, std::move(row));
}

QString localized(const SettingsStore& settings, const char* english) {
  return QString::fromStdString(localize(settings.current.language, english));
}

QStringList shortcut_texts(const SettingsStore& settings) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(kShortcutActionCount));
  for (std::size_t i = 0; i < kShortcutActionCount; ++i) {
    texts << (i < settings.current.shortcuts.size() ? QString::fromStdString(settings.current.shortcuts[i])
                                                    : QString());
  }
  return texts;
}

}  // namespace

void show_shortcut_rows(const ShortcutPage& page, const SettingsStore& settings) {
  if (page.rows) page.rows->set_rows(shortcut_texts(settings));
}

bool shortcut_action_available(const MainWindow& w, int action) {
  const bool ready = w.audio_ready();
  switch (action) {
    case 0:
    case 1: return ready;
    case 2: return true;
    case 3:
    case 4: return deck_usable(w, action - 3);
    case 5: return ready && (w.queue_active() || w.queue_count() > 0);
    case 6:
      return ready && w.queue_active() && w.queue_has_current() && !w.queue_paused() && !w.queue_crossfading() &&
             !w.stop_after_current() && w.queue_count() > 0;
    case 7: return ready && w.queue_active();
    case 8: return w.queue_can_undo();
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: return w.queue_count() > 0;
    case 14: return ready && !w.microphone_starting() && !w.microphones_refreshing();
    case 15:
    case 16: return deck_usable(w, action - 15);
    case 17:
    case 18: return deck_usable(w, action - 17) && w.headphone_ready();
    case 19:
    case 20: return true;
    case 21:
    case 22: return ready && !w.queue_active() && !deck_row(w, action - 21).loading;
    case 23:
    case 24: return ready;
    case 25: return w.queue_count() > 0 || w.queue_has_current();
    case 26: return w.queue_active() || w.queue_count() > 0;
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32: return true;
    case 33: return !w.queue_active();
    case 34: return ready && (!w.broadcast_active() || w.connected_server_count() < w.server_count());
    case 35: return w.broadcast_active();
    case 36: return w.manual_metadata_enabled();
    case 37:
    case 38:
    case 39: return ready && !w.queue_active();
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47: return ready;
    case 48: return true;
    default: return action >= 49 && action <= 64 && ready && pad_ready(w, action);
  }
}

void run_shortcut_action(MainWindow& w, int action) {
  if (action >= 27 && action <= 33) w.invoke_close_secondary_windows();
  switch (action) {
    case 0: w.toggle_monitoring(); break;
    case 1: w.toggle_microphone_mute(); break;
    case 2: w.invoke_stop_all_carts(); break;
    case 3:
    case 4: w.invoke_play_pause_deck(action - 3); break;
    case 5: w.invoke_play_queue(); break;
    case 6: w.invoke_next_queue_track(); break;
    case 7: w.invoke_stop_queue(); break;
    case 8: w.invoke_undo_queue_edit(); break;
    case 9: w.invoke_move_selected_track(-1); break;
    case 10: w.invoke_move_selected_track(1); break;
    case 11: w.invoke_remove_selected_track(); break;
    case 12: w.invoke_select_queue_track(0); break;
    case 13: w.invoke_select_queue_track(w.queue_count() - 1); break;
    case 14: w.toggle_microphone(); break;
    case 15:
    case 16: w.invoke_stop_deck(action - 15); break;
    case 17:
    case 18: w.invoke_prelisten_deck(action - 17); break;
    case 19: w.toggle_queue(); break;
    case 20: w.toggle_carts(); break;
    case 21:
    case 22: w.invoke_load_local_track(action - 21); break;
    case 23: w.invoke_add_local_tracks(); break;
    case 24: w.invoke_import_playlist(); break;
    case 25: w.invoke_save_playlist(); break;
    case 26:
      w.set_stop_after_current(!w.stop_after_current());
      w.invoke_stop_after_current_toggled(w.stop_after_current());
      break;
    case 27:
      w.invoke_read_queue_status();
      w.focus_queue_and_announce();
      break;
    case 28:
      w.invoke_refresh_levels();
      w.refocus();
      break;
    case 29: w.focus_queue(); break;
    case 30:
    case 31:
    case 32:
    case 33: request_focus(w, action - 29); break;
    case 34: w.invoke_connect_broadcast(); break;
    case 35: w.invoke_disconnect_broadcast(); break;
    case 36: w.invoke_send_manual_metadata(); break;
    case 37: step_crossfader(w, w.crossfader() - kStep); break;
    case 38: step_crossfader(w, 0.0f); break;
    case 39: step_crossfader(w, w.crossfader() + kStep); break;
    case 40:
    case 41:
      w.set_master_volume(stepped(w.master_volume(), action == 40 ? 1 : -1));
      w.invoke_master_volume_changed(w.master_volume());
      break;
    case 42:
    case 43:
      w.set_microphone_volume(stepped(w.microphone_volume(), action == 42 ? 1 : -1));
      w.invoke_microphone_volume_changed(w.microphone_volume());
      break;
    case 44:
    case 45:
    case 46:
    case 47: step_deck_volume(w, action); break;
    case 48: w.invoke_open_settings(11); break;
    default:
      if (action >= 49 && action <= 64) w.invoke_play_cart(action - 49, false);
      break;
  }
}

namespace {
std::optional<std::size_t> bound_action(const SettingsStore& settings, const KeyEvent& event) {
  return find_shortcut_action(settings.current.shortcuts, event.text.toStdString(), event.control, event.shift,
                              event.alt, event.meta);
}
}  // namespace

bool handle_global_shortcut(MainWindow& window, const SettingsStore& settings, const KeyEvent& event,
                            bool from_queue_list) {
  // The lookup copies the action number out: the settings are not looked at
  // again while the action runs.
  const auto found = bound_action(settings, event);
  if (!found) return false;
  const int action = static_cast<int>(*found);
  if (is_queue_edit(action) != from_queue_list) return false;
  if (event.repeat && !repeats(action)) return true;
  if (shortcut_action_available(window, action)) run_shortcut_action(window, action);
  return true;
}

void install_shortcuts_ui(MainWindow& window, SharedSettings settings) {
  window.on_shortcut_key_pressed([h = window.weak_handle(), settings](KeyEvent event, bool from_queue_list) {
    MainWindow* w = h.get();
    if (!w || !settings) return false;
    return handle_global_shortcut(*w, *settings, event, from_queue_list);
  });
  window.on_shortcut_key_bound([h = window.weak_handle(), settings](KeyEvent event) {
    return h.get() && settings && bound_action(*settings, event).has_value();
  });
}

AssignShortcutHandler assign_shortcut_handler(ShortcutPageHandle page, SharedSettings settings) {
  return [page = std::move(page), settings](QString key, int action, bool control, bool shift, bool alt,
                                                  bool meta) {
    if (action < 0 || action >= static_cast<int>(kShortcutActionCount) || !settings) return;
    const std::optional<ShortcutPage> shown = page ? page() : std::nullopt;
    if (!shown) return;
    auto say = [&](const char* english) {
      if (shown->show_status) shown->show_status(localized(*settings, english));
    };
    const auto slot = static_cast<std::size_t>(action);

    std::string text;
    if (!key.isEmpty()) {
      auto named = shortcut_text(key.toStdString(), control, shift, alt, meta);
      if (!named) return say("That key cannot be assigned as a shortcut.");
      text = std::move(*named);
      if (!global_shortcut_allowed(slot, text)) return say("Use a modifier combination for global shortcuts.");
      const auto& table = settings->current.shortcuts;
      bool taken = cart_shortcut_taken(text, settings->current.carts.pads);
      for (std::size_t i = 0; i < table.size() && !taken; ++i) taken = i != slot && table[i] == text;
      if (taken) return say("Shortcut already assigned. Choose another key.");
    }

    auto& table = settings->current.shortcuts;
    if (table.size() < kShortcutActionCount) table.resize(kShortcutActionCount);
    const bool removed = text.empty();
    table[slot] = std::move(text);
    show_shortcut_rows(*shown, *settings);
    say(removed ? "Shortcut removed." : "Shortcut assigned.");
  };
}

std::function<void()> restore_shortcuts_handler(ShortcutPageHandle page, SharedSettings settings) {
  return [page = std::move(page), settings] {
    const std::optional<ShortcutPage> shown = page ? page() : std::nullopt;
    if (!shown || !settings) return;
    settings->current.shortcuts = default_shortcuts();
    show_shortcut_rows(*shown, *settings);
    if (shown->show_status) shown->show_status(localized(*settings, "Default shortcuts restored."));
  };
}

}  // namespace tarvik
