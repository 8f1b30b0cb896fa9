#!/usr/bin/python3
"""The start-up focus of the real tarvikdj, with the queue shown and empty.

Run inside a private D-Bus session (dbus-run-session) on a display of its
own, the program's accessibility bridge on:

    dbus-run-session -- /usr/bin/python3 atspi_startup.py TARVIKDJ SETTINGS_FILE LANGUAGE [PICTURE]

It writes the settings (the queue shown, LANGUAGE "en" or "es"), starts a
window manager (openbox) and the program, and once the main window is active
waits for a control to have the focus: one must, with its name, inside the
window's visible part (where its focus frame can be seen), and the first Tab
must go from it to the next control of the window, not to one hidden below.
PICTURE, when given, is where a screenshot of the screen goes once the focus
is there, and PICTURE with "-minimum" before its extension one at the
window's minimum size, where the focus must be seen too.

Prints "RECORD ..." lines with what was found; "FAIL: ..." per failure;
exits 1 on any.
"""

import subprocess
import sys

import pyatspi

from atspi_support import active_frame, fail, poll, pump, run_as_script, start_window_manager, stop
from orca_speech import Focus, press, window_of, write_settings


def focused_in(frame):
    """The control of the frame that reports the focused state, or None."""
    return pyatspi.findDescendant(frame, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED))


def extents(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def shown_in_scroll_area(accessible, frame):
    """The control lies inside the frame and inside every scroll area around it."""
    box = extents(accessible)
    if not inside(box, extents(frame)):
        return False
    parent = accessible.parent
    while parent is not None and parent is not frame:
        if parent.getRole() in (pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_VIEWPORT) and not inside(box, extents(parent)):
            return False
        parent = parent.parent
    return True


def screenshot(path):
    """The whole screen as a PNG (GDK: the tests' machine has no ImageMagick)."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    root = Gdk.get_default_root_window()
    shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if shot is None or not shot.savev(path, "png", [], []):
        fail("no screenshot at " + path)


def take_pictures(picture, frame, focused):
    """The screen at the window's size, then at its minimum size (780x640),
    where the focus must still be seen."""
    pump()
    screenshot(picture)
    size = extents(frame)[2:]
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarvik DJ$", "windowsize", "%@", "780", "640"],
                   check=False)
    if poll("the window to take its minimum size", lambda: extents(frame)[2:] == (780, 640), timeout=30.0):
        if not shown_in_scroll_area(focused, frame):
            fail("at the minimum size the focus %r at %s is outside the window %s"
                 % (focused.name, extents(focused), extents(frame)))
        base, dot, ext = picture.rpartition(".")
        screenshot(base + "-minimum." + ext)
    else:
        print("RECORD the window stayed at %s" % (extents(frame),), flush=True)
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarvik DJ$", "windowsize", "%@",
                    str(size[0]), str(size[1])], check=False)
    poll("the window to take its size again", lambda: extents(frame)[2:] == size, timeout=30.0)


def main():
    binary, settings_file, language = sys.argv[1:4]
    picture = sys.argv[4] if len(sys.argv) > 4 else None
    write_settings(settings_file, language)
    window_manager = start_window_manager()
    program = None
    try:
        focus = Focus()
        program = subprocess.Popen([binary], stdin=subprocess.DEVNULL)
        frame = active_frame(program)
        if frame is None:
            return
        # The focus the start-up gives, once the engine is ready and the
        # queue's own step has run: a control that keeps it.
        monitoring = poll("audio to be ready", lambda: pyatspi.findDescendant(
            frame, lambda a: a is not None and a.getRole() == pyatspi.ROLE_CHECK_BOX
            and a.getState().contains(pyatspi.STATE_SENSITIVE)))
        if monitoring is None:
            return
        first = poll("a control of the main window to have the focus", lambda: focused_in(frame))
        if first is None:
            return
        print("RECORD start-up focus: %s %r at %s; focus events: %s"
              % (first.getRoleName(), first.name, extents(first), focus.history), flush=True)
        if not first.name:
            fail("the start-up focus is on a %s without a name" % first.getRoleName())
        if window_of(first) is None or window_of(first).name != "Tarvik DJ":
            fail("the start-up focus is not in the main window")
        if not shown_in_scroll_area(first, frame):
            fail("the start-up focus %r at %s is outside the window's visible part %s"
                 % (first.name, extents(first), extents(frame)))
        if picture:
            take_pictures(picture, frame, first)
        pump()
        still = focused_in(frame)
        if still is None or still.name != first.name:
            fail("the start-up focus moved on by itself to %r" % (still.name if still is not None else None))
        before = focus.serial
        press("Tab")
        if not poll("Tab to move the focus", lambda: focus.serial != before and focus.name() is not None):
            return
        after = focus.current
        print("RECORD first Tab: %s %r at %s" % (after.getRoleName(), after.name, extents(after)), flush=True)
        if not shown_in_scroll_area(after, frame):
            fail("the first Tab went to %r at %s, outside the window's visible part" % (after.name, extents(after)))
        pump()
        if program.poll() is not None:
            fail("the program ended (status %d)" % program.returncode)
    finally:
        stop(program)
        stop(window_manager)


if __name__ == "__main__":
    run_as_script(main, (4, 5), "atspi_startup.py TARVIKDJ SETTINGS_FILE LANGUAGE [PICTURE]")
