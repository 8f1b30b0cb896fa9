// The window's controls as screen readers meet them, where Qt 6.4's own
// answers are wrong.
//
// The wrappers of ui/controls (UserButton, UserCheckBox, UserSlider and any
// component built on them): Qt 6.4 reports no disabled state for Quick
// controls and, without a platform bridge, names none. This factory answers
// with role, name (Accessible.name, else the control's text), the enabled,
// visible, focus, checkable, checked and pressed states, the actions, and a
// slider's value (rounded two places below its step, so float noise reads
// as a round number), range and step. Press and toggle run the control's own
// Accessible handlers, so they do exactly what a click does, and only while
// the control is enabled; so do a slider's increase and decrease. Set value
// takes the number given, clamped to the range; a change under 0.000001, a
// text that is no number and a disabled slider change nothing. A slider
// with a valueText ("0:59 of 2:00", a deck's position) gives it as its value
// text and its description.
//
// Qt's own controls:
// - text fields: one attribute run over the whole text (Qt answers an empty
//   run, and Orca drops the line), text boundaries that always end
//   (accessible_text.h), no inner items; a password field hands out no text;
// - spin boxes: their real range (Qt reads 0..0); set value and the steps
//   count as the user's change and a value out of range is refused;
// - combo boxes: the label as the name, the chosen text as the value and as
//   a read-only text (Orca 43 reads a box's chosen text only from a text or
//   selection interface, and Qt 6.4 has no selection one), expandable and
//   expanded, press opens the list and no inner text field (Qt's reads as
//   an "editable combo box"); its rows, and how the closed box says a new
//   choice: accessible_dropdowns.h;
// - menu titles (a popup menu; Qt says menu bar) and entries (a menu item, a
//   check entry a check box) named without the "&" of the access letter,
//   with a press that clicks, disabled and checked as they are; the open
//   menus themselves and their focus: accessible_menus.h;
// - windows: the title as the name and no description (Qt answers the title
//   for every text), a window with an owner or modal as a dialog; scroll
//   bars and the scroll view's frame are left out;
// - the program: its display name (Qt uses the executable's).
// Every control also sends its enabled changes (Qt 6.4 sends none), and
// accessible_events.h filters what reaches the bridge.
//
//   install_accessible_controls();   // before a window's QML is created
//
// Qt installs its own factory when the QtQuick library loads; installing
// ours afterwards puts it in front (every window facade calls this before it
// builds its view; calling it again only keeps it in front). User-interface
// thread only.
#pragma once

#include <vector>

class QAccessibleInterface;
class QObject;
class QQuickItem;
class QRect;
class QQuickWindow;
class QString;

namespace tarvik {

void install_accessible_controls();

// The item's Accessible attached object: a child of the item once any
// Accessible property of it is set (every control sets its role).
QObject* accessible_attached(const QObject* item);

// Where the item lies on the screen, for a reader's hit tests and magnifiers.
QRect screen_rect(const QQuickItem* item);

// The nearest accessible ancestor, as Qt finds it for its own items: the
// window for an item directly under its content.
QAccessibleInterface* accessible_parent(QQuickItem* item);

// The items a screen reader sees under `item` (appended to `out`): an item
// with an Accessible object that is not ignored stands for itself, any other
// for its own children; scroll bars and scroll views' frames are left out.
void accessible_children(QQuickItem* item, std::vector<QQuickItem*>& out);
// A child of such a list, and the index of one (-1: not in it).
QAccessibleInterface* child_in(const std::vector<QQuickItem*>& all, int index);
int index_in(const std::vector<QQuickItem*>& all, const QAccessibleInterface* child);

// Says `sentence` through the control that has the keyboard focus in
// `window`: the sentence becomes its description, sent as a description
// change. A reader speaks that for the control it is on, even while it works
// through the flood of events of a window that just closed (a notification
// item is passed over then). The control's own description comes back in
// the pass after the focus leaves it, when the reader is on the next one.
// False when no control has the focus (the sentence then goes nowhere).
bool describe_focused_control(QQuickWindow* window, const QString& sentence);

// The presenter's next action on `control` (a new choice in a drop-down):
// the sentence said for the last one no longer holds, and its description is
// its own again, so a reader never says it with the new value.
void withdraw_notice(QQuickItem* control);
// A notice that no longer holds (a failure that has ended): the control that
// says it gets its own description back.
void withdraw_description(const QString& sentence);

}  // namespace tarvik
