// The codes the windows show or pass on, as named enums. QML reads them from
// the module TarvikDJ.Windows under the struct's name (SettingsSection.Servers,
// ShortcutAction.FocusQueue, BpmState.Detected); C++ uses the same names
// (SettingsSection::Servers). The numbers are the ones the settings file, the
// shortcut table and the engine use, so they never change.
//
//   window.invoke_open_settings(SettingsSection::Servers);
//   if (row.bpm_state == BpmState::Analysing) ...
//
// register_window_codes() makes them visible to QML, with the empty rows
// (empty_rows.h); every window facade calls it before it loads its view.
// User-interface thread only.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>

#include "util/shared_codes.h"

namespace tarvik {

// The settings window's sections, in its section list's order (open_settings).
struct SettingsSection {
  Q_GADGET
 public:
  enum Value {
    InputDevice = 0,
    MainOutput = 1,
    Headphones = 2,
    VoiceProcessing = 3,
    MusicDucking = 4,
    Effects = 5,
    Liners = 6,
    Servers = 7,
    Encoder = 8,
    LanguageDisplay = 9,
    ProgramMetadata = 10,
    KeyboardShortcuts = 11,
  };
  Q_ENUM(Value)
  static constexpr int kCount = 12;
};

// The global shortcut actions, in the shortcut table's order.
struct ShortcutAction {
  Q_GADGET
 public:
  enum Value {
    ToggleMonitoring = 0,
    MuteMicrophone,
    StopAllCarts,
    PlayPauseDeckA,
    PlayPauseDeckB,
    PlayPauseQueue,
    NextQueueTrack,
    StopQueue,
    UndoQueueEdit,  // 8-13: the queue edits, only from the queue list
    MoveTrackUp,
    MoveTrackDown,
    RemoveTrack,
    SelectFirstTrack,
    SelectLastTrack,
    ToggleMicrophone,
    StopDeckA,
    StopDeckB,
    PrelistenDeckA,
    PrelistenDeckB,
    ToggleQueue,
    ToggleCarts,
    LoadDeckA,
    LoadDeckB,
    AddFiles,
    ImportPlaylist,
    SavePlaylist,
    ToggleStopAfterCurrent,
    ReadQueueStatus,  // 27-33 close the secondary windows first
    RefreshLevels,
    FocusQueue,
    FocusDeckA,
    FocusDeckB,
    FocusMicrophone,
    FocusCrossfader,
    ConnectBroadcast,
    DisconnectBroadcast,
    SendManualMetadata,
    CrossfaderTowardA,
    CenterCrossfader,
    CrossfaderTowardB,
    MasterVolumeUp,
    MasterVolumeDown,
    MicrophoneVolumeUp,
    MicrophoneVolumeDown,
    DeckAVolumeUp,
    DeckAVolumeDown,
    DeckBVolumeUp,
    DeckBVolumeDown,
    OpenShortcutSettings,
    EffectPad1,  // 49-56 the Effects pads, 57-64 the Liners pads
    EffectPad2,
    EffectPad3,
    EffectPad4,
    EffectPad5,
    EffectPad6,
    EffectPad7,
    EffectPad8,
    LinerPad1,
    LinerPad2,
    LinerPad3,
    LinerPad4,
    LinerPad5,
    LinerPad6,
    LinerPad7,
    LinerPad8,
  };
  Q_ENUM(Value)
  static constexpr int kCount = 65;
};

// A deck row's BPM state.
struct BpmState {
  Q_GADGET
 public:
  enum Value { NoTrack = 0, Analysing = 1, Detected = 2, Manual = 3, NoneFound = 4, AnalysisUnavailable = 5 };
  Q_ENUM(Value)
};

// A deck row's last tempo match; any other non-zero code reads as unavailable.
struct TempoMatchResult {
  Q_GADGET
 public:
  enum Value {
    NoMatch = static_cast<int>(TempoMatch::None),
    Exact = static_cast<int>(TempoMatch::Exact),
    Approximate = static_cast<int>(TempoMatch::Approximate),
    OutOfRange = static_cast<int>(TempoMatch::OutOfRange),
    NoBpm = static_cast<int>(TempoMatch::MissingBpm),
    Unavailable = static_cast<int>(TempoMatch::Unavailable),
  };
  Q_ENUM(Value)
};

// The deck panel's BPM buttons (adjust_deck_bpm).
struct BpmCorrectionAction {
  Q_GADGET
 public:
  enum Value { Halve = 0, Double = 1, UseDetected = 2 };
  Q_ENUM(Value)
};

// The window language (MainWindow.language, language_changed).
struct Language {
  Q_GADGET
 public:
  enum Value { English = 0, Spanish = 1 };
  Q_ENUM(Value)
};

// The voice filter choice: off or a high-pass frequency.
struct VoiceFilter {
  Q_GADGET
 public:
  // By the index of its frequency in kVoiceFilterHz.
  enum Value { Off = 0, HighPass70 = 1, HighPass80 = 2, HighPass100 = 3, HighPass120 = 4 };
  Q_ENUM(Value)
  static constexpr int kCount = static_cast<int>(kVoiceFilterHz.size());
  // The high-pass frequency of a choice (0: off; a choice outside the list is off too).
  static constexpr std::uint32_t hz(int choice) {
    return choice >= 0 && choice < kCount ? kVoiceFilterHz[static_cast<std::size_t>(choice)] : 0;
  }
  // The choice of a frequency; one that is not in the list is Off.
  static constexpr int choice(std::uint32_t hz) {
    for (int i = 1; i < kCount; ++i)
      if (kVoiceFilterHz[static_cast<std::size_t>(i)] == hz) return i;
    return Off;
  }
};

// The control a fixed-target focus request moves to (focus_target); 0 and
// anything unknown mean the crossfader.
struct FocusTarget {
  Q_GADGET
 public:
  enum Value { DefaultTarget = 0, DeckA = 1, DeckB = 2, Microphone = 3, Crossfader = 4 };
  Q_ENUM(Value)
};

// The carts' focus request (focus_request_kind): none, bring "Stop all carts"
// into view, then focus it.
struct CartsFocus {
  Q_GADGET
 public:
  enum Value { NoRequest = 0, ScrollToCarts = 1, FocusCarts = 2 };
  Q_ENUM(Value)
};

// A fixed-target focus request's step (focus_request_state).
struct FocusStep {
  Q_GADGET
 public:
  enum Value { Idle = 0, ScrollToTarget = 1, FocusTargetControl = 2 };
  Q_ENUM(Value)
};

// The View menu's deferred action (pending_view_action).
struct ViewAction {
  Q_GADGET
 public:
  enum Value { NoAction = 0, ToggleQueuePanel = 1, ToggleCartArea = 2, ToggleDiagnostics = 3 };
  Q_ENUM(Value)
};

// The keyboard shortcuts page's capture (capture_state): nothing, the keys
// being captured for the action in pending_action, a captured combination
// waiting for Enter, or the quiet time after a capture ended until the key's
// release. The page shows its step (capture_step).
struct ShortcutCapture {
  Q_GADGET
 public:
  enum Value { Idle = 0, Capturing = 1, AwaitingEnter = 2, JustEnded = 3 };
  Q_ENUM(Value)
  // Nothing, waiting for the keys, or a captured combination waiting for Enter.
  enum Step { NoCapture = 0, Waiting = 1, Captured = 2 };
  Q_ENUM(Step)
};

void register_window_codes();

}  // namespace tarvik
