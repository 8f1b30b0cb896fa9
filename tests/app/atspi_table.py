#!/usr/bin/python3
"""Reads every control of the real tarvikdj window over AT-SPI, as a screen reader does.

Run inside a private D-Bus session on a display of its own, the program's
accessibility bridge on; it starts a window manager (openbox) for the keys:

    dbus-run-session -- /usr/bin/python3 atspi_table.py TARVIKDJ SETTINGS_FILE en|es [--events]

It writes SETTINGS_FILE (the language, the queue shown, two saved servers),
starts the program and checks:
- the application's name and the frame's name and description;
- every control of the main window, of its menus (each opened by its title)
  and of the server-choice window (opened by "Connect broadcast"): a role, a name without "&", enabled and sensitive
  together, a value inside a real range without float noise, the actions of
  its role; no unnamed control, no two controls of one name, no scroll bar;
  a table of named controls in the language asked for;
- every text boundary at the start, middle, end and past the end of every
  text object, each call answered within a generous limit, the window still
  answering after them.
With --events it works the window while listening and counts the events:
one focus event per Tab, one value event per change, a name change that
carries the new name, enabled and sensitive changes.

Prints the controls it read, one line per failure, and exits 1 on any.
"""

import json
import os
import subprocess
import sys
import time

import pyatspi

from atspi_support import fail, failures, frame_of_program, has_state, poll, pump, start_window_manager, stop

CALL_LIMIT_S = 5.0  # a hang never answers; a loaded machine still answers in far less
SETTLE_S = 1.0      # a repeated event follows its first one at once; this waits well past it

CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_RADIO_BUTTON,
}
ACTIONS = {
    pyatspi.ROLE_PUSH_BUTTON: "press",
    pyatspi.ROLE_CHECK_BOX: "toggle",
    pyatspi.ROLE_SLIDER: "increase",
    pyatspi.ROLE_SPIN_BUTTON: "increase",
    pyatspi.ROLE_COMBO_BOX: "press",
    pyatspi.ROLE_MENU_ITEM: "press",
    pyatspi.ROLE_POPUP_MENU: "press",
}

# Controls by role and name in each language, with the range of those that have one.
TABLE = [
    # role, English, Spanish, (minimum, maximum) or None
    (pyatspi.ROLE_PUSH_BUTTON, "Connect broadcast", "Conectar emisión", None),
    (pyatspi.ROLE_CHECK_BOX, "Monitor through speakers / headphones", "Escuchar por altavoces o auriculares", None),
    (pyatspi.ROLE_SLIDER, "Master volume", "Volumen maestro", (0, 100)),
    (pyatspi.ROLE_SLIDER, "Track position · Deck A", "Posición de la pista · Reproductor A", None),
    (pyatspi.ROLE_SPIN_BUTTON, "Queue crossfade in seconds", "Fundido cruzado de la cola en segundos", (0, 30)),
    (pyatspi.ROLE_SPIN_BUTTON, "Destination queue position", "Posición de destino en la cola", (1, 1)),
    (pyatspi.ROLE_COMBO_BOX, "Upcoming tracks, position and title", "Pistas siguientes, posición y título", None),
    (pyatspi.ROLE_TEXT, "Queue playback status", "Estado de reproducción de la cola", None),
    (pyatspi.ROLE_POPUP_MENU, "File", "Archivo", None),
]
# Menu entries, read with their menu open: (menu, entry) in each language.
MENU_TABLE = [
    (("File", "Archivo"), ("Exit", "Salir")),
    (("File", "Archivo"), ("Add files…", "Añadir archivos…")),
]
DIALOG_TABLE = [
    (pyatspi.ROLE_PUSH_BUTTON, "Connect selected servers", "Conectar servidores seleccionados", None),
    (pyatspi.ROLE_TEXT, "Server selection status", "Estado de la selección de servidores", None),
    (pyatspi.ROLE_CHECK_BOX, "First station", "First station", None),
]

