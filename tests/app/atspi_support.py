"""What the AT-SPI clients of the screen-reader tests share: failures as lines,
polling with a deadline, and finding the program's frame and its controls.

A client imports it from its own folder (Python puts the script's folder
first on the module path).
"""

import signal
import subprocess
import time

import pyatspi
from gi.repository import GLib

DEADLINE_S = 60.0
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def pump():
    """Delivers the events that reached this client (for its listeners)."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def poll(what, probe, timeout=DEADLINE_S):
    """probe() until it returns something true; None (and a failure) at the deadline."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            found = probe()
        except Exception:  # an element can vanish or not be ready between two calls
            found = None
        if found:
            return found
        time.sleep(0.05)
    fail("timed out waiting for " + what)
    return None


def frame_of_program(pid=None):
    """The frame "Tarvik DJ", of the process pid when one is given."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or (pid is not None and app.get_process_id() != pid):
            continue
        for window in app:
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME and window.name == "Tarvik DJ":
                return window
    return None


def control(frame, role, name):
    return pyatspi.findDescendant(frame, lambda a: a is not None and a.getRole() == role and a.name == name)


def has_state(accessible, state):
    return accessible.getState().contains(state)


MONITORING = "Monitor through speakers / headphones"


def main_controls(frame):
    """The monitoring check box and the master volume slider of the frame,
    or None for each that does not show up in time."""
    monitoring = poll("the monitoring check box", lambda: control(frame, pyatspi.ROLE_CHECK_BOX, MONITORING))
    master = poll("the master volume slider", lambda: control(frame, pyatspi.ROLE_SLIDER, "Master volume"))
    return monitoring, master


def stop(process):
    """Ends a program or helper this client started: SIGTERM, then a kill after 10 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
