/*
 * Connects the main window's signals to the audio engine: an action such as a button press or
 * slider move becomes one typed command, sent through a command sender. Most installers go through
 * two templates, `sending` and `sending_kept`: a small builder checks the arguments and gives a
 * command or nothing, and the second template also writes the new level to the settings once the
 * send has succeeded. The handlers hold a weak window handle and shared cells, so they look things
 * up when they run, not when they are installed. Setting groups travel with a sequence number,
 * while one-off actions such as play or stop do not.
 */
#include "controllers/main_window_ui.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "controllers/audio_command.h"
#include "controllers/window_values.h"
#include "controllers/deck_tempo_ui.h"
#include "engine/engine_loop.h"
#include "controllers/deck_load.h"
#include "settings/message_table.h"
#include "windows/dialogs.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {
constexpr float kFocusMargin = 64.0f;
}  // namespace

void install_focus_follow(MainWindow& window) {
  window.on_focus_rect_changed([h = window.weak_handle()](float y, float height) {
    // The height grows by twice the margin because the top edge moves up by one: a control at y
    // 100 with height 30 asks for y 36 and height 158, so the band ends at 194, which is 64 below
    // the control's bottom edge at 130.
    if (MainWindow* w = h.get()) w->scroll_into_view(y - kFocusMargin, height + 2 * kFocusMargin);
  });
}

void install_language_changed(MainWindow& window) {
  window.on_language_changed([](int index) {
    // A failed switch is reported on stderr only; nothing is shown in the window and no setting is
    // touched here.
    if (!select_ui_language(QString::fromLatin1(language_code(index)))) std::fputs("Could not change language: the Spanish texts are missing\n", stderr);
  });
}

void install_refresh_levels(MainWindow& window, SharedRequest levels_requested) {
  // Sends nothing to the engine: it raises a flag that several handlers share, so repeated presses
  // before the flag is read count as one request.
  window.on_refresh_levels([levels_requested] { *levels_requested = true; });
}

void show_default_microphone_choice(MainWindow& window) {
  window.microphone_devices().set_rows(std::vector<QString>{QString::fromUtf8(default_microphone_entry().label)});
}

namespace {

// Callers check `valid_deck` first, because the cast wraps a negative number: -1 would become
// 18446744073709551615.
std::uint64_t deck_number(int deck) { return static_cast<std::uint64_t>(deck); }

// A volume or level the settings keep: 0..1.
float stored_level(float percent) { return std::clamp(level_from_percent(percent), 0.0f, 1.0f); }

// The device row `index` of a list, or none when it is not a row.
const DeviceEntry* device_row(const SharedDeviceList& list, int index) {
  // Covers a list that is not there, an empty one, and an index such as -1 or one left over from a
  // longer list.
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return nullptr;
  // The pointer leads into the shared list itself and holds only as long as that list is
  // unchanged, so callers copy what they need from the row before they send or wait.
  return &(*list)[static_cast<std::size_t>(index)];
}

// Sends a command; one of a setting group with its sequence number when the
// handler has the sequences (so the tick does not undo it from an older status).
bool send(EngineCommandSender& commands, EngineCommand command, const MainWindowHandle& h,
          const SharedSequences& sequences) {
  // The result tells whether the command was sent, and `sending_kept` and the microphone handler
  // rely on it before they save anything. A null `sequences` is allowed and falls back to the
  // plain send.
  if (sequences) return send_setting_command(commands, std::move(command), h, *sequences);
  return send_audio_command(commands, std::move(command), h);
}

// Installs a handler that sends one command, built from the arguments, unless
// `build` gives none.
template <class... Args, class Build>
std::function<void(Args...)> sending(MainWindow& window, EngineCommandSender commands, Build build,
                                     SharedSequences sequences = nullptr) {
  // The handler owns copies of the sender, the builder and the shared cells, so it stays usable
  // after the installer has returned. It is mutable because `send` takes the sender by non-const
  // reference.
  return [commands, h = window.weak_handle(), build, sequences](Args... args) mutable {
    std::optional<EngineCommand> command = build(args...);
    if (command) send(commands, std::move(*command), h, sequences);
  };
}

// Installs a level handler: sends the command `build` gives and, once it is
// sent, keeps the level in the settings through `keep`.
template <class... Args, class Build, class Keep>
std::function<void(Args...)> sending_kept(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                          SharedSequences sequences, Build build, Keep keep) {
  return [commands, h = window.weak_handle(), settings, sequences, build, keep](Args... args) mutable {
    std::optional<EngineCommand> command = build(args...);
    // The order matters: a refused argument or a failed send returns before `keep`, so the
    // settings never take a level that was not sent. It also means `keep` may rely on the checks
    // made in `build`.
    if (!command || !send(commands, std::move(*command), h, sequences)) return;
    // Without a settings cell the command has still gone out; just the saving is skipped.
    if (settings) keep(settings->current, args...);
  };
}

// A level of the whole program (master, microphone): `Command` carries it to
// the engine, `field` keeps it in the settings.
template <class Command>
std::function<void(float)> sending_level(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                         SharedSequences sequences, float AppSettings::*field) {
  // The pointer to member lets one function serve several settings: the installer names the
  // command type and the `AppSettings` field, and the rest is the same path.
  return sending_kept<float>(
      window, std::move(commands), std::move(settings), std::move(sequences),
      [](float percent) -> std::optional<EngineCommand> {
        // NaN has to be stopped here, since `std::clamp` lets it through unchanged and it could
        // then end up in the settings.
        if (!std::isfinite(percent)) return std::nullopt;
        // The engine gets the level as `level_from_percent` gives it; the clamp to 0..1 in
        // `stored_level` applies to the saved copy.
        return Command{level_from_percent(percent)};
      },
      [field](AppSettings& s, float percent) { s.*field = stored_level(percent); });
}

}  // namespace

