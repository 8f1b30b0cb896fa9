/*
 * Keeps a list's current row, scroll offset and waiting focus row in step with its models, keys
 * and selections. A navigation key goes through row_key() to select_row(), which clamps the
 * target, scrolls to it and leaves it in focus_row_ until tick() announces it. Both models share
 * one change handler, but the row count comes from the actions model alone. The setters return
 * early on an equal value, which lets two-way bindings settle.
 */
#include "windows/settings/shortcut_list_state.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarvik {

namespace {

// A row target worked out in double precision, as a saturating int.
int saturated(double v) {
  // NaN and out-of-range values are dealt with first, because casting them to int is undefined
  // behaviour.
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

ShortcutListState::ShortcutListState(QObject* parent) : QObject(parent) {
  requests_.add([this] { return focus_row_ >= 0; }, [this] { tick(); });
}

QString ShortcutListState::entry(const QAbstractItemModel* model, int row) {
  if (!model || row < 0 || row >= model->rowCount()) return {};
  return model->data(model->index(row, 0), Qt::DisplayRole).toString();
}

void ShortcutListState::watch(QPointer<QAbstractItemModel>& slot, QAbstractItemModel* model, int& revision,
                              void (ShortcutListState::*revised)()) {
  if (slot) disconnect(slot, nullptr, this, nullptr);
  slot = model;
  auto changed = [this, &revision, revised] {
    ++revision;
    emit(this->*revised)();
    const int count = row_count();
    if (count != last_row_count_) {
      last_row_count_ = count;
      emit row_count_changed();
    }
  };
  if (model) {
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    // QPointer is already null when destroyed arrives, so a deleted actions model counts as 0 rows
    // here.
    connect(model, &QObject::destroyed, this, changed);
  }
  // Swapping the model, even for null, counts as a change too, so bindings read the entries again.
  changed();
}

void ShortcutListState::set_actions(QAbstractItemModel* model) {
  if (model == actions_) return;
  watch(actions_, model, action_revision_, &ShortcutListState::action_revision_changed);
  emit actions_changed();
}

void ShortcutListState::set_keys(QAbstractItemModel* model) {
  if (model == keys_) return;
  watch(keys_, model, key_revision_, &ShortcutListState::key_revision_changed);
  emit keys_changed();
}

void ShortcutListState::set_current_row(int row) {
  if (row == current_row_) return;
  current_row_ = row;
  emit current_row_changed();
}

void ShortcutListState::set_visible_height(double height) {
  if (height == visible_height_) return;
  visible_height_ = height;
  emit visible_height_changed();
}

void ShortcutListState::set_content_y(double y) { set_offset(-y); }

void ShortcutListState::set_offset(double offset) {
  // Compared after narrowing to float: a double that rounds to the stored offset emits nothing.
  const float stored = static_cast<float>(offset);
  if (stored == offset_) return;
  offset_ = stored;
  emit content_y_changed();
}

int ShortcutListState::page_rows() const {
  return std::max(1, saturated(std::floor(visible_height_ / kRowHeight)));
}

void ShortcutListState::scroll_row_into_view(int row) {
  const double top = double(row) * kRowHeight;
  const double bottom = (double(row) + 1) * kRowHeight;
  if (top + double(offset_) < 0) set_offset(-top);
  // Tested against the offset the line above may have changed, so in a view lower than one row the
  // bottom edge wins. With height 100 and offset 0, row 5 ends at 240 and the offset becomes -140.
  if (double(offset_) + bottom > visible_height_) set_offset(visible_height_ - bottom);
}

void ShortcutListState::select_row(double row) {
  // A target that is no number counts as row 0.
  const float last = static_cast<float>(row_count()) - 1.0f;
  const float target = std::isnan(row) ? 0.0f : static_cast<float>(row);
  // The lower bound is applied last: an empty list gives last = -1 and still ends at row 0.
  set_current_row(saturated(std::max(std::min(last, target), 0.0f)));
  scroll_row_into_view(current_row_);
  if (focus_serial_ < INT_MAX) ++focus_serial_;
  emit focus_serial_changed();
  set_focus_row(current_row_);
}

void ShortcutListState::row_focused(int row) {
  set_current_row(row);
  scroll_row_into_view(row);
}

bool ShortcutListState::row_key(int row, int key, int modifiers) {
  if (Qt::KeyboardModifiers(modifiers) & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier))
    return false;
  double target = 0;
  switch (key) {
    case Qt::Key_Down: target = double(row) + 1; break;
    case Qt::Key_Up: target = double(row) - 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = double(row_count()) - 1; break;
    case Qt::Key_PageDown: target = double(row) + page_rows(); break;
    case Qt::Key_PageUp: target = double(row) - page_rows(); break;
    default: return false;
  }
  // Targets may lie outside the list, as select_row() clamps them: Down on the last row selects it
  // again.
  select_row(saturated(target));
  return true;
}

void ShortcutListState::tick() {
  const int row = focus_row_;
  if (row < 0) return;
  // Cleared before the signal, so a row selected by a handler stays waiting for the next tick.
  set_focus_row(-1);
  emit focus_requested(row);
}

void ShortcutListState::set_focus_row(int row) {
  if (row == focus_row_) return;
  focus_row_ = row;
  emit focus_row_changed();
  requests_.update();
}

}  // namespace tarvik
