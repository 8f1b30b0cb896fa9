/*
 * Reduces key events and saved entries to one canonical shortcut text, so that the two can be
 * matched by plain equality. key_name gives the key its fixed name and shortcut_text puts the
 * modifiers before it in a fixed order; find_shortcut_action compares the result with a list whose
 * index is the action number. validate_shortcuts brings a saved list into the same form, dropping
 * entries that are not allowed or are used twice. cart_shortcut_taken tells whether a cart pad
 * already holds a plain key. Several tables are paired by index, so their order is part of the
 * logic.
 */
#include "settings/shortcuts.h"

#include <algorithm>

namespace tarvik {

namespace {
// Folds only the ASCII letters and ignores the locale; bytes of longer UTF-8 characters must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The texts the toolkit reports in key events for the special keys: function
// keys and arrows come as private-use characters (U+F704…), the others as
// control characters or private-use characters of their own.
constexpr std::array<std::string_view, 23> kSpecialKeyTexts = {
    "\xEF\x9C\x84", "\xEF\x9C\x85", "\xEF\x9C\x86", "\xEF\x9C\x87", "\xEF\x9C\x88", "\xEF\x9C\x89",
    "\xEF\x9C\x8A", "\xEF\x9C\x8B", "\xEF\x9C\x8C", "\xEF\x9C\x8D", "\xEF\x9C\x8E", "\xEF\x9C\x8F",  // F1-F12
    "\xEF\x9C\x80", "\xEF\x9C\x81", "\xEF\x9C\x82", "\xEF\x9C\x83",                                  // Up Down Left Right
    "\xEF\x9C\xA9", "\xEF\x9C\xAB",                                                                  // Home End
    "\x7F", "\x08", "\n", "\x1B", "\t",  // Delete Backspace Enter Escape Tab
};

// Indexed by a pad's shortcut number: 0 is no key, 1 to 11 are F1 to F11, and 12 to 19 are the
// digits 1 to 8. F12 is not among them.
constexpr std::array<std::string_view, 20> kPadKeyNames = {"",   "F1", "F2", "F3", "F4", "F5", "F6",
                                                            "F7", "F8", "F9", "F10", "F11", "1", "2",
                                                            "3",  "4",  "5",  "6",  "7",  "8"};

// Searches only the first twelve names, so F1 to F12 must stay at the front of kSpecialKeyNames.
bool is_function_key(std::string_view s) {
  return std::find(kSpecialKeyNames.begin(), kSpecialKeyNames.begin() + 12, s) != kSpecialKeyNames.begin() + 12;
}

// Looking at the start is enough for canonical text, where the modifiers come before the key.
bool has_modifier(std::string_view s) {
  return s.starts_with("Ctrl+") || s.starts_with("Alt+") || s.starts_with("Shift+") || s.starts_with("Meta+");
}
}  // namespace

// Runs in the same order as kSpecialKeyTexts, because key_name finds a text by index there and
// returns the name at that index here. A key added to one must be added at the same place in the
// other.
const std::array<std::string_view, 23> kSpecialKeyNames = {
    "F1", "F2", "F3", "F4",  "F5",   "F6",     "F7",        "F8",    "F9",     "F10", "F11", "F12",
    "Up", "Down", "Left", "Right", "Home", "End", "Delete", "Backspace", "Enter", "Escape", "Tab"};

// Gives the first fourteen actions a shortcut, by action number. The array is longer, and its
// remaining elements are empty texts, meaning no shortcut.
const std::array<std::string_view, kShortcutActionCount> DEFAULT_SHORTCUTS = {
    "Ctrl+M", "Ctrl+Shift+M", "F12", "Ctrl+Shift+F1", "Ctrl+Shift+F2", "Ctrl+Shift+Space", "Ctrl+Shift+Right",
    "Ctrl+Shift+Backspace", "Ctrl+Z", "Ctrl+Shift+Up", "Ctrl+Shift+Down", "Delete", "Home", "End"};

std::vector<std::string> default_shortcuts() { return {DEFAULT_SHORTCUTS.begin(), DEFAULT_SHORTCUTS.end()}; }

const std::array<ShortcutActionLabel, kShortcutActionCount>& shortcut_action_labels() {
  // Built on the first call and shared by later ones. Position is the action number: 0 to 48 come
  // from the fixed list, 49 to 56 are the effects and 57 to 64 the liners. Moving a line would put
  // its label on another action's shortcut.
  static const auto labels = [] {
    std::array<ShortcutActionLabel, kShortcutActionCount> l{};
    constexpr ShortcutActionLabel fixed[] = {
        {"Toggle monitoring", "Alternar monitorización"},
        {"Mute microphone", "Silenciar micrófono"},
        {"Stop all carts", "Detener todos los botones de sonido"},
        {"Play or pause deck A", "Reproducir o pausar el deck A"},
        {"Play or pause deck B", "Reproducir o pausar el deck B"},
        {"Play or pause queue", "Reproducir o pausar la cola"},
        {"Next queue track", "Siguiente pista de la cola"},
        {"Stop queue", "Detener cola"},
        {"Undo queue edit", "Deshacer cambio en la cola"},
        {"Move selected track up", "Subir la pista seleccionada"},
        {"Move selected track down", "Bajar la pista seleccionada"},
        {"Remove selected track", "Quitar la pista seleccionada"},
        {"Select first queue track", "Seleccionar la primera pista de la cola"},
        {"Select last queue track", "Seleccionar la última pista de la cola"},
        {"Enable or disable microphone", "Activar o desactivar el micrófono"},
        {"Stop deck A", "Detener el deck A"},
        {"Stop deck B", "Detener el deck B"},
        {"Prelisten deck A", "Preescuchar el deck A"},
        {"Prelisten deck B", "Preescuchar el deck B"},
        {"Show or hide queue", "Mostrar u ocultar la cola"},
        {"Show or hide carts", "Mostrar u ocultar la cartuchera"},
        {"Load file into deck A", "Cargar archivo en el deck A"},
        {"Load file into deck B", "Cargar archivo en el deck B"},
        {"Add files to queue", "Añadir archivos a la cola"},
        {"Import playlist", "Importar lista de reproducción"},
        {"Save playlist", "Guardar lista de reproducción"},
        {"Toggle stop after current track", "Alternar detener después de la pista actual"},
        {"Read queue status", "Leer estado de la cola"},
        {"Refresh position and levels", "Actualizar posición y niveles"},
        {"Focus queue", "Ir a la cola"},
        {"Focus deck A", "Ir al deck A"},
        {"Focus deck B", "Ir al deck B"},
        {"Focus microphone", "Ir al micrófono"},
        {"Focus crossfader", "Ir al crossfader"},
        {"Connect broadcast", "Conectar emisión"},
        {"Disconnect broadcast", "Desconectar emisión"},
        {"Send manual metadata", "Enviar metadatos manuales"},
        {"Move crossfader toward deck A", "Mover crossfader hacia el deck A"},
        {"Center crossfader", "Centrar crossfader"},
        {"Move crossfader toward deck B", "Mover crossfader hacia el deck B"},
        {"Increase master volume", "Subir volumen del master"},
        {"Decrease master volume", "Bajar volumen del master"},
        {"Increase microphone volume", "Subir volumen del micrófono"},
        {"Decrease microphone volume", "Bajar volumen del micrófono"},
        {"Increase deck A volume", "Subir volumen del deck A"},
        {"Decrease deck A volume", "Bajar volumen del deck A"},
        {"Increase deck B volume", "Subir volumen del deck B"},
        {"Decrease deck B volume", "Bajar volumen del deck B"},
        {"Open keyboard shortcut settings", "Abrir ajustes de atajos de teclado"},
    };
    // Stops the build when the fixed list grows or shrinks, since the copy below and the offsets
    // 49 and 57 rest on this count.
    static_assert(std::size(fixed) == 49);
    for (size_t i = 0; i < 49; ++i) l[i] = fixed[i];
    static constexpr std::string_view kEffectEn[] = {
        "Additional shortcut for effect 1", "Additional shortcut for effect 2", "Additional shortcut for effect 3",
        "Additional shortcut for effect 4", "Additional shortcut for effect 5", "Additional shortcut for effect 6",
        "Additional shortcut for effect 7", "Additional shortcut for effect 8"};
    static constexpr std::string_view kEffectEs[] = {
        "Atajo adicional para efecto 1", "Atajo adicional para efecto 2", "Atajo adicional para efecto 3",
        "Atajo adicional para efecto 4", "Atajo adicional para efecto 5", "Atajo adicional para efecto 6",
        "Atajo adicional para efecto 7", "Atajo adicional para efecto 8"};
    static constexpr std::string_view kLinerEn[] = {
        "Additional shortcut for liner 1", "Additional shortcut for liner 2", "Additional shortcut for liner 3",
        "Additional shortcut for liner 4", "Additional shortcut for liner 5", "Additional shortcut for liner 6",
        "Additional shortcut for liner 7", "Additional shortcut for liner 8"};
    static constexpr std::string_view kLinerEs[] = {
        "Atajo adicional para liner 1", "Atajo adicional para liner 2", "Atajo adicional para liner 3",
        "Atajo adicional para liner 4", "Atajo adicional para liner 5", "Atajo adicional para liner 6",
        "Atajo adicional para liner 7", "Atajo adicional para liner 8"};
    // For i = 2 this fills 51 with effect 3 and 59 with liner 3.
    for (size_t i = 0; i < 8; ++i) {
      l[49 + i] = {kEffectEn[i], kEffectEs[i]};
      l[57 + i] = {kLinerEn[i], kLinerEs[i]};
    }
    return l;
  }();
  return labels;
}

// Takes either the text of a key event or a written name in any letter case, so it serves live
// keys and saved entries alike: "home" and the Home key's own text both give "Home".
std::optional<std::string> key_name(std::string_view key_text) {
  for (size_t i = 0; i < kSpecialKeyNames.size(); ++i) {
    if (key_text == kSpecialKeyTexts[i]) return std::string(kSpecialKeyNames[i]);
    if (ascii_iequal(key_text, kSpecialKeyNames[i])) return std::string(kSpecialKeyNames[i]);
  }
  if (key_text == " " || ascii_iequal(key_text, "space")) return std::string("Space");
  if (key_text.size() == 1) {
    char c = key_text[0];
    // Letters are always named in upper case, so "m" and "M" are the same key; whether Shift was
    // held is told by the modifier flag alone.
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  // Other characters have no name. That includes "+", which leaves it free to separate the parts
  // of a shortcut.
  return std::nullopt;
}

// The order Ctrl, Alt, Shift, Meta must match the one used in DEFAULT_SHORTCUTS, or the defaults
// would not be found. The key "m" with control and shift gives "Ctrl+Shift+M".
std::optional<std::string> shortcut_text(std::string_view key_text, bool control, bool shift, bool alt, bool meta) {
  auto name = key_name(key_text);
  if (!name) return std::nullopt;
  std::string out;
  if (control) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (meta) out += "Meta+";
  out += *name;
  return out;
}

// Expects canonical text. An empty text is refused for every action, so a caller has to treat a
// cleared entry separately.
bool global_shortcut_allowed(std::size_t action, std::string_view shortcut) {
  if (has_modifier(shortcut)) return true;
  // Actions 8 to 13, from undoing a queue edit to selecting the last track, may use these three
  // keys without a modifier, and any of the six may take any of the three.
  if (action >= 8 && action <= 13) return shortcut == "Delete" || shortcut == "Home" || shortcut == "End";
  // "Stop all carts" may sit on a plain function key, but never on the letter
  // F: a focused button passes plain letters on, so typing it would stop
  // every cart on air.
  if (action == 2) return is_function_key(shortcut);
  return false;
}

bool cart_shortcut_taken(std::string_view shortcut, const std::array<PadSettings, kCartPadCount>& pads) {
  // Pad keys are plain, so a combination with a modifier cannot clash with one.
  if (shortcut.find('+') != std::string_view::npos) return false;
  for (const auto& pad : pads) {
    // The range test keeps the index inside the table, and leaving out 0 keeps a cleared shortcut
    // from matching the empty name of a pad without a key.
    if (pad.shortcut >= 1 && pad.shortcut <= 19 && shortcut == kPadKeyNames[pad.shortcut]) return true;
  }
  return false;
}

std::optional<std::size_t> find_shortcut_action(const std::vector<std::string>& shortcuts, std::string_view key_text,
                                                bool control, bool shift, bool alt, bool meta) {
  auto text = shortcut_text(key_text, control, shift, alt, meta);
  if (!text) return std::nullopt;
  const size_t n = std::min(shortcuts.size(), kShortcutActionCount);
  // The first match wins, so a text held by two actions would reach only the lower one;
  // validate_shortcuts removes such repeats.
  for (size_t i = 0; i < n; ++i) {
    if (!shortcuts[i].empty() && shortcuts[i] == *text) return i;
  }
  return std::nullopt;
}

namespace {
// The canonical form of a saved entry, or none when it cannot be parsed.
std::optional<std::string> canonical_shortcut(std::string_view entry) {
  bool ctrl = false, alt = false, shift = false, meta = false;
  size_t start = 0;
  while (true) {
    size_t plus = entry.find('+', start);
    if (plus == std::string_view::npos) break;
    std::string_view part = entry.substr(start, plus - start);
    bool* flag = nullptr;
    if (ascii_iequal(part, "ctrl") || ascii_iequal(part, "control")) flag = &ctrl;
    else if (ascii_iequal(part, "alt")) flag = &alt;
    else if (ascii_iequal(part, "shift")) flag = &shift;
    else if (ascii_iequal(part, "meta") || ascii_iequal(part, "win") || ascii_iequal(part, "cmd")) flag = &meta;
    // An unknown, empty or repeated modifier refuses the whole entry, as in "Ctrl+Control+M".
    if (!flag || *flag) return std::nullopt;
    *flag = true;
    start = plus + 1;
  }
  std::string_view key = entry.substr(start);
  // Nothing after the last plus, as in "Ctrl+", or an empty entry.
  if (key.empty()) return std::nullopt;
  return shortcut_text(key, ctrl, shift, alt, meta);
}
}  // namespace

std::vector<std::string> validate_shortcuts(const std::vector<std::string>& saved) {
  // Starting from the defaults means that actions beyond the end of a shorter saved list, and
  // entries refused below, keep their default.
  std::vector<std::string> out = default_shortcuts();
  out.resize(kShortcutActionCount);
  const size_t n = std::min(saved.size(), kShortcutActionCount);
  for (size_t i = 0; i < n; ++i) {
    // An empty entry is a choice to have no shortcut, so it replaces the default.
    if (saved[i].empty()) {
      out[i].clear();
      continue;
    }
    auto canon = canonical_shortcut(saved[i]);
    if (canon && global_shortcut_allowed(i, *canon)) out[i] = std::move(*canon);
  }
  // A second pass over the finished list, because a default that was kept can clash with a saved
  // entry. If action 0 is saved as "Ctrl+Z" and action 8 cannot be parsed, action 8 keeps its
  // default "Ctrl+Z" and is cleared here, since the lower number wins.
  for (size_t i = 0; i < kShortcutActionCount; ++i) {
    if (out[i].empty()) continue;
    bool dup = false;
    for (size_t j = 0; j < i && !dup; ++j) dup = out[j] == out[i];
    if (dup || !global_shortcut_allowed(i, out[i])) out[i].clear();
  }
  return out;
}

}  // namespace tarvik
