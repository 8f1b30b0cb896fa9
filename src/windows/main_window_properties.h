// The main window's interface as lists, read by the facade (main_window.h),
// its initial-value test and the settings window's mirror.
//
// Adding a property: one line in the list of its kind, in its group. The
// facade then has `T name() const`, `void set_name(T)` (compares first, emits
// `name_changed()` only on a difference; a NaN is always a difference), the
// Q_PROPERTY QML binds to under the same snake_case name, and the line in the
// initial-value test's table.
//   TARVIK_MAIN_WINDOW_VALUES     X(type, name, initial value)
//   TARVIK_MAIN_WINDOW_TEXTS      X(name, English source): a window text that follows
//                                 the language until the program writes it (Spanish in
//                                 ui/i18n/tarvikdj_es.ts, context "MainWindow")
//   TARVIK_MAIN_WINDOW_MODELS     X(model type, name): one stable list model each
//   TARVIK_MAIN_WINDOW_RULES      X(type, name): a value the facade derives from the ones
//                                 above (rule_name() in main_window.cpp says how), re-derived
//                                 when an input changes and announced only when it differs
//   TARVIK_MAIN_WINDOW_CALLBACKS  X(result, name, (parameters), (arguments)): one user
//                                 action the program handles; gives on_name(handler) and
//                                 invoke_name(arguments), which QML calls
//   TARVIK_MAIN_WINDOW_EDITS      X(type, value, callback): one user edit of a value;
//                                 gives edit_value(v), which sets the value and then
//                                 invokes the callback with it (QML and the shortcuts call it)
#pragma once

#include <QStringList>
#include <QtGlobal>

#include "util/engine_constants.h"
#include "windows/server_field_kinds.h"

// A row of the server form as a window value, X(type, server_<field>, initial);
// the password is the facade's own (main_window.h).
#define TARVIK_SERVER_FORM_VALUE_ROW(X, type, field, init) X(type, server_##field, init)
#define TARVIK_SERVER_FORM_VALUE(X, kind, field, member, init, ...) \
  TARVIK_SERVER_FIELD_WINDOW_VALUE(TARVIK_SERVER_FORM_VALUE_ROW, X, kind, field, init)

// clang-format off
#define TARVIK_MAIN_WINDOW_VALUES(X) \
  /* engine and application */ \
  X(bool, audio_ready, false) \
  X(QString, status_summary, QString()) \
  X(QString, diagnostics_text, QString()) \
  X(QString, master_level_text, QStringLiteral("\u2212\u221e dBFS")) \
  X(bool, live_levels, false) \
  X(QString, settings_status, QString()) \
  X(bool, monitoring, false) \
  /* mixer: percent, the crossfader -100 (deck A) .. +100 (deck B) */ \
  X(float, crossfader, 0.0f) \
  X(float, master_volume, tarvik::shown_percent(tarvik::kDefaultMasterVolume)) \
  X(float, headphone_volume, tarvik::shown_percent(tarvik::kDefaultCueVolume)) \
  /* decks: row A and row B apart, so a change to B never re-runs A's bindings */ \
  X(tarvik::DeckRow, deck_row_a, tarvik::DeckRow()) \
  X(tarvik::DeckRow, deck_row_b, tarvik::DeckRow()) \
  /* microphone */ \
  X(bool, microphone_enabled, false) \
  X(bool, microphone_starting, false) \
  X(bool, microphones_refreshing, false) \
  X(bool, microphone_muted, false) \
  X(float, microphone_volume, tarvik::shown_percent(tarvik::kDefaultMicrophoneVolume)) \
  X(QString, microphone_level_text, QStringLiteral("\u2212\u221e dBFS")) \
  X(int, microphone_index, 0) \
  /* voice processing and music ducking */ \
  X(int, voice_filter, 0) \
  X(int, voice_compression, 0) \
  X(bool, ducking_enabled, true) \
  X(float, ducking_threshold, tarvik::kDefaultDuckingThresholdDb) \
  X(float, ducking_reduction, tarvik::kDefaultDuckingReductionDb) \
  X(float, ducking_attack, tarvik::kDefaultDuckingAttackMs) \
  X(float, ducking_release, tarvik::kDefaultDuckingReleaseMs) \
  /* output devices */ \
  X(int, output_index, 0) \
  X(QString, output_status, QString()) \
  X(bool, outputs_refreshing, false) \
  X(int, headphone_output_index, 0) \
  X(QString, headphone_status, QString()) \
  X(bool, headphone_ready, false) \
  X(bool, headphone_opening, false) \
  /* play queue */ \
  X(bool, queue_active, false) \
  X(bool, queue_paused, false) \
  X(bool, queue_crossfading, false) \
  X(bool, queue_has_current, false) \
  X(bool, queue_can_undo, false) \
  X(int, queue_count, 0) \
  X(int, queue_crossfade_seconds, 3) \
  X(bool, stop_after_current, false) \
  X(int, selected_queue_row, 0) \
  X(int, move_to_position, 1) \
  X(bool, queue_list_has_focus, false) \
  /* carts */ \
  X(float, cart_duck_db, tarvik::kDefaultCartDuckDb) \
  /* broadcasting and the server editor */ \
  X(bool, broadcast_active, false) \
  X(int, connected_server_count, 0) \
  X(QString, server_status_text, QString()) \
  /* the lines of server_status_text whose server is not on air, while more \
     than one server takes part: the header names them */ \
  X(QString, server_problem_text, QString()) \
  X(int, server_count, 0) \
  X(int, selected_server, -1) \
  /* the server form (util/server_fields.h): server_name, server_host, … but \
     server_password, which the facade holds apart */ \
  TARVIK_SERVER_FIELDS(TARVIK_SERVER_FORM_VALUE, X) \
  X(QString, server_message, QString()) \
  /* "Remove server" asked for confirmation; withdrawn when the selection or the list changes */ \
  X(bool, server_removal_pending, false) \
  /* broadcast metadata */ \
  X(QString, metadata_status, QString()) \
  X(QString, current_broadcast_title, QString()) \
  X(bool, manual_metadata_enabled, false) \
  X(QString, manual_metadata_artist, QString()) \
  X(QString, manual_metadata_title, QString()) \
  /* language and view */ \
  X(int, language, 0) \
  X(bool, show_queue, false) \
  X(bool, show_carts, true) \
  X(bool, show_diagnostics, false) \
  X(int, pending_view_action, 0) \
  X(int, overlay_mode, 0) \
  /* focus requests, carried out by the window's 20 ms timers */ \
  X(int, focus_request_kind, 0) \
  X(int, focus_request_state, 0) \
  X(int, focus_target, 0) \
  X(int, queue_focus_serial, 0) \
  X(bool, queue_focus_announce, false) \
  X(bool, initial_focus_pending, true) \
  X(bool, monitoring_has_focus, false)

