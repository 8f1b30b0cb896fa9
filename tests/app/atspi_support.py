"""What the AT-SPI clients of the screen-reader tests share: failures as lines,
polling with a deadline, and finding the program's frame and its controls.

A client imports it from its own folder (Python puts the script's folder
first on the module path).
"""

import os
import pty
import re
import signal
import subprocess
import sys
import threading
import time
import tty

import pyatspi
from gi.repository import Atspi, GLib

DEADLINE_S = 60.0
# The whole run, inside the test's own limit of 900 s (cmake/test_weights.cmake):
# Orca's longest run takes about 400 s on an idle machine and went past 540 s
# on two loaded processors beside another such run.
WHOLE_RUN_S = 840
failures = []

# A call into the program (a press, a text, a state) waits for its answer as
# long as any other wait here: on a loaded machine a press that opens the
# settings window for the first time answers only once the window is built,
# which took longer than the bus's own 25 s.
Atspi.set_timeout(int(DEADLINE_S * 1000), int(DEADLINE_S * 1000))


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def run_as_script(main, argument_counts, usage):
    """A client's entry: its usage (exit 2) unless sys.argv has one of the
    counts, else main(), then exit 1 on any failure and 0 when all passed."""
    if len(sys.argv) not in argument_counts:
        print("usage: " + usage, file=sys.stderr)
        sys.exit(2)

    # A run that would outlast the test's own time limit ends first, so that
    # what was said so far and Orca's log reach the test instead of being
    # lost with a killed process (a blocked bus call delays this by at most
    # its own time-out).
    def out_of_time(signum, frame):
        raise TimeoutError("the run took longer than %d s" % WHOLE_RUN_S)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(WHOLE_RUN_S)
    try:
        main()
    except TimeoutError as e:
        fail(str(e))
    sys.exit(1 if failures else 0)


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


def start_window_manager():
    """The window manager every run shows its windows under (stop() it at the end)."""
    return subprocess.Popen(["openbox"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def active_frame(program):
    """The frame of the started program once it is active; None (and a
    failure) when it does not show up or does not become active in time."""
    frame = poll('the frame "Tarvik DJ"', lambda: frame_of_program(program.pid))
    if frame is None or not poll("the frame to be active", lambda: has_state(frame, pyatspi.STATE_ACTIVE)):
        return None
    return frame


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
    """Ends a program or helper this client started (None: nothing started):
    SIGTERM, then a kill after 10 s."""
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- Orca, the real screen reader ----

# Orca, started so that it neither kills nor refuses the other Orcas of this
# user (its --replace kills every process named "orca", and without it Orca
# will not start beside one): the launcher leaves out that check and keeps
# the process name python3, so tests in parallel never meet.
#
# Speech stays on, as a reader's user has it (Orca says its messages, such as
# a description change, only then), with no synthesizer behind it: every
# utterance goes only to the debug log.
ORCA_LAUNCHER = """
import runpy, sys
import orca.speech
orca.speech._initSpeechServer = lambda *arguments: None
sys.argv = ["orca"] + sys.argv[1:]
orca = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")["main"]
orca.__globals__["otherOrcas"] = lambda: []
orca.__globals__["setProcessName"] = lambda name: None
sys.exit(orca())
"""

# Orca logs an utterance as SPEECH OUTPUT: 'words' with, after it, the voice
# it used: None, a voice's name and its settings, or a spoken key's settings
# ('a' {'established': …}); the words are what stands between the quotes.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?(?:None|\{.*\})?\r?$", re.MULTILINE)


class OrcaLog:
    """Orca's debug output, read as it comes from the master side of a
    pseudo-terminal: Python writes a file that is a terminal line by line,
    any other file in blocks that can hold back the last words."""

    def __init__(self):
        self._master, self._slave = pty.openpty()
        tty.setraw(self._slave)  # no line discipline: the bytes as Orca wrote them
        self._chunks = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def path(self):
        return os.ttyname(self._slave)

    def _read(self):
        while True:
            try:
                data = os.read(self._master, 65536)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self._chunks.append(data)

    def text(self):
        with self._lock:
            return b"".join(self._chunks).decode("utf-8", "replace")

    def utterances(self):
        """Everything Orca said so far, in order: one "SPEECH OUTPUT: 'words'"
        line each, the voice settings after the closing quote left off."""
        said = []
        for line in self.text().splitlines():
            m = SPEECH.search(line)
            if m:
                said.append(m.group(1).split("'{")[0].split("' voice=")[0].strip())
        return [s for s in said if s]


def start_orca(log, prefs):
    """Orca with its own preferences in `prefs`, speech to no output and no
    key echo, logging to `log` (an OrcaLog); returned once it listens."""
    os.makedirs(prefs, exist_ok=True)
    orca = subprocess.Popen([sys.executable, "-c", ORCA_LAUNCHER, "--disable=key-echo",
                             "--user-prefs=" + prefs, "--debug-file=" + log.path()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Listening once it has registered for focus events.
    poll("Orca to start", lambda: "focus" in log.text(), timeout=60.0)
    return orca
