#!/usr/bin/python3
"""Dialogs and windows as a keyboard user meets them in the real tarvikdj.

Run inside a private D-Bus session (dbus-run-session) on a display of its
own, the program's accessibility bridge on:

    dbus-run-session -- /usr/bin/python3 atspi_dialogs.py TARVIKDJ SETTINGS_FILE FOLDER LOADS

With a window manager (openbox), by real key events (xdotool):
- LOADS loads of deck A through its file dialog: after each the focus is
  back on "Load file… · Deck A" and never went to another control of the
  main window on the way (the button is unavailable while the file loads);
- Carts › Effects center…, "Load sound…", a file chosen, then the dialog
  cancelled: each time the settings window is the active one again with the
  focus on "Load sound…";
- the settings window opens fully on the screen, and the server-choice
  dialog centred over the main window; closed, it is no longer active;
- at start-up (the queue hidden) the main window's activation comes before
  the first focus.

Prints "RECORD ..." lines with what was measured; "FAIL: ..." per failure;
exits 1 on any.
"""

import json
import os
import subprocess
import sys
import time

import pyatspi

from atspi_support import active_frame, fail, has_state, poll, pump, run_as_script, start_window_manager, \
    stop
from orca_speech import Focus, press, wait_dialog, window_of, write_settings, write_tone

LOAD_FILE = "Load file… · Deck A"
LOADING = "Loading… · Deck A"
LOAD_SOUND = "Load sound…"
SETTINGS_PREFIX = "Tarvik DJ — "
SCREEN = (1280, 1024)  # the tests' Xvfb screen


class FocusTrail(Focus):
    """The focus events, also with the window each control is in."""

    def __init__(self):
        super().__init__()
        self.trail = []  # (window name, control name)
        pyatspi.Registry.registerEventListener(self._on_trail, "object:state-changed:focused")
        # As a screen reader does: the bridge reports windows' activations
        # only to a client that listens for them.
        pyatspi.Registry.registerEventListener(self._on_window, "window:activate")
        pyatspi.Registry.registerEventListener(lambda event: None, "window:deactivate",
                                               "object:state-changed:active")
        self.events = []  # ("activate", window name) and ("focus", control name), in order

    def _on_window(self, event):
        try:
            self.events.append(("activate", event.source.name))
        except Exception:
            pass

    def _on_trail(self, event):
        if not event.detail1:
            return
        try:
            window = window_of(event.source)
            self.trail.append((window.name if window is not None else None, event.source.name))
            self.events.append(("focus", event.source.name))
        except Exception:
            pass


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=False)


def tab_to(focus, name, limit=120):
    """Tab until the control called `name` has the focus."""
    poll("the focus to settle", lambda: focus.name() is not None, timeout=30.0)
    for _ in range(limit):
        if (focus.name() or "") == name:
            return True
        before = focus.serial
        press("Tab")
        if not poll("the focus to move from %r" % focus.name(), lambda: focus.serial != before, timeout=30.0):
            return False
    fail("no Tab stop called %r" % name)
    return False


def deck_title(frame):
    """The deck A title text, as shown."""
    found = pyatspi.findDescendant(frame, lambda a: a is not None
                                   and a.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)
                                   and (a.name or "").endswith(".wav"))
    return found.name if found is not None else ""


def deck_loads(focus, frame, files, loads):
    """`loads` loads by keys; the count of loads after which the focus was elsewhere."""
    if not tab_to(focus, LOAD_FILE):
        return loads
    strays = 0
    for n in range(loads):
        path = files[n % 2]
        stem = os.path.basename(path)
        press("space")
        if not wait_dialog(focus):
            return loads
        type_text(path)
        mark = len(focus.trail)
        press("Return")
        # The load is over when the button is "Load file…" again with the
        # new file shown; the focus must be on that button then.
        done = poll("load %d to end" % (n + 1),
                    lambda: focus.name() == LOAD_FILE and stem in deck_title(frame), timeout=60.0)
        main = [name for window, name in focus.trail[mark:] if window == "Tarvik DJ"]
        stray = [name for name in main if name not in (LOAD_FILE, LOADING)]
        if stray or not done:
            strays += 1
            print("RECORD load %d: the focus went to %s" % (n + 1, stray or [focus.name()]), flush=True)
            # Back on the button for the next load.
            if not tab_to(focus, LOAD_FILE):
                return loads
    return strays


