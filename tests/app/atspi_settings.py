#!/usr/bin/python3
"""Opens the settings window of the real tarvikdj from its menu, over AT-SPI.

Run as atspi_client.py is (a private D-Bus session, a display of its own):

    dbus-run-session -- /usr/bin/python3 atspi_settings.py /path/to/tarvikdj

First it opens the View menu by its letter: Up on its first entry goes round
to the last one, Down on the last to the first. Then it opens the "Audio" menu of the frame "Tarvik DJ" by its action, presses
"Voice processing…", and waits for the frame "Tarvik DJ — Voice processing"
with that section's tab selected (the only selected one of the twelve), the
tabs' list holding exactly the twelve tabs, and the window system's title
naming the program once. Then it goes through all twelve sections from the
keyboard (Up to the first, Down to the last), as a reader's user does: each
one's frame title, its tab selected and focused, every control of the frame
named, every drop-down's text its chosen row, and no scroll bar anywhere in
it. Last, it presses "Close" by
its action: the settings window goes away and the program keeps running.
Prints one line per failure and exits 1 on any; 0 when all passed.
"""

import subprocess
import sys
import time

import pyatspi

from atspi_support import fail, frame_of_program, poll, pump, run_as_script, stop

SETTINGS_TITLE = "Tarvik DJ \u2014 Voice processing"
SECTIONS = ["Input device", "Main output", "Headphones", "Voice processing", "Music ducking",
            "Effects center", "Liners center", "Broadcast servers", "Encoder", "Language and display",
            "Program metadata", "Keyboard shortcuts"]
# What the presenter works, so what a reader must be able to name.
CONTROL_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TEXT,
                 pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
                 pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM)


def window_id(pid, name):
    """The X id of the program's window whose title matches `name`."""
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", name],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def main_window_id(pid):
    return window_id(pid, "^Tarvik DJ$")


def press_action(accessible):
    """Does the accessible's press (or click) action; False when it has none."""
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate"):
            actions.doAction(i)
            return True
    return False


def focus_then_enter(accessible, window):
    """Moves the focus to a menu entry by its action, then presses Enter on it."""
    if press_action(accessible):
        return
    actions = accessible.queryAction()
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


def entry_beside(focused, entry_name):
    """The menu entry `entry_name` in the menu of a focused entry, or None."""
    for source in reversed(focused):
        try:
            if source.getRole() not in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
                                        pyatspi.ROLE_CHECK_BOX):
                continue
            if source.name == entry_name:
                return source
            menu = source.parent
            for child in (menu if menu is not None else []):
                if child is not None and child.getRole() == pyatspi.ROLE_MENU_ITEM and child.name == entry_name:
                    return child
        except Exception:  # an element can vanish between two calls
            continue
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
    # keys: it is pressed again until the menu shows. The menu is told by the
    # focus event of its entry, and the entry wanted is looked for in that
    # menu only: a look over the whole window can take longer than the menu
    # needs to open, and a letter pressed again while it is on its way would
    # shut it.
    focused = []

    def on_focus(event):
        if event.detail1:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    entry = None
    try:
        for _ in range(5):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
            subprocess.run(["xdotool", "key", "--window", window, menu_key], check=False)
            end = time.monotonic() + 10
            while entry is None and time.monotonic() < end:
                pump()
                entry = entry_beside(focused, entry_name)
                if entry is None and focused and time.monotonic() > end - 8:
                    # Something took the focus but no menu of it holds the
                    # entry: one look over the whole window.
                    try:
                        entry = find(frame, pyatspi.ROLE_MENU_ITEM, entry_name)
                    except Exception:  # an element can vanish between two calls
                        entry = None
                    focused.clear()
                time.sleep(0.05)
            if entry is not None:
                break
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    if entry is None:
        fail('timed out waiting for "%s"' % entry_name)
    if entry is None:
        return window, None
    focus_then_enter(entry, window)
    return window, poll('the frame "%s"' % title, lambda: settings_frame(pid, title))


