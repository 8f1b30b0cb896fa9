// The keyboard shortcut list's mechanics: which row is current, the scroll
// position, the rows' navigation keys and the focus request that follows a
// selection. One object per list, created by ui/pages/ShortcutList.qml and
// destroyed with it; the rows are plain views that call in here.
//
//   ShortcutListState {
//       actions: settingsWindow.shortcut_action_list            // one row per entry
//       keys: settingsWindow.shortcut_rows                      // entry n: row n's key, "" for none
//       current_row: settingsWindow.selected_shortcut_action   // written back on change
//       visible_height: view.height
//       content_y: view.contentY                                // the view follows content_y
//       onFocus_requested: (row) => rows.itemAt(row).forceActiveFocus()
//   }
//
// action_name(n) and key_entry(n) read the models ("" for a missing
// entry); bindings that use them also read action_revision or key_revision,
// which rise with every change of that model. Rows are 40 px tall. content_y is the view's contentY, the opposite sign
// of the list's scroll offset, which is kept as a float and never clamped.
// select_row() clamps to the rows, makes the row current, scrolls it into
// view and raises focus_serial (saturating); the row current at that moment
// gets a focus request that one 10 ms tick later names it in
// focus_requested. A change of current_row from outside neither scrolls nor
// focuses. Tests call tick() themselves and read timer_active().
// User-interface thread only.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>

#include "windows/kit/request_machine.h"

namespace tarvik {

class ShortcutListState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QAbstractItemModel* actions READ actions WRITE set_actions NOTIFY actions_changed)
  Q_PROPERTY(QAbstractItemModel* keys READ keys WRITE set_keys NOTIFY keys_changed)
  Q_PROPERTY(int row_count READ row_count NOTIFY row_count_changed)
  Q_PROPERTY(int action_revision READ action_revision NOTIFY action_revision_changed)
  Q_PROPERTY(int key_revision READ key_revision NOTIFY key_revision_changed)
  Q_PROPERTY(int current_row READ current_row WRITE set_current_row NOTIFY current_row_changed)
  Q_PROPERTY(double visible_height READ visible_height WRITE set_visible_height NOTIFY visible_height_changed)
  Q_PROPERTY(double content_y READ content_y WRITE set_content_y NOTIFY content_y_changed)
  Q_PROPERTY(int page_rows READ page_rows NOTIFY visible_height_changed)
  Q_PROPERTY(int focus_serial READ focus_serial NOTIFY focus_serial_changed)
  Q_PROPERTY(int focus_row READ focus_row NOTIFY focus_row_changed)

 public:
  static constexpr int kRowHeight = 40;
  static constexpr int kIntervalMs = 10;

  explicit ShortcutListState(QObject* parent = nullptr);

  QAbstractItemModel* actions() const { return actions_; }
  void set_actions(QAbstractItemModel* model);
  QAbstractItemModel* keys() const { return keys_; }
  void set_keys(QAbstractItemModel* model);
  int row_count() const { return actions_ ? actions_->rowCount() : 0; }
  int action_revision() const { return action_revision_; }
  int key_revision() const { return key_revision_; }
  Q_INVOKABLE QString action_name(int row) const { return entry(actions_, row); }
  Q_INVOKABLE QString key_entry(int row) const { return entry(keys_, row); }
  int current_row() const { return current_row_; }
  void set_current_row(int row);
  double visible_height() const { return visible_height_; }
  void set_visible_height(double height);
  double content_y() const { return -double(offset_); }
  void set_content_y(double y);
  // The Page Up/Down step: whole rows in the view, at least one.
  int page_rows() const;
  int focus_serial() const { return focus_serial_; }
  // The row waiting for its focus tick; -1 when none.
  int focus_row() const { return focus_row_; }

  Q_INVOKABLE void select_row(double row);
  Q_INVOKABLE void scroll_row_into_view(int row);
  // A row gained the keyboard focus: it becomes current and comes into view.
  Q_INVOKABLE void row_focused(int row);
  // A key pressed on `row`: the navigation keys without a modifier select
  // their target; true when the key is used up.
  Q_INVOKABLE bool row_key(int row, int key, int modifiers);
  // One 10 ms tick: the waiting row's focus request fires.
  Q_INVOKABLE void tick();

  bool timer_active() const { return requests_.timer_active(1); }
  void set_manual_timers(bool manual) { requests_.set_manual(manual); }

 Q_SIGNALS:
  void actions_changed();
  void keys_changed();
  void row_count_changed();
  void action_revision_changed();
  void key_revision_changed();
  void current_row_changed();
  void visible_height_changed();
  void content_y_changed();
  void focus_serial_changed();
  void focus_row_changed();
  void focus_requested(int row);

 private:
  static QString entry(const QAbstractItemModel* model, int row);
  // Follows `model` into `slot`; each change raises `revision`.
  void watch(QPointer<QAbstractItemModel>& slot, QAbstractItemModel* model, int& revision,
             void (ShortcutListState::*revised)());
  void set_offset(double offset);
  void set_focus_row(int row);

  QPointer<QAbstractItemModel> actions_;
  QPointer<QAbstractItemModel> keys_;
  int action_revision_ = 0;
  int key_revision_ = 0;
  int last_row_count_ = 0;
  int current_row_ = 0;
  double visible_height_ = 0;
  float offset_ = 0;
  int focus_serial_ = 0;
  int focus_row_ = -1;
  RequestMachine requests_{std::chrono::milliseconds(kIntervalMs)};
};

}  // namespace tarvik