void install_headphone_output_selected(MainWindow& window, EngineCommandSender commands,
                                       SharedDeviceList headphone_outputs, SharedSequences sequences) {
  window.on_headphone_output_selected(
      sending<int>(window, std::move(commands), [headphone_outputs](int index) -> std::optional<EngineCommand> {
        // The row is looked up at the time of the choice, so the index is read against the list as
        // it stands then, not as it was at installation.
        const DeviceEntry* row = device_row(headphone_outputs, index);
        if (!row) return std::nullopt;
        return SetHeadphoneOutput{row->device_name};
      },
      sequences));
}

void install_prelisten_deck(MainWindow& window, EngineCommandSender commands) {
  window.on_prelisten_deck(sending<int>(window, std::move(commands), [](int deck) -> std::optional<EngineCommand> {
    // This check has to come before `deck_number`, which converts without checking.
    if (!valid_deck(deck)) return std::nullopt;
    return CuePlayPauseDeck{deck_number(deck)};
  }));
}

void install_headphone_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_headphone_volume_changed(
      sending<float>(window, std::move(commands), [](float percent) -> std::optional<EngineCommand> {
        if (!std::isfinite(percent)) return std::nullopt;
        // Goes through `sending`, not `sending_kept`, so this handler leaves the settings alone.
        return SetHeadphoneVolume{level_from_percent(percent)};
      },
      sequences));
}

void install_main_output_selected(MainWindow& window, EngineCommandSender commands, SharedDeviceList main_outputs,
                                  SharedSequences sequences) {
  window.on_main_output_selected(
      sending<int>(window, std::move(commands), [main_outputs](int index) -> std::optional<EngineCommand> {
        const DeviceEntry* row = device_row(main_outputs, index);
        if (!row) return std::nullopt;
        return SetMainOutput{row->device_name};
      },
      sequences));
}

void install_refresh_outputs(MainWindow& window, EngineCommandSender commands) {
  // With an empty argument list the builder has nothing to refuse, so each press sends a request.
  // No sequences are passed, so it takes the plain send.
  window.on_refresh_outputs(
      sending<>(window, std::move(commands), []() -> std::optional<EngineCommand> { return RefreshOutputDevices{}; }));
}

void install_microphone_selected(MainWindow& window, EngineCommandSender commands, SharedDeviceList microphones,
                                 SharedSettings settings, SharedSequences sequences) {
  // Written out instead of using `sending_kept` because the row gives both the command and the
  // saved text, and it must be looked up once, before the send.
  window.on_microphone_selected([commands, h = window.weak_handle(), microphones, settings, sequences](int index) mutable {
    const DeviceEntry* row = device_row(microphones, index);
    // A row can be listed and still not be available; choosing it changes neither the engine nor
    // the settings.
    if (!row || !row->available) return;
    std::optional<std::string> name = row->device_name;  // a copy: the tick may replace the list
    // The command takes a copy of `name`, which is needed again below. A failed send leaves the
    // saved microphone as it was.
    if (!send(commands, SetMicrophone{name}, h, sequences)) return;
    // Saved as the engine reads it back at the next start ("pulse:{name}").
    if (settings) settings->current.microphone = name ? std::optional(saved_device_text(*name)) : std::nullopt;
  });
}

void install_refresh_microphones(MainWindow& window, EngineCommandSender commands) {
  window.on_refresh_microphones(
      sending<>(window, std::move(commands), []() -> std::optional<EngineCommand> { return RefreshInputDevices{}; }));
}

