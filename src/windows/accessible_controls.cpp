#include "windows/accessible_controls.h"

#include "windows/accessible_captions.h"
#include "windows/accessible_page_controls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleObject>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "windows/accessible_dropdowns.h"
#include "windows/accessible_events.h"
#include "windows/accessible_menus.h"
#include "windows/accessible_text.h"
#include "windows/kit/request_machine.h"

namespace tarvik {

QObject* accessible_attached(const QObject* item) {
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickAccessibleAttached")) return child;
  }
  return nullptr;
}

namespace {

enum class Kind { Button, CheckBox, Slider, TextField, SpinBox, ComboBox, MenuTitle, MenuEntry };


// A component made from a QML file has the file's name as its class name
// ("UserButton_QMLTYPE_5"); one built on a wrapper has the wrapper among its
// super classes. Qt's own controls answer by their C++ class.
std::optional<Kind> control_kind(const QObject* object) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    const QByteArrayView name(mo->className());
    if (name.startsWith("UserButton_QMLTYPE")) return Kind::Button;
    if (name.startsWith("UserCheckBox_QMLTYPE")) return Kind::CheckBox;
    if (name.startsWith("UserSlider_QMLTYPE")) return Kind::Slider;
    // A text area is a field of several lines: the same text, caret and
    // selection (Qt 6.4's own answers an empty attribute run at every
    // offset, so a reader says no line of it).
    if (name == "QQuickTextField" || name == "QQuickTextArea") return Kind::TextField;
    if (name == "QQuickSpinBox") return Kind::SpinBox;
    if (name == "QQuickComboBox") return Kind::ComboBox;
    if (name == "QQuickMenuBarItem") return Kind::MenuTitle;
    if (name == "QQuickMenuItem") return Kind::MenuEntry;
  }
  return std::nullopt;
}

bool ignored(const QQuickItem* item) {
  const QObject* attached = accessible_attached(item);
  return attached && attached->property("ignored").toBool();
}

void set_ignored(QQuickItem* item) {
  if (QObject* attached = accessible_attached(item)) attached->setProperty("ignored", true);
}

constexpr double kMinimumChange = 0.000001;

}  // namespace

// The items a screen reader sees under `item`, as Qt lists them: an item
// with an Accessible attached object that is not ignored stands for itself,
// any other item for its own children. Scroll bars carry nothing a presenter
// uses (the keys scroll the window) and a scroll view is only a frame: Qt
// 6.4 lists both, the view as an unnamed panel; they are marked ignored
// here, so Qt's own lists below skip them too.
void accessible_children(QQuickItem* item, std::vector<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (child->inherits("QQuickScrollBar")) {
      set_ignored(child);
      continue;
    }
    if (child->inherits("QQuickScrollView")) set_ignored(child);
    if ((accessible_attached(child) && !ignored(child)) || is_menu_popup(child)) {
      out.push_back(child);
    } else {
      accessible_children(child, out);
    }
  }
}

// A child of a list made by accessible_children(), and the index of one.
QAccessibleInterface* child_in(const std::vector<QQuickItem*>& all, int index) {
  if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
  return QAccessible::queryAccessibleInterface(all[index]);
}

int index_in(const std::vector<QQuickItem*>& all, const QAccessibleInterface* child) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (child && child->object() == all[i]) return static_cast<int>(i);
  }
  return -1;
}

QRect screen_rect(const QQuickItem* item) {
  QQuickWindow* w = item->window();
  if (!w) return {};
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

// The nearest accessible ancestor, as Qt finds it for its own items: the
// window for an item directly under its content.
QAccessibleInterface* accessible_parent(QQuickItem* item) {
  QQuickWindow* w = item->window();
  QQuickItem* content = w ? w->contentItem() : nullptr;
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (p == content) break;
    if ((!accessible_attached(p) || ignored(p)) && !is_menu_popup(p)) continue;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p)) return iface;
  }
  return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

