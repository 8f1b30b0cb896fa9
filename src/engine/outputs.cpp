/*
 * Opens, swaps and drops the main and headphone outputs by polling opener threads. A requested
 * device waits in main_change or headphone_open beside the one in use, and service_outputs swaps
 * it in only when its opener has answered with a handle, so a failed opening leaves the present
 * output and its name in place. The holder is the opener of the device in use and must be kept
 * with its handle, since it is what can ask that device to stop. start_outputs comes first: it
 * creates the main opener and the list channel that the polls read.
 */
#include "engine/outputs.h"

#include <algorithm>

namespace tarvik {

namespace {

// A device name matches an entry when both are none or both hold the same bytes.
bool entry_matches(const DeviceEntry& e, const std::optional<std::string>& name) { return e.device_name == name; }

// poll_output_list clears the flag on success and on failure; while it is set, a refresh starts
// nothing.
void start_output_list(EngineOutputs& o) {
  o.listing = true;
  start_output_listing(o.list_sender);
}

// Stops the cart prelisten and the decks with cue set; other decks play on.
void pause_prelistening(Mixer& m) {
  m.carts.prelisten.playing = false;
  for (auto& d : m.decks)
    if (d.cue) d.playing = false;
}

void poll_headphone_change(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  if (!o.headphone_open) return;
  auto r = o.headphone_open->opener.result.try_recv();
  // No answer yet: the opening stays pending and the next pass asks again.
  if (!r) return;
  if (!*r) {
    std::string err = std::move(r->error());
    o.headphone_open.reset();  // its opener is released (stop set)
    t.status_text = "Could not open headphones: " + err;
    ++o.device_outcomes;
    return;
  }
  // Moved out before the reset, which would otherwise destroy the name and opener still needed
  // below.
  HeadphoneOpen open = std::move(*o.headphone_open);
  o.headphone_open.reset();
  o.headphone_name = std::move(open.name);
  // The old device is asked to stop only now that its replacement is open.
  if (o.headphone_holder) o.headphone_holder->request_stop();
  o.headphone_holder = std::move(open.opener);
  // Read before the handle is moved from on the next line; the other way round the string could be
  // gone.
  o.headphone_description = (*r)->description;
  o.headphone = std::move(**r);
  t.status_text = kTextHeadphonesReady;
  ++o.device_outcomes;
}

void check_headphone_lost(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  if (!o.headphone || !o.headphone->lost->load(std::memory_order_acquire)) return;
  // headphone_name is kept, so the status still shows which device was chosen. A pending opening
  // is not touched and can still succeed.
  o.headphone.reset();
  if (o.headphone_holder) o.headphone_holder->request_stop();
  o.headphone_holder.reset();
  o.headphone_description = kTextHeadphonesOff;
  pause_prelistening(t.mixer);
  t.status_text = kTextHeadphonesDisconnected;
}

void poll_main_output(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  // Answers the opener from start_outputs. If a change succeeds first, it replaces main_holder and
  // this receiver with it, so a late first answer cannot displace the newer device.
  auto r = o.main_holder.result.try_recv();
  if (!r) return;
  if (!*r) {
    t.status_text = "Could not open output: " + r->error() + ". Select an available output.";
    return;
  }
  o.main_description = (*r)->description;
  o.main = std::move(**r);
}

void poll_main_change(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  if (!o.main_change) return;
  auto r = o.main_change->opener.result.try_recv();
  if (!r) return;
  if (!*r) {
    std::string err = std::move(r->error());
    // Only the pending change goes; the holder, handle and name of the current output stay, and it
    // plays on.
    o.main_change.reset();
    t.status_text = "Could not change output: " + err;
    ++o.device_outcomes;
    return;
  }
  MainChange change = std::move(*o.main_change);
  o.main_change.reset();
  // Must come before the assignment below, after which main_holder is the new opener and the stop
  // would hit the wrong device.
  o.main_holder.request_stop();
  o.main_holder = std::move(change.opener);
  o.main_name = std::move(change.name);
  o.main_description = (*r)->description;
  o.main = std::move(**r);
  t.status_text = kTextOutputChanged;
  ++o.device_outcomes;
}

void poll_output_list(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  auto r = o.list.try_recv();
  if (!r) return;
  // Cleared before the error check, so a refresh is possible again after a failed listing.
  o.listing = false;
  if (!*r) {
    t.status_text = "Could not list outputs: " + r->error();
    return;
  }
  std::vector<DeviceEntry> list = std::move(**r);
  // When the selected name is missing, an unavailable entry for it is added. An open output is not
  // closed for that: only its lost flag does so.
  bool found = std::any_of(list.begin(), list.end(), [&](const DeviceEntry& d) { return entry_matches(d, o.main_name); });
  if (!found) list.push_back(DeviceEntry{kTextSavedOutputUnavailable, o.main_name, false});
  o.devices = std::move(list);
}

void check_main_lost(const OutputCommandTarget& t) {
  EngineOutputs& o = t.outputs;
  if (!o.main || !o.main->lost->load(std::memory_order_acquire)) return;
  o.main.reset();  // the holder stays: nothing reopens by itself
  t.status_text = kTextOutputDisconnected;
}

}  // namespace

void start_outputs(EngineOutputs& o, std::optional<std::string> main_name, std::optional<std::string> headphone_name) {
  // Both outputs open on their own threads; the engine polls.
  o.main_name = std::move(main_name);
  // Only the main output is given the bell; the headphones do not take part in the pacing.
  o.main_holder = open_output(o.main_name, ENGINE_RATE, false, o.engine_bell);
  if (headphone_name) {
    // Set before the device answers, so a saved choice shows in the status even if opening fails.
    o.headphone_name = *headphone_name;
    o.headphone_open = HeadphoneOpen{*headphone_name, open_output(*headphone_name, ENGINE_RATE, true)};
  }
  o.headphone_description = kTextHeadphonesOff;
  o.main_description = kTextOpeningOutput;
  o.devices = {system_default_output_entry()};
  // One slot is enough because the listing flag allows one listing at a time. The sender must be
  // stored before start_output_list passes it on.
  auto [tx, rx] = make_channel<DeviceListResult>(1);
  o.list_sender = std::move(tx);
  o.list = std::move(rx);
  start_output_list(o);
}

// Openings are taken before losses are checked, for the headphones and the main output alike. A
// replacement that arrives in the same pass as the loss of the old device thus takes over, and no
// loss is reported.
void service_outputs(const OutputCommandTarget& t) {
  poll_headphone_change(t);
  check_headphone_lost(t);
  poll_main_output(t);
  poll_main_change(t);
  poll_output_list(t);
  check_main_lost(t);
}

// Only requests the stops; handles and openers stay in o.
void stop_outputs(EngineOutputs& o) {
  if (o.headphone_holder) o.headphone_holder->request_stop();
  if (o.headphone_open) o.headphone_open->opener.request_stop();
  if (o.main_change) o.main_change->opener.request_stop();
  o.main_holder.request_stop();  // a paused device's thread sees it at once too
}

void output_status(const EngineOutputs& o, EngineStatus& s) {
  s.output_description = o.main_description;
  s.outputs = o.devices;
  s.output_name = o.main_name;
  s.headphone_name = o.headphone_name;
  s.headphone_description = o.headphone_description;
  s.output_underruns = o.main ? o.main->underruns->load(std::memory_order_relaxed) : 0;
  s.output_listing = o.listing;
  s.output_open = o.main.has_value();
  s.headphone_active = o.headphone.has_value();
  s.headphone_opening = o.headphone_open.has_value();
  s.output_changing = o.main_change.has_value();
  s.monitoring = o.monitoring;
  s.device_outcomes = o.device_outcomes;
}

void handle_output_command(const OutputCommandTarget& t, const SetMainOutput& c) {
  // The current output plays on meanwhile. A change still pending is replaced, and its answer is
  // never picked up.
  t.outputs.main_change = MainChange{c.device_name, open_output(c.device_name, ENGINE_RATE, false, t.outputs.engine_bell)};
}

void handle_output_command(const OutputCommandTarget& t, const RefreshOutputDevices&) {
  if (!t.outputs.listing) start_output_list(t.outputs);
}

void handle_output_command(const OutputCommandTarget& t, const SetHeadphoneOutput& c) {
  EngineOutputs& o = t.outputs;
  if (c.device_name) {
    // A pending open that this replaces is released (its stop is set).
    o.headphone_open = HeadphoneOpen{*c.device_name, open_output(c.device_name, ENGINE_RATE, true)};
    return;
  }
  // Without a device name the headphones are switched off. Dropping a pending opening as well
  // keeps it from switching them on again later.
  o.headphone_open.reset();
  if (o.headphone_holder) o.headphone_holder->request_stop();
  o.headphone_holder.reset();
  o.headphone.reset();
  o.headphone_name.reset();
  o.headphone_description = kTextHeadphonesOff;
  pause_prelistening(t.mixer);
  t.status_text = kTextHeadphonesOff;
}

void handle_output_command(const OutputCommandTarget& t, const SetHeadphoneVolume& c) {
  t.mixer.cue_volume = clamp01(c.volume);
}

void handle_output_command(const OutputCommandTarget& t, const SetMonitoring& c) { t.outputs.monitoring = c.on; }

}  // namespace tarvik