BOUNDARIES = [
    ("char", pyatspi.TEXT_BOUNDARY_CHAR), ("word start", pyatspi.TEXT_BOUNDARY_WORD_START),
    ("word end", pyatspi.TEXT_BOUNDARY_WORD_END), ("sentence start", pyatspi.TEXT_BOUNDARY_SENTENCE_START),
    ("sentence end", pyatspi.TEXT_BOUNDARY_SENTENCE_END), ("line start", pyatspi.TEXT_BOUNDARY_LINE_START),
    ("line end", pyatspi.TEXT_BOUNDARY_LINE_END),
]


def write_settings(path, language):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    server = {"server": "127.0.0.1", "port": 9, "mount": "/live", "username": "source", "tls": False,
              "bitrate": 128}
    servers = [dict(server, id=1, name="First station"), dict(server, id=2, name="Second station")]
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"version": 2, "language": language, "show_queue": True, "broadcast_servers": servers}, f)


def descendants(root):
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        for i in range(node.childCount - 1, -1, -1):
            child = node.getChildAtIndex(i)
            if child is not None:
                stack.append(child)
                out.append(child)
    return out


def action_names(acc):
    try:
        actions = acc.queryAction()
    except NotImplementedError:
        return []
    return [actions.getName(i).lower() for i in range(actions.nActions)]


def row_of(acc):
    """One control as a line: role, name, states, value and actions."""
    state = acc.getState()
    words = [s for s, flag in (("enabled", pyatspi.STATE_ENABLED), ("sensitive", pyatspi.STATE_SENSITIVE),
                               ("focusable", pyatspi.STATE_FOCUSABLE), ("checked", pyatspi.STATE_CHECKED),
                               ("expandable", pyatspi.STATE_EXPANDABLE), ("expanded", pyatspi.STATE_EXPANDED),
                               ("showing", pyatspi.STATE_SHOWING)) if state.contains(flag)]
    value = ""
    try:
        v = acc.queryValue()
        value = "%s in %s..%s step %s" % (v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement)
    except NotImplementedError:
        pass
    return "%s | %s | %s | %s | %s | %s" % (acc.getRoleName(), acc.name, acc.description, ",".join(words), value,
                                           ",".join(action_names(acc)))


def check_controls(where, root, table, english):
    """The generic rules for every control under root, then the table's rows."""
    nodes = descendants(root)
    controls = [a for a in nodes if a.getRole() in CONTROL_ROLES]
    print("%s: %d controls" % (where, len(controls)), flush=True)
    names = {}
    for acc in controls:
        line = row_of(acc)
        print("  " + line, flush=True)
        role = acc.getRole()
        name = acc.name
        if not name:
            fail("%s: an unnamed %s" % (where, acc.getRoleName()))
        if "&" in name:
            fail("%s: %r shows its access letter mark" % (where, name))
        if role != pyatspi.ROLE_LIST_ITEM:
            names.setdefault(name, []).append(acc.getRoleName())
        state = acc.getState()
        if state.contains(pyatspi.STATE_ENABLED) != state.contains(pyatspi.STATE_SENSITIVE):
            fail("%s: %r is enabled but not sensitive, or the other way" % (where, name))
        wanted = ACTIONS.get(role)
        if wanted and wanted not in action_names(acc):
            fail("%s: %r (%s) has no %s action: %s" % (where, name, acc.getRoleName(), wanted, action_names(acc)))
        try:
            v = acc.queryValue()
        except NotImplementedError:
            v = None
        if v is not None:
            low, high, now = v.minimumValue, v.maximumValue, v.currentValue
            if not low <= now <= high:
                fail("%s: %r value %s outside %s..%s" % (where, name, now, low, high))
            if role == pyatspi.ROLE_SPIN_BUTTON and low == high == 0:
                fail("%s: %r reports the range 0..0" % (where, name))
            if abs(now - round(now, 4)) > 1e-9:
                fail("%s: %r value %r has float noise" % (where, name, now))
    for name, roles in names.items():
        if len(roles) > 1:
            fail("%s: %d controls named %r (%s)" % (where, len(roles), name, ", ".join(roles)))
    for acc in nodes:
        if acc.getRole() == pyatspi.ROLE_SCROLL_BAR:
            parent = acc.parent
            fail("%s: a scroll bar is in the tree (in %s %r)" % (where, parent.getRoleName(), parent.name))
    for role, en, es, span in table:
        name = en if english else es
        found = [a for a in controls if a.getRole() == role and a.name == name]
        if len(found) != 1:
            fail("%s: %d controls %r with the role %s" % (where, len(found), name, pyatspi.Role(role)))
            continue
        if span is not None:
            v = found[0].queryValue()
            if (v.minimumValue, v.maximumValue) != span:
                fail("%s: %r range %s..%s, not %s..%s" % (where, name, v.minimumValue, v.maximumValue, *span))
    return controls


