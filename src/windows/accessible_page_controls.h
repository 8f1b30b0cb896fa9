// The settings window's section list as screen readers meet it: a tab list
// whose children are exactly its twelve entries (the scroll bar is no tab),
// each a tab named by its section alone (without the "● " the current one
// shows), selected while current, and with no action: a reader's user
// chooses a section with the arrows, Space or Return, as everyone does.
// The pages' drop-downs and spin boxes are the main factory's, as in the
// main window (accessible_controls.h).
//
//   install_page_controls();   // install_accessible_controls() calls it
//
// User-interface thread only.
#pragma once

namespace tarvik {

void install_page_controls();

}  // namespace tarvik
