/*
 * Looks a key press up in the settings' shortcut table and runs the action it finds on the main
 * window; it also edits that table for the shortcut page. A press passes the queue-list test and
 * the repeat test, has its outcome captured, and is then run if the availability table allows it.
 * Action numbers tie the parts together: they index both tables, and subtracting the first of a
 * group gives the deck, pad or focus target, so inserting or reordering actions affects all of
 * these. An assignment is checked completely before the table is touched.
 */
#include "controllers/shortcuts_ui.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <utility>

#include "controllers/deck_rows.h"
#include "controllers/shortcut_outcomes.h"
#include "settings/message_table.h"
#include "settings/shortcuts.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

constexpr int kStep = 5;  // percent, for the crossfader and volume steps

using A = ShortcutAction;
static_assert(ShortcutAction::kCount == kShortcutActionCount, "one action per row of the shortcut table");

// Relies on the six queue edits, 8 to 13, having consecutive numbers; an action inserted between
// them would count as a queue edit too.
bool is_queue_edit(int action) { return action >= A::UndoQueueEdit && action <= A::SelectLastTrack; }

// The only actions that run again while their key is held.
bool repeats(int action) {
  // The gap between the two tests is CenterCrossfader: 37 repeats, 38 does not, 39 to 47 do.
  // Centring a second time would change nothing.
  return action == A::CrossfaderTowardA || (action >= A::CrossfaderTowardB && action <= A::DeckBVolumeDown);
}

void set_deck_row(MainWindow& w, int deck, DeckRow row) {
  if (deck == 0) {
    w.set_deck_row_a(std::move(row));
  } else {
    w.set_deck_row_b(std::move(row));
  }
}

// The pad of a cart action (the Effects pads, then the Liners pads) has a sound and is not loading.
bool pad_ready(const MainWindow& w, int action) {
  const auto& pads = action < A::LinerPad1 ? w.effect_pads() : w.liner_pads();
  // The remainder folds both banks onto rows 0 to 7: LinerPad3 is action 59, 59 - 49 is 10, and 10
  // % 8 is row 2.
  const int row = (action - A::EffectPad1) % 8;
  if (row >= pads.rowCount()) return false;
  const CartPadRow& pad = pads.row(row);
  return pad.loaded && !pad.loading;
}

// The direction is 1 or -1. The result stops at the ends: 98 up gives 100 rather than 103, and 3
// down gives 0.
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

// The crossfader runs from -100 to 100, so the 0 to 100 range of `stepped` does not fit it. A step
// toward A from -98 ends at -100.
void step_crossfader(MainWindow& w, float to) { w.edit_crossfader(std::clamp(to, -100.0f, 100.0f)); }

void step_deck_volume(MainWindow& w, int action) {
  // The volume actions come in up and down pairs per deck: 44 and 45 give deck 0, 46 and 47 give
  // deck 1.
  const int deck = (action - A::DeckAVolumeUp) / 2;
  const bool up = action == A::DeckAVolumeUp || action == A::DeckBVolumeUp;
  const float volume = stepped(deck_row(w, deck).volume, up ? 1 : -1);
  w.invoke_deck_volume_changed(deck, volume);
  // Written back onto the row as it is now: the handler may have changed other fields.
  DeckRow row = deck_row(w, deck);
  row.volume = volume;
  set_deck_row(w, deck, std::move(row));
}

// An outcome for the page: in the settings' language now, in the windows'
// after a language switch (the settings follow it only on the next pass).
std::function<QString()> outcome_text(SharedSettings settings, const char* english) {
  // The flag belongs to the returned function and is set by its first call. `english` is kept as a
  // bare pointer, so the text must outlive the function; the callers here pass string literals.
  return [settings = std::move(settings), english, asked = false]() mutable {
    const std::string language = asked ? ui_language().toStdString() : settings->current.language;
    asked = true;
    return QString::fromStdString(localize(language, english));
  };
}

QStringList shortcut_texts(const SettingsStore& settings) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(kShortcutActionCount));
  // A table with fewer entries still gives the full 65 rows, the rest of them empty, so that row
  // numbers stay equal to action numbers.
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

