// Broadcast control: which saved servers a broadcast goes to, the server
// choice dialog's rows and handlers, starting and stopping the broadcast,
// the broadcast metadata choices, and the status panel that every tick with
// a new engine status refreshes.
//
//   auto ui = install_broadcast_ui(window, commands, settings, sequences);   // or the fatal text
//   refresh_status_panel(**ui, window, status, "en");             // every tick with a status
//
// At installation the editor starts on the first saved server; a settings
// file with a host but no server list gets server 1 from it.
//
// "Connect broadcast" with no saved server sends the presenter to the
// settings' server page, where the reason is spoken; with one it starts at
// once (unless that server is already on air); with more it shows the
// dialog, every server not yet on air ticked. A start goes out only when
// every chosen server passes its entry check (a refusal is spoken in the
// dialog), and then only for servers not already on air. Every command
// leaves through send_audio_command: a refused send shows in the status line.
//
// The main window's handlers hold the state; the dialog's handlers only a
// weak reference to it (the state holds the dialog). User-interface thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controllers/server_form.h"
#include "controllers/setting_sequences.h"
#include "controllers/shared_state.h"
#include "controllers/window_values.h"
#include "engine/broadcast_commands.h"
#include "engine/commands.h"
#include "engine/status.h"
#include "util/expected.h"
#include "windows/main_window.h"
#include "windows/server_choice_dialog.h"