def controls(root):
    """(role name, name) of every control under root, in tree order."""
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRole() in CONTROL_ROLES:
                found.append((child.getRoleName(), child.name))
            walk(child)

    walk(root)
    return found


def scroll_bar_parents(root):
    """The accessibles under root that list a scroll bar among their children."""
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRole() == pyatspi.ROLE_SCROLL_BAR:
                found.append(node)
            walk(child)

    walk(root)
    return found


def drop_down_texts(root):
    """Every drop-down under root offers its chosen row's name as its text,
    which is where a reader reads the chosen value."""
    problems = []
    for box in pyatspi.findAllDescendants(root, lambda a: a is not None and a.getRole() == pyatspi.ROLE_COMBO_BOX):
        rows = [box.getChildAtIndex(i) for i in range(box.childCount)]
        chosen = [r.name for r in rows if r is not None and r.getState().contains(pyatspi.STATE_SELECTED)]
        try:
            text = box.queryText()
            shown = text.getText(0, text.characterCount)
        except NotImplementedError:
            shown = None
        if shown != (chosen[0] if chosen else ""):
            problems.append("the drop-down %r reads %r, its chosen row %s" % (box.name, shown, chosen))
    return problems


def check_section_list(tab):
    """The tabs' list holds the twelve tabs in section order and nothing else,
    so a reader says "4 of 12" on the fourth."""
    tabs = tab.parent
    children = [tabs.getChildAtIndex(i) for i in range(tabs.childCount)]
    listed = [(c.getRoleName(), c.name) if c is not None else None for c in children]
    if tabs.getRole() != pyatspi.ROLE_PAGE_TAB_LIST or listed != [("page tab", name) for name in SECTIONS]:
        fail("the %s of the tabs lists %s" % (tabs.getRoleName(), listed))
    if tab.getIndexInParent() != SECTIONS.index(tab.name):
        fail("the tab %r is child %d" % (tab.name, tab.getIndexInParent()))


def visit_sections(pid, settings):
    """From the focused tab of section 3, Up to section 0, then Down to 11:
    each section's title, its tab selected and focused, its controls named."""
    window = poll("the settings window on the display", lambda: window_id(pid, "Voice processing$"))
    if window is None:
        return
    tabs = [poll("the tab " + name, lambda name=name: find(settings, pyatspi.ROLE_PAGE_TAB, name))
            for name in SECTIONS]
    if None in tabs:
        return
    if not poll("the focus on the tab Voice processing", lambda: tabs[3].getState().contains(pyatspi.STATE_FOCUSED)):
        return
    visited = []
    for key, section in [("Up", 2), ("Up", 1), ("Up", 0)] + [("Down", k) for k in range(1, 12)]:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", key], check=False)
        title = "Tarvik DJ \u2014 " + SECTIONS[section]
        state = lambda: tabs[section].getState()
        if not poll('the frame "%s"' % title,
                    lambda: settings.name == title and state().contains(pyatspi.STATE_SELECTED)
                    and state().contains(pyatspi.STATE_FOCUSED)):
            return
        selected = [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)]
        if selected != [SECTIONS[section]]:
            fail("on %s the selected tabs are %s" % (SECTIONS[section], selected))
        # The page comes with its section: its controls are named once they are there.
        # 14 are the frame's: the twelve tabs, the status and "Close".
        found = poll("the controls of " + SECTIONS[section],
                     lambda: (lambda now: now if len(now) > 14 else None)(controls(settings)))
        for role, name in found or []:
            if not name:
                fail("an unnamed %s on %s" % (role, SECTIONS[section]))
        for problem in drop_down_texts(settings):
            fail("on %s %s" % (SECTIONS[section], problem))
        # A scroll bar is no control: it stays out of every list and page.
        for parent in scroll_bar_parents(settings):
            fail("on %s a scroll bar is a child of the %s %r" % (SECTIONS[section], parent.getRoleName(), parent.name))
        visited.append(section)
    if visited != [2, 1, 0] + list(range(1, 12)):
        fail("sections reached: %s" % visited)