def check_menus(frame, english):
    """Opens each menu by its title's press action and reads its entries."""
    titles = [a for a in descendants(frame) if a.getRole() == pyatspi.ROLE_POPUP_MENU and a.name]
    entries_of = {}
    for title in titles:
        title.queryAction().doAction(action_names(title).index("press"))

        def entries():
            found = [a for a in descendants(frame) if a.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_BOX)
                     and has_state(a, pyatspi.STATE_SHOWING) and a.parent.getRole() == pyatspi.ROLE_POPUP_MENU]
            return found if found and has_state(title, pyatspi.STATE_EXPANDED) else None

        shown = poll("the entries of the menu %r" % title.name, entries, timeout=10.0) or []
        entries_of[title.name] = shown
        print("menu %s: %s" % (title.name, [row_of(e) for e in shown]), flush=True)
        for e in shown:
            if not e.name or "&" in e.name:
                fail("menu %r: an entry named %r" % (title.name, e.name))
            if "press" not in action_names(e):
                fail("menu %r: %r has no press action" % (title.name, e.name))
            state = e.getState()
            if state.contains(pyatspi.STATE_ENABLED) != state.contains(pyatspi.STATE_SENSITIVE):
                fail("menu %r: %r is enabled but not sensitive, or the other way" % (title.name, e.name))
        for a in descendants(frame):
            if "&" in (a.name or ""):
                fail("menu %r open: %s %r shows its access letter mark" % (title.name, a.getRoleName(), a.name))
        key("Escape")
        poll("the menu %r to close" % title.name, lambda: not has_state(title, pyatspi.STATE_EXPANDED), timeout=10.0)
    for (menu_en, menu_es), (entry_en, entry_es) in MENU_TABLE:
        menu, entry = (menu_en, entry_en) if english else (menu_es, entry_es)
        if not any(e.name == entry for e in entries_of.get(menu, [])):
            fail("the menu %r has no entry %r" % (menu, entry))
    everything = [e for shown in entries_of.values() for e in shown]
    # The check entries read as check boxes: a reader says checked or not checked.
    view = entries_of.get("View" if english else "Ver", [])
    checks = {e.name: e.getState().contains(pyatspi.STATE_CHECKED) for e in view
              if e.getRole() == pyatspi.ROLE_CHECK_BOX}
    wanted = {"Show queue": True, "Show carts": True, "Show diagnostics": False} if english else \
        {"Mostrar cola": True, "Mostrar cartucheras": True, "Mostrar diagnósticos": False}
    if checks != wanted:
        fail("the View menu's check entries read %s, not %s" % (checks, wanted))
    if not any(not e.getState().contains(pyatspi.STATE_ENABLED) for e in everything):
        fail("no menu entry reads as disabled (Save playlist… is, with an empty queue)")


class NoAnswer(Exception):
    """A call the program did not answer: a program that hangs answers nothing more."""


