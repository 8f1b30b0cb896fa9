// What the program's accessibility events become before they reach the
// platform's screen-reader bridge (installed by install_accessible_controls):
//
// - A name or description change goes out with the new text as its data.
//   Qt 6.4's AT-SPI bridge puts the object's own reference there, and
//   screen readers then speak nothing; the event is sent on the bridge's own
//   bus connection instead, as later Qt versions send it.
// - A focus, value or caret event that repeats the one sent just before for
//   the same object with nothing changed is dropped: Qt 6.4 sends some of
//   them twice (a slider's value from both the control and its Accessible
//   attached object), and a reader speaks each.
// - A text event of a password field is dropped: Qt's text inputs put their
//   clear text in it; so is one of a combo box's inner text field, which is
//   no part of the tree a reader is shown.
// - A caret event of a field without the keyboard focus is dropped: a
//   reader that takes it after the focus came (a field filled, then
//   focused) counts the field as focused already and says nothing.
//
// watch_property() calls back on each change of an object's property, for
// as long as the object lives; the accessible controls use it to send the
// changes Qt 6.4 sends no event for (enabled, a list's current row).
// User-interface thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>

class QAccessibleEvent;
class QAccessibleInterface;
class QQuickItem;

namespace tarvik {

void install_accessible_event_filter();

// What the filter does with an event: false when it dropped it or sent it
// itself. Exposed for the in-process tests, which see no bridge.
bool accessible_event_passes(QAccessibleEvent* event);

// Hands an event the program makes itself to Qt, which drops every event
// while no reader's bridge is active; the in-process tests, which see no
// bridge, get those events through the observer instead (empty: none).
void send_accessible_event(QAccessibleEvent* event);

// Tells the reader the object's parent (object:property-change:accessible-
// parent), which Qt 6.4 sends with the object itself as the parent; false
// when the bridge is not connected.
bool send_parent_change(QAccessibleInterface* iface);
// Tells the reader the object does not have the focus (object:state-changed:
// focused, 0), as the bridge says of the object a focus leaves; false when
// the bridge is not connected.
bool send_focus_lost(QAccessibleInterface* iface);
// Until the end of the pass, the focus reports of objects outside `scope`
// are dropped: an opening menu hands its focus to its entry, and Qt 6.4
// reports the menu bar on the way, which a reader would speak between them.
void hold_focus_within(QQuickItem* scope);
// When the bridge last told a reader of a new focus (any control, a list's
// row): a reader presents the control it reaches with its description, so a
// sentence written there before it did is said twice.
std::chrono::steady_clock::time_point last_focus_report();
void observe_unsent_accessible_events(std::function<void(QAccessibleEvent*)> observer);

void watch_property(QObject* object, const char* property, std::function<void()> changed);
// The same for each emission of one of its signals ("activated(int)").
void watch_signal(QObject* object, const char* signature, std::function<void()> emitted);

namespace detail {

class PropertyWatch : public QObject {
  Q_OBJECT
 public:
  PropertyWatch(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}
 public Q_SLOTS:
  void fire() { changed_(); }

 private:
  std::function<void()> changed_;
};

}  // namespace detail
}  // namespace tarvik