#define TARVIK_MAIN_WINDOW_TEXTS(X) \
  X(status_text, QT_TRANSLATE_NOOP("MainWindow", "Starting audio…")) \
  X(mixer_title, QT_TRANSLATE_NOOP("MainWindow", "Mixer")) \
  X(master_volume_label, QT_TRANSLATE_NOOP("MainWindow", "Master volume")) \
  X(headphone_volume_label, QT_TRANSLATE_NOOP("MainWindow", "Headphone volume")) \
  X(crossfader_label, QT_TRANSLATE_NOOP("MainWindow", "Crossfader, deck A to deck B")) \
  X(microphone_status, QT_TRANSLATE_NOOP("MainWindow", "Microphone inactive")) \
  X(microphone_title, QT_TRANSLATE_NOOP("MainWindow", "Microphone")) \
  X(microphone_volume_label, QT_TRANSLATE_NOOP("MainWindow", "Microphone volume")) \
  X(ducking_status, QT_TRANSLATE_NOOP("MainWindow", "Music at normal level")) \
  X(selected_track_text, QT_TRANSLATE_NOOP("MainWindow", "Queue is empty")) \
  X(queue_notice, QT_TRANSLATE_NOOP("MainWindow", "Add local tracks to the queue.")) \
  X(queue_status_text, QT_TRANSLATE_NOOP("MainWindow", "No track playing.")) \
  X(broadcast_state, QT_TRANSLATE_NOOP("MainWindow", "Disconnected")) \
  X(now_playing, QT_TRANSLATE_NOOP("MainWindow", "Live broadcast"))

#define TARVIK_MAIN_WINDOW_MODELS(X) \
  X(tarvik::StringListModel, microphone_devices) \
  X(tarvik::StringListModel, output_devices) \
  X(tarvik::StringListModel, headphone_devices) \
  X(tarvik::QueueRowsModel, queue_rows) \
  X(tarvik::ListModel<tarvik::CartPadRow>, effect_pads) \
  X(tarvik::ListModel<tarvik::CartPadRow>, liner_pads) \
  X(tarvik::StringListModel, effect_slot_names) \
  X(tarvik::StringListModel, liner_slot_names) \
  X(tarvik::StringListModel, cart_shortcut_choices) \
  X(tarvik::StringListModel, server_status_rows) \
  X(tarvik::StringListModel, server_names) \
  X(tarvik::StringListModel, active_server_ids)

#define TARVIK_MAIN_WINDOW_RULES(X) \
  X(bool, connect_allowed) \
  X(bool, microphone_toggle_allowed) \
  X(bool, microphone_button_available) \
  X(bool, queue_has_upcoming) \
  X(bool, queue_play_allowed) \
  X(bool, next_track_allowed) \
  X(bool, save_playlist_allowed) \
  X(bool, stop_after_current_allowed) \
  X(bool, crossfader_steps_allowed) \
  X(bool, queue_focus_allowed) \
  X(tarvik::DeckControls, deck_controls_a) \
  X(tarvik::DeckControls, deck_controls_b)

#define TARVIK_MAIN_WINDOW_EDITS(X) \
  X(bool, monitoring, monitoring_toggled) \
  X(float, crossfader, crossfader_moved) \
  X(float, master_volume, master_volume_changed) \
  X(float, headphone_volume, headphone_volume_changed) \
  X(bool, microphone_muted, microphone_mute_toggled) \
  X(float, microphone_volume, microphone_volume_changed) \
  X(bool, stop_after_current, stop_after_current_toggled) \
  X(int, queue_crossfade_seconds, queue_crossfade_changed)

