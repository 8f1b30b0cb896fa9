#include "controllers/broadcast_ui.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

#include "controllers/audio_command.h"
#include "controllers/list_builders.h"
#include "controllers/window_values.h"
#include "broadcast/broadcast_group.h"
#include "broadcast/source_connection.h"
#include "engine/engine_loop.h"
#include "engine/now_playing.h"
#include "settings/message_table.h"
#include "settings/saved_server.h"
#include "util/sanitize.h"

namespace tarvik {

namespace {

// "New server 3" in the window's language.
std::string new_server_name(const std::string& language, std::uint64_t id) {
  return localize(language, kTextNewServer) + " " + std::to_string(id);
}

void hide_dialog(BroadcastUiState& state) {
  if (state.dialog) state.dialog->hide();
}

// The decimal ids of the servers on air, in the order of the status rows.
std::vector<QString> active_ids(const EngineStatus& s) {
  std::vector<QString> ids;
  for (const auto& row : s.servers)
    if (row.active) ids.push_back(QString::number(row.id));
  return ids;
}

bool server_active(const EngineStatus& s, const QString& id) {
  return std::any_of(s.servers.begin(), s.servers.end(),
                     [&](const ServerStatus& row) { return row.active && QString::number(row.id) == id; });
}

void send_manual_metadata(BroadcastUiState& state, MainWindow& w) {
  const std::string artist = w.manual_metadata_artist().toStdString();
  const std::string title = w.manual_metadata_title().toStdString();
  if (sanitize_text(title).empty()) {
    w.set_current_broadcast_title(localized(language_code(w), kTextEnterMetadataTitle));
    return;
  }
  w.set_current_broadcast_title(QString());
  send_setting_command(state.commands, SendManualMetadata{artist, title}, state.window, *state.sequences);
}

}  // namespace

void refresh_server_list(BroadcastUiState& state, MainWindow& w) {
  const int count = static_cast<int>(state.settings->current.broadcast_servers.size());
  std::vector<QString> labels = server_label_texts(state.settings->current.broadcast_servers);
  w.set_server_count(count);
  w.server_names().set_rows(std::move(labels));
}

namespace {

// Who filled the form a save keeps: the presenter, or start-up from the saved settings.
enum class FormFrom { Presenter, SavedSettings };

// The form into the selected saved server (the name cleaned, every other
// field as typed: a save never validates) and into the window's form, with
// the name as typed. Nothing on air: the window's form then stays what is
// saved, so the two never part.
void keep_server_form(BroadcastUiState& state, MainWindow& w, BroadcastServerEntry form, FormFrom from) {
  if (w.broadcast_active()) return;
  w.set_server_message(QString());
  const int selected = w.selected_server();
  const bool host_typed = !qtext(form.server).trimmed().isEmpty();
  BroadcastServerEntry kept = form;
  kept.name = clean_server_name(form.name);
  std::string made_name;
  bool created = false;
  {
    std::vector<BroadcastServerEntry>& servers = state.settings->current.broadcast_servers;
    // Any field typed into an empty list makes server 1; the host only with a
    // character other than white space.
    BroadcastServerEntry untouched;
    untouched.server = kept.server;
    const bool typed = host_typed || !same_server_connection(kept, untouched);
    if (servers.empty() && typed) {
      // Named as "Add server" names it, so the presenter hears what was made
      // and the list never holds a server without a name.
      BroadcastServerEntry first;
      first.id = 1;
      if (from == FormFrom::Presenter) {
        first.name = new_server_name(language_code(w), first.id);
        made_name = first.name;
        kept.name = first.name;
        form.name = first.name;
      }
      servers.push_back(std::move(first));
      created = true;
    }
    const std::size_t index = selected < 0 ? 0 : static_cast<std::size_t>(selected);
    if (index < servers.size()) {
      kept.id = servers[index].id;
      servers[index] = std::move(kept);
    }
  }
  show_server_form(w, form);
  refresh_server_list(state, w);
  if (!created) return;
  w.set_selected_server(0);
  // The presenter's result: the status line's newest, said once.
  if (from == FormFrom::Presenter) {
    const std::string added = std::string(kTextServerAddedHead) + made_name + ".";
    w.set_own_result({localized(language_code(w), added), Action::next(Action::ServerEdit)}, added);
  }
}

}  // namespace

void save_server(BroadcastUiState& state, MainWindow& w, const BroadcastServerEntry& form) {
  keep_server_form(state, w, form, FormFrom::Presenter);
  if (!w.broadcast_active()) mark_edited_server_failure_stale(state, w);
}

SaveServerHandler save_server_handler(const SharedBroadcastUi& state) {
  return [weak = std::weak_ptr<BroadcastUiState>(state)](const BroadcastServerEntry& form) {
    const SharedBroadcastUi s = weak.lock();
    MainWindow* w = s ? s->window.get() : nullptr;
    if (w) save_server(*s, *w, form);
  };
}

void add_new_server(BroadcastUiState& state, MainWindow& w) {
  if (w.broadcast_active()) return;
  // The form as it stands into the server being left.
  keep_server_form(state, w, server_form(w), FormFrom::Presenter);
  const std::string language = language_code(w);
  std::size_t index = 0;
  {
    std::vector<BroadcastServerEntry>& servers = state.settings->current.broadcast_servers;
    std::uint64_t highest = 0;
    for (const BroadcastServerEntry& s : servers) highest = std::max(highest, s.id);
    if (highest == std::numeric_limits<std::uint64_t>::max()) return;
    BroadcastServerEntry added;
    added.id = highest + 1;
    added.name = new_server_name(language, added.id);
    index = servers.size();
    servers.push_back(std::move(added));
  }
  refresh_server_list(state, w);
  select_server_for_edit(state, w, static_cast<int>(index));
}

void remove_selected_server(BroadcastUiState& state, MainWindow& w) {
  if (w.broadcast_active()) return;
  const int selected = w.selected_server();
  int remaining = 0;
  {
    std::vector<BroadcastServerEntry>& servers = state.settings->current.broadcast_servers;
    if (selected < 0 || static_cast<std::size_t>(selected) >= servers.size()) return;
    servers.erase(servers.begin() + selected);
    remaining = static_cast<int>(servers.size());
  }
  refresh_server_list(state, w);
  const int next = std::min(selected, remaining - 1);
  w.set_selected_server(next);
  if (remaining > 0) {
    select_server_for_edit(state, w, next);
  } else {
    show_server_form(w, BroadcastServerEntry{});
  }
}

void select_server_for_edit(BroadcastUiState& state, MainWindow& w, int index) {
  BroadcastServerEntry server;
  {
    const std::vector<BroadcastServerEntry>& servers = state.settings->current.broadcast_servers;
    const auto i = static_cast<std::int64_t>(index);
    if (i < 0 || static_cast<std::uint64_t>(i) >= servers.size()) return;
    server = servers[static_cast<std::size_t>(i)];
  }
  w.set_selected_server(index);
  show_server_form(w, server);
}

Result<std::vector<BroadcastDestination>> collect_selected_servers(const BroadcastUiState& state,
                                                                   std::span<const QString> ids) {
  const AppSettings& settings = state.settings->current;
  std::vector<BroadcastDestination> destinations;
  destinations.reserve(ids.size());
  for (const QString& id : ids) {
    auto found = std::find_if(settings.broadcast_servers.begin(), settings.broadcast_servers.end(),
                              [&](const BroadcastServerEntry& s) { return QString::number(s.id) == id; });
    if (found == settings.broadcast_servers.end()) return unexpected(std::string(kTextServerGone));
    const std::string label = server_display_label(*found);
    BroadcastTarget target = broadcast_target_from_server(*found);
    if (auto checked = validate_server_entry(target); !checked)
      return unexpected(label + ": " + localize(settings.language, checked.error()));
    destinations.push_back(BroadcastDestination{label, std::move(target), found->id});
  }
  if (destinations.empty()) return unexpected(std::string(kTextSelectServer));
  return destinations;
}

void open_server_choice(BroadcastUiState& state, MainWindow& w) {
  // Every edit of the form has saved it already; only the last connect's
  // refusal goes, as a save's would.
  if (!w.broadcast_active()) w.set_server_message(QString());
  const std::vector<BroadcastServerEntry> servers = state.settings->current.broadcast_servers;
  const std::string language = language_code(w);
  if (servers.empty()) {
    w.set_server_message(localized(language, kTextNoServer));
    w.announce(w.server_message());
    w.invoke_open_settings(kServerSettingsPage);
    return;
  }
  const std::vector<QString>& on_air = w.active_server_ids().rows();
  if (servers.size() == 1) {
    const QString id = QString::number(servers.front().id);
    if (std::find(on_air.begin(), on_air.end(), id) != on_air.end()) return;
    auto destinations = collect_selected_servers(state, std::span(&id, 1));
    if (!destinations) {
      w.set_server_message(qtext(destinations.error()));
      w.announce(w.server_message());
      w.invoke_open_settings(kServerSettingsPage);
      return;
    }
    send_audio_command(state.commands, StartBroadcast{std::move(*destinations)}, state.window);
    return;
  }
  auto made = server_choice_dialog(state);
  if (!made) {
    w.set_status_text(made.error());
    return;
  }
  ServerChoiceDialog* dialog = *made;
  dialog->server_choices().set_rows(server_choice_rows(servers, on_air));
  dialog->set_status_text(QString());
  if (dialog->showing()) dialog->hide();
  if (auto shown = dialog->show(); !shown)
    w.set_status_text(QString::fromLatin1(kTextCouldNotOpenSelection) + QStringLiteral(": ") + shown.error());
}

void confirm_server_choice(BroadcastUiState& state) {
  ServerChoiceDialog* dialog = state.dialog.get();
  if (!dialog) return;
  std::vector<QString> ids;
  for (const auto& row : dialog->server_choices().rows())
    if (row.selected && !row.active) ids.push_back(row.id);
  MainWindow* w = state.window.get();
  const std::string language = w ? language_code(*w) : "en";
  auto destinations = collect_selected_servers(state, ids);
  if (!destinations) {
    // A server's own check failure is already in the settings' language.
    const std::string& error = destinations.error();
    const bool fixed = error == kTextServerGone || error == kTextSelectServer;
    const QString refusal = fixed ? localized(language, error) : qtext(error);
    dialog->set_status_text(refusal);
    // Spoken where the presenter is: on the dialog's button just pressed.
    if (w) w->announce(refusal);
    return;
  }
  auto sent = send_audio_command(state.commands, StartBroadcast{std::move(*destinations)});
  if (sent) {
    dialog->hide();
    return;
  }
  // The failure shows in the dialog too: the main status line is behind it.
  const QString failure = localized(language, sent.error());
  if (w) w->set_status_text(failure);
  dialog->set_status_text(failure);
}

expected<ServerChoiceDialog*, QString> server_choice_dialog(BroadcastUiState& state) {
  if (state.dialog) return state.dialog.get();
  const QString failed = QString::fromLatin1(kTextCouldNotCreateSelection);
  if (!state.create_dialog) return unexpected(failed);
  auto created = state.create_dialog();
  if (!created) return unexpected(failed + QStringLiteral(": ") + created.error());
  state.dialog = std::move(*created);
  ServerChoiceDialog& dialog = *state.dialog;
  if (MainWindow* w = state.window.get()) dialog.set_owner(w->window());
  // Its handlers; its window's close request only hides it.
  const MainWindowHandle main = state.window;
  dialog.on_shortcut_key_pressed([main](KeyEvent event) {
    MainWindow* w = main.get();
    return w && w->invoke_shortcut_key_pressed(event, false);
  });
  dialog.on_connect_selected_servers([weak = state.self] {
    if (auto s = weak.lock()) confirm_server_choice(*s);
  });
  dialog.on_cancel_requested([d = &dialog] { d->hide(); });
  return &dialog;
}

expected<SharedBroadcastUi, std::string> install_broadcast_ui(MainWindow& window, EngineCommandSender commands,
                                                               SharedSettings settings, SharedSequences sequences,
                                                               CreateServerChoiceDialog create_dialog) {
  // The shared state; the dialog comes when first needed.
  auto state = std::make_shared<BroadcastUiState>();
  state->commands = std::move(commands);
  state->window = window.weak_handle();
  state->settings = std::move(settings);
  state->sequences = std::move(sequences);
  state->create_dialog = std::move(create_dialog);
  state->self = state;

  // The server editor's handlers.
  window.on_add_broadcast_server([state] {
    if (MainWindow* w = state->window.get()) add_new_server(*state, *w);
  });
  window.on_save_broadcast_server([state] {
    if (MainWindow* w = state->window.get()) save_server(*state, *w, server_form(*w));
  });
  window.on_remove_broadcast_server([state] {
    if (MainWindow* w = state->window.get()) remove_selected_server(*state, *w);
  });
  window.on_select_broadcast_server([state](int index) {
    if (MainWindow* w = state->window.get()) select_server_for_edit(*state, *w, index);
  });

  // The connect handler (the dialog's handlers come with the dialog).
  window.on_connect_broadcast([state] {
    if (MainWindow* w = state->window.get()) open_server_choice(*state, *w);
  });

  // Closing the dialog, stopping, and the metadata choices.
  window.on_close_server_choice([state] { hide_dialog(*state); });
  window.on_disconnect_broadcast([state] {
    hide_dialog(*state);
    send_audio_command(state->commands, StopBroadcast{}, state->window);
  });
  window.on_send_manual_metadata([state] {
    if (MainWindow* w = state->window.get()) send_manual_metadata(*state, *w);
  });
  window.on_manual_metadata_toggled([state](bool enabled) {
    if (MainWindow* w = state->window.get()) w->set_current_broadcast_title(QString());
    send_setting_command(state->commands, SetAutomaticMetadata{!enabled}, state->window, *state->sequences);
  });
  window.on_metadata_deck_selected([state](int deck) {
    if (MainWindow* w = state->window.get()) w->set_current_broadcast_title(QString());
    // Sign-extended: a negative deck becomes a deck the engine ignores.
    const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(deck));
    send_audio_command(state->commands, UseDeckMetadata{index}, state->window);
  });

