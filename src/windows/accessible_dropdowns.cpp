#include "windows/accessible_dropdowns.h"

#include <QAccessible>
#include <QHash>
#include <QQuickItem>
#include <algorithm>
#include <chrono>
#include <utility>

#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"
#include "windows/kit/request_machine.h"

namespace tarvik {

namespace {

QHash<const QQuickItem*, DropDown*>& drop_downs() {
  static QHash<const QQuickItem*, DropDown*> all;
  return all;
}

// One row of a drop-down's list: its text, selected when current.
class AccessibleRow : public QAccessibleInterface {
 public:
  AccessibleRow(QAccessibleInterface* box, const DropDown* rows, QQuickItem* item, int index)
      : box_(box), rows_(rows), item_(item), index_(index) {}

  bool isValid() const override { return index_ < rows_->row_count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return box_->window(); }
  QAccessibleInterface* parent() const override { return box_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text type) const override {
    return type == QAccessible::Name ? rows_->row_text(index_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return box_->rect(); }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const bool current = item_->property("currentIndex").toInt() == index_;
    state.selectable = true;
    state.focusable = true;
    state.selected = current;
    state.focused = rows_->list_open() && rows_->focused_row() == index_ && item_->hasActiveFocus();
    state.disabled = !item_->isEnabled();
    state.invisible = !current && !box_->state().expanded;
    return state;
  }

 private:
  QAccessibleInterface* box_;
  const DropDown* rows_;
  QQuickItem* item_;
  int index_;
};

// The boxes waiting for the end of the pass: a new choice to say, a list
// that closed. Two requests of one machine, each step taking all its boxes.
struct Waiting {
  std::vector<QPointer<QQuickItem>> choices, closed;
};
Waiting& waiting() {
  static Waiting w;
  return w;
}

// The box's drop-down, made with its interface (null: the box is gone or
// none is one).
DropDown* made(QQuickItem* box) {
  if (!box || !QAccessible::queryAccessibleInterface(box)) return nullptr;
  return drop_downs().value(box);
}

template <class Step>
void each_box(std::vector<QPointer<QQuickItem>>& boxes, Step step);

RequestMachine& pass_requests() {
  // Made once and kept to the end: the boxes of every window use it.
  static RequestMachine* machine = [] {
    auto* m = new RequestMachine(std::chrono::milliseconds(0));
    m->add([] { return !waiting().choices.empty(); },
           [] { each_box(waiting().choices, [](DropDown& d) { d.say_choice(); }); });
    m->add([] { return !waiting().closed.empty(); },
           [] { each_box(waiting().closed, [](DropDown& d) { d.focus_back(); }); });
    return m;
  }();
  return *machine;
}

template <class Step>
void each_box(std::vector<QPointer<QQuickItem>>& boxes, Step step) {
  for (const QPointer<QQuickItem>& box : std::exchange(boxes, {}))
    if (DropDown* d = made(box)) step(*d);
  pass_requests().update();
}

}  // namespace

DropDown::DropDown(QQuickItem* box, QAccessibleInterface* control) : box_(box), control_(control) {
  drop_downs().insert(box, this);
  watch();
}

DropDown::~DropDown() {
  if (drop_downs().value(box_) == this) drop_downs().remove(box_);
  for (QAccessibleInterface* row : rows_)
    if (row) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(row));
}

int DropDown::row_count() const { return std::max(0, box_->property("count").toInt()); }

bool DropDown::list_open() const { return box_->property("highlightedIndex").toInt() >= 0; }

int DropDown::focused_row() const { return box_->property(list_open() ? "highlightedIndex" : "currentIndex").toInt(); }

QString DropDown::row_text(int index) const {
  QString text;
  QMetaObject::invokeMethod(box_, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, index));
  return text;
}

QAccessibleInterface* DropDown::row(int index) const {
  if (index < 0 || index >= row_count()) return nullptr;
  if (static_cast<std::size_t>(index) >= rows_.size()) rows_.resize(static_cast<std::size_t>(index) + 1, nullptr);
  QAccessibleInterface*& row = rows_[static_cast<std::size_t>(index)];
  if (!row) {
    row = new AccessibleRow(control_, this, box_, index);
    QAccessible::registerAccessibleInterface(row);
  }
  return row;
}