namespace {

// Qt 6.4 sends no event when a control becomes available or not. The watch
// dies with the item; the interface is looked up afresh.
void report_enabled_changes(QQuickItem* item) {
  watch_property(item, "enabled", [item] {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
  });
}

// A text field's edits as a reader follows them, from the field itself: Qt
// 6.4 sends no text event for what the user types or deletes (only for a
// program's write, as the whole text replaced) and none for a selection, so
// Backspace never said the character it took and Ctrl+A never "selected".
// Each user edit goes out as the piece removed and the piece inserted;
// each change of the selection while the field has the focus as a
// selection event.
class FieldEdits : public QObject {
 public:
  explicit FieldEdits(QQuickItem* field) : QObject(field), field_(field), text_(text()) {
    connect_signal("textEdited()", &FieldEdits::edited);
    connect_signal("textChanged()", &FieldEdits::changed);
    connect_signal("selectedTextChanged()", &FieldEdits::selection_changed);
  }

 private:
  QString text() const { return field_->property("text").toString(); }

  void connect_signal(const char* signature, void (FieldEdits::*slot)()) {
    const QMetaObject* mo = field_->metaObject();
    const int index = mo->indexOfSignal(signature);
    if (index < 0) return;
    auto* watch = new detail::PropertyWatch(this, [this, slot] { (this->*slot)(); });
    const QMetaMethod fire = watch->metaObject()->method(watch->metaObject()->indexOfSlot("fire()"));
    QObject::connect(field_, mo->method(index), watch, fire);
  }

  // Comes before textChanged, with the new text in place: text_ is still the old one.
  void edited() {
    const QString now = text();
    const TextEdit edit = text_edit(text_, now);
    text_ = now;
    if (!edit.removed.isEmpty()) {
      QAccessibleTextRemoveEvent event(field_, edit.at, edit.removed);
      send_accessible_event(&event);
    }
    if (!edit.inserted.isEmpty()) {
      QAccessibleTextInsertEvent event(field_, edit.at, edit.inserted);
      send_accessible_event(&event);
    }
  }
  void changed() { text_ = text(); }

  // The selected text changes before the field's selection start and end
  // do: they are read once the change is through.
  void selection_changed() {
    if (selection_due_) return;
    selection_due_ = true;
    QMetaObject::invokeMethod(this, [this] {
      selection_due_ = false;
      const std::pair<int, int> now{field_->property("selectionStart").toInt(), field_->property("selectionEnd").toInt()};
      if (now == selection_ || !field_->hasActiveFocus()) return;
      selection_ = now;
      QAccessibleTextSelectionEvent event(field_, now.first, now.second);
      send_accessible_event(&event);
    }, Qt::QueuedConnection);
  }

  QQuickItem* field_;
  QString text_;
  bool selection_due_ = false;
  std::pair<int, int> selection_{0, 0};
};

// A value as a reader speaks it: rounded two places below the step, so a
// float's noise (7.62939453125e-06, -15.000000953674316) reads as 0 and -15.
double spoken_number(double value, double step) {
  int places = 2;
  if (step > 0) places += std::max(0, static_cast<int>(std::ceil(-std::log10(step))));
  places = std::min(places, 6);
  const double scale = std::pow(10.0, places);
  const double rounded = std::round(value * scale) / scale;
  return rounded == 0.0 ? 0.0 : rounded;
}


// ---------------------------------------------------------------------------
// One control item. The kind decides role, states, actions and interfaces.
class AccessibleControl : public QAccessibleObject,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  AccessibleControl(QQuickItem* item, Kind kind) : QAccessibleObject(item), kind_(kind) {
    report_enabled_changes(item);
    // A menu entry takes the focus when its menu opens or an arrow moves
    // to it; Qt 6.4 reports it only when the entry was made while a reader
    // ran. A second report in the same pass is dropped by the event filter.
    if (kind == Kind::MenuEntry) {
      watch_property(item, "activeFocus", [item] {
        if (!item->hasActiveFocus()) return;
        report_open_popup(item);
        QAccessibleEvent event(item, QAccessible::Focus);
        send_accessible_event(&event);
      });
    }
    if (kind == Kind::ComboBox) drop_down_ = std::make_unique<DropDown>(item, this);
    if (kind == Kind::TextField && !is_password()) new FieldEdits(item);
  }

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  Kind kind() const { return kind_; }

