/*
 * Drives the real window through a scripted sequence of queue edits, one stage per call. Each
 * stage first tests what the window shows and returns its own number while the result of the
 * previous key is still pending, so the caller simply calls again. The function reads the stage
 * from the shared cells but leaves storing the returned value to the caller.
 */
#include "app/queue_check.h"

#include <QString>

namespace tarvik {

namespace {

bool selection_ends_with(const MainWindow& w, const QString& tail) { return w.selected_track_text().endsWith(tail); }

}  // namespace

unsigned run_queue_check(MainWindow& w, SelfCheckCells& cells) {
  const unsigned stage = cells.queue_stage;
  const Qt::KeyboardModifiers ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
  switch (stage) {
    case 0:
      if (w.queue_count() != 3) return 0;
      // The list takes the focus on the panel's own timer: End is pressed
      // only once it has it, or it would reach some other control.
      if (!cells.queue_focus_requested) {
        activate_window(w);
        w.focus_queue();
        cells.queue_focus_requested = true;
      }
      if (!w.queue_list_has_focus()) return 0;
      press_key(w, Qt::Key_End);
      return 1;
    case 1:
      if (w.selected_queue_row() != 2) return 1;
      press_modifier(w, Qt::Key_Control, Qt::ControlModifier);
      press_modifier(w, Qt::Key_Shift, ctrl_shift);
      press_key(w, Qt::Key_Up, ctrl_shift);
      release_modifier(w, Qt::Key_Control, Qt::ShiftModifier);
      release_modifier(w, Qt::Key_Shift, Qt::NoModifier);
      return 2;
    case 2:
      // The text shows that the track moved, not just the selection: had only the selection gone
      // up from row 2, row 1 would read B.wav.
      if (w.selected_queue_row() != 1 || !w.queue_list_has_focus() || !selection_ends_with(w, "C.wav")) return 2;
      press_key(w, Qt::Key_Delete);
      return 3;
    case 3:
      if (w.queue_count() != 2 || !w.queue_list_has_focus()) return 3;
      press_ctrl(w, Qt::Key_Z);
      return 4;
    case 4:
      if (w.queue_count() != 3 || w.selected_queue_row() != 1 || !selection_ends_with(w, "C.wav")) return 4;
      // Positions count from 1 and rows from 0, so position 1 must show up as row 0 in the next
      // stage.
      w.invoke_move_selected_track_to(1);
      return 5;
    case 5:
      if (w.selected_queue_row() != 0 || !w.queue_list_has_focus() ||
          !w.selected_track_text().startsWith(QStringLiteral("1 of 3: C.wav")))
        return 5;
      return kQueueCheckPassed;
    // A finished check stays at 6 and sends no more keys.
    default:
      return stage;
  }
}

}  // namespace tarvik