namespace {

// When an action can run: one flag of the window (the one its control reads)
// per action, in action order.
using Flag = bool (*)(const MainWindow&);
struct Availability {
  int action;
  Flag flag;
};

constexpr Flag kAlways = [](const MainWindow&) { return true; };
constexpr Flag kReady = [](const MainWindow& w) { return w.audio_ready(); };
constexpr Flag kUpcoming = [](const MainWindow& w) { return w.queue_has_upcoming(); };

// A plain function pointer cannot capture a deck number, so the number is a template argument and
// each deck gets its own function.
template <int Deck>
constexpr Flag kDeckUsable = [](const MainWindow& w) { return w.deck_controls(Deck).usable; };
template <int Deck>
constexpr Flag kDeckStop = [](const MainWindow& w) { return w.deck_controls(Deck).stop_allowed; };
template <int Deck>
constexpr Flag kDeckPrelisten = [](const MainWindow& w) { return w.deck_controls(Deck).prelisten_allowed; };
template <int Deck>
constexpr Flag kDeckFileLoad = [](const MainWindow& w) { return w.deck_controls(Deck).file_load_allowed; };
// A loaded pad still cannot run until the audio is ready; `pad_ready` looks only at the pad's row.
template <int Action>
constexpr Flag kPad = [](const MainWindow& w) { return w.audio_ready() && pad_ready(w, Action); };

constexpr std::array<Availability, ShortcutAction::kCount> kAvailability = {{
    {A::ToggleMonitoring, kReady},
    {A::MuteMicrophone, kReady},
    {A::StopAllCarts, kAlways},
    {A::PlayPauseDeckA, kDeckUsable<0>},
    {A::PlayPauseDeckB, kDeckUsable<1>},
    {A::PlayPauseQueue, [](const MainWindow& w) { return w.queue_play_allowed(); }},
    {A::NextQueueTrack, [](const MainWindow& w) { return w.next_track_allowed(); }},
    {A::StopQueue, [](const MainWindow& w) { return w.queue_active(); }},
    {A::UndoQueueEdit, [](const MainWindow& w) { return w.queue_can_undo(); }},
    {A::MoveTrackUp, kUpcoming},
    {A::MoveTrackDown, kUpcoming},
    {A::RemoveTrack, kUpcoming},
    {A::SelectFirstTrack, kUpcoming},
    {A::SelectLastTrack, kUpcoming},
    {A::ToggleMicrophone, [](const MainWindow& w) { return w.microphone_toggle_allowed(); }},
    {A::StopDeckA, kDeckStop<0>},
    {A::StopDeckB, kDeckStop<1>},
    {A::PrelistenDeckA, kDeckPrelisten<0>},
    {A::PrelistenDeckB, kDeckPrelisten<1>},
    {A::ToggleQueue, kAlways},
    {A::ToggleCarts, kAlways},
    {A::LoadDeckA, kDeckFileLoad<0>},
    {A::LoadDeckB, kDeckFileLoad<1>},
    {A::AddFiles, kReady},
    {A::ImportPlaylist, kReady},
    {A::SavePlaylist, [](const MainWindow& w) { return w.save_playlist_allowed(); }},
    {A::ToggleStopAfterCurrent, [](const MainWindow& w) { return w.stop_after_current_allowed(); }},
    {A::ReadQueueStatus, kAlways},
    {A::RefreshLevels, kAlways},
    {A::FocusQueue, kAlways},
    {A::FocusDeckA, kAlways},
    {A::FocusDeckB, kAlways},
    {A::FocusMicrophone, kAlways},
    {A::FocusCrossfader, [](const MainWindow& w) { return !w.queue_active(); }},
    {A::ConnectBroadcast, [](const MainWindow& w) { return w.connect_allowed(); }},
    {A::DisconnectBroadcast, [](const MainWindow& w) { return w.broadcast_active(); }},
    {A::SendManualMetadata, [](const MainWindow& w) { return w.manual_metadata_enabled(); }},
    {A::CrossfaderTowardA, [](const MainWindow& w) { return w.crossfader_steps_allowed(); }},
    {A::CenterCrossfader, [](const MainWindow& w) { return w.crossfader_steps_allowed(); }},
    {A::CrossfaderTowardB, [](const MainWindow& w) { return w.crossfader_steps_allowed(); }},
    {A::MasterVolumeUp, kReady},
    {A::MasterVolumeDown, kReady},
    {A::MicrophoneVolumeUp, kReady},
    {A::MicrophoneVolumeDown, kReady},
    {A::DeckAVolumeUp, kReady},
    {A::DeckAVolumeDown, kReady},
    {A::DeckBVolumeUp, kReady},
    {A::DeckBVolumeDown, kReady},
    {A::OpenShortcutSettings, kAlways},
    {A::EffectPad1, kPad<A::EffectPad1>},
    {A::EffectPad2, kPad<A::EffectPad2>},
    {A::EffectPad3, kPad<A::EffectPad3>},
    {A::EffectPad4, kPad<A::EffectPad4>},
    {A::EffectPad5, kPad<A::EffectPad5>},
    {A::EffectPad6, kPad<A::EffectPad6>},
    {A::EffectPad7, kPad<A::EffectPad7>},
    {A::EffectPad8, kPad<A::EffectPad8>},
    {A::LinerPad1, kPad<A::LinerPad1>},
    {A::LinerPad2, kPad<A::LinerPad2>},
    {A::LinerPad3, kPad<A::LinerPad3>},
    {A::LinerPad4, kPad<A::LinerPad4>},
    {A::LinerPad5, kPad<A::LinerPad5>},
    {A::LinerPad6, kPad<A::LinerPad6>},
    {A::LinerPad7, kPad<A::LinerPad7>},
    {A::LinerPad8, kPad<A::LinerPad8>},
}};

// Also catches a forgotten row: the array would be filled up with zeroed entries at its end, whose
// action 0 does not match their position, so the build stops instead of leaving a null function to
// call.
constexpr bool in_action_order() {
  for (std::size_t i = 0; i < kAvailability.size(); ++i)
    if (kAvailability[i].action != static_cast<int>(i)) return false;
  return true;
}
static_assert(in_action_order(), "the availability table lists every action once, in order");

}  // namespace

