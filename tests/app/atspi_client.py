#!/usr/bin/python3
"""Works the real tarvikdj window the way a screen reader does, over AT-SPI.

Run inside a private D-Bus session (dbus-run-session) on a display of its
own, with the program's accessibility bridge on:

    dbus-run-session -- /usr/bin/python3 atspi_client.py /path/to/tarvikdj

It starts the program, finds its frame "Tarvik DJ" and its controls by role
and name, toggles monitoring through the check box's action and sets the
master volume to 37 through the slider's value interface. Every check polls
for the state it waits for until a generous deadline, so a loaded machine
only makes it slower. Prints one line per failure and exits 1 on any; 0
when all passed.
"""

import subprocess
import sys
import time

import pyatspi

from atspi_support import fail, frame_of_program, has_state, main_controls, poll, run_as_script, stop


def do_named_action(accessible, names):
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in names:
            return actions.doAction(i)
    fail("%r offers none of the actions %s" % (accessible.name, sorted(names)))
    return False


def main():
    program = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL)
    try:
        frame = poll('the frame "Tarvik DJ"', frame_of_program)
        if frame is None:
            return
        monitoring, master = main_controls(frame)
        if monitoring is None or master is None:
            return

        # Monitoring: usable once the engine runs; the action checks it.
        if poll("monitoring to become available", lambda: has_state(monitoring, pyatspi.STATE_SENSITIVE)):
            was_checked = has_state(monitoring, pyatspi.STATE_CHECKED)
            do_named_action(monitoring, {"toggle", "press"})
            poll("monitoring to follow its action",
                 lambda: has_state(monitoring, pyatspi.STATE_CHECKED) != was_checked)

        # Master volume: the value the engine keeps.
        value = master.queryValue()
        if value.minimumValue != 0 or value.maximumValue != 100:
            fail("master volume range is %s..%s" % (value.minimumValue, value.maximumValue))
        value.currentValue = 37.0
        if poll("the master volume to read 37", lambda: abs(master.queryValue().currentValue - 37.0) < 1e-6):
            # The window writes the engine's volume back on its tick: a value the
            # engine did not take would come back within a second.
            time.sleep(1.0)
            now = master.queryValue().currentValue
            if abs(now - 37.0) > 1e-6:
                fail("the master volume went back to %s" % now)
    finally:
        stop(program)


if __name__ == "__main__":
    run_as_script(main, (2,), "atspi_client.py TARVIKDJ")