  // The editor starts on the first server; the shell has put the settings'
  // server form into the editor, so a file with a host but no list gets
  // server 1. The connect rule compares with the count from the first tick on.
  if (state->settings->current.broadcast_servers.empty())
    keep_server_form(*state, window, server_form(window), FormFrom::SavedSettings);
  refresh_server_list(*state, window);
  if (window.server_count() > 0) select_server_for_edit(*state, window, 0);
  return state;
}

QString status_summary_text(const EngineStatus& s, std::string_view language, int saved_servers) {
  auto loc = [&](const char* english) { return localized(language, english); };
  const auto connected = std::count_if(s.servers.begin(), s.servers.end(), [](const auto& r) { return r.connected; });
  // Off air, the count is of the servers the next connect offers (every
  // saved one, also one added after the last broadcast); on air, of the
  // broadcast's.
  const int total = s.broadcast_active ? static_cast<int>(s.servers.size()) : saved_servers;
  const char* state = s.broadcast_connected ? "Broadcasting" : s.broadcast_active ? "Connecting\u2026" : "Disconnected";
  const char* microphone = !s.microphone_active ? "Off" : s.microphone_muted ? "Muted" : "On";
  const QString dot = QStringLiteral(" \u00b7 ");
  return loc("Audio") + QStringLiteral(": ") + loc(s.audio_ready ? "Ready" : "Unavailable") + dot +
         loc("Broadcast connections") + QStringLiteral(": %1/%2 (").arg(static_cast<int>(connected)).arg(total) + loc(state) +
         QStringLiteral(")") + dot + loc("Microphone") + QStringLiteral(": ") + loc(microphone) + dot +
         loc("Monitoring") + QStringLiteral(": ") + loc(s.monitoring ? "On" : "Off");
}