void install_ducking_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_ducking_changed(sending<bool, float, float, float, float>(
      window, std::move(commands),
      [](bool enabled, float threshold, float reduction, float attack, float release) -> std::optional<EngineCommand> {
        // The five values travel as one command, so a single NaN or infinity drops the whole
        // change and no half-updated group is sent.
        for (float v : {threshold, reduction, attack, release})
          if (!std::isfinite(v)) return std::nullopt;
        // The order differs from the signal: `enabled` arrives first but goes last in the command.
        return SetDucking{threshold, reduction, attack, release, enabled};
      },
      sequences));
}

void install_load_local_track(MainWindow& window, EngineCommandSender commands, SharedCounter load_generation,
                              SharedFileDialogs dialogs) {
  // The file dialog opens after the press that asked for it has returned.
  window.on_load_local_track(after_the_press<int>(&window, [commands, h = window.weak_handle(), load_generation,
                                                            dialogs](int deck) mutable {
    // Checked before the dialog opens, so nobody picks a file for a load that could not be
    // numbered or has no deck.
    if (!valid_deck(deck) || !load_generation) return;
    // The dialog runs the event loop (and the tick): nothing of the window is
    // held across it; the language is read before and the window looked up
    // again after.
    const MainWindow* before = h.get();
    // A window that is already gone gives an English title.
    const QString title = localized(before ? language_code(*before) : "en", "Load a local audio track");
    // A missing dialogs cell gives the same empty result as no file chosen, so both take one path
    // below.
    std::optional<std::filesystem::path> chosen =
        dialogs ? dialogs->open_file(h, FileKind::Tracks, title, audio_file_filter()) : std::nullopt;
    LocalLoadRequest request;
    // This lambda and the two like it below capture by reference and use the handler's own sender
    // and window handle, so they are valid only while the handler itself exists.
    request.send_begin = [&](std::uint64_t d, std::uint64_t generation) {
      return send_audio_command(commands, BeginDeckLoad{d, generation}, h);
    };
    // Window and language are looked up again for each message, so a language change made while
    // the dialog was open already applies to the status text.
    request.set_status = [&](const std::string& status) {
      if (MainWindow* w = h.get()) w->set_status_text(QString::fromStdString(localize(language_code(*w), status)));
    };
    request.sink = deck_load_sink(commands);
    // A loader failure is sent to the engine as a result like any other, with the deck and
    // generation it belongs to, rather than written to the window here.
    request.loader_failed = [&](std::uint64_t d, std::uint64_t generation, const std::string& error) {
      send_audio_command(commands, DeckLoadResult{fail(error), d, generation}, h);
    };
    // Called even when `chosen` is empty; what that means is decided there. The counter is passed
    // from the shared cell, while the path and the request are handed over for good.
    on_load_local_track(deck, std::move(chosen), *load_generation, std::move(request));
  }));
}

void install_play_pause_deck(MainWindow& window, EngineCommandSender commands) {
  window.on_play_pause_deck(sending<int>(window, std::move(commands), [](int deck) -> std::optional<EngineCommand> {
    if (!valid_deck(deck)) return std::nullopt;
    return PlayPauseDeck{deck_number(deck)};
  }));
}

void install_stop_deck(MainWindow& window, EngineCommandSender commands) {
  window.on_stop_deck(sending<int>(window, std::move(commands), [](int deck) -> std::optional<EngineCommand> {
    if (!valid_deck(deck)) return std::nullopt;
    return StopDeck{deck_number(deck)};
  }));
}

void install_seek_deck(MainWindow& window, EngineCommandSender commands, SharedRequest levels_requested) {
  // The sender is copied here, not moved, because the second handler below captures it too.
  window.on_seek_deck(sending<int, float>(window, commands, [](int deck, float seconds) -> std::optional<EngineCommand> {
    if (!valid_deck(deck) || !std::isfinite(seconds)) return std::nullopt;
    return SeekDeck{deck_number(deck), static_cast<double>(seconds)};
  }));
  // A step moves from where the deck is; the next tick then shows where that
  // is, also while the position is not refreshed live.
  window.on_seek_deck_by([commands, h = window.weak_handle(), levels_requested](int deck, float seconds) mutable {
    if (!valid_deck(deck) || !std::isfinite(seconds)) return;
    // The flag goes up only after a successful send: a step that never reached the engine has no
    // new position to show. A null flag is allowed and skips the request.
    if (send_audio_command(commands, SeekDeckBy{deck_number(deck), static_cast<double>(seconds)}, h) &&
        levels_requested)
      *levels_requested = true;
  });
}