  QWindow* window() const override { return item()->window(); }
  QRect rect() const override { return screen_rect(item()); }

  QAccessibleInterface* parent() const override { return accessible_parent(item()); }
  // Only a list's rows are children; a control's inner parts (the text of a
  // combo box or spin box, a field's placeholder) are not.
  int childCount() const override { return drop_down_ ? drop_down_->row_count() : 0; }
  QAccessibleInterface* child(int index) const override { return drop_down_ ? drop_down_->row(index) : nullptr; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return drop_down_ ? drop_down_->index_of(child) : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // The closed box keeps the focus itself (a reader says its name with its
  // value, and speaks what is said through its description); only the open
  // list's highlighted row has it.
  QAccessibleInterface* focusChild() const override { return drop_down_ ? drop_down_->focused() : nullptr; }

  QAccessible::Role role() const override {
    switch (kind_) {
      case Kind::Button: return QAccessible::Button;
      case Kind::CheckBox: return QAccessible::CheckBox;
      case Kind::Slider: return QAccessible::Slider;
      case Kind::TextField: return QAccessible::EditableText;
      case Kind::SpinBox: return QAccessible::SpinBox;
      case Kind::ComboBox: return QAccessible::ComboBox;
      // Qt 6.4 calls a menu title a menu bar; AT-SPI's bridge has no plain menu role.
      case Kind::MenuTitle: return QAccessible::PopupMenu;
      // AT-SPI's bridge has no check menu item: a check entry reads as a
      // check box, so a reader says "checked" and "not checked".
      case Kind::MenuEntry: return item()->property("checkable").toBool() ? QAccessible::CheckBox : QAccessible::MenuItem;
    }
    return QAccessible::NoRole;
  }

  QString text(QAccessible::Text type) const override {
    const QObject* attached = accessible_attached(item());
    switch (type) {
      case QAccessible::Name: {
        if (kind_ == Kind::MenuTitle || kind_ == Kind::MenuEntry) {
          return without_access_marks(item()->property("text").toString());
        }
        QString name = attached ? attached->property("name").toString() : QString();
        if (name.isEmpty() && (kind_ == Kind::Button || kind_ == Kind::CheckBox)) {
          name = item()->property("text").toString();
        }
        return name;
      }
      case QAccessible::Description:
        // A choice being said through the description.
        if (drop_down_ && !drop_down_->said().isEmpty()) return drop_down_->said();
        // Orca 43 speaks a slider's number, not a value text: a slider
        // with one says it as its description too.
        if (!value_text().isEmpty()) return value_text();
        return attached ? attached->property("description").toString() : QString();
      case QAccessible::Value:
        if (kind_ == Kind::TextField) return field_text();
        if (kind_ == Kind::ComboBox) return item()->property("displayText").toString();
        if (kind_ == Kind::SpinBox) return item()->property("displayText").toString();
        return value_text();
      default:
        return {};
    }
  }

  void setText(QAccessible::Text type, const QString& text) override {
    if (kind_ == Kind::TextField && type == QAccessible::Value) user_edit(text);
  }

  QAccessible::State state() const override {
    QQuickItem* it = item();
    QAccessible::State state;
    state.disabled = !it->isEnabled();
    state.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
    // A control takes Tab by its focus policy (Qt 6.4 reads only activeFocusOnTab).
    const QVariant policy = it->property("focusPolicy");
    state.focusable = it->activeFocusOnTab() || (policy.isValid() && (policy.toInt() & Qt::TabFocus)) ||
                      kind_ == Kind::TextField || kind_ == Kind::MenuEntry;
    state.focused = it->hasActiveFocus();
    switch (kind_) {
      case Kind::Button:
      case Kind::CheckBox:
      case Kind::MenuEntry:
        state.checkable = kind_ == Kind::CheckBox || it->property("checkable").toBool();
        state.checked = state.checkable && it->property("checked").toBool();
        state.pressed = it->property("pressed").toBool();
        if (kind_ == Kind::MenuEntry) state.focused = state.focused || it->property("highlighted").toBool();
        break;
      case Kind::TextField:
        state.readOnly = it->property("readOnly").toBool();
        state.editable = !state.readOnly;
        state.multiLine = it->inherits("QQuickTextArea");
        state.selectableText = true;
        state.passwordEdit = is_password();
        break;
      case Kind::SpinBox:
        state.editable = it->property("editable").toBool();
        break;
      case Kind::ComboBox:
      case Kind::MenuTitle: {
        state.expandable = true;
        state.hasPopup = true;
        const QObject* popup = popup_of();
        state.expanded = popup && popup->property("visible").toBool();
        state.collapsed = !state.expanded;
        break;
      }
      case Kind::Slider:
        break;
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && (kind_ == Kind::Slider || kind_ == Kind::SpinBox)) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    if (type == QAccessible::TextInterface && (kind_ == Kind::TextField || kind_ == Kind::ComboBox)) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface && kind_ == Kind::TextField) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return nullptr;
  }

