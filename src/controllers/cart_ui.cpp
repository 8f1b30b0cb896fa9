#include "controllers/cart_ui.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "controllers/audio_command.h"
#include "controllers/shortcut_outcomes.h"
#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

constexpr const char* kSeparator = " · ";
constexpr const char* kTextCartNotLoaded = "Could not load";

// A slot or choice from the window: negative or too large is none.
std::optional<std::size_t> index_below(int value, std::size_t count) {
  if (value < 0 || static_cast<std::size_t>(value) >= count) return std::nullopt;
  return static_cast<std::size_t>(value);
}

std::string settings_language(const CartController& c) {
  return language_code(window_language(c.settings->current.language));
}

std::string_view state_word(const CartPadStatus& s) {
  if (s.loading) return "Loading…";
  if (!s.error.empty()) return kTextCartNotLoaded;
  if (s.prelistening) return "Prelistening";
  if (s.playing) return "Playing";
  if (s.has_audio) return "Ready";
  return "Empty";
}

// What the pad says of itself: its state word, and after a failed load the
// reason, in the window's language.
std::string pad_state_text(const CartPadStatus& s, std::string_view language) {
  std::string text = localize(language, state_word(s));
  if (!s.loading && !s.error.empty()) text += ": " + localize(language, s.error);
  return text;
}

// The line under a pad's caption: what differs from a pad at rest.
std::string pad_status_line(const CartPadStatus& s, std::string_view language) {
  if (!s.loading && s.error.empty() && !s.playing && !s.prelistening) return {};
  return pad_state_text(s, language);
}

// The bank model and row of a slot.
ListModel<CartPadRow>& pad_model(MainWindow& w, std::size_t slot) {
  return slot < kEffectsPadCount ? w.effect_pads() : w.liner_pads();
}
StringListModel& name_model(MainWindow& w, std::size_t slot) {
  return slot < kEffectsPadCount ? w.effect_slot_names() : w.liner_slot_names();
}
int bank_row(std::size_t slot) { return static_cast<int>(slot % kEffectsPadCount); }

// One change of a pad's saved settings.
struct PadChange {
  enum class Kind { Sound, ClearSound, Name, Volume, Duck, Shortcut } kind;
  std::filesystem::path path{};
  std::string text{};
  float percent = 0.0f;
  bool flag = false;
  std::uint64_t shortcut = 0;
};

void apply(PadSettings& pad, std::size_t slot, const PadChange& change) {
  switch (change.kind) {
    case PadChange::Kind::Sound:
      pad.path = change.path;
      if (pad.name.empty()) pad.name = cart_name_from_file(change.path);
      break;
    case PadChange::Kind::ClearSound:
      // A name that only came from the file goes with it; one typed stays.
      if (pad.path && pad.name == cart_name_from_file(*pad.path)) pad.name.clear();
      pad.path.reset();
      break;
    case PadChange::Kind::Name: pad.name = clean_cart_name(change.text); break;
    case PadChange::Kind::Volume: pad.volume = std::clamp(level_from_percent(change.percent), 0.0f, 1.0f); break;
    case PadChange::Kind::Duck: pad.duck = slot >= kEffectsPadCount && change.flag; break;
    case PadChange::Kind::Shortcut: pad.shortcut = change.shortcut; break;
  }
}

// Applies one change to a copy of the pad; the engine hears of a new volume or
// duck flag first, and the settings keep the copy only when it took it.
void update_pad(CartController& c, int slot_arg, const PadChange& change) {
  const auto slot = index_below(slot_arg, kCartPadCount);
  if (!slot) return;
  const PadSettings before = c.settings->current.carts.pads[*slot];
  PadSettings pad = before;
  apply(pad, *slot, change);
  const bool volume_changed = !(pad.volume == before.volume);
  if (volume_changed || pad.duck != before.duck) {
    if (!send_audio_command(c.commands, UpdateCartPad{*slot, pad.volume, pad.duck}, c.window)) return;
  }
  c.settings->current.carts.pads[*slot] = std::move(pad);
  refresh_cart_pads(c);
}

bool shortcut_choice_taken(const AppSettings& settings, std::size_t slot, std::size_t choice) {
  for (std::size_t i = 0; i < kCartPadCount; ++i)
    if (i != slot && settings.carts.pads[i].shortcut == choice) return true;
  const std::string_view key = kCartShortcutChoices[choice];
  return std::ranges::any_of(settings.shortcuts, [&](const std::string& s) { return s == key; });
}