def settings_frame(app_pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != app_pid:
            continue
        for window in app:
            if window is not None and (window.name or "").startswith(SETTINGS_PREFIX) \
                    and window.getState().contains(pyatspi.STATE_SHOWING):
                return window
    return None


def extents(window):
    e = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def on_screen(name, box):
    x, y, w, h = box
    print("RECORD %s at %d,%d size %dx%d" % (name, x, y, w, h), flush=True)
    if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
        fail("%s is not fully on the screen: %s" % (name, box))


def cart_sound(focus, program, path):
    """Load sound… in the Effects center, a file chosen, then a cancel: the
    settings window comes back active with the focus on the button."""
    press("Escape")
    in_menu = lambda: focus.role() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU)
    # A menu a late Alt release shuts at once (a loaded machine) is opened
    # again, as a presenter would.
    for _ in range(4):
        press("alt+c")
        end = time.monotonic() + 8
        while not in_menu() and time.monotonic() < end:
            pump()
            time.sleep(0.1)
        if in_menu():
            break
    poll("the Carts menu", in_menu, timeout=2.0)
    press("Return")
    settings = poll("the settings window", lambda: settings_frame(program.pid), timeout=60.0)
    if settings is None:
        return
    on_screen("the settings window", extents(settings))
    poll("the settings window to be active", lambda: has_state(settings, pyatspi.STATE_ACTIVE), timeout=30.0)
    if not tab_to(focus, LOAD_SOUND):
        return
    for answer in ("file", "cancel"):
        press("space")
        if not wait_dialog(focus):
            return
        if answer == "file":
            type_text(path)
            press("Return")
        else:
            press("Escape")
        back = poll("the focus back on %r after the %s" % (LOAD_SOUND, answer),
                    lambda: focus.name() == LOAD_SOUND and window_of(focus.current).name.startswith(SETTINGS_PREFIX)
                    and has_state(settings, pyatspi.STATE_ACTIVE), timeout=30.0)
        if not back:
            window = window_of(focus.current) if focus.current is not None else None
            fail("after the %s the focus is on %r in %r" % (answer, focus.name(), window.name if window else None))
            return
    press("Escape")


def server_choice(focus, frame, program):
    """Connect broadcast: the dialog centred over the main window; Escape:
    it is no longer active, the main window is."""
    poll("the main window to be active", lambda: has_state(frame, pyatspi.STATE_ACTIVE), timeout=30.0)
    if not tab_to(focus, "Connect broadcast"):
        return
    press("space")
    dialog = poll("the server choice", lambda: next(
        (w for w in frame.parent if w is not None and w.name == "Choose broadcast servers"
         and has_state(w, pyatspi.STATE_SHOWING)), None), timeout=60.0)
    if dialog is None:
        return
    poll("the server choice to be active", lambda: has_state(dialog, pyatspi.STATE_ACTIVE), timeout=30.0)
    box = extents(dialog)
    on_screen("the server choice", box)
    main = extents(frame)
    print("RECORD the main window at %d,%d size %dx%d" % main, flush=True)
    centre = (box[0] + box[2] / 2, box[1] + box[3] / 2)
    owner_centre = (main[0] + main[2] / 2, main[1] + main[3] / 2)
    # A window manager's title bar moves a window by a few tens of pixels.
    if abs(centre[0] - owner_centre[0]) > 40 or abs(centre[1] - owner_centre[1]) > 40:
        fail("the server choice is centred at %s, the main window at %s" % (centre, owner_centre))
    press("Escape")
    poll("the main window to be active again", lambda: has_state(frame, pyatspi.STATE_ACTIVE), timeout=30.0)
    # Read from the program, not from the client's copy of the dialog's
    # states, which a state change lost on a busy bus would leave as it was.
    def inactive():
        dialog.clearCache()
        return not has_state(dialog, pyatspi.STATE_ACTIVE)
    if poll("the server choice to be inactive", inactive, timeout=30.0) is None:
        fail("the closed server choice still reports itself active")


def start_up_order(focus):
    """The main window's activation reaches the reader before its first focus
    (a screen reader passes over a focus given before, and the title with it).
    The queue is hidden: the focus goes to the first control as the engine
    becomes ready."""
    first = poll("the first control to take the focus",
                 lambda: next((n for n, (kind, name) in enumerate(focus.events) if kind == "focus" and name), None)
                 is not None, timeout=60.0)
    if not first:
        return
    events = list(focus.events)
    focused = next(n for n, (kind, name) in enumerate(events) if kind == "focus" and name)
    print("RECORD start-up: %s" % events[:focused + 1], flush=True)
    if ("activate", "Tarvik DJ") not in events[:focused]:
        fail("the first focus (%r) came before the main window's activation" % events[focused][1])


def main():
    binary, settings_file, folder, loads = sys.argv[1:5]
    write_settings(settings_file, "en")
    with open(settings_file, encoding="utf-8") as f:
        written = json.load(f)
    written["show_queue"] = False
    with open(settings_file, "w", encoding="utf-8") as f:
        json.dump(written, f)
    files = [os.path.join(folder, name) for name in ("first_tone.wav", "second_tone.wav")]
    for path in files:
        write_tone(path, 20.0)
    window_manager = start_window_manager()
    program = None
    try:
        focus = FocusTrail()
        program = subprocess.Popen([binary], stdin=subprocess.DEVNULL)
        frame = active_frame(program)
        if frame is None:
            return
        start_up_order(focus)
        strays = deck_loads(focus, frame, files, int(loads))
        print("RECORD %d of %s loads moved the focus away from %r" % (strays, loads, LOAD_FILE), flush=True)
        if strays:
            fail("%d of %s loads moved the focus away from %r" % (strays, loads, LOAD_FILE))
        cart_sound(focus, program, files[0])
        server_choice(focus, frame, program)
        pump()
        if program.poll() is not None:
            fail("the program ended (status %d)" % program.returncode)
    finally:
        stop(program)
        stop(window_manager)


if __name__ == "__main__":
    run_as_script(main, (5,), "atspi_dialogs.py TARVIKDJ SETTINGS_FILE FOLDER LOADS")