int DropDown::index_of(const QAccessibleInterface* row) const {
  const auto at = std::find(rows_.begin(), rows_.end(), row);
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

QAccessibleInterface* DropDown::focused() const {
  if (!box_->hasActiveFocus() || !list_open()) return nullptr;
  return row(focused_row());
}

DropDown* DropDown::of(QQuickItem* box) { return box->hasActiveFocus() ? made(box) : nullptr; }

// Moving through the open list speaks the row reached: it takes the focus a
// reader follows (Qt 6.4 reports nothing for the open list's highlight).
void DropDown::row_moved() {
  const int at = focused_row();
  if (!box_->hasActiveFocus() || at < 0 || at >= row_count()) return;
  QAccessibleEvent event(row(at), QAccessible::Focus);
  send_accessible_event(&event);
}

// A new choice in the closed box (an arrow, or the program while the box has
// the focus) is said as the box's new value once the pass is over, with the
// box keeping the focus: a reader then speaks the choice's outcome written
// on the box, and where-am-I names the box. A choice the program put back in
// the same pass (a refused one) says nothing: the box shows what it showed.
void DropDown::choice_changed() {
  if (std::exchange(choice_waits_, true)) return;
  waiting().choices.emplace_back(box_);
  pass_requests().update();
}

void DropDown::say_choice() {
  choice_waits_ = false;
  const int at = box_->property("currentIndex").toInt();
  if (!box_->hasActiveFocus() || list_open() || at == heard_row_ || at < 0 || at >= row_count()) return;
  heard_row_ = at;
  say(row_text(at));
}

// The list closed (Return, Escape, a click): the box takes the focus back,
// so a reader says it with the value it now has. Return sets the current row
// before the list closes; the box speaks once both are done.
void DropDown::list_closed() {
  waiting().closed.emplace_back(box_);
  pass_requests().update();
}

// Focus says the box with its chosen row.
void DropDown::took_focus() { heard_row_ = box_->property("currentIndex").toInt(); }

void DropDown::focus_back() {
  if (!box_->hasActiveFocus()) return;
  took_focus();
  QAccessibleEvent event(box_, QAccessible::Focus);
  send_accessible_event(&event);
}

// Says `sentence` for the box, leaving its description as it was: a reader
// speaks a description's change for the object it is on.
void DropDown::say(const QString& sentence) {
  said_ = sentence;
  QAccessibleEvent said(control_, QAccessible::DescriptionChanged);
  send_accessible_event(&said);
  said_.clear();
  QAccessibleEvent back(control_, QAccessible::DescriptionChanged);
  send_accessible_event(&back);
}

// The list's moves and its closing while the box has the focus, and the
// box's own choices, for as long as the box lives.
void DropDown::watch() {
  QQuickItem* box = box_;
  // Return changes the current row while the list is still open: the box
  // speaks its new value once the list has closed.
  watch_property(box, "currentIndex", [box] {
    if (DropDown* d = of(box); d && !d->list_open()) d->choice_changed();
  });
  // Opening the list and moving in it begin a new action: the result said
  // for the last choice is not said again when the list closes.
  watch_property(box, "highlightedIndex", [box] {
    if (DropDown* d = of(box); d && d->list_open()) {
      withdraw_notice(box);
      d->row_moved();
    }
  });
  // "down" ends when the list closes (and when a press ends that opened none).
  watch_property(box, "down", [box] {
    if (box->property("down").toBool()) return;
    if (DropDown* d = of(box)) d->list_closed();
  });
  watch_property(box, "activeFocus", [box] {
    if (DropDown* d = of(box)) d->took_focus();
  });
  // The user's choice is a new action: the result said for the last one
  // (a refusal) no longer holds.
  watch_signal(box, "activated(int)", [box] { withdraw_notice(box); });
}

}  // namespace tarvik