void on_load_cart_sound(CartController& c, int slot_arg) {
  const auto slot = index_below(slot_arg, kCartPadCount);
  if (!slot) return;
  if (!c.window.get() || !c.dialogs) return;
  const auto chosen = c.dialogs->open_file(c.window, FileKind::CartSounds, QString(), audio_file_filter());
  if (!chosen) return;
  const SettingSequence seq = c.sounds_sent + 1;
  if (!send_audio_command(c.commands, SetCartSound{*chosen, *slot, seq}, c.window)) return;
  c.sounds_sent = seq;
  c.load_awaited = *slot;
  c.pending_sounds[*slot] = CartController::PendingSound{*chosen, seq};
}

// The loads that are over in a status that has taken their commands: a
// sound the engine now holds goes into its pad's settings (naming an unnamed
// pad) before its row is built, so the pad is never shown ready under its old
// name; a failed one changes nothing there (the pad's state and the status
// line say why). Gives the presenter's newest choice when it loaded.
std::optional<std::size_t> settle_cart_loads(CartController& c, SettingSequence sounds_applied) {
  std::optional<std::size_t> loaded_choice;
  for (std::size_t slot = 0; slot < kCartPadCount; ++slot) {
    auto& pending = c.pending_sounds[slot];
    if (!pending || sounds_applied < pending->seq || slot >= c.states.size()) continue;
    const CartPadStatus& now = c.states[slot];
    if (now.loading) continue;
    const bool loaded = now.error.empty() && now.has_audio;
    if (loaded) apply(c.settings->current.carts.pads[slot], slot, PadChange{.kind = PadChange::Kind::Sound, .path = pending->path});
    pending.reset();
    if (c.load_awaited != slot) continue;
    c.load_awaited.reset();
    if (loaded) loaded_choice = slot;
  }
  return loaded_choice;
}

// The chosen sound's outcome, once: "Loaded {name}", the status line's
// newest result (a failure is the engine's status line, spoken as it comes).
void announce_cart_load(CartController& c, std::size_t slot) {
  MainWindow* w = c.window.get();
  if (!w) return;
  const std::string language = settings_language(c);
  const PadSettings& pad = c.settings->current.carts.pads[slot];
  w->set_status_result({qtext(localize(language, "Loaded " + cart_display_name(slot, pad, language))),
                        Action::next(Action::CartLoad)},
                       "Loaded " + cart_display_name(slot, pad, "en"));
}

void on_clear_cart_slot(CartController& c, int slot_arg) {
  const auto slot = index_below(slot_arg, kCartPadCount);
  if (!slot) return;
  const SettingSequence seq = c.sounds_sent + 1;
  if (!send_audio_command(c.commands, SetCartSound{std::nullopt, *slot, seq}, c.window)) return;
  c.sounds_sent = seq;
  // A load still under way is given up with its sound.
  c.pending_sounds[*slot].reset();
  if (c.load_awaited == *slot) c.load_awaited.reset();
  update_pad(c, slot_arg, PadChange{.kind = PadChange::Kind::ClearSound});
  // The pad's new label is the result, once the engine has let the sound go.
  if (MainWindow* w = c.window.get()) await_outcome(*w, cart_cleared_outcome(*slot));
}

void on_assign_cart_shortcut(CartController& c, int slot_arg, int choice_arg) {
  const auto slot = index_below(slot_arg, kCartPadCount);
  const auto choice = index_below(choice_arg, kCartShortcutChoiceCount);
  if (!slot || !choice) return;
  if (*choice == 0 || !shortcut_choice_taken(c.settings->current, *slot, *choice)) {
    update_pad(c, slot_arg, PadChange{.kind = PadChange::Kind::Shortcut, .shortcut = *choice});
    return;
  }
  MainWindow* w = c.window.get();
  if (!w) return;
  w->set_status_result({qtext(localize(settings_language(c), kTextCartShortcutTaken)), Action::next(Action::CartShortcut)});
  // The combo box already shows the refused choice: the row, rewritten as it
  // is, puts it back on the saved one.
  pad_model(*w, *slot).rewrite_row(bank_row(*slot));
}