bool shortcut_action_available(const MainWindow& w, int action) {
  if (action < 0 || action >= ShortcutAction::kCount) return false;
  return kAvailability[static_cast<std::size_t>(action)].flag(w);
}

// Runs the action without asking whether it can run now; `handle_global_shortcut` asks that before
// it calls this.
void run_shortcut_action(MainWindow& w, int action) {
  // Has to come before the switch, since these actions, 27 to 33, go on to place the focus in the
  // main window.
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
    // Rows count from 0: with 12 tracks the last is 11. An empty queue would give -1, but the
    // availability flag asks for an upcoming track first.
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
      w.edit_stop_after_current(!w.stop_after_current());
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
    // The targets count from FocusQueue: deck A is 1, deck B 2, the microphone 3 and the
    // crossfader 4. The queue itself goes through its own call above.
    case A::FocusCrossfader: request_focus(w, action - A::FocusQueue); break;
    case A::ConnectBroadcast: w.invoke_connect_broadcast(); break;
    case A::DisconnectBroadcast: w.invoke_disconnect_broadcast(); break;
    case A::SendManualMetadata: w.invoke_send_manual_metadata(); break;
    case A::CrossfaderTowardA: step_crossfader(w, w.crossfader() - kStep); break;
    case A::CenterCrossfader: step_crossfader(w, 0.0f); break;
    case A::CrossfaderTowardB: step_crossfader(w, w.crossfader() + kStep); break;
    case A::MasterVolumeUp:
    case A::MasterVolumeDown:
      w.edit_master_volume(stepped(w.master_volume(), action == A::MasterVolumeUp ? 1 : -1));
      break;
    case A::MicrophoneVolumeUp:
    case A::MicrophoneVolumeDown:
      w.edit_microphone_volume(stepped(w.microphone_volume(), action == A::MicrophoneVolumeUp ? 1 : -1));
      break;
    case A::DeckAVolumeUp:
    case A::DeckAVolumeDown:
    case A::DeckBVolumeUp:
    case A::DeckBVolumeDown: step_deck_volume(w, action); break;
    case A::OpenShortcutSettings: w.invoke_open_settings(SettingsSection::KeyboardShortcuts); break;
    default:
      // EffectPad1 is cart 0 and LinerPad8 is cart 15. Numbers outside 0 to 64 also arrive here
      // and leave without effect.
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
  // The two sides must agree: a queue edit's key outside the list, or another action's key inside
  // it, leaves here before anything is said or run.
  if (is_queue_edit(action) != from_queue_list) return false;
  // Without this a held play key would start and pause the deck over and over. Returning before
  // the outcome is built also keeps a refusal from being said again at each of these repeats.
  if (event.repeat && !repeats(action)) return true;
  // Read before the action runs: its result is what changes.
  AwaitedOutcome outcome = shortcut_outcome(window, action);
  // An action that cannot run is skipped, but its outcome, such as the refusal, is still handed on
  // and the key still counts as used.
  if (shortcut_action_available(window, action)) run_shortcut_action(window, action);
  await_outcome(window, std::move(outcome));
  return true;
}