void mark_edited_server_failure_stale(BroadcastUiState& state, const MainWindow& w) {
  const int selected = w.selected_server();
  if (!state.settings || selected < 0) return;
  const auto& servers = state.settings->current.broadcast_servers;
  if (static_cast<std::size_t>(selected) >= servers.size()) return;
  const std::uint64_t id = servers[static_cast<std::size_t>(selected)].id;
  for (const ServerStatus& row : state.last_servers) {
    if (row.id != id || row.active || row.state_text == kTextDisconnected) continue;
    std::erase_if(state.stale_failures, [id](const auto& f) { return f.first == id; });
    state.stale_failures.emplace_back(id, row.state_text);
  }
}

namespace {

// The engine's rows with each stale failure reading "Disconnected", or none
// when no failure is stale; a stale mark whose row moved on (a new attempt,
// another text) is dropped.
std::optional<std::vector<ServerStatus>> rows_with_stale_failures(BroadcastUiState& state,
                                                                  const std::vector<ServerStatus>& rows) {
  // An unchanged list is not copied again on every tick.
  if (state.last_servers != rows) state.last_servers = rows;
  if (state.stale_failures.empty()) return std::nullopt;
  std::vector<ServerStatus> out = rows;
  bool changed = false;
  std::erase_if(state.stale_failures, [&](const auto& f) {
    auto row = std::find_if(out.begin(), out.end(), [&](const ServerStatus& r) { return r.id == f.first; });
    if (row == out.end() || row->active || row->state_text != f.second) return true;
    row->state_text = kTextDisconnected;
    changed = true;
    return false;
  });
  if (!changed) return std::nullopt;
  return out;
}

// With several servers, each server's change of state (connecting, on air,
// lost, back, failed with its reason) is said once with its name where the
// presenter is, after the state that only says some are not connected: a
// recovery as well as a failure, and not again on a retry that fails alike.
// A single server's state is the broadcast state itself, said as that; its
// state is noted all the same, so a server added to its broadcast does not
// say it again. A server gone off air (stopped, edited) is forgotten: the
// broadcast state says the stop, and its next start is heard anew.
void announce_server_changes(BroadcastUiState& state, MainWindow& w, const std::vector<ServerStatus>& rows,
                             std::string_view language) {
  std::erase_if(state.heard_states, [&](const auto& h) {
    return std::ranges::none_of(rows, [&](const ServerStatus& r) { return r.id == h.first; });
  });
  std::vector<ServerStatus> changed, ended;
  const auto failure = [](const std::string& text) {
    return text != kTextConnecting && text != kTextBroadcasting && text != kTextDisconnected;
  };
  for (const ServerStatus& row : rows) {
    auto heard = std::ranges::find(state.heard_states, row.id, &std::pair<std::uint64_t, std::string>::first);
    if (heard != state.heard_states.end() && heard->second == row.state_text) continue;
    // A failure that has ended is no longer true where it was said.
    if (heard != state.heard_states.end() && failure(heard->second)) {
      ended.push_back(row);
      ended.back().state_text = heard->second;
      ended.back().metadata_text.clear();
    }
    if (row.state_text == kTextDisconnected) {
      if (heard != state.heard_states.end()) state.heard_states.erase(heard);
      continue;
    }
    if (heard == state.heard_states.end()) heard = state.heard_states.insert(heard, {row.id, {}});
    heard->second = row.state_text;
    changed.push_back(row);
    changed.back().metadata_text.clear();
  }
  if (rows.size() < 2) return;
  for (const QString& line : server_status_texts(changed, language)) w.announce(line);
  // After the new states, so a control that said the failure is given the
  // newer notice rather than its own description first.
  for (const QString& line : server_status_texts(ended, language)) w.withdraw(line);
}

// Off air, the servers a connect would offer: every saved one, in the list's
// order, with what the last broadcast left on its row ("Disconnected" for one
// it did not go to), so a server added since is counted and named too. On
// air, the broadcast's own rows.
std::vector<ServerStatus> servers_to_show(const BroadcastUiState& state, const EngineStatus& s) {
  if (s.broadcast_active || !state.settings) return s.servers;
  std::vector<ServerStatus> out;
  for (const BroadcastServerEntry& saved : state.settings->current.broadcast_servers) {
    auto row = std::ranges::find(s.servers, saved.id, &ServerStatus::id);
    ServerStatus shown = row != s.servers.end() ? *row : ServerStatus{.state_text = kTextDisconnected, .id = saved.id};
    shown.name = server_display_label(saved);
    out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace

void refresh_status_panel(BroadcastUiState& state, MainWindow& w, const EngineStatus& engine, std::string_view language) {
  // The engine's status as it is, or a copy with the stale failures.
  std::optional<EngineStatus> now_holding;
  if (auto rows = rows_with_stale_failures(state, engine.servers)) {
    now_holding.emplace(engine);
    now_holding->servers = std::move(*rows);
    now_holding->broadcast_state_text = reduce_broadcast_status(now_holding->servers).state_text;
  }
  const EngineStatus& s = now_holding ? *now_holding : engine;
  // Who is on air, and how many are connected.
  w.active_server_ids().set_rows(active_ids(s));
  w.set_connected_server_count(
      static_cast<int>(std::count_if(s.servers.begin(), s.servers.end(), [](const auto& r) { return r.connected; })));

  // One line per server.
  const std::vector<ServerStatus> shown = servers_to_show(state, s);
  std::vector<QString> lines = server_status_texts(shown, language);
  QStringList joined(lines.begin(), lines.end());
  w.set_server_status_text(joined.join(QLatin1Char('\n')));
  w.server_status_rows().set_rows(std::move(lines));
  // With several servers the state only says that some are not connected:
  // the header names each one that is not on air, with its state.
  std::vector<ServerStatus> off_air;
  if (s.servers.size() > 1)
    std::ranges::copy_if(s.servers, std::back_inserter(off_air), [](const auto& r) { return !r.connected; });
  const std::vector<QString> problems = server_status_texts(off_air, language);
  w.set_server_problem_text(QStringList(problems.begin(), problems.end()).join(QLatin1Char('\n')));

  // The summary, the broadcast and metadata states, what is playing.
  w.set_status_summary(status_summary_text(s, language, w.server_count()));
  w.set_broadcast_active(s.broadcast_active);
  w.set_broadcast_state(localized(language, s.broadcast_state_text));
  // After the state ("Some servers are not connected"), each one's change.
  announce_server_changes(state, w, s.servers, language);
  const char* metadata = !s.broadcast_metadata_text.empty() ? s.broadcast_metadata_text.c_str()
                         : s.broadcast_active ? "Waiting for the broadcast connection"
                                              : "Metadata prepared; connect broadcast to send";
  w.set_metadata_status(localized(language, metadata));
  // The default text reads in the window's language; the servers get it as it
  // is, and a text the presenter typed is never translated.
  const bool default_text = !s.manual_metadata && s.now_playing == kLiveBroadcastText;
  w.set_now_playing(default_text ? localized(language, s.now_playing) : qtext(s.now_playing));
  // A status from before the newest toggle would untick the box under the presenter.
  if (state.sequences->acknowledged(SettingGroup::ManualMetadata, s.applied_settings))
    w.set_manual_metadata_enabled(s.manual_metadata);

  // The open dialog's rows follow who is on air; a row going on air is unticked.
  ServerChoiceDialog* dialog = state.dialog.get();
  if (!dialog || !dialog->showing()) return;
  auto& choices = dialog->server_choices();
  for (int i = 0; i < choices.rowCount(); ++i) {
    BroadcastServerChoice row = choices.row(i);
    const bool active = server_active(s, row.id);
    if (active == row.active) continue;
    row.active = active;
    if (active) row.selected = false;
    choices.set_row(i, std::move(row));
  }
}

}  // namespace tarvik
