#!/usr/bin/python3
"""Opens the settings window of the real tarvikdj from its menu, over AT-SPI.

Run as atspi_client.py is (a private D-Bus session, a display of its own):

    dbus-run-session -- /usr/bin/python3 atspi_settings.py /path/to/tarvikdj

It opens the "Audio" menu of the frame "Tarvik DJ" by its action, presses
"Voice processing…", and waits for the frame "Tarvik DJ — Voice processing"
with that section's tab selected (the only selected one of the twelve) and
the window system's title naming the program once. Prints one line per
failure and exits 1 on any; 0 when all passed.
"""

import subprocess
import sys
import time

import pyatspi

from atspi_support import fail, frame_of_program, poll, pump, run_as_script, stop

SETTINGS_TITLE = "Tarvik DJ \u2014 Voice processing"


def main_window_id(pid):
    out = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^Tarvik DJ$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def focus_then_enter(accessible, window):
    """Moves the focus to a menu entry by its action, then presses Enter on it."""
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate"):
            actions.doAction(i)
            return
    for i in range(actions.nActions):
        if actions.getName(i).lower() == "setfocus":
            actions.doAction(i)
    poll("the entry to take the focus", lambda: accessible.getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "key", "--window", window, "Return"], check=False)


def find(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a is not None and a.getRole() == role and a.name == name)


def settings_frame(pid, title=SETTINGS_TITLE):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME and window.name == title:
                return window
    return None


def open_settings_from_menu(pid, menu_key, entry_name, title):
    """The main window's X id and the settings frame `title`, opened by the
    menu letter `menu_key` ("alt+a") and the entry `entry_name`; None for
    what does not show up in time."""
    frame = poll('the frame "Tarvik DJ"', lambda: frame_of_program(pid))
    if frame is None:
        return None, None
    # The menu bar offers no actions over AT-SPI: its mnemonic opens the
    # menu, and the entry is chosen from the keyboard as a reader's user does.
    window = poll("the main window on the display", lambda: main_window_id(pid))
    if window is None:
        return None, None
    # On a loaded machine the first letter can come before the window takes
    # keys: it is pressed again until the menu shows.
    entry = None
    for _ in range(5):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "--window", window, menu_key], check=False)
        end = time.monotonic() + 10
        while entry is None and time.monotonic() < end:
            pump()
            try:
                entry = find(frame, pyatspi.ROLE_MENU_ITEM, entry_name)
            except Exception:  # an element can vanish between two calls
                entry = None
            time.sleep(0.1)
        if entry is not None:
            break
    if entry is None:
        fail('timed out waiting for "%s"' % entry_name)
    if entry is None:
        return window, None
    focus_then_enter(entry, window)
    return window, poll('the frame "%s"' % title, lambda: settings_frame(pid, title))


def window_system_titles():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if "Voice processing" in line]


def main():
    program = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL)
    try:
        _, settings = open_settings_from_menu(program.pid, "alt+a", "Voice processing\u2026", SETTINGS_TITLE)
        if settings is None:
            return
        tab = poll("the section tab", lambda: find(settings, pyatspi.ROLE_PAGE_TAB, "Voice processing"))
        if tab is None:
            return
        poll("the tab to be selected", lambda: tab.getState().contains(pyatspi.STATE_SELECTED))
        tabs = pyatspi.findAllDescendants(settings, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PAGE_TAB)
        selected = [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)]
        if len(tabs) != 12 or selected != ["Voice processing"]:
            fail("%d tabs, selected %s" % (len(tabs), selected))
        titles = poll("the window system's title", window_system_titles)
        for line in titles or []:
            if line.count("Tarvik DJ") != 1:
                fail("the title bar reads: " + line.strip())
    finally:
        stop(program)


if __name__ == "__main__":
    run_as_script(main, (2,), "atspi_settings.py TARVIKDJ")
