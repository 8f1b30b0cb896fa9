// The closed drop-down (a combo box) as a reader meets it, beside the
// control of accessible_controls.h: one row per entry, and the box keeping
// the focus itself. A new choice in the closed box is said through the box's
// description (a reader speaks only what is written on the object it is on:
// the choice's result then reaches it, and where-am-I names the box); in the
// open list the highlighted row gets the focus event (Qt 6.4 reports none),
// and the box takes the focus back when its list closes, so its new value is
// said; the next choice, or opening the list, withdraws the last one's
// result. The steps that wait for the end of an event-loop pass (a choice
// the program may still put back, the list's closing) are requests of a
// request machine.
//
//   DropDown rows(box, control);   // the box's accessible interface makes it
//   rows.row(2);                   // the third row's interface
//   rows.said();                   // the description while a choice is said
//
// User-interface thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <vector>

class QAccessibleInterface;
class QQuickItem;

namespace tarvik {

class DropDown {
 public:
  // The rows of `box`, whose accessible interface is `control`, and the
  // watchers of its list and choices (for as long as the box lives).
  DropDown(QQuickItem* box, QAccessibleInterface* control);
  ~DropDown();
  DropDown(const DropDown&) = delete;
  DropDown& operator=(const DropDown&) = delete;

  int row_count() const;
  // The list is open while a row is highlighted (Qt keeps -1 otherwise);
  // reading the popup itself would make the list of a box never opened.
  bool list_open() const;
  // The row a reader is on: the highlighted one while the list is open (its
  // current row changes only on Return), else the chosen one.
  int focused_row() const;
  QString row_text(int index) const;
  // A row's interface (null out of range), the index of one (-1: none), and
  // the open list's highlighted row while the box has the focus (null: the
  // closed box keeps the focus itself).
  QAccessibleInterface* row(int index) const;
  int index_of(const QAccessibleInterface* row) const;
  QAccessibleInterface* focused() const;
  // The sentence being said through the box's description, else empty.
  QString said() const { return said_; }

  // The steps of the end of a pass (requests of the drop-downs' machine):
  // a new choice said, unless the program put it back; the focus back on
  // the box once its list has closed.
  void say_choice();
  void focus_back();

 private:
  // The box's drop-down, made with its interface (null: none is one).
  static DropDown* of(QQuickItem* box);
  void watch();
  void row_moved();
  void choice_changed();
  void list_closed();
  void took_focus();
  void say(const QString& sentence);

  QQuickItem* box_;
  QAccessibleInterface* control_;
  mutable std::vector<QAccessibleInterface*> rows_;
  QString said_;
  // The chosen row a reader last heard with the closed box, and whether a
  // change of it waits for the end of the pass.
  int heard_row_ = -1;
  bool choice_waits_ = false;
};

}  // namespace tarvik
