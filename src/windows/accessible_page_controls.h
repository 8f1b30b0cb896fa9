// The settings window's section list as screen readers meet it: a tab list
// whose children are exactly its twelve entries (the scroll bar is no tab),
// each a tab named by its section alone (without the "● " the current one
// shows), selected while current, and with no action: a reader's user
// chooses a section with the arrows, Space or Return, as everyone does.
// Also the pages' drop-downs (UserComboBox: the label as name, the chosen
// text as value, expandable and expanded, press opens the list) and spin
// boxes (UserSpinBox: value and range; a set value outside the range is
// refused, one inside it counts as the user's change).
//
//   install_page_controls();   // install_accessible_controls() calls it
//
// User-interface thread only.
#pragma once

namespace tarvik {

void install_page_controls();

}  // namespace tarvik
