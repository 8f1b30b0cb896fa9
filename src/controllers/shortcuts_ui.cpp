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

using A = ShortcutAction;

bool is_queue_edit(int action) { return action >= A::UndoQueueEdit && action <= A::SelectLastTrack; }

// The only actions that run again while their key is held.
bool repeats(int action) {
  return action == A::CrossfaderTowardA || (action >= A::CrossfaderTowardB && action <= A::DeckBVolumeDown);
}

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

// The pad of a cart action (the Effects pads, then the Liners pads) has a sound and is not loading.
bool pad_ready(const MainWindow& w, int action) {
  const auto& pads = action < A::LinerPad1 ? w.effect_pads() : w.liner_pads();
  const int row = (action - A::EffectPad1) % 8;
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
  w.set_focus_request_kind(CartsFocus::NoRequest);
  w.set_focus_target(target);
  w.set_focus_request_state(FocusStep::ScrollToTarget);
}

void step_crossfader(MainWindow& w, float to) {
  w.set_crossfader(std::clamp(to, -100.0f, 100.0f));
  w.invoke_crossfader_moved(w.crossfader());
}

void step_deck_volume(MainWindow& w, int action) {
  const int deck = (action - A::DeckAVolumeUp) / 2;
  const bool up = action == A::DeckAVolumeUp || action == A::DeckBVolumeUp;
  const float volume = stepped(deck_row(w, deck).volume, up ? 1 : -1);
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
    case A::ToggleMonitoring:
    case A::MuteMicrophone: return ready;
    case A::StopAllCarts: return true;
    case A::PlayPauseDeckA:
    case A::PlayPauseDeckB: return deck_usable(w, action - A::PlayPauseDeckA);
    case A::PlayPauseQueue: return ready && (w.queue_active() || w.queue_count() > 0);
    case A::NextQueueTrack:
      return ready && w.queue_active() && w.queue_has_current() && !w.queue_paused() && !w.queue_crossfading() &&
             !w.stop_after_current() && w.queue_count() > 0;
    case A::StopQueue: return ready && w.queue_active();
    case A::UndoQueueEdit: return w.queue_can_undo();
    case A::MoveTrackUp:
    case A::MoveTrackDown:
    case A::RemoveTrack:
    case A::SelectFirstTrack:
    case A::SelectLastTrack: return w.queue_count() > 0;
    case A::ToggleMicrophone: return ready && !w.microphone_starting() && !w.microphones_refreshing();
    case A::StopDeckA:
    case A::StopDeckB: return deck_usable(w, action - A::StopDeckA);
    case A::PrelistenDeckA:
    case A::PrelistenDeckB: return deck_usable(w, action - A::PrelistenDeckA) && w.headphone_ready();
    case A::ToggleQueue:
    case A::ToggleCarts: return true;
    case A::LoadDeckA:
    case A::LoadDeckB: return ready && !w.queue_active() && !deck_row(w, action - A::LoadDeckA).loading;
    case A::AddFiles:
    case A::ImportPlaylist: return ready;
    case A::SavePlaylist: return w.queue_count() > 0 || w.queue_has_current();
    case A::ToggleStopAfterCurrent: return w.queue_active() || w.queue_count() > 0;
    case A::ReadQueueStatus:
    case A::RefreshLevels:
    case A::FocusQueue:
    case A::FocusDeckA:
    case A::FocusDeckB:
    case A::FocusMicrophone: return true;
    case A::FocusCrossfader: return !w.queue_active();
    case A::ConnectBroadcast: return ready && (!w.broadcast_active() || w.connected_server_count() < w.server_count());
    case A::DisconnectBroadcast: return w.broadcast_active();
    case A::SendManualMetadata: return w.manual_metadata_enabled();
    case A::CrossfaderTowardA:
    case A::CenterCrossfader:
    case A::CrossfaderTowardB: return ready && !w.queue_active();
    case A::MasterVolumeUp:
    case A::MasterVolumeDown:
    case A::MicrophoneVolumeUp:
    case A::MicrophoneVolumeDown:
    case A::DeckAVolumeUp:
    case A::DeckAVolumeDown:
    case A::DeckBVolumeUp:
    case A::DeckBVolumeDown: return ready;
    case A::OpenShortcutSettings: return true;
    default: return action >= A::EffectPad1 && action <= A::LinerPad8 && ready && pad_ready(w, action);
  }
}

