// The value rows the main window shows: one deck (DeckRow), what its controls
// allow (DeckControls), one cart pad (CartPadRow), and the key event the key
// handlers pass on (KeyEvent).
// Plain value types (Q_GADGET): QML reads their fields by name
// (mainWindow.deck_row_a.title, a pad delegate's model.caption), C++ compares
// them with == so a facade writes a row only when a field changed. A float
// field holding NaN makes its row differ from every row, itself included.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tarvik {

// One deck as the window shows it; the program writes it from the engine's
// deck state. Field order is the order the program builds them in.
struct DeckRow {
  Q_GADGET
  Q_PROPERTY(QString effective_bpm_text MEMBER effective_bpm_text)
  Q_PROPERTY(QString bpm_text MEMBER bpm_text)
  Q_PROPERTY(QString tempo_text MEMBER tempo_text)
  Q_PROPERTY(QString time_text MEMBER time_text)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(float bpm MEMBER bpm)
  Q_PROPERTY(int bpm_state MEMBER bpm_state)
  Q_PROPERTY(float detected_bpm MEMBER detected_bpm)
  Q_PROPERTY(float duration MEMBER duration)
  Q_PROPERTY(float position MEMBER position)
  Q_PROPERTY(float tempo MEMBER tempo)
  Q_PROPERTY(int tempo_match MEMBER tempo_match)
  Q_PROPERTY(float volume MEMBER volume)
  Q_PROPERTY(bool bpm_manual MEMBER bpm_manual)
  Q_PROPERTY(bool bpm_save_failed MEMBER bpm_save_failed)
  Q_PROPERTY(bool loaded MEMBER loaded)
  Q_PROPERTY(bool loading MEMBER loading)
  Q_PROPERTY(bool playing MEMBER playing)
  Q_PROPERTY(bool prelistening MEMBER prelistening)
  Q_PROPERTY(int bpm_generation MEMBER bpm_generation)
  Q_PROPERTY(int bpm_revision MEMBER bpm_revision)

 public:
  QString effective_bpm_text;
  QString bpm_text;
  QString tempo_text;
  QString time_text = QStringLiteral("0:00 / 0:00");
  QString title = QStringLiteral("No track loaded");
  float bpm = 0;
  int bpm_state = 0;  // 0 no track, 1 analysing, 2 detected, 3 manual, 4 none found, 5 analysis unavailable
  float detected_bpm = 0;
  float duration = 0;  // seconds
  float position = 0;  // seconds
  float tempo = 0;     // percent, -8..+8
  int tempo_match = 0;  // 0 none, 1 exact, 2 approximate, 3 out of range, 4 no BPM, other: unavailable
  float volume = 100;   // percent 0..100 (the saved deck volume 1.0)
  bool bpm_manual = false;
  bool bpm_save_failed = false;
  bool loaded = false;
  bool loading = false;
  bool playing = false;
  bool prelistening = false;
  int bpm_generation = 0;  // low 31 bits of the deck's BPM reset counter
  int bpm_revision = 0;    // low 31 bits of the deck's BPM change counter

  bool operator==(const DeckRow&) const = default;
};

// One cart pad as the windows show it.
struct CartPadRow {
  Q_GADGET
  Q_PROPERTY(QString error MEMBER error)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString caption MEMBER caption)
  Q_PROPERTY(QString status MEMBER status)
  Q_PROPERTY(int shortcut MEMBER shortcut)
  Q_PROPERTY(float volume MEMBER volume)
  Q_PROPERTY(bool duck MEMBER duck)
  Q_PROPERTY(bool loaded MEMBER loaded)
  Q_PROPERTY(bool loading MEMBER loading)
  Q_PROPERTY(bool playing MEMBER playing)
  Q_PROPERTY(bool prelistening MEMBER prelistening)

 public:
  QString error;    // load error in the current language, empty when none
  QString label;    // accessible label: shortcut · name · state
  QString name;     // the saved name, may be empty
  QString caption;  // the pad button's text: the shortcut key and the whole display name
  QString status;   // shown under the caption: playing, loading or why the load failed; empty otherwise
  int shortcut = 0;  // index into cart_shortcut_choices, 0 none
  float volume = 100;  // percent 0..100
  bool duck = false;
  bool loaded = false;
  bool loading = false;
  bool playing = false;
  bool prelistening = false;

  bool operator==(const CartPadRow&) const = default;
};

// What one deck's controls allow now, derived by the main window from the
// deck's row, the other deck's row and the window's state. The deck panel,
// the File menu and the shortcut table read these flags, never the rules.
struct DeckControls {
  Q_GADGET
  Q_PROPERTY(bool usable MEMBER usable)
  Q_PROPERTY(bool load_allowed MEMBER load_allowed)
  Q_PROPERTY(bool file_load_allowed MEMBER file_load_allowed)
  Q_PROPERTY(bool stop_allowed MEMBER stop_allowed)
  Q_PROPERTY(bool prelisten_allowed MEMBER prelisten_allowed)
  Q_PROPERTY(bool match_tempo_allowed MEMBER match_tempo_allowed)
  Q_PROPERTY(bool halve_allowed MEMBER halve_allowed)
  Q_PROPERTY(bool double_allowed MEMBER double_allowed)
  Q_PROPERTY(bool detected_allowed MEMBER detected_allowed)

 public:
  bool usable = false;             // play, position, tempo, BPM entry: loaded, not loading, queue off
  bool load_allowed = true;        // the panel's Load button: not loading, queue off
  bool file_load_allowed = false;  // File > Load deck, its shortcut: also the engine ready
  bool stop_allowed = false;       // loaded, queue off
  bool prelisten_allowed = false;  // usable and the headphones ready
  bool match_tempo_allowed = false;  // usable, the other deck loaded and idle, both with a BPM
  bool halve_allowed = false;      // usable and the BPM at least 40
  bool double_allowed = false;     // usable and the BPM above 0, at most 200
  bool detected_allowed = false;   // usable, the BPM set by hand and a detected one known

  bool operator==(const DeckControls&) const = default;
};

// A key press as the shortcut and cart-key handlers see it: the key's name in
// the shortcut table ("M", "F9", "Up", "Enter", "Space", "1"), the modifier
// states and the auto-repeat flag. key_text.h builds it from a Qt key.
struct KeyEvent {
  Q_GADGET
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(bool alt MEMBER alt)
  Q_PROPERTY(bool control MEMBER control)
  Q_PROPERTY(bool meta MEMBER meta)
  Q_PROPERTY(bool shift MEMBER shift)
  Q_PROPERTY(bool repeat MEMBER repeat)

 public:
  QString text;
  bool alt = false;
  bool control = false;
  bool meta = false;
  bool shift = false;
  bool repeat = false;

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::DeckRow)
Q_DECLARE_METATYPE(tarvik::CartPadRow)
Q_DECLARE_METATYPE(tarvik::KeyEvent)
Q_DECLARE_METATYPE(tarvik::DeckControls)
