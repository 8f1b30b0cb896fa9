// The wrapper controls of ui/controls (UserButton, UserCheckBox, UserSlider
// and any component built on them) as screen readers meet them.
//
// Qt 6.4 reports no disabled state for Quick controls (a disabled button
// reads as available), and without a platform bridge (offscreen, in tests)
// it names no control either. This factory answers for the wrappers instead:
// role, name (Accessible.name, else the control's text), the enabled,
// visible, focus, checkable, checked and pressed states, the actions, and a
// slider's value, range and step. Press and toggle run the control's own
// Accessible handlers, so they do exactly what a click does, and only while
// the control is enabled. A slider's increase, decrease and set value step
// by the slider's step or take the number given, clamped to its range; a
// change under 0.000001, a text that is no number and a disabled slider
// change nothing.
//
//   install_accessible_controls();   // after a window's QML is created
//
// Installing puts the factory in front of Qt's own, so call it after the
// QML engine has loaded QtQuick (every window facade does); calling it again
// only keeps it in front. User-interface thread only.
#pragma once

namespace tarvik {

void install_accessible_controls();

}  // namespace tarvik