void install_deck_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                 SharedSequences sequences) {
  window.on_deck_volume_changed(sending_kept<int, float>(
      window, std::move(commands), std::move(settings), std::move(sequences),
      [](int deck, float percent) -> std::optional<EngineCommand> {
        // Guards more than the command: the saving step below uses `deck` as an index into
        // `deck_volumes` without checking it again.
        if (!valid_deck(deck) || !std::isfinite(percent)) return std::nullopt;
        return SetDeckVolume{deck_number(deck), level_from_percent(percent)};
      },
      [](AppSettings& s, int deck, float percent) {
        s.deck_volumes[static_cast<std::size_t>(deck)] = stored_level(percent);
      }));
}

void install_crossfader_moved(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_crossfader_moved(sending<float>(window, std::move(commands), [](float value) -> std::optional<EngineCommand> {
    if (!std::isfinite(value)) return std::nullopt;
    // The crossfader position uses the same percent conversion as the volumes, and it is not
    // written to the settings here.
    return SetCrossfader{level_from_percent(value)};
  },
      sequences));
}

void install_master_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                   SharedSequences sequences) {
  window.on_master_volume_changed(sending_level<SetMasterVolume>(window, std::move(commands), std::move(settings),
                                                                 std::move(sequences), &AppSettings::master_volume));
}

void install_monitoring_toggled(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_monitoring_toggled(sending<bool>(window, std::move(commands), [](bool enabled) -> std::optional<EngineCommand> {
    return SetMonitoring{enabled};
  },
      sequences));
}

void install_microphone_toggled(MainWindow& window, EngineCommandSender commands) {
  window.on_microphone_toggled(sending<bool>(window, std::move(commands), [](bool enabled) -> std::optional<EngineCommand> {
    // Sent without a sequence number, unlike the mute below, so the two microphone switches take
    // different send paths.
    return SetMicrophoneEnabled{enabled};
  }));
}

void install_microphone_mute_toggled(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_microphone_mute_toggled(
      sending<bool>(window, std::move(commands), [](bool muted) -> std::optional<EngineCommand> {
        return SetMicrophoneMuted{muted};
      },
      sequences));
}

void install_microphone_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                       SharedSequences sequences) {
  window.on_microphone_volume_changed(sending_level<SetMicrophoneVolume>(
      window, std::move(commands), std::move(settings), std::move(sequences), &AppSettings::microphone_volume));
}

void install_voice_processing_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences) {
  window.on_voice_processing_changed(
      sending<int, int>(window, std::move(commands), [](int filter, int compression) -> std::optional<EngineCommand> {
        const std::uint32_t hz = VoiceFilter::hz(filter);
        // Only 1 and 2 pass; anything else becomes 0. Testing before the cast matters, since -1
        // would turn into 255 and 257 into 1 in eight bits.
        const std::uint8_t compressor = compression == 1 || compression == 2 ? static_cast<std::uint8_t>(compression) : 0;
        return SetVoiceProcessing{hz, compressor};
      },
      sequences));
}

// The sender and cells are copied into each handler, and the copies of a cell refer to the same
// object, which is how a seek step and the refresh action raise the same flag. Focus following and
// the language handler are not installed here and need their own calls.
void install_main_window_handlers(MainWindow& w, const MainWindowCells& c) {
  install_refresh_levels(w, c.levels_requested);
  install_headphone_output_selected(w, c.commands, c.headphone_outputs, c.sequences);
  install_prelisten_deck(w, c.commands);
  install_headphone_volume_changed(w, c.commands, c.sequences);
  install_main_output_selected(w, c.commands, c.main_outputs, c.sequences);
  install_refresh_outputs(w, c.commands);
  // Fills in a row instead of installing a handler, so the list has its default entry before the
  // selection handler is connected.
  show_default_microphone_choice(w);
  install_microphone_selected(w, c.commands, c.microphones, c.settings, c.sequences);
  install_refresh_microphones(w, c.commands);
  install_ducking_changed(w, c.commands, c.sequences);
  install_load_local_track(w, c.commands, c.load_generation, c.dialogs);
  install_play_pause_deck(w, c.commands);
  install_stop_deck(w, c.commands);
  install_seek_deck(w, c.commands, c.levels_requested);
  // The tempo handlers take the sequences, while the BPM handlers on the next line get just the
  // sender.
  install_deck_tempo_handlers(w, c.commands, c.sequences);
  install_bpm_handlers(w, c.commands);
  install_deck_volume_changed(w, c.commands, c.settings, c.sequences);
  install_crossfader_moved(w, c.commands, c.sequences);
  install_master_volume_changed(w, c.commands, c.settings, c.sequences);
  install_monitoring_toggled(w, c.commands, c.sequences);
  install_microphone_toggled(w, c.commands);
  install_microphone_mute_toggled(w, c.commands, c.sequences);
  install_microphone_volume_changed(w, c.commands, c.settings, c.sequences);
  install_voice_processing_changed(w, c.commands, c.sequences);
}

}  // namespace tarvik