  // ---- actions ----
  QStringList actionNames() const override {
    switch (kind_) {
      case Kind::Button: return {pressAction(), setFocusAction()};
      case Kind::CheckBox: return {toggleAction(), pressAction(), setFocusAction()};
      case Kind::Slider:
      case Kind::SpinBox: return {increaseAction(), decreaseAction(), setFocusAction()};
      case Kind::TextField: return {setFocusAction()};
      case Kind::ComboBox: return {pressAction(), showMenuAction(), setFocusAction()};
      case Kind::MenuTitle:
      case Kind::MenuEntry: return {pressAction()};
    }
    return {};
  }

  void doAction(const QString& name) override {
    QQuickItem* it = item();
    if (name == setFocusAction()) {
      it->forceActiveFocus(Qt::OtherFocusReason);
      return;
    }
    if (!it->isEnabled()) return;
    switch (kind_) {
      case Kind::SpinBox: {
        if (name != increaseAction() && name != decreaseAction()) return;
        const int step = std::max(1, it->property("stepSize").toInt());
        const int value = it->property("value").toInt() + (name == increaseAction() ? step : -step);
        spin_to(std::clamp(value, spin_low(), spin_high()));
        return;
      }
      case Kind::ComboBox:
        if (name != pressAction() && name != showMenuAction()) return;
        if (QObject* popup = popup_of()) QMetaObject::invokeMethod(popup, "open");
        return;
      case Kind::MenuTitle:
      case Kind::MenuEntry:
        // A click: the entry flips its check, the menu runs it and closes.
        if (name != pressAction()) return;
        if (kind_ == Kind::MenuEntry && it->property("checkable").toBool()) QMetaObject::invokeMethod(it, "toggle");
        QMetaObject::invokeMethod(it, "clicked");
        return;
      default:
        break;
    }
    // The wrapper's own handlers of Accessible.pressAction, toggleAction,
    // increaseAction and decreaseAction do what a click or an arrow key does.
    const char* signal = nullptr;
    if (kind_ == Kind::Slider) {
      if (name == increaseAction()) signal = "increaseAction";
      if (name == decreaseAction()) signal = "decreaseAction";
    } else if (kind_ == Kind::Button || kind_ == Kind::CheckBox) {
      if (name == pressAction()) signal = "pressAction";
      if (kind_ == Kind::CheckBox && name == toggleAction()) signal = "toggleAction";
    }
    QObject* attached = accessible_attached(it);
    if (!signal || !attached) return;
    QMetaObject::invokeMethod(attached, signal);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // ---- value (sliders, spin boxes) ----
  QVariant currentValue() const override {
    if (kind_ == Kind::SpinBox) return item()->property("value").toInt();
    return spoken_number(item()->property("value").toDouble(), item()->property("stepSize").toDouble());
  }
  QVariant maximumValue() const override {
    if (kind_ == Kind::SpinBox) return spin_high();
    return std::max(item()->property("from").toDouble(), item()->property("to").toDouble());
  }
  QVariant minimumValue() const override {
    if (kind_ == Kind::SpinBox) return spin_low();
    return std::min(item()->property("from").toDouble(), item()->property("to").toDouble());
  }
  // A wrapper slider may tell a finer step than its keys take.
  QVariant minimumStepSize() const override {
    const QVariant told = item()->property("accessibleStep");
    return told.isValid() ? told : item()->property("stepSize");
  }

  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || !item()->isEnabled()) return;
    if (kind_ == Kind::SpinBox) {
      // Out of range is refused, not clamped.
      const double whole = std::round(number);
      if (whole < spin_low() || whole > spin_high()) return;
      spin_to(static_cast<int>(whole));
      return;
    }
    slide_to(number);
  }

  // ---- text (text fields; a combo box's chosen text, which Orca 43 reads
  // only from a text interface: not from the value, nor from the rows
  // without a selection interface, which Qt 6.4 has not) ----
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || kind_ != Kind::TextField || is_password()) return;
    *start = item()->property("selectionStart").toInt();
    *end = item()->property("selectionEnd").toInt();
  }
  int selectionCount() const override {
    int start = 0, end = 0;
    selection(0, &start, &end);
    return start != end ? 1 : 0;
  }
  void addSelection(int start, int end) override { select(start, end); }
  void removeSelection(int) override {
    const int caret = cursorPosition();
    select(caret, caret);
  }
  void setSelection(int, int start, int end) override { select(start, end); }
  int cursorPosition() const override {
    return kind_ == Kind::TextField ? item()->property("cursorPosition").toInt() : 0;
  }
  void setCursorPosition(int position) override {
    if (kind_ == Kind::TextField) item()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
  }
  QString text(int start, int end) const override {
    const QString all = shown_text();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(shown_text().size()); }
  QRect characterRect(int offset) const override {
    if (kind_ != Kind::TextField) return rect();
    QRectF r;
    QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, offset));
    QQuickWindow* w = item()->window();
    if (!w) return {};
    const QRectF scene = item()->mapRectToScene(r);
    return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    QQuickWindow* w = item()->window();
    if (!w || kind_ != Kind::TextField) return -1;
    const QPointF local = item()->mapFromScene(QPointF(w->mapFromGlobal(point)));
    int offset = -1;
    QMetaObject::invokeMethod(item(), "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, local.x()),
                              Q_ARG(qreal, local.y()));
    return offset;
  }
  void scrollToSubstring(int, int) override {}
  // One run of plain text over the whole field: Qt 6.4 answers an empty run
  // at every offset, and a reader then drops the line it was about to read.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return answer(text_range_before(shown_text(), offset, type), start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return answer(text_range_after(shown_text(), offset, type), start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return answer(text_range_at(shown_text(), offset, type), start, end);
  }

  // ---- editing (text fields; AT-SPI's SetTextContents replaces the whole text) ----
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    // A password field hands out no text, so any change replaces all of it.
    QString next = field_text();
    start = std::clamp(start, 0, static_cast<int>(next.size()));
    end = std::clamp(end, start, static_cast<int>(next.size()));
    user_edit(next.replace(start, end - start, text));
  }

 private:
  bool is_password() const { return kind_ == Kind::TextField && item()->property("echoMode").toInt() != 0; }
  // A password field never hands out its text.
  QString field_text() const { return is_password() ? QString() : item()->property("text").toString(); }
  QString shown_text() const {
    return kind_ == Kind::ComboBox ? item()->property("displayText").toString() : field_text();
  }

  // A change of a client counts as one edit of the user: the wrapper reports
  // it once with the new text. A read-only or disabled field refuses it (Qt
  // 6.4 writes even a read-only field's text).
  void user_edit(const QString& next) {
    QQuickItem* it = item();
    if (!it->isEnabled() || it->property("readOnly").toBool()) return;
    if (next == it->property("text").toString()) return;
    it->setProperty("text", next);
    if (it->metaObject()->indexOfSignal("edited(QString)") >= 0) {
      QMetaObject::invokeMethod(it, "edited", Q_ARG(QString, next));
    }
  }

  QString answer(TextRange r, int* start, int* end) const {
    *start = r.start;
    *end = r.end;
    return text(r.start, r.end);
  }

  void select(int start, int end) {
    if (kind_ != Kind::TextField) return;
    const int length = characterCount();
    QMetaObject::invokeMethod(item(), "select", Q_ARG(int, std::clamp(start, 0, length)),
                              Q_ARG(int, std::clamp(end, 0, length)));
  }

  QObject* popup_of() const {
    const char* property = kind_ == Kind::MenuTitle ? "menu" : "popup";
    return item()->property(property).value<QObject*>();
  }

  // A slider's value in words ("0:59 of 2:00"), when it gives one.
  QString value_text() const {
    return kind_ == Kind::Slider ? item()->property("valueText").toString() : QString();
  }

  int spin_low() const { return std::min(item()->property("from").toInt(), item()->property("to").toInt()); }
  int spin_high() const { return std::max(item()->property("from").toInt(), item()->property("to").toInt()); }
  // A spin box's change the way the user's is reported: the program decides
  // and its value comes back through the box's binding.
  void spin_to(int value) {
    QQuickItem* it = item();
    if (value == it->property("value").toInt()) return;
    if (it->metaObject()->indexOfSignal("userModified(int)") >= 0) {
      QMetaObject::invokeMethod(it, "userModified", Q_ARG(int, value));
      return;
    }
    it->setProperty("value", value);
    QMetaObject::invokeMethod(it, "valueModified");
  }

  // Stores a new slider value the way a user's change is stored: clamped to
  // the range, and only when it moves the slider; the wrapper then reports it.
  void slide_to(double wanted) {
    QQuickItem* it = item();
    const double low = it->property("from").toDouble();
    const double high = it->property("to").toDouble();
    const double next = std::clamp(wanted, std::min(low, high), std::max(low, high));
    if (std::abs(next - it->property("value").toDouble()) < kMinimumChange) return;
    it->setProperty("value", next);
  }

  Kind kind_;
  std::unique_ptr<DropDown> drop_down_;  // a combo box's rows and watchers
};