// The closed box's arrows, Home and End: from the saved key toward `choice`
// and on past it, the first key no other pad or action holds (None is always
// free); past the last key, the free one nearest before it. A box with no free
// key that way is refused as a chosen one is.
void on_step_cart_shortcut(CartController& c, int slot_arg, int choice_arg) {
  const auto slot = index_below(slot_arg, kCartPadCount);
  const auto choice = index_below(choice_arg, kCartShortcutChoiceCount);
  if (!slot || !choice) return;
  const auto saved = static_cast<std::ptrdiff_t>(c.settings->current.carts.pads[*slot].shortcut);
  const auto chosen = static_cast<std::ptrdiff_t>(*choice);
  const std::ptrdiff_t way = chosen >= saved ? 1 : -1;
  const auto count = static_cast<std::ptrdiff_t>(kCartShortcutChoiceCount);
  auto free_key = [&](std::ptrdiff_t k) {
    return k == 0 || !shortcut_choice_taken(c.settings->current, *slot, static_cast<std::size_t>(k));
  };
  std::optional<std::ptrdiff_t> reached;
  for (std::ptrdiff_t k = chosen; k >= 0 && k < count && !reached; k += way)
    if (free_key(k)) reached = k;
  for (std::ptrdiff_t k = chosen - way; k != saved && k >= 0 && k < count && !reached; k -= way)
    if (free_key(k)) reached = k;
  on_assign_cart_shortcut(c, slot_arg, static_cast<int>(reached.value_or(chosen)));
}

void on_set_cart_duck_depth(CartController& c, float db) {
  if (!std::isfinite(db)) return;
  db = std::clamp(db, kMinCartDuckDb, kMaxCartDuckDb);
  if (!send_audio_command(c.commands, SetCartDuckDb{db}, c.window)) return;
  c.settings->current.carts.duck_db = db;
}

bool on_cart_key_pressed(CartController& c, const QString& key, bool repeat) {
  const auto slot = cart_slot_for_key(c.settings->current.carts.pads, key.toStdString());
  if (!slot) return false;
  if (repeat) return true;
  MainWindow* w = c.window.get();
  AwaitedOutcome outcome = w ? cart_key_outcome(*w, *slot) : nullptr;
  send_audio_command(c.commands, TriggerCart{*slot, false}, c.window);
  if (w) await_outcome(*w, std::move(outcome));
  return true;
}

}  // namespace

namespace {

const char* bank_word(std::size_t slot) { return slot < kEffectsPadCount ? "Effect" : "Liner"; }
std::string pad_number(std::size_t slot) { return std::to_string(slot % kEffectsPadCount + 1); }

}  // namespace

std::string cart_display_name(std::size_t slot, const PadSettings& pad, std::string_view language) {
  if (!pad.name.empty()) return pad.name;
  return localize(language, bank_word(slot)) + " " + pad_number(slot);
}

CartPadRow cart_pad_row(std::size_t slot, const PadSettings& pad, const CartPadStatus& state,
                        std::string_view language) {
  const std::string name = cart_display_name(slot, pad, language);
  const std::string key = pad.shortcut >= 1 && pad.shortcut < kCartShortcutChoiceCount
                              ? std::string(kCartShortcutChoices[pad.shortcut])
                              : std::string();
  std::string label = key.empty() ? std::string() : key + kSeparator;
  label += name + kSeparator + pad_state_text(state, language);
  // The whole name: the pad wraps it rather than cut it.
  const std::string caption = key.empty() ? name : key + " " + name;

  CartPadRow row;
  row.error = qtext(localize(language, state.error));
  row.label = qtext(label);
  row.name = qtext(pad.name);
  row.caption = qtext(caption);
  row.status = qtext(pad_status_line(state, language));
  row.shortcut = static_cast<int>(pad.shortcut);
  row.volume = shown_percent(pad.volume);
  row.duck = pad.duck;
  row.loaded = state.has_audio;
  row.loading = state.loading;
  row.playing = state.playing;
  row.prelistening = state.prelistening;
  return row;
}

std::string cart_name_from_file(const std::filesystem::path& path) {
  // stem() keeps a leading dot (".hidden") and drops only the last extension.
  return clean_cart_name(path.filename().stem().native());
}

