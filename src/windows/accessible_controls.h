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
// the control is enabled; so do a slider's increase and decrease (one step,
// clamped to its range). Set value takes the number given, clamped to the
// range; a change under 0.000001, a text that is no number and a disabled
// slider change nothing.
//
//   install_accessible_controls();   // before a window's QML is created
//
// Qt installs its own factory when the QtQuick library loads; installing
// ours afterwards puts it in front (every window facade calls this before it
// builds its view; calling it again only keeps it in front). User-interface
// thread only.
#pragma once

namespace tarvik {

void install_accessible_controls();

}  // namespace tarvik