void run_shortcut_action(MainWindow& w, int action) {
  if (action >= A::ReadQueueStatus && action <= A::FocusCrossfader) w.invoke_close_secondary_windows();
  switch (action) {
    case A::ToggleMonitoring: w.toggle_monitoring(); break;
    case A::MuteMicrophone: w.toggle_microphone_mute(); break;
    case A::StopAllCarts: w.invoke_stop_all_carts(); break;
    case A::PlayPauseDeckA:
    case A::PlayPauseDeckB: w.invoke_play_pause_deck(action - A::PlayPauseDeckA); break;
    case A::PlayPauseQueue: w.invoke_play_queue(); break;
    case A::NextQueueTrack: w.invoke_next_queue_track(); break;
    case A::StopQueue: w.invoke_stop_queue(); break;
    case A::UndoQueueEdit: w.invoke_undo_queue_edit(); break;
    case A::MoveTrackUp: w.invoke_move_selected_track(-1); break;
    case A::MoveTrackDown: w.invoke_move_selected_track(1); break;
    case A::RemoveTrack: w.invoke_remove_selected_track(); break;
    case A::SelectFirstTrack: w.invoke_select_queue_track(0); break;
    case A::SelectLastTrack: w.invoke_select_queue_track(w.queue_count() - 1); break;
    case A::ToggleMicrophone: w.toggle_microphone(); break;
    case A::StopDeckA:
    case A::StopDeckB: w.invoke_stop_deck(action - A::StopDeckA); break;
    case A::PrelistenDeckA:
    case A::PrelistenDeckB: w.invoke_prelisten_deck(action - A::PrelistenDeckA); break;
    case A::ToggleQueue: w.toggle_queue(); break;
    case A::ToggleCarts: w.toggle_carts(); break;
    case A::LoadDeckA:
    case A::LoadDeckB: w.invoke_load_local_track(action - A::LoadDeckA); break;
    case A::AddFiles: w.invoke_add_local_tracks(); break;
    case A::ImportPlaylist: w.invoke_import_playlist(); break;
    case A::SavePlaylist: w.invoke_save_playlist(); break;
    case A::ToggleStopAfterCurrent:
      w.set_stop_after_current(!w.stop_after_current());
      w.invoke_stop_after_current_toggled(w.stop_after_current());
      break;
    case A::ReadQueueStatus:
      w.invoke_read_queue_status();
      w.focus_queue_and_announce();
      break;
    case A::RefreshLevels:
      w.invoke_refresh_levels();
      w.refocus();
      break;
    case A::FocusQueue: w.focus_queue(); break;
    case A::FocusDeckA:
    case A::FocusDeckB:
    case A::FocusMicrophone:
    case A::FocusCrossfader: request_focus(w, action - A::FocusQueue); break;
    case A::ConnectBroadcast: w.invoke_connect_broadcast(); break;
    case A::DisconnectBroadcast: w.invoke_disconnect_broadcast(); break;
    case A::SendManualMetadata: w.invoke_send_manual_metadata(); break;
    case A::CrossfaderTowardA: step_crossfader(w, w.crossfader() - kStep); break;
    case A::CenterCrossfader: step_crossfader(w, 0.0f); break;
    case A::CrossfaderTowardB: step_crossfader(w, w.crossfader() + kStep); break;
    case A::MasterVolumeUp:
    case A::MasterVolumeDown:
      w.set_master_volume(stepped(w.master_volume(), action == A::MasterVolumeUp ? 1 : -1));
      w.invoke_master_volume_changed(w.master_volume());
      break;
    case A::MicrophoneVolumeUp:
    case A::MicrophoneVolumeDown:
      w.set_microphone_volume(stepped(w.microphone_volume(), action == A::MicrophoneVolumeUp ? 1 : -1));
      w.invoke_microphone_volume_changed(w.microphone_volume());
      break;
    case A::DeckAVolumeUp:
    case A::DeckAVolumeDown:
    case A::DeckBVolumeUp:
    case A::DeckBVolumeDown: step_deck_volume(w, action); break;
    case A::OpenShortcutSettings: w.invoke_open_settings(SettingsSection::KeyboardShortcuts); break;
    default:
      if (action >= A::EffectPad1 && action <= A::LinerPad8) w.invoke_play_cart(action - A::EffectPad1, false);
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
