// The settings window's interface as tables, read by the facade
// (settings_window.h), its tests and the controllers' mirror and forwarders.
//
//   TARVIK_SETTINGS_MIRROR(V, T, M)   the 59 properties copied from the main window
//                                     (and server_password, apart),
//                                     in the order they are copied:
//       V(type, main window name, settings name, initial)   a value
//       T(main window name, settings name, English source)   a text that follows the
//                                     language until the first copy writes it
//       M(model type, main window name, settings name)       the main window's own
//                                     list model object, shared (no model until the first copy)
//   TARVIK_SETTINGS_VALUES(X)         X(type, name, initial): the window's own values
//   TARVIK_SETTINGS_TEXTS(X)          X(name, English source): texts no one writes
//   TARVIK_SETTINGS_MODELS(X)         X(model type, name): lists of the window's own
//   TARVIK_SETTINGS_FORWARDED(X)      X(result, name, (parameters), (arguments)): handed
//                                     unchanged to the main window's callback of the same name
//   TARVIK_SETTINGS_CALLBACKS(X)      the other callbacks, handled by the controllers
//   TARVIK_SETTINGS_EDITS(X)          X(type, name, callback): one user edit of a page
//   TARVIK_SETTINGS_GROUP_EDITS(X)    X(type, name, group): one user edit of a value that is
//                                     reported with its group (report_<group>())
//
// Spanish texts live in ui/i18n/tarvikdj_es.ts, context "SettingsWindow".
#pragma once

#include <QStringList>
#include <QtGlobal>

#include "util/engine_constants.h"
#include "windows/server_field_kinds.h"

// The server form's rows as mirror values (the password apart: the facade
// holds it, settings_window.h) and as page edits.
#define TARVIK_SERVER_FORM_MIRROR_ROW(V, type, field, init) V(type, server_##field, server_##field, init)
#define TARVIK_SERVER_FORM_MIRROR(V, kind, field, member, init, ...) \
  TARVIK_SERVER_FIELD_WINDOW_VALUE(TARVIK_SERVER_FORM_MIRROR_ROW, V, kind, field, init)
