// The cart controller: the program's side of the 16 cart pads (0-7 Effects,
// 8-15 Liners). It fills the main window's five cart models (the pad rows of
// both banks, their slot names and the 20 shortcut choices), handles the
// cart callbacks (fire, prelisten, stop all, pad keys, load, clear, name,
// volume, duck, shortcut chosen, shortcut stepped, ducking depth) and rebuilds
// the rows from the saved pads and the engine's pad states.
//
// A pad's key chosen in the open list is refused when another pad or an
// action holds it ("Shortcut already assigned. Choose another key.", the box
// back on the saved key); a step of the closed box's arrows goes on past the
// held keys to the next free one, so the arrows reach every free key.
//
//   CartPanelState carts = install_cart_ui(window, commands, settings, file_dialogs);
//   refresh_cart_pads_if_changed(carts, status.carts);   // every tick with a new status
//
// A handler that changes a pad tells the engine first (when the engine cares)
// and keeps the change in the settings only when the engine took the command;
// the settings saver writes the file later. Rows, names and choices are
// compared field by field and only what differs is written, so an idle tick
// changes nothing in the window. Texts are built in English and localised with
// the settings' language.
//
// User-interface thread only: the handlers and the refresh do nothing on
// another thread or once the window is gone.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/file_dialogs.h"
#include "controllers/shared_state.h"
#include "engine/commands.h"
#include "engine/status.h"
#include "settings/saved_pads.h"
#include "windows/main_window.h"
#include "windows/rows.h"

namespace tarvik {

inline constexpr const char* kTextCartShortcutTaken = "Shortcut already assigned. Choose another key.";

// What the handlers and the tick share.
struct CartController {
  EngineCommandSender commands;
  MainWindowHandle window;
  SharedSettings settings;
  // The cart sound dialog (the decks' Audio filter, no title of its own);
  // none: a load is cancelled.
  SharedFileDialogs dialogs;
  // The engine's pad states as last received: 16, all clear until then.
  std::vector<CartPadStatus> states = std::vector<CartPadStatus>(kCartPadCount);
  // The pad whose sound the presenter just chose, until its load is over
  // (its outcome is spoken).
  std::optional<std::size_t> load_awaited;
  // The sound each pad is loading, kept in its settings only once the engine
  // has it: a file that fails to load leaves the pad's name and sound alone.
  struct PendingSound {
    std::filesystem::path path;
    SettingSequence seq = 0;
  };
  std::array<std::optional<PendingSound>, kCartPadCount> pending_sounds;
  // The newest sound command sent (SettingGroup::CartSound).
  SettingSequence sounds_sent = 0;
  // What the rows were last built from, so a refresh builds only the rows
  // whose pad or state changed (none on an idle tick); empty: build them all.
  struct Built {
    std::string language;
    std::array<PadSettings, kCartPadCount> pads;
    std::array<CartPadStatus, kCartPadCount> states;
  };
  std::optional<Built> built;
  // Counts the refreshes, so one that runs inside another's writes is seen.
  std::uint64_t refreshes = 0;
};

struct CartPanelState {
  std::shared_ptr<CartController> controller;
};

// Fills the five models, installs the ten handlers and builds the rows once.
CartPanelState install_cart_ui(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                               SharedFileDialogs dialogs);

// Keeps the engine's newest pad states and rebuilds the rows whose pad or
// state changed since the last refresh (all of them after a language change).
// `sounds_applied` is the status's newest CartSound number: a load ends in the
// settings only once the status has taken its command.
void refresh_cart_pads_if_changed(CartPanelState& carts, const std::vector<CartPadStatus>& states,
                                  SettingSequence sounds_applied);

// Rebuilds every row, slot name and shortcut choice, writing only what differs.
void refresh_cart_pads(CartController& controller);

// ---- the pieces of a row (pure) ----

// "Effect 3", "Liner 1" (localised) for a pad without a name of its own.
std::string cart_display_name(std::size_t slot, const PadSettings& pad, std::string_view language);

// The pad as the windows show it: caption, accessible label, state word.
CartPadRow cart_pad_row(std::size_t slot, const PadSettings& pad, const CartPadStatus& state,
                        std::string_view language);

// The name a sound file gives an unnamed pad: its file name without the last
// extension (a leading dot starts none), cleaned like a typed name.
std::string cart_name_from_file(const std::filesystem::path& path);

}  // namespace tarvik