void install_shortcuts_ui(MainWindow& window, SharedSettings settings) {
  window.on_shortcut_key_pressed([h = window.weak_handle(), settings](KeyEvent event, bool from_queue_list) {
    MainWindow* w = h.get();
    if (!w || !settings) return false;
    return handle_global_shortcut(*w, *settings, event, from_queue_list);
  });
  // Answers only whether the table binds the key; it does not ask whether the action can run now
  // or belongs to the queue list.
  window.on_shortcut_key_bound([h = window.weak_handle(), settings](KeyEvent event) {
    return h.get() && settings && bound_action(*settings, event).has_value();
  });
}

AssignShortcutHandler assign_shortcut_handler(ShortcutPageHandle page, SharedSettings settings) {
  return [page = std::move(page), settings](QString key, int action, bool control, bool shift, bool alt,
                                                  bool meta) {
    if (action < 0 || action >= static_cast<int>(kShortcutActionCount) || !settings) return false;
    // The page is asked for at each call and not stored, because it holds a raw pointer to the
    // window's row list, which is good only while the window exists.
    const std::optional<ShortcutPage> shown = page ? page() : std::nullopt;
    if (!shown) return false;
    // Says the outcome; `kept`: the table took the change.
    auto say = [&](const char* english, bool kept = false) {
      if (shown->show_status) shown->show_status(outcome_text(settings, english));
      return kept;
    };
    const auto slot = static_cast<std::size_t>(action);

    // Stays empty when the key is empty, which skips the tests below and ends in the removal of
    // the shortcut.
    std::string text;
    if (!key.isEmpty()) {
      auto named = shortcut_text(key.toStdString(), control, shift, alt, meta);
      if (!named) return say("That key cannot be assigned as a shortcut.");
      text = std::move(*named);
      if (!global_shortcut_allowed(slot, text)) return say("Use a modifier combination for global shortcuts.");
      const auto& table = settings->current.shortcuts;
      // Starts from the answer for the cart pads, then compares the other actions. The action's
      // own slot is passed over, so giving it the key it already has is accepted.
      bool taken = cart_shortcut_taken(text, settings->current.carts.pads);
      for (std::size_t i = 0; i < table.size() && !taken; ++i) taken = i != slot && table[i] == text;
      if (taken) return say("Shortcut already assigned. Choose another key.");
    }

    auto& table = settings->current.shortcuts;
    // With a shorter table the index below could run past its end. The added entries are empty,
    // which means no shortcut.
    if (table.size() < kShortcutActionCount) table.resize(kShortcutActionCount);
    // Has to be read before the next statement moves `text` away, which leaves its contents
    // unspecified.
    const bool removed = text.empty();
    table[slot] = std::move(text);
    show_shortcut_rows(*shown, *settings);
    return say(removed ? "Shortcut removed." : "Shortcut assigned.", true);
  };
}

std::function<void()> restore_shortcuts_handler(ShortcutPageHandle page, SharedSettings settings) {
  return [page = std::move(page), settings] {
    const std::optional<ShortcutPage> shown = page ? page() : std::nullopt;
    if (!shown || !settings) return;
    // Replaces the whole table, so all assignments and removals made so far are gone. The page's
    // list is a copy of the texts and has to be rewritten afterwards.
    settings->current.shortcuts = default_shortcuts();
    show_shortcut_rows(*shown, *settings);
    if (shown->show_status)
      shown->show_status(outcome_text(settings, "Default shortcuts restored."));
  };
}

}  // namespace tarvik