namespace {

// One pad's row and slot name, built before anything is written.
struct BuiltPad {
  std::size_t slot;
  CartPadRow row;
  QString name;
};

// Builds the rows whose pad or state differs from what they were last built
// from (every row when `all`), then writes them; the model writes only what
// differs. The settings are read before the first write: a handler a write
// runs may change them.
void refresh_rows(CartController& c, bool all) {
  MainWindow* w = c.window.get();
  if (!w) return;
  const std::uint64_t refresh = ++c.refreshes;
  const AppSettings& settings = c.settings->current;
  const std::string language = settings_language(c);
  const float duck_db = settings.carts.duck_db;
  const bool language_changed = !c.built || c.built->language != language;
  all = all || language_changed;
  if (!c.built) c.built.emplace();
  CartController::Built& built = *c.built;
  built.language = language;
  std::vector<BuiltPad> rows;
  for (std::size_t slot = 0; slot < kCartPadCount; ++slot) {
    const PadSettings& pad = settings.carts.pads[slot];
    const CartPadStatus state = slot < c.states.size() ? c.states[slot] : CartPadStatus{};
    if (!all && pad == built.pads[slot] && state == built.states[slot]) continue;
    rows.push_back({slot, cart_pad_row(slot, pad, state, language), qtext(cart_display_name(slot, pad, language))});
    built.pads[slot] = pad;
    built.states[slot] = state;
  }
  for (BuiltPad& p : rows) {
    pad_model(*w, p.slot).set_row(bank_row(p.slot), std::move(p.row));
    name_model(*w, p.slot).set_row(bank_row(p.slot), std::move(p.name));
  }
  w->set_cart_duck_db(duck_db);
  if (all) {
    for (std::size_t i = 0; i < kCartShortcutChoiceCount; ++i)
      w->cart_shortcut_choices().set_row(static_cast<int>(i), qtext(localize(language, kCartShortcutChoices[i])));
  }
  // Another refresh ran inside these writes and may have left newer rows
  // that these overwrote: the next refresh builds them all again.
  if (c.refreshes != refresh) c.built.reset();
}

}  // namespace

void refresh_cart_pads(CartController& c) { refresh_rows(c, true); }

void refresh_cart_pads_if_changed(CartPanelState& carts, const std::vector<CartPadStatus>& states,
                                  SettingSequence sounds_applied) {
  if (!carts.controller) return;
  CartController& c = *carts.controller;
  if (states != c.states) c.states = states;
  const auto loaded = settle_cart_loads(c, sounds_applied);
  refresh_rows(c, false);
  if (loaded) announce_cart_load(c, *loaded);
}

CartPanelState install_cart_ui(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                               SharedFileDialogs dialogs) {
  auto c = std::make_shared<CartController>();
  c->commands = std::move(commands);
  c->window = window.weak_handle();
  c->settings = std::move(settings);
  c->dialogs = std::move(dialogs);

  // Fixed row counts; the refresh below writes their contents.
  window.effect_pads().set_rows(std::vector<CartPadRow>(kEffectsPadCount));
  window.liner_pads().set_rows(std::vector<CartPadRow>(kCartPadCount - kEffectsPadCount));
  window.effect_slot_names().set_rows(std::vector<QString>(kEffectsPadCount));
  window.liner_slot_names().set_rows(std::vector<QString>(kCartPadCount - kEffectsPadCount));
  window.cart_shortcut_choices().set_rows(std::vector<QString>(kCartShortcutChoiceCount));

  window.on_play_cart([c](int slot_arg, bool prelisten) {
    if (const auto slot = index_below(slot_arg, kCartPadCount))
      send_audio_command(c->commands, TriggerCart{*slot, prelisten}, c->window);
  });
  window.on_stop_all_carts([c] { send_audio_command(c->commands, StopAllCarts{}, c->window); });
  window.on_cart_key_pressed([c](QString key, bool repeat) { return on_cart_key_pressed(*c, key, repeat); });
  // The file dialog opens after the press that asked for it has returned.
  window.on_load_cart_sound(after_the_press<int>(&window, [c](int slot) { on_load_cart_sound(*c, slot); }));
  window.on_clear_cart_slot([c](int slot) { on_clear_cart_slot(*c, slot); });
  window.on_set_cart_name([c](int slot, QString name) {
    update_pad(*c, slot, PadChange{.kind = PadChange::Kind::Name, .text = name.toStdString()});
  });
  window.on_set_cart_volume([c](int slot, float percent) {
    // A value that is not a number would reach the mix and the settings file.
    if (!std::isfinite(percent)) return;
    update_pad(*c, slot, PadChange{.kind = PadChange::Kind::Volume, .percent = percent});
  });
  window.on_set_cart_duck([c](int slot, bool duck) {
    update_pad(*c, slot, PadChange{.kind = PadChange::Kind::Duck, .flag = duck});
  });
  window.on_set_cart_shortcut([c](int slot, int choice) { on_assign_cart_shortcut(*c, slot, choice); });
  window.on_step_cart_shortcut([c](int slot, int choice) { on_step_cart_shortcut(*c, slot, choice); });
  window.on_set_cart_duck_depth([c](float db) { on_set_cart_duck_depth(*c, db); });

  refresh_cart_pads(*c);
  return CartPanelState{c};
}

}  // namespace tarvik