// ---------------------------------------------------------------------------
// A window: its title as its name and no description (Qt 6.4 answers the
// title for every text, so a reader says it twice); a dialog by its role.
class AccessibleWindow : public QAccessibleObject {
 public:
  explicit AccessibleWindow(QQuickWindow* window) : QAccessibleObject(window) { watch_menu_openings(window); }
  QQuickWindow* quick_window() const { return static_cast<QQuickWindow*>(object()); }

  QWindow* window() const override { return quick_window(); }
  QRect rect() const override { return quick_window()->geometry(); }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override { return child_in(children(), index); }
  int indexOfChild(const QAccessibleInterface* child) const override { return index_in(children(), child); }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QQuickItem* item : children()) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
      if (iface && iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    QQuickItem* focus = quick_window()->activeFocusItem();
    for (QQuickItem* it = focus; it && it != quick_window()->contentItem(); it = it->parentItem()) {
      if (!accessible_attached(it) || ignored(it)) continue;
      if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(it)) {
        QAccessibleInterface* inner = iface->focusChild();
        return inner ? inner : iface;
      }
    }
    return nullptr;
  }
  QAccessible::Role role() const override {
    const QQuickWindow* w = quick_window();
    return w->transientParent() || w->modality() != Qt::NonModal ? QAccessible::Dialog : QAccessible::Window;
  }
  QString text(QAccessible::Text type) const override {
    return type == QAccessible::Name ? quick_window()->title() : QString();
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QQuickWindow* w = quick_window();
    // A window that is gone is no reader's active window, whatever Qt says
    // until the window system has moved the focus (on a busy machine it may
    // first report the hidden window active once more).
    state.active = w->isVisible() && w->isActive();
    state.invisible = !w->isVisible();
    state.modal = w->modality() != Qt::NonModal;
    return state;
  }

 private:
  std::vector<QQuickItem*> children() const {
    std::vector<QQuickItem*> out;
    if (QQuickItem* content = quick_window()->contentItem()) accessible_children(content, out);
    return out;
  }
};