def close_by_action(program, settings):
    """"Close" by its action: the settings window goes, the program stays."""
    close = poll('the button "Close"', lambda: find(settings, pyatspi.ROLE_PUSH_BUTTON, "Close"))
    if close is None:
        return
    if not press_action(close):
        fail('"Close" has no press action')
        return
    poll("the settings window to hide",
         lambda: settings_frame(program.pid, "Tarvik DJ \u2014 Keyboard shortcuts") is None
         or not settings.getState().contains(pyatspi.STATE_SHOWING))
    time.sleep(0.5)
    if program.poll() is not None:
        fail("the program ended with the settings window (%s)" % program.returncode)
    elif poll('the frame "Tarvik DJ"', lambda: frame_of_program(program.pid)) is None:
        fail("the main window went away")


VIEW_ENTRIES = ["Show queue", "Show carts", "Show diagnostics", "Language and display\u2026"]


def check_menu_goes_round(pid):
    """The View menu opened by its letter: Up on its first entry goes round
    to the last, Down on the last to the first (never to the menu's own
    frame, where Return does nothing); Escape closes it."""
    frame = poll('the frame "Tarvik DJ"', lambda: frame_of_program(pid))
    window = poll("the main window on the display", lambda: main_window_id(pid))
    if frame is None or window is None:
        return

    def focused_entry():
        entry = pyatspi.findDescendant(frame, lambda a: a is not None and a.name in VIEW_ENTRIES
                                       and a.getState().contains(pyatspi.STATE_FOCUSED))
        return entry.name if entry is not None else None
    def open_view_menu():
        # As when opening the settings: a letter before the window takes keys is lost.
        for _ in range(5):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
            subprocess.run(["xdotool", "key", "--window", window, "alt+v"], check=False)
            end = time.monotonic() + 10
            while focused_entry() is None and time.monotonic() < end:
                pump()
                time.sleep(0.1)
            if focused_entry() is not None:
                return True
        return False

    def walk():
        """None when every key reached its entry; else what went wrong, and
        whether the menu had closed under it (a late Alt release on a loaded
        machine shuts a menu just opened, as a presenter would see and redo)."""
        for key, entry in [("Up", VIEW_ENTRIES[-1]), ("Down", VIEW_ENTRIES[0]), ("Up", VIEW_ENTRIES[-1]),
                           ("Up", VIEW_ENTRIES[-2])]:
            subprocess.run(["xdotool", "key", "--window", window, key], check=False)
            end = time.monotonic() + 15
            while focused_entry() != entry and focused_entry() is not None and time.monotonic() < end:
                pump()
                time.sleep(0.1)
            if focused_entry() != entry:
                return ("%s to focus %r" % (key, entry), focused_entry() is None)
        return None

    for attempt in range(3):
        if not open_view_menu():
            fail("the View menu did not open")
            return
        if not poll("the first View entry to take the focus", lambda: focused_entry() == VIEW_ENTRIES[0]):
            return
        problem = walk()
        if problem is None:
            break
        what, closed = problem
        if not closed or attempt == 2:
            fail("timed out waiting for " + what + (" (the menu had closed)" if closed else ""))
            return
        print("the View menu closed during the walk; opened again", flush=True)
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], check=False)
    poll("the View menu to close", lambda: focused_entry() is None)


def window_system_titles():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if "Voice processing" in line]


def main():
    program = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL)
    try:
        check_menu_goes_round(program.pid)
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
        check_section_list(tab)
        titles = poll("the window system's title", window_system_titles)
        for line in titles or []:
            if line.count("Tarvik DJ") != 1:
                fail("the title bar reads: " + line.strip())
        visit_sections(program.pid, settings)
        close_by_action(program, settings)
    finally:
        stop(program)


if __name__ == "__main__":
    run_as_script(main, (2,), "atspi_settings.py TARVIKDJ")
