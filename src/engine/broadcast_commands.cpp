/*
 * Checks broadcast and metadata commands and applies them through the references in
 * BroadcastCommandTarget. A start order passes the destination checks and then goes to the group's
 * channel, and a refusal at either step ends in the same two status texts. The metadata commands
 * share one switch, manual_metadata, which a manual text sets and a choice of deck clears.
 */
#include "engine/broadcast_commands.h"

#include <unordered_set>
#include <utility>

#include "broadcast/broadcast_target.h"
#include "util/sanitize.h"

namespace tarvik {

Result<void> check_broadcast_destinations(const std::vector<BroadcastDestination>& destinations) {
  if (destinations.empty()) return fail(kTextSelectServer);
  std::unordered_set<std::uint64_t> seen;
  for (const auto& d : destinations) {
    if (!seen.insert(d.id).second) return fail(kTextDuplicateDestination);
    if (auto valid = validate_server_entry(d.target); !valid) return fail(std::move(valid).error());
  }
  return {};
}

void handle_broadcast_command(const BroadcastCommandTarget& t, StartBroadcast& c) {
  Result<void> checked = check_broadcast_destinations(c.destinations);
  std::string problem;
  if (checked) {
    if (t.group_commands.try_send(GroupCommand{GroupStart{std::move(c.destinations)}})) {
      // Set as soon as the order is queued, before the group has reported anything.
      t.broadcast.active = true;
      t.broadcast.state_text = kTextBroadcastConnecting;
      return;
    }
    problem = kTextWorkerBusy;  // the order came back and is released with the failure
  } else {
    problem = std::move(checked).error();
  }
  // Copied first, since the next line moves the text away.
  t.status_text = problem;
  t.broadcast.state_text = std::move(problem);
  c.destinations.clear();
}

void handle_broadcast_command(const BroadcastCommandTarget& t, const StopBroadcast&) {
  if (!t.group_commands.try_send(GroupCommand{GroupStop{}})) t.status_text = kTextWorkerBusy;
}

void handle_broadcast_command(const BroadcastCommandTarget& t, const SendManualMetadata& c) {
  std::string title = sanitize_text(c.title);
  // Checked after sanitising and before anything is stored, so a refused title leaves the earlier
  // text and mode as they were.
  if (title.empty()) {
    t.status_text = kTextEnterMetadataTitle;
    return;
  }
  t.manual_artist = sanitize_text(c.artist);
  t.manual_title = std::move(title);
  t.manual_metadata = true;
}

void handle_broadcast_command(const BroadcastCommandTarget& t, const SetAutomaticMetadata& c) {
  t.manual_metadata = !c.automatic;
}

void handle_broadcast_command(const BroadcastCommandTarget& t, const UseDeckMetadata& c) {
  if (c.deck > 1) return;
  t.metadata_deck = c.deck;
  t.manual_metadata = false;
}

}  // namespace tarvik
