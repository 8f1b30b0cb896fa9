// Captions as screen readers meet them: a static text that shows a value of
// one control of its group (a deck's title and position beside its position
// slider, "Deck volume" over the volume slider, the BPM texts beside the BPM
// field) names that control in `labelFor` and is reported as its label. A
// reader that enters the group from outside (back from a menu, Tab from
// the other deck) then says the group's name and the focused control, not
// every caption of the group again: Orca reads a panel's texts of three
// words or more that are no control's label, which gave ~30 words, a
// position from when they were read, and in Spanish one caption more
// ("Volumen del reproductor" has three words, "Deck volume" two).
//
//   DeckText { text: qsTr("Deck volume"); property Item labelFor: volumeSlider }
//   install_accessible_captions();   // install_accessible_controls() calls it
//
// User-interface thread only.
#pragma once

namespace tarvik {

void install_accessible_captions();

}  // namespace tarvik
