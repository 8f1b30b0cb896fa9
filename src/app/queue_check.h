// The queue keyboard self-check (--queue-check) and the key injection it
// drives the real window with. Three names are queued at start-up; each tick
// with audio advances the check by at most one stage, once the window shows
// what the stage waits for:
//
//   0  three entries: activate the window, focus the queue; once the list
//      has the focus, End                                        -> 1
//   1  the last row selected: Ctrl+Shift+Up                      -> 2
//   2  C.wav selected at row 1, the list focused: Delete          -> 3
//   3  two entries, the list focused: Ctrl+Z                      -> 4
//   4  three entries, C.wav back at row 1: move it to position 1  -> 5
//   5  "1 of 3: C.wav" at row 0, the list focused                 -> 6 (passed)
//
//   cells.queue_stage = run_queue_check(window, cells);
//
// The keys go through the window as a keyboard's would (key_injection.h),
// so the check covers the list's key handling and the shortcut table.
// User-interface thread only.
#pragma once

#include "app/key_injection.h"
#include "app/self_check.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr unsigned kQueueCheckPassed = 6;
inline constexpr const char* kQueueCheckPassedText =
    "Queue keyboard check passed: End, Ctrl+Shift+Up, Delete, Ctrl+Z and destination position preserve track "
    "selection and focus.";

// One step of the check; the stage it reached (unchanged while it waits).
unsigned run_queue_check(MainWindow& window, SelfCheckCells& cells);

}  // namespace tarvik