#define TARVIK_SERVER_FORM_EDIT(X, kind, field, ...) \
  X(TARVIK_SERVER_FIELD_QT_##kind, server_##field, save_broadcast_server)
#define TARVIK_SERVER_PROBLEM_VALUE(X, field) X(QString, server_##field##_problem, QString())

// clang-format off
#define TARVIK_SETTINGS_MIRROR(V, T, M) \
  /* carts */ \
  M(tarvik::ListModel<tarvik::CartPadRow>, effect_pads, effects_pads) \
  M(tarvik::ListModel<tarvik::CartPadRow>, liner_pads, liners_pads) \
  M(tarvik::StringListModel, effect_slot_names, effects_slot_names) \
  M(tarvik::StringListModel, liner_slot_names, liners_slot_names) \
  M(tarvik::StringListModel, cart_shortcut_choices, cart_shortcut_choices) \
  V(float, cart_duck_db, cart_duck_depth, tarvik::kDefaultCartDuckDb) \
  /* outputs */ \
  V(QString, output_status, main_output_status_text, QString()) \
  M(tarvik::StringListModel, output_devices, main_outputs) \
  V(int, output_index, selected_main_output, 0) \
  V(bool, outputs_refreshing, refreshing_outputs, false) \
  M(tarvik::StringListModel, headphone_devices, headphone_outputs) \
  V(int, headphone_output_index, selected_headphone_output, 0) \
  V(bool, headphone_ready, headphones_ready, false) \
  V(bool, headphone_opening, headphones_opening, false) \
  V(float, headphone_volume, headphone_volume, tarvik::shown_percent(tarvik::kDefaultCueVolume)) \
  V(QString, headphone_status, headphone_status_text, QString()) \
  V(bool, audio_ready, audio_ready, false) \
  /* broadcasting and the server editor */ \
  V(bool, broadcast_active, broadcast_active, false) \
  T(broadcast_state, broadcast_connection_text, QT_TRANSLATE_NOOP("SettingsWindow", "Disconnected")) \
  M(tarvik::StringListModel, server_names, server_names) \
  V(int, selected_server, selected_server, -1) \
  V(int, server_count, server_count, 0) \
  V(QString, server_status_text, server_connection_details, QString()) \
  V(QString, server_message, server_validation_text, QString()) \
  /* the server form (util/server_fields.h), under the main window's names; \
     server_password is copied apart (settings_ui.cpp) */ \
  TARVIK_SERVER_FIELDS(TARVIK_SERVER_FORM_MIRROR, V) \
  /* metadata */ \
  V(bool, manual_metadata_enabled, manual_metadata_enabled, false) \
  V(QString, current_broadcast_title, current_broadcast_title, QString()) \
  V(QString, manual_metadata_artist, manual_artist, QString()) \
  V(QString, manual_metadata_title, manual_title, QString()) \
  T(now_playing, metadata_source_text, QT_TRANSLATE_NOOP("SettingsWindow", "Live broadcast")) \
  V(QString, metadata_status, metadata_status_text, QString()) \
  /* language and display */ \
  V(int, language, language, 0) \
  V(bool, live_levels, live_levels, false) \
  /* microphone */ \
  V(bool, microphone_enabled, microphone_enabled, false) \
  V(bool, microphone_starting, microphone_opening, false) \
  V(bool, microphone_muted, microphone_muted, false) \
  V(float, microphone_volume, microphone_volume, tarvik::shown_percent(tarvik::kDefaultMicrophoneVolume)) \
  T(microphone_status, microphone_status_text, QT_TRANSLATE_NOOP("SettingsWindow", "Microphone inactive")) \
  V(QString, microphone_level_text, microphone_level_text, QStringLiteral("\u2212\u221e dBFS")) \
  M(tarvik::StringListModel, microphone_devices, microphones) \
  V(int, microphone_index, selected_microphone, 0) \
  V(bool, microphones_refreshing, refreshing_microphones, false) \
  /* voice processing and music ducking */ \
  V(int, voice_filter, voice_filter, 0) \
  V(int, voice_compression, voice_compression, 0) \
  V(bool, ducking_enabled, ducking_enabled, true) \
  V(float, ducking_threshold, ducking_threshold, tarvik::kDefaultDuckingThresholdDb) \
  V(float, ducking_reduction, ducking_reduction, tarvik::kDefaultDuckingReductionDb) \
  V(float, ducking_attack, ducking_attack, tarvik::kDefaultDuckingAttackMs) \
  V(float, ducking_release, ducking_recovery, tarvik::kDefaultDuckingReleaseMs) \
  T(ducking_status, ducking_status_text, QT_TRANSLATE_NOOP("SettingsWindow", "Music at normal level")) \
  /* status line */ \
  T(status_text, status_message, QT_TRANSLATE_NOOP("SettingsWindow", "Starting audio…")) \
  V(QString, settings_status, settings_save_status, QString()) \
  V(QString, diagnostics_text, diagnostics_text, QString())

#define TARVIK_SETTINGS_VALUES(X) \
  /* navigation and focus requests */ \
  X(int, current_section, 0) \
  X(bool, focus_section_list, false) \
  X(bool, focus_server_name, false) \
  /* what is wrong with the server form's fields as typed (the entry check's \
     texts), written with every mirror pass; empty: nothing. One value per \
     field of TARVIK_SERVER_PROBLEMS: server_host_problem, server_port_problem, … */ \
  TARVIK_SERVER_PROBLEMS(TARVIK_SERVER_PROBLEM_VALUE, X) \
  /* page state kept across a page's re-creation */ \
  X(bool, server_removal_pending, false) \
  X(int, selected_shortcut_action, 0) \
  X(int, shortcut_removal_pending, -1) \
  /* shortcut editing: the capture's state (a ShortcutCapture::Value) and the \
     action it captures for */ \
  X(QString, shortcut_status_text, QString()) \
  X(int, capture_state, tarvik::ShortcutCapture::Idle) \
  X(int, pending_action, -1) \
  X(QString, pending_key, QString()) \
  X(bool, pending_control, false) \
  X(bool, pending_shift, false) \
  X(bool, pending_alt, false) \
  X(bool, pending_meta, false)

#define TARVIK_SETTINGS_TEXTS(X) \
  X(status_label, QT_TRANSLATE_NOOP("SettingsWindow", "Settings status"))

#define TARVIK_SETTINGS_MODELS(X) \
  X(tarvik::StringListModel, section_names) \
  X(tarvik::StringListModel, shortcut_rows) \
  X(tarvik::StringListModel, shortcut_action_list)

#define TARVIK_SETTINGS_FORWARDED(X) \
  X(void, refresh_microphones, (), ()) \
  X(void, refresh_outputs, (), ()) \
  X(void, play_cart, (int slot, bool prelisten), (slot, prelisten)) \
  X(void, load_cart_sound, (int slot), (slot)) \
  X(void, clear_cart_slot, (int slot), (slot)) \
  X(void, set_cart_name, (int slot, QString name), (slot, name)) \
  X(void, set_cart_volume, (int slot, float volume), (slot, volume)) \
  X(void, set_cart_shortcut, (int slot, int choice), (slot, choice)) \
  X(void, step_cart_shortcut, (int slot, int choice), (slot, choice)) \
  X(void, set_cart_duck, (int slot, bool duck), (slot, duck)) \
  X(void, set_cart_duck_depth, (float db), (db)) \
  X(void, stop_all_carts, (), ()) \
  X(void, connect_broadcast, (), ()) \
  X(void, disconnect_broadcast, (), ()) \
  X(void, send_manual_metadata, (), ()) \
  X(void, metadata_deck_selected, (int deck), (deck)) \
  X(bool, cart_key_pressed, (QString key, bool repeat), (key, repeat))

#define TARVIK_SETTINGS_CALLBACKS(X) \
  /* device picks: the main window keeps the row until the engine answers */ \
  X(void, microphone_selected, (int index), (index)) \
  X(void, main_output_selected, (int index), (index)) \
  X(void, headphone_output_selected, (int index), (index)) \
  X(void, toggle_monitoring, (), ()) \
  X(void, toggle_microphone_mute, (), ()) \
  X(void, select_broadcast_server, (int index), (index)) \
  X(void, add_broadcast_server, (), ()) \
  X(void, remove_broadcast_server, (), ()) \
  X(void, save_broadcast_server, (), ()) \
  X(void, manual_metadata_edited, (), ()) \
  X(void, language_changed, (int index), (index)) \
  X(void, live_levels_toggled, (bool enabled), (enabled)) \
  X(void, manual_metadata_toggled, (bool enabled), (enabled)) \
  X(void, voice_processing_changed, (int filter, int compression), (filter, compression)) \
  X(void, ducking_changed, (bool enabled, float threshold, float reduction, float attack, float recovery), \
    (enabled, threshold, reduction, attack, recovery)) \
  X(void, close_requested, (), ()) \
  /* true when the key went into the table; a refused key leaves the capture going */ \
  X(bool, assign_global_shortcut, (QString key, int action, bool control, bool shift, bool alt, bool meta), \
    (key, action, control, shift, alt, meta)) \
  X(bool, shortcut_key_pressed, (tarvik::KeyEvent event), (event)) \
  X(void, restore_default_shortcuts, (), ())

// The pages' edits come with the pages.
#define TARVIK_SETTINGS_EDITS(X) \
  /* language and display */ \
  X(int, language, language_changed) \
  X(bool, live_levels, live_levels_toggled) \
  /* encoder */ \
  X(int, selected_server, select_broadcast_server) \
  /* broadcast servers and encoder: each field of the server form is saved at once */ \
  TARVIK_SERVER_FIELDS(TARVIK_SERVER_FORM_EDIT, X) \
  /* program metadata */ \
  X(bool, manual_metadata_enabled, manual_metadata_toggled) \
  X(QString, manual_artist, manual_metadata_edited) \
  X(QString, manual_title, manual_metadata_edited) \
  /* device pages */ \
  X(int, selected_microphone, microphone_selected) \
  X(int, selected_main_output, main_output_selected) \
  X(int, selected_headphone_output, headphone_output_selected)

#define TARVIK_SETTINGS_GROUP_EDITS(X) \
  /* voice processing: voice_processing_changed(filter, compression) */ \
  X(int, voice_filter, voice_processing) \
  X(int, voice_compression, voice_processing) \
  /* music ducking: ducking_changed(enabled, threshold, reduction, attack, recovery) */ \
  X(bool, ducking_enabled, ducking) \
  X(float, ducking_threshold, ducking) \
  X(float, ducking_reduction, ducking) \
  X(float, ducking_attack, ducking) \
  X(float, ducking_recovery, ducking)
// clang-format on
