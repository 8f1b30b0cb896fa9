#!/usr/bin/python3
"""Quits the real tarvikdj while an AT-SPI client listens, as a screen reader does.

Run inside a private D-Bus session (dbus-run-session) on a display of its own,
the program's accessibility bridge on; it starts a window manager (openbox)
for the window close:

    dbus-run-session -- /usr/bin/python3 atspi_exit.py TARVIKDJ SETTINGS_FILE ROUNDS [--orca LOG]

For each way of quitting (File > Exit by keys, the window manager's close by
Alt+F4, SIGTERM) it runs the program ROUNDS times. Every run: wait for the
frame "Tarvik DJ" and the engine, listen for focus, state and text events,
set the master volume over AT-SPI to a value of the run's own, quit, and
expect exit status 0 and that value in the settings file. With --orca, Orca
runs for the whole session (speech to no output) and logs to LOG.

Prints one line per failure and exits 1 on any, 0 when all passed.
"""

import json
import os
import signal
import subprocess
import sys
import time

import pyatspi

from atspi_support import OrcaLog, fail, frame_of_program, main_controls, poll, pump, run_as_script, start_orca, \
    start_window_manager, stop

EXIT_DEADLINE_S = 20.0
events = {"focus": 0, "state": 0, "text": 0}


def on_event(event):
    kind = event.type.split(":")[0] if event.type.startswith("focus") else event.type.split(":")[1]
    if kind.startswith("state"):
        events["state"] += 1
    elif kind.startswith("text"):
        events["text"] += 1
    else:
        events["focus"] += 1


def xdotool(*words):
    subprocess.run(["xdotool", *words], check=False)
    time.sleep(0.3)


def keys(*sequence):
    for k in sequence:
        xdotool("key", "--clearmodifiers", k)


def chord(modifier, key):
    """modifier+key, each step on its own: with a screen reader every key
    waits for its answer, and a release that overtakes the press it belongs
    to would close what the press opened."""
    xdotool("keydown", modifier)
    xdotool("key", key)
    xdotool("keyup", modifier)


def saved_master_volume(settings_file):
    try:
        with open(settings_file, encoding="utf-8") as f:
            return json.load(f).get("master_volume")
    except (OSError, ValueError):
        return None


def exit_entry_showing(frame):
    entry = pyatspi.findDescendant(frame, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM
                                   and a.name.replace("&", "") == "Exit")
    return entry is not None and entry.getState().contains(pyatspi.STATE_SHOWING)


def quit_program(program, frame, how):
    if how == "sigterm":
        program.send_signal(signal.SIGTERM)
    elif how == "menu":
        # The access letter counts only once the menu is open.
        chord("alt", "f")
        if poll("the File menu to open", lambda: exit_entry_showing(frame), timeout=10.0):
            keys("x")
    elif how == "close":
        chord("alt", "F4")


def one_run(binary, settings_file, how, volume):
    label = "%s, volume %d" % (how, volume)
    program = subprocess.Popen([binary], stdin=subprocess.DEVNULL)
    try:
        frame = poll('the frame "Tarvik DJ" (%s)' % label, lambda: frame_of_program(program.pid))
        if frame is None:
            return
        monitoring, master = main_controls(frame)
        if monitoring is None or master is None:
            return
        # The engine runs once monitoring can be used.
        if not poll("the engine (%s)" % label, lambda: monitoring.getState().contains(pyatspi.STATE_SENSITIVE)):
            return
        master.queryValue().currentValue = float(volume)
        if not poll("the master volume to read %d" % volume,
                    lambda: abs(master.queryValue().currentValue - volume) < 1e-6):
            return
        # The keys go to the window the window manager focused.
        if how != "sigterm":
            poll("the frame to be active", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
        quit_program(program, frame, how)
        end = time.monotonic() + EXIT_DEADLINE_S
        while program.poll() is None and time.monotonic() < end:
            pump()
            time.sleep(0.05)
        if program.poll() is None:
            fail("%s: the program did not exit within %.0f s" % (label, EXIT_DEADLINE_S))
            return
        if program.returncode != 0:
            fail("%s: exit status %d" % (label, program.returncode))
        saved = saved_master_volume(settings_file)
        if saved is None or abs(saved - volume / 100.0) > 1e-4:
            fail("%s: the settings hold master volume %r" % (label, saved))
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    binary, settings_file, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    window_manager = start_window_manager()
    orca = orca_log = None
    if len(sys.argv) == 6 and sys.argv[4] == "--orca":
        orca_log = OrcaLog()
        orca = start_orca(orca_log, os.path.join(os.path.dirname(sys.argv[5]), "orca-prefs"))
    listener_types = ["focus:", "object:state-changed", "object:text-changed", "object:text-caret-moved"]
    for t in listener_types:
        pyatspi.Registry.registerEventListener(on_event, t)
    try:
        volume = 20
        for how in ("menu", "close", "sigterm"):
            for _ in range(rounds):
                one_run(binary, settings_file, how, volume)
                volume += 1
        if events["focus"] + events["state"] == 0:
            fail("no focus or state event reached the listener")
        if orca is not None and orca.poll() is not None:
            fail("Orca ended during the runs (status %d)" % orca.returncode)
    finally:
        for t in listener_types:
            pyatspi.Registry.deregisterEventListener(on_event, t)
        for helper in (orca, window_manager):
            stop(helper)
        if orca_log is not None:
            with open(sys.argv[5], "w", encoding="utf-8") as f:
                f.write(orca_log.text())
    print("events: focus %d, state %d, text %d" % (events["focus"], events["state"], events["text"]), flush=True)


if __name__ == "__main__":
    run_as_script(main, (4, 6), "atspi_exit.py TARVIKDJ SETTINGS_FILE ROUNDS [--orca LOG]")