def timed(what, call):
    start = time.monotonic()
    try:
        result = call()
    except Exception as e:  # a call that timed out or failed
        fail("%s: %s" % (what, e))
        raise NoAnswer() from e
    took = time.monotonic() - start
    if took > CALL_LIMIT_S:
        fail("%s took %.1f s" % (what, took))
    return result


def check_text_boundaries(where, root):
    """False when the program stopped answering (nothing after that can pass)."""
    try:
        ask_text_boundaries(where, root)
        return True
    except NoAnswer:
        fail("%s: the program stopped answering" % where)
        return False


def ask_text_boundaries(where, root):
    texts = []
    for acc in [root] + descendants(root):
        try:
            texts.append((acc, acc.queryText()))
        except NotImplementedError:
            pass
    calls = 0
    for acc, text in texts:
        count = text.characterCount
        label = "%s %s %r" % (where, acc.getRoleName(), acc.name)
        for boundary_name, boundary in BOUNDARIES:
            for offset in sorted({0, count // 2, count, count + 5}):
                what = "%s %s at %d of %d" % (label, boundary_name, offset, count)
                at = timed(what + " (at)", lambda: text.getTextAtOffset(offset, boundary))
                timed(what + " (before)", lambda: text.getTextBeforeOffset(offset, boundary))
                timed(what + " (after)", lambda: text.getTextAfterOffset(offset, boundary))
                calls += 3
                if at is not None and offset >= count and at[0] != "":
                    fail("%s answers %r at the end" % (what, at[0]))
        attributes = timed(label + " attributes", lambda: text.getAttributeRun(0, True))
        if attributes is not None and count > 0 and attributes[2] - attributes[1] != count:
            fail("%s: its attribute run covers %s..%s of %d" % (label, attributes[1], attributes[2], count))
    print("%s: %d text objects, %d boundary calls" % (where, len(texts), calls), flush=True)
    if not texts:
        fail("%s: no text object" % where)


class Events:
    TYPES = ["focus:", "object:property-change:accessible-value", "object:property-change:accessible-name",
             "object:state-changed:enabled", "object:state-changed:sensitive"]

    def __init__(self):
        self.seen = []
        for t in self.TYPES:
            pyatspi.Registry.registerEventListener(self.on_event, t)

    def on_event(self, event):
        try:
            name = event.source.name
        except Exception:
            name = None
        self.seen.append((event.type, name, event.any_data, event.detail1))

    def close(self):
        for t in self.TYPES:
            pyatspi.Registry.deregisterEventListener(self.on_event, t)

    def settle(self):
        end = time.monotonic() + SETTLE_S
        while time.monotonic() < end:
            pump()
            time.sleep(0.02)

    def take(self):
        self.settle()
        out, self.seen = self.seen, []
        return out


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=False)


def check_events(frame, controls):
    events = Events()
    try:
        events.take()
        # Focus: one event per Tab.
        for step in range(6):
            key("Tab")
            poll("a focus event after Tab %d" % (step + 1),
                 lambda: any(t.startswith("focus") for t, _, _, _ in events.seen), timeout=10.0)
            got = [e for e in events.take() if e[0].startswith("focus")]
            print("Tab %d: focus %s" % (step + 1, [n for _, n, _, _ in got]), flush=True)
            if len(got) != 1:
                fail("Tab %d: %d focus events %s" % (step + 1, len(got), [n for _, n, _, _ in got]))
        # Value: one event per change, by the value interface and by the keys.
        master = [a for a in controls if a.getRole() == pyatspi.ROLE_SLIDER and a.name == "Master volume"][0]
        for target in (37.0, 38.0):
            master.queryValue().currentValue = target
            poll("the master volume to read %s" % target, lambda: abs(master.queryValue().currentValue - target) < 1e-6)
            got = [e for e in events.take() if e[0].endswith("accessible-value") and e[1] == "Master volume"]
            if len(got) != 1:
                fail("master volume set to %s: %d value events" % (target, len(got)))
        # Name and enabled: the microphone button while it opens (or fails to).
        mic = [a for a in controls if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Enable microphone"]
        if mic:
            mic[0].queryAction().doAction(action_names(mic[0]).index("press"))
            poll("the microphone button to change its name",
                 lambda: any(e[0].endswith("accessible-name") for e in events.seen), timeout=20.0)
            time.sleep(2.0)
            got = events.take()
            names = [e for e in got if e[0].endswith("accessible-name")]
            for t, source, data, _ in names:
                if not isinstance(data, str) or data != source:
                    fail("a name change carries %r, not the new name %r" % (data, source))
            print("name changes: %s" % [(s, d) for _, s, d, _ in names], flush=True)
            enabled = [e for e in got if e[0].endswith(":enabled")]
            sensitive = [e for e in got if e[0].endswith(":sensitive")]
            print("enabled changes: %s" % [(s, d1) for _, s, _, d1 in enabled], flush=True)
            if not enabled or len(enabled) != len(sensitive):
                fail("enabled %d and sensitive %d changes while the microphone opened" % (len(enabled), len(sensitive)))
        else:
            fail("no button 'Enable microphone'")
    finally:
        events.close()


def open_dialog(program, controls):
    connect = [a for a in controls if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name in
               ("Connect broadcast", "Conectar emisión")][0]
    poll("Connect broadcast to be available", lambda: has_state(connect, pyatspi.STATE_SENSITIVE))
    connect.queryAction().doAction(action_names(connect).index("press"))

    def dialog():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.get_process_id() != program.pid:
                continue
            for window in app:
                if window is not None and window.name != "Tarvik DJ" and has_state(window, pyatspi.STATE_SHOWING):
                    return window
        return None

    return poll("the server-choice window", dialog, timeout=20.0)


def main():
    binary, settings_file, language = sys.argv[1], sys.argv[2], sys.argv[3]
    english = language == "en"
    write_settings(settings_file, language)
    window_manager = start_window_manager()
    program = subprocess.Popen([binary], stdin=subprocess.DEVNULL)
    try:
        frame = poll('the frame "Tarvik DJ"', lambda: frame_of_program(program.pid))
        if frame is None:
            return
        app = frame.get_application()
        if app.name != "Tarvik DJ":
            fail("the application is named %r" % app.name)
        if frame.description == frame.name:
            fail("the frame's description repeats its title")
        # Every control waits for the engine.
        poll("the engine", lambda: any(has_state(a, pyatspi.STATE_SENSITIVE) for a in descendants(frame)
                                       if a.getRole() == pyatspi.ROLE_CHECK_BOX))
        controls = check_controls("main window", frame, TABLE, english)
        if not check_text_boundaries("main window", frame):
            return
        poll("the frame to be active", lambda: has_state(frame, pyatspi.STATE_ACTIVE))
        check_menus(frame, english)
        if "--events" in sys.argv:
            check_events(frame, controls)
        dialog = open_dialog(program, controls)
        if dialog is not None:
            print("server-choice window: %s %r" % (dialog.getRoleName(), dialog.name), flush=True)
            if dialog.getRole() != pyatspi.ROLE_DIALOG:
                fail("the server-choice window has the role %s" % dialog.getRoleName())
            poll("the server rows", lambda: any(a.getRole() == pyatspi.ROLE_CHECK_BOX for a in descendants(dialog)))
            check_controls("server-choice window", dialog, DIALOG_TABLE, english)
            check_text_boundaries("server-choice window", dialog)
        # Still answering after all of it.
        try:
            if timed("the frame's name after the queries", lambda: frame.name) != "Tarvik DJ":
                fail("the window no longer answers")
        except NoAnswer:
            pass
    finally:
        stop(program)
        stop(window_manager)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        print("usage: atspi_table.py TARVIKDJ SETTINGS_FILE en|es [--events]", file=sys.stderr)
        sys.exit(2)
    main()
    sys.exit(1 if failures else 0)