namespace tarvik {

inline constexpr const char* kTextNoServer = "No broadcast server has been configured.";
inline constexpr const char* kTextServerGone = "Broadcast server no longer exists.";
inline constexpr const char* kTextCouldNotOpenSelection = "Could not open server selection";
inline constexpr const char* kTextCouldNotCreateSelection = "Could not create broadcast selection";
inline constexpr const char* kTextNewServer = "New server";
// Said when typing into the empty server form made the first server: "Server added: New server 1."
inline constexpr std::string_view kTextServerAddedHead = "Server added: ";
// The settings window's page of the broadcast servers.
inline constexpr int kServerSettingsPage = SettingsSection::Servers;

using CreateServerChoiceDialog = std::function<expected<std::unique_ptr<ServerChoiceDialog>, QString>()>;

// What every broadcast handler shares, and the tick keeps for the status panel.
struct BroadcastUiState {
  EngineCommandSender commands;
  MainWindowHandle window;
  SharedSettings settings;
  // The tick's: the manual metadata flag is shown again only from a status
  // that has applied the newest toggle or send.
  SharedSequences sequences = std::make_shared<SettingSequences>();
  // Created when first needed (the start does not wait for a window it does
  // not show), then only shown and hidden. None in a state made for a tick
  // without the broadcast controller.
  std::unique_ptr<ServerChoiceDialog> dialog;
  CreateServerChoiceDialog create_dialog;
  std::weak_ptr<BroadcastUiState> self;  // for the dialog's handlers
  // The servers' rows of the newest status, and the failures that an edit of
  // their server made stale (server id, the failure's text): such a row
  // shows "Disconnected" until its server's next attempt reports.
  std::vector<ServerStatus> last_servers;
  std::vector<std::pair<std::uint64_t, std::string>> stale_failures;
  // The state last heard for each server of the broadcast (server id, its
  // state text): a change is said once with the server's name, a retry that
  // fails alike is not said again.
  std::vector<std::pair<std::uint64_t, std::string>> heard_states;
};
using SharedBroadcastUi = std::shared_ptr<BroadcastUiState>;

// Installs the broadcast handlers on the main window (the metadata choices
// carry their group's numbers from `sequences`, the tick's); the dialog (hidden,
// above the main window) comes with its handlers at the first connect that
// needs it. One that cannot be created is reported in the status line then:
// "Could not create broadcast selection: {error}".
expected<SharedBroadcastUi, std::string> install_broadcast_ui(
    MainWindow& window, EngineCommandSender commands, SharedSettings settings, SharedSequences sequences,
    CreateServerChoiceDialog create_dialog = [] { return ServerChoiceDialog::create(); });

// The dialog, created with its handlers when there is none yet; the failure
// text ("Could not create broadcast selection: {error}") when it cannot be.
expected<ServerChoiceDialog*, QString> server_choice_dialog(BroadcastUiState& state);


// The server editor: the main window's server_* values edit one saved server
// at a time. Each operation borrows the settings only for the statement that
// reads or writes the list, never across a window call. While a broadcast
// runs (broadcast_active) the list is locked: only selecting works. Nothing
// here checks a server's data or reports an error; refused operations leave
// the list and the editor as they were.

// The one save of the server form, whoever filled it (the settings window's
// pages hand theirs over, the main window's handler its own): `form` into the
// selected saved server (a negative selection is the first), the name cleaned
// and cut to 128 characters, every other field as typed; then `form` into the
// window's form, its name as typed. Clears the server message, refreshes the
// list, and takes back the failure the server's row showed
// (mark_edited_server_failure_stale). An empty list with a host
// typed (a character other than white space) or any other field changed from
// its default gets server 1, named as "Add server" names one and said (the
// name goes into the window's form too). While a broadcast runs it does
// nothing (the list is locked, and the pages' fields with it): a save never
// leaves the window's form apart from what the selected server holds.
//
// At start-up a saved form fills server 1 of an empty list the same way, but
// unnamed, so it is labelled by its host and the name field stays empty.
void save_server(BroadcastUiState& state, MainWindow& window, const BroadcastServerEntry& form);

// save_server for another window's handler, on the state's main window; it
// does nothing once the state or that window is gone.
SaveServerHandler save_server_handler(const SharedBroadcastUi& state);

// Saves the editor, then appends "New server {id}" (in the window's language)
// with the editor's defaults and selects it. The id is one above the highest,
// as unsigned 64-bit; with the highest id taken nothing is added.
void add_new_server(BroadcastUiState& state, MainWindow& window);

// Removes the selected server and selects the one that took its place (the
// new last when it was the last); removing the only one leaves selection -1
// and the editor at its defaults.
void remove_selected_server(BroadcastUiState& state, MainWindow& window);

// Selects the server at `index` and fills the editor from it, without saving
// the editor first; an index outside the list changes nothing.
void select_server_for_edit(BroadcastUiState& state, MainWindow& window, int index);

// The saved servers' count and display labels into the window: the one
// label model is updated in place, so a rename is one changed row.
void refresh_server_list(BroadcastUiState& state, MainWindow& window);

// The connect handler's body.
void open_server_choice(BroadcastUiState& state, MainWindow& window);

// The destinations of the servers with these decimal ids, in this order, each
// checked; the first problem as a text instead: "Broadcast server no longer
// exists." or "Select at least one server." in English, or a server's
// entry-check failure as "{label}: {text}" in the settings' language.
Result<std::vector<BroadcastDestination>> collect_selected_servers(const BroadcastUiState& state,
                                                                   std::span<const QString> ids);

// The dialog's "Connect selected servers".
void confirm_server_choice(BroadcastUiState& state);

// The summary, the server lines, the broadcast and metadata texts, the
// now-playing text and the flags the window's bindings use, each written only
// when it changed (the manual metadata flag only from a status that has
// applied the newest metadata choice); while the dialog shows, its rows follow who is on air.
void refresh_status_panel(BroadcastUiState& state, MainWindow& window, const EngineStatus& status,
                          std::string_view language);

// The selected server was edited off air: the failure its row shows (a
// refused password, a host not found) no longer holds for what is saved now.
void mark_edited_server_failure_stale(BroadcastUiState& state, const MainWindow& window);

// The one-line summary: "Audio: Ready · Broadcast connections: 1/2
// (Broadcasting) · Microphone: Muted · Monitoring: On", localised part by part.
// Off air the count is of the saved servers, which the next connect offers:
// "0/2 (Disconnected)"; on air, of the broadcast's rows.
QString status_summary_text(const EngineStatus& status, std::string_view language, int saved_servers);

}  // namespace tarvik