// The program as the accessibility bus lists it: by its display name ("Tarvik
// DJ"; Qt 6.4 uses the executable's name), its windows as children.
class AccessibleApplication : public QAccessibleObject {
 public:
  AccessibleApplication() : QAccessibleObject(qApp) {}

  QWindow* window() const override { return nullptr; }
  QAccessibleInterface* parent() const override { return nullptr; }
  int childCount() const override { return static_cast<int>(windows().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWindow*> all = windows();
    return index >= 0 && index < all.size() ? all[index]->accessibleRoot() : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const QList<QWindow*> all = windows();
    for (qsizetype i = 0; i < all.size(); ++i) {
      if (child && child->object() == all[i]) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    QWindow* focus = QGuiApplication::focusWindow();
    return focus ? focus->accessibleRoot() : nullptr;
  }
  QAccessible::Role role() const override { return QAccessible::Application; }
  QString text(QAccessible::Text type) const override {
    return type == QAccessible::Name ? QGuiApplication::applicationDisplayName() : QString();
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.focused = QGuiApplication::focusWindow() != nullptr;
    return state;
  }

 private:
  static QList<QWindow*> windows() {
    QList<QWindow*> out;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->type() != Qt::Popup && w->type() != Qt::Desktop && w->accessibleRoot()) out.push_back(w);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// The masked input of the server password field (ui/pages/ServerPasswordInput.qml).
// It reads as a password text with its name and no value, and offers neither
// a text nor an editable-text interface: the bridge then has no text to hand
// out (given an editable one, Qt 6.4's bridge would read it through the text
// one), drops the input's text events, and carries out a client's
// SetTextContents through setText(Value): one user edit, refused while disabled.
bool is_password_input(const QObject* object) {
  for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
    if (QByteArrayView(mo->className()).startsWith("ServerPasswordInput_QMLTYPE")) return true;
  }
  return false;
}

class AccessiblePasswordInput : public QAccessibleObject {
 public:
  explicit AccessiblePasswordInput(QQuickItem* item) : QAccessibleObject(item) { report_enabled_changes(item); }
  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QWindow* window() const override { return item()->window(); }
  QRect rect() const override { return screen_rect(item()); }
  QAccessibleInterface* parent() const override { return accessible_parent(item()); }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QString text(QAccessible::Text type) const override {
    if (type != QAccessible::Name) return {};
    const QObject* attached = accessible_attached(item());
    return attached ? attached->property("name").toString() : QString();
  }
  void setText(QAccessible::Text type, const QString& text) override {
    QQuickItem* it = item();
    if (type != QAccessible::Value || !it->isEnabled() || text == it->property("text").toString()) return;
    it->setProperty("text", text);
    QMetaObject::invokeMethod(it, "edited", Q_ARG(QString, text));
  }
  QAccessible::State state() const override {
    QQuickItem* it = item();
    QAccessible::State state;
    state.disabled = !it->isEnabled();
    state.invisible = !it->isVisible() || !it->window() || !it->window()->isVisible();
    state.focusable = true;
    state.focused = it->hasActiveFocus();
    state.editable = true;
    state.passwordEdit = true;
    return state;
  }
};

QAccessibleInterface* control_factory(const QString&, QObject* object) {
  if (!object) return nullptr;
  if (object == QCoreApplication::instance() && qobject_cast<QGuiApplication*>(object)) {
    return new AccessibleApplication;
  }
  if (auto* window = qobject_cast<QQuickWindow*>(object)) return new AccessibleWindow(window);
  if (!object->isQuickItemType()) return nullptr;
  auto* item = static_cast<QQuickItem*>(object);
  if (QAccessibleInterface* popup = menu_popup_interface(item)) return popup;
  if (is_password_input(object)) return new AccessiblePasswordInput(item);
  const auto kind = control_kind(object);
  if (!kind) return nullptr;
  // The wrappers are known by their Accessible role; Qt's own controls make
  // their attached object while accessibility is on.
  const bool wrapper = *kind == Kind::Button || *kind == Kind::CheckBox || *kind == Kind::Slider;
  if (wrapper && !accessible_attached(object)) return nullptr;
  return new AccessibleControl(item, *kind);
}

}  // namespace

void install_accessible_controls() {
  // The factory installed last is asked first.
  QAccessible::removeFactory(control_factory);
  QAccessible::installFactory(control_factory);
  install_accessible_event_filter();
  install_page_controls();
  install_accessible_captions();
}

namespace {

// The control speaking a result, with its own description to give back.
struct Described {
  QPointer<QObject> attached;
  QPointer<QQuickItem> control;
  QString own;
  QString sentence;
  QMetaObject::Connection focus_left;
  bool left = false;  // the focus left the control in this pass
};

Described& described() {
  static Described d;
  return d;
}

void give_back_description() {
  Described& d = described();
  QObject::disconnect(d.focus_left);
  // A description the view rewrote meanwhile is the newer one.
  if (d.attached && d.attached->property("description").toString() == d.sentence)
    d.attached->setProperty("description", d.own);
  d = Described{};
}

// The description goes back in the pass after the focus left, so the
// reader is on the next control by then and does not speak the old one:
// a request of the channel's machine.
RequestMachine& description_requests() {
  static RequestMachine* machine = [] {
    auto* m = new RequestMachine(std::chrono::milliseconds(0));
    m->add([] { return described().left; },
           [] {
             Described& d = described();
             d.left = false;
             if (d.control && !d.control->hasActiveFocus() && d.attached == accessible_attached(d.control))
               give_back_description();
             description_requests().update();
           });
    return m;
  }();
  return *machine;
}

}  // namespace

void withdraw_notice(QQuickItem* control) {
  if (control && described().attached && described().attached == accessible_attached(control)) give_back_description();
}

void withdraw_description(const QString& sentence) {
  if (described().attached && described().sentence == sentence) give_back_description();
}

bool describe_focused_control(QQuickWindow* window, const QString& sentence) {
  if (!window || sentence.isEmpty()) return false;
  QQuickItem* control = window->activeFocusItem();
  while (control && control != window->contentItem() && (!accessible_attached(control) || ignored(control)))
    control = control->parentItem();
  if (!control || control == window->contentItem()) return false;
  QObject* attached = accessible_attached(control);
  Described& d = described();
  if (d.attached != attached) {
    give_back_description();
    d.attached = attached;
    d.control = control;
    d.own = attached->property("description").toString();
    d.focus_left = QObject::connect(control, &QQuickItem::activeFocusChanged, attached, [](bool focused) {
      if (focused) return;
      described().left = true;
      description_requests().update();
    });
  }
  d.sentence = sentence;
  if (attached->property("description").toString() == sentence) {
    // The same result again: Qt sends nothing for an unchanged text.
    QAccessibleEvent event(control, QAccessible::DescriptionChanged);
    send_accessible_event(&event);
  } else {
    attached->setProperty("description", sentence);
  }
  return true;
}

}  // namespace tarvik
