#!/usr/bin/python3
"""The broadcast servers page of the real tarvikdj over AT-SPI, and what its
password field hands out.

Run as atspi_client.py is (a private D-Bus session, a display of its own):

    dbus-run-session -- /usr/bin/python3 atspi_servers.py /path/to/tarvikdj SETTINGS_JSON

It opens Broadcast > "Broadcast servers…", adds two servers on the page,
types both servers' passwords from the keyboard (the first one through the
reader's set-contents call where the bridge offers it), switches between them, and checks
that the password input reads as "password text" named "Broadcast DJ
password" and that no password reaches the reader: not in any name, value,
text or description of the window, nor in any text or property event, nor
in the program's stderr or its settings file (which holds them protected
only). Prints one line per failure and exits 1 on any; 0 when all passed.
It also prints "RECORD ..." lines: what the bridge offers on the input.
"""

import json
import subprocess
import sys
import tempfile

import pyatspi

from atspi_settings import find, open_settings_from_menu
from atspi_support import fail, poll, pump, run_as_script, stop

TITLE = "Tarvik DJ \u2014 Broadcast servers"
TOKENS = ["tok3nAlpha", "tok3nBravo"]
MARK = "tok3n"


def press(accessible):
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click"):
            actions.doAction(i)
            return
    fail("%s offers no press" % accessible.name)


def set_focus(accessible):
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() == "setfocus":
            actions.doAction(i)
            poll("the focus on " + accessible.name, lambda: accessible.getState().contains(pyatspi.STATE_FOCUSED))
            return
    fail("%s offers no setfocus" % accessible.name)


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def everything_said(frame):
    """Every name, description and text of the window's objects."""
    said = []
    for a in pyatspi.findAllDescendants(frame, lambda a: a is not None):
        said += [a.name or "", a.description or ""]
        said.append(text_of(a) or "")
    return said


def type_password(user, password, window, text):
    """Tab from the user name field into the password input, then the keys."""
    set_focus(user)
    subprocess.run(["xdotool", "key", "--window", window, "Tab"], check=False)
    poll("the focus in the password input", lambda: password.getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "type", "--window", window, "--delay", "30", text], check=False)


def add_server(add, combo, name, listed):
    """"Add server", then the new server in the list and the focus in its
    name field: the page moves it there on its next step, and a key sent
    before that would land in whichever field had the focus then."""
    press(add)
    poll(listed, lambda: find(combo, pyatspi.ROLE_LIST_ITEM, listed))
    poll("the focus in the name field of " + listed, lambda: name.getState().contains(pyatspi.STATE_FOCUSED))


def main():
    settings_json = sys.argv[2]
    events = []

    def heard(event):
        events.append("%s %s %s" % (event.type, event.any_data, event.source_name))

    pyatspi.Registry.registerEventListener(heard, "object:text-changed", "object:property-change",
                                           "object:text-selection-changed")
    err = tempfile.TemporaryFile(mode="w+")
    program = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL, stderr=err)
    try:
        window, page = open_settings_from_menu(program.pid, "alt+b", "Broadcast servers\u2026", TITLE)
        if page is None:
            return
        add = poll('"Add server"', lambda: find(page, pyatspi.ROLE_PUSH_BUTTON, "Add server"))
        host = poll("the host field", lambda: find(page, pyatspi.ROLE_TEXT, "Broadcast server hostname"))
        name = poll("the name field", lambda: find(page, pyatspi.ROLE_TEXT, "Broadcast server name"))
        user = poll("the user name field", lambda: find(page, pyatspi.ROLE_TEXT, "Broadcast DJ username"))
        combo = poll("the server drop-down", lambda: find(page, pyatspi.ROLE_COMBO_BOX, "Configured broadcast servers"))
        password = poll('the "password text" named "Broadcast DJ password"',
                        lambda: find(page, pyatspi.ROLE_PASSWORD_TEXT, "Broadcast DJ password"))
        if None in (add, host, name, user, combo, password):
            return
        interfaces = password.get_interfaces()
        print("RECORD password input interfaces: " + ", ".join(sorted(interfaces)), flush=True)
        if "Text" in interfaces:
            fail("the password input offers its text: %s" % text_of(password))

        # Server 1: its password set as a reader sets a field's contents
        # where the bridge offers that, else typed.
        add_server(add, combo, name, "New server 1")
        host.queryEditableText().setTextContents("127.0.0.1")
        if "EditableText" in interfaces:
            password.queryEditableText().setTextContents(TOKENS[0])
            print("RECORD the bridge lists EditableText: the password was set by SetTextContents", flush=True)
        else:
            print("RECORD the bridge lists no EditableText: the password was typed", flush=True)
            type_password(user, password, window, TOKENS[0])
        # Server 2: typed from the keyboard, Tab from the user name field.
        add_server(add, combo, name, "New server 2")
        host.queryEditableText().setTextContents("localhost")
        type_password(user, password, window, TOKENS[1])
        # Switching between them, from the keyboard.
        set_focus(combo)
        subprocess.run(["xdotool", "key", "--window", window, "Up"], check=False)
        poll("server 1 picked", lambda: text_of(host) == "127.0.0.1")
        subprocess.run(["xdotool", "key", "--window", window, "Down"], check=False)
        poll("server 2 picked", lambda: text_of(host) == "localhost")
        for _ in range(20):
            pump()

        for said in everything_said(page) + events:
            if MARK in said:
                fail("a password reached the reader: " + said)
        if not events:
            fail("no text or property event was heard at all")
        status = find(page, pyatspi.ROLE_TEXT, "Broadcast connection status")
        if status is None or MARK in (text_of(status) or ""):
            fail("the connection status line is missing or names a password")
    finally:
        stop(program)
    err.seek(0)
    if MARK in err.read():
        fail("a password was written to stderr")
    try:
        with open(settings_json, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail("no settings file: %s" % e)
        return
    if MARK in text:
        fail("a password is in settings.json in clear")
    servers = json.loads(text).get("broadcast_servers", [])
    protected = [s.get("protected_password", "") for s in servers]
    if len(servers) != 2 or not all(protected) or any("password" in s for s in servers):
        fail("settings.json servers: %s" % [sorted(s) for s in servers])


if __name__ == "__main__":
    run_as_script(main, (3,), "atspi_servers.py TARVIKDJ SETTINGS_JSON")
