// Ending the program by a signal: SIGTERM, SIGINT and SIGHUP (a desktop
// logging out, a service manager stopping it, Ctrl+C in a terminal) quit the
// event loop like File > Exit, so the settings are saved and the audio and
// broadcast threads stop in order.
//
// The handler only writes a byte to a pipe; the user-interface thread reads
// it through a socket notifier and quits there. Install once, after the
// application object exists. User-interface thread only.
#pragma once

namespace tarvik {

void quit_on_termination_signals();

}  // namespace tarvik
