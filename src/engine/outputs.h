// The engine's outputs: the main output and the headphone output, each opened
// by an opener thread whose answer the engine polls, the output device list,
// the loss of a device, and the commands that choose them.
//
//   start_outputs(e.outputs, main_name, headphone_name);        // start-up
//   service_outputs(output_target(e));                          // every pass
//   handle_output_command(output_target(e), SetMonitoring{true}); // dispatch
//   stop_outputs(e.outputs);                                    // shutdown
//
// Engine thread only; nothing here waits. Device work happens on the opener
// and listing threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands.h"
#include "engine/render_output.h"
#include "engine/status.h"
#include "mixer/mixer_render.h"
#include "util/doorbell.h"

namespace tarvik {

inline constexpr const char* kTextOutputDisconnected = "Audio output disconnected. Select an available output.";
inline constexpr const char* kTextSavedOutputUnavailable = "Saved output unavailable \u2014 select an available output";
inline constexpr const char* kTextHeadphonesReady = "Headphone output ready.";
inline constexpr const char* kTextHeadphonesDisconnected = "Headphone output disconnected. Prelistening paused.";
inline constexpr const char* kTextOutputChanged = "Audio output changed.";

struct HeadphoneOpen {
  std::string name;
  OutputOpener opener;
};
struct MainChange {
  std::optional<std::string> name;
  OutputOpener opener;
};

struct EngineOutputs {
  // Main output: holder (opener thread), open handle, selection, pending change.
  OutputOpener main_holder;
  std::optional<OutputHandle> main;
  std::optional<std::string> main_name;
  std::optional<MainChange> main_change;
  std::string main_description = kTextOpeningOutput;
  std::vector<DeviceEntry> devices{system_default_output_entry()};
  bool listing = false;
  Sender<DeviceListResult> list_sender;
  Receiver<DeviceListResult> list;

  // Headphone output.
  std::optional<OutputOpener> headphone_holder;
  std::optional<OutputHandle> headphone;
  std::optional<std::string> headphone_name;
  std::optional<HeadphoneOpen> headphone_open;
  std::string headphone_description = kTextHeadphonesOff;

  // Each choice of a main or headphone device ends in one outcome written to
  // the status line, also in the words of the one before ("Headphone output
  // ready." twice): their count tells the window a new one came.
  std::uint32_t device_outcomes = 0;

  bool monitoring = false;  // off: the main output gets silence at the same pace
  // Rung by the main output's takes: the engine's pacing wait.
  std::shared_ptr<Doorbell> engine_bell = std::make_shared<Doorbell>();
};

// What the output commands and state machines read or change.
struct OutputCommandTarget {
  EngineOutputs& outputs;
  Mixer& mixer;  // the headphone level; prelistening stops with the headphones
  std::string& status_text;
};

// Opens the main output (a saved name or the system default) and, when one is
// saved, the headphone output; starts the output listing.
void start_outputs(EngineOutputs& o, std::optional<std::string> main_name, std::optional<std::string> headphone_name);
// The loop's device steps: headphone opening and loss, main opening, change,
// listing and loss.
void service_outputs(const OutputCommandTarget& t);
// Asks every opener to close its device.
void stop_outputs(EngineOutputs& o);
void output_status(const EngineOutputs& o, EngineStatus& s);

void handle_output_command(const OutputCommandTarget& t, const SetMainOutput& c);
void handle_output_command(const OutputCommandTarget& t, const RefreshOutputDevices& c);
void handle_output_command(const OutputCommandTarget& t, const SetHeadphoneOutput& c);
void handle_output_command(const OutputCommandTarget& t, const SetHeadphoneVolume& c);
void handle_output_command(const OutputCommandTarget& t, const SetMonitoring& c);

template <typename C>
concept OutputCommand = requires(const OutputCommandTarget& t, C& c) { handle_output_command(t, c); };

}  // namespace tarvik