#define TARVIK_MAIN_WINDOW_CALLBACKS(X) \
  /* broadcasting and metadata */ \
  X(void, connect_broadcast, (), ()) \
  X(void, disconnect_broadcast, (), ()) \
  X(void, add_broadcast_server, (), ()) \
  X(void, save_broadcast_server, (), ()) \
  X(void, remove_broadcast_server, (), ()) \
  X(void, select_broadcast_server, (int index), (index)) \
  X(void, close_server_choice, (), ()) \
  X(void, metadata_deck_selected, (int deck), (deck)) \
  X(void, manual_metadata_toggled, (bool enabled), (enabled)) \
  X(void, send_manual_metadata, (), ()) \
  /* carts: slots 0-7 Effects, 8-15 Liners */ \
  X(void, play_cart, (int slot, bool prelisten), (slot, prelisten)) \
  X(void, stop_all_carts, (), ()) \
  X(bool, cart_key_pressed, (QString key, bool repeat), (key, repeat)) \
  X(void, load_cart_sound, (int slot), (slot)) \
  X(void, clear_cart_slot, (int slot), (slot)) \
  X(void, set_cart_name, (int slot, QString name), (slot, name)) \
  X(void, set_cart_volume, (int slot, float volume), (slot, volume)) \
  X(void, set_cart_shortcut, (int slot, int choice), (slot, choice)) \
  X(void, step_cart_shortcut, (int slot, int choice), (slot, choice)) \
  X(void, set_cart_duck, (int slot, bool duck), (slot, duck)) \
  X(void, set_cart_duck_depth, (float db), (db)) \
  /* decks: 0 = A, 1 = B */ \
  X(void, load_local_track, (int deck), (deck)) \
  X(void, play_pause_deck, (int deck), (deck)) \
  X(void, stop_deck, (int deck), (deck)) \
  X(void, prelisten_deck, (int deck), (deck)) \
  X(void, seek_deck, (int deck, float position), (deck, position)) \
  /* a step from the deck's own position (the position keys), seconds */ \
  X(void, seek_deck_by, (int deck, float seconds), (deck, seconds)) \
  X(void, deck_volume_changed, (int deck, float percent), (deck, percent)) \
  X(void, deck_tempo_changed, (int deck, float percent), (deck, percent)) \
  X(void, match_deck_tempo, (int deck), (deck)) \
  X(void, adjust_deck_bpm, (int deck, int action), (deck, action)) \
  X(QString, apply_bpm_entry, (int deck, QString text), (deck, text)) \
  /* mixer and microphone */ \
  X(void, crossfader_moved, (float value), (value)) \
  X(void, master_volume_changed, (float percent), (percent)) \
  X(void, headphone_volume_changed, (float percent), (percent)) \
  X(void, monitoring_toggled, (bool enabled), (enabled)) \
  X(void, microphone_toggled, (bool enabled), (enabled)) \
  X(void, microphone_mute_toggled, (bool muted), (muted)) \
  X(void, microphone_volume_changed, (float percent), (percent)) \
  /* devices, voice processing, ducking, levels */ \
  X(void, main_output_selected, (int index), (index)) \
  X(void, headphone_output_selected, (int index), (index)) \
  X(void, microphone_selected, (int index), (index)) \
  X(void, refresh_outputs, (), ()) \
  X(void, refresh_microphones, (), ()) \
  X(void, voice_processing_changed, (int filter, int compression), (filter, compression)) \
  X(void, ducking_changed, (bool enabled, float threshold, float reduction, float attack, float release), \
    (enabled, threshold, reduction, attack, release)) \
  X(void, refresh_levels, (), ()) \
  /* play queue */ \
  X(void, play_queue, (), ()) \
  X(void, stop_queue, (), ()) \
  X(void, next_queue_track, (), ()) \
  X(void, undo_queue_edit, (), ()) \
  X(void, select_queue_track, (int row), (row)) \
  X(void, move_selected_track, (int step), (step)) \
  X(void, move_selected_track_to, (int position), (position)) \
  X(void, remove_selected_track, (), ()) \
  X(void, stop_after_current_toggled, (bool enabled), (enabled)) \
  X(void, queue_crossfade_changed, (int seconds), (seconds)) \
  X(void, add_local_tracks, (), ()) \
  X(void, import_playlist, (), ()) \
  X(void, save_playlist, (), ()) \
  X(void, read_queue_status, (), ()) \
  /* window and settings */ \
  X(void, open_settings, (int page), (page)) \
  X(void, close_secondary_windows, (), ()) \
  X(void, exit_requested, (), ()) \
  X(void, about_requested, (), ()) \
  X(void, website_requested, (), ()) \
  X(void, language_changed, (int index), (index)) \
  X(bool, shortcut_key_pressed, (tarvik::KeyEvent event, bool from_queue_list), (event, from_queue_list))
// clang-format on
