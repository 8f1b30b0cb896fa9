#!/usr/bin/python3
"""What Orca says while a presenter works the real tarvikdj by keyboard.

Run inside a private D-Bus session (dbus-run-session) on a display of its own,
the program's accessibility bridge on:

    dbus-run-session -- /usr/bin/python3 orca_speech.py TARVIKDJ SETTINGS_FILE FOLDER LANGUAGE [servers|noise|mic]

It writes the settings (three saved servers, the queue shown, LANGUAGE "en"
or "es") and two short tracks into FOLDER, starts a private Icecast, a window
manager (openbox), Orca with its own preferences and speech to no output
(atspi_support), then the program, and works the cases of cases() in order by keys (the main
window, then the settings window opened from the Audio menu), reading what
Orca says from its debug log as it comes. Each case waits, with a
generous deadline, until Orca has said all its words since the case began.

Prints, per case, "SPOKE case: utterances"; "FAIL: ..." for a case whose
words did not come; "PENDING case: behaviour" for a case that names a
behaviour not built yet and did not pass. Exits 1 on any failure.

With "servers" it runs the cases of server_run_cases() instead, from
settings without a server: two servers on the private Icecast, one of them
unreachable, and Icecast stopped and started again. With "mic", those of
microphone_run_cases(), the sound server having a microphone.
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import wave

import pyatspi

from atspi_support import SPEECH, OrcaLog, active_frame, fail, poll, pump, run_as_script, start_orca, \
    start_window_manager, stop

WORDS_DEADLINE_S = 30.0


def write_tone(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = int(44100 * seconds)
        w.writeframes(b"".join(struct.pack("<hh", v, v)
                               for v in ((i * 37) % 2000 - 1000 for i in range(frames))))


def write_settings(path, language, with_servers=True):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Nothing listens on port 9: Studio and Relay are refused; Backup has no
    # host, so the server choice refuses it before connecting.
    servers = [{"id": n, "name": name, "server": host, "port": 9, "mount": "/" + name.lower(),
                "username": "source", "tls": False, "bitrate": 128}
               for n, name, host in ((1, "Studio", "127.0.0.1"), (2, "Backup", ""), (3, "Relay", "127.0.0.1"))]
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"broadcast_servers": servers if with_servers else [], "language": language, "show_queue": True}, f)


# ---- the cases ----
# A case: its name, the steps that lead to it and work it, and per language
# the words Orca must say (all of them, in any utterance since the case
# began, case-insensitive) and the words it must not. A step is a key name
# for xdotool ("Tab", "space", "alt+f"; a dict: per language), ("to", name)
# for Tab until the control of that name has the focus and Orca has spoken
# it, as a listener waits to hear where he is (its name per language: a dict;
# a third item names another key, "shift+Tab"), or
# ("type", text) for typing into the focused field, ("dialog",) for a file
# dialog to take the focus, ("action", name) for a press over AT-SPI,
# ("pointer away",) for the pointer to rest in the screen's corner,
# ("pointer over list",) for it to rest half a row below the focused control, and
# ("spoken",), ("quiet",) for Orca's answer to the step before, ("seconds",
# s) for s seconds to pass (what must not be said again). `in_order`:
# the words come in their order. `focus_in`
# names the window the focus must end in. `pending` names a behaviour that
# is not built yet: the case is reported, not failed. `once`: words said at
# most once in the case (each server's reason, however often it is retried).


# Stand for the text and for the name of the control that has the focus, and
# for the chosen row of the drop-down that has it (or whose row has it) and
# the row after that one.
TEXT = object()
FOCUSED = object()
CHOSEN = object()
NEXT_ROW = object()


def both(en, es):
    return {"en": en, "es": es}


def tone_files(folder):
    return os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")


def cases(folder, icecast_port):
    a, b = tone_files(folder)
    main = [
        # One named control, whichever the start-up gives the focus to.
        dict(name="start-up focus", steps=[("settle",)], words=both([FOCUSED], [FOCUSED]), named_focus_only=True),
        dict(name="deck load", steps=[("to", both("Load file… · Deck A", "Cargar archivo… · Reproductor A")),
                                      "space", ("dialog",), ("type", a), "Return"],
             words=both(["Loaded", "a.wav"], ["Cargado", "a.wav"])),
        dict(name="play press", steps=[("to", both("Play · Deck A", "Reproducir · Reproductor A")), "space"],
             words=both(["Pause"], ["Pausar"])),
        # View > Show queue (its first entry) hides the queue, and again shows
        # it with the focus on its status field (the queue is empty), which is heard.
        dict(name="queue hidden", steps=[("quiet",), ("menu", both("alt+v", "alt+v")), "Return"],
             words=both([FOCUSED], [FOCUSED])),
        dict(name="queue shown", steps=[("quiet",), ("menu", both("alt+v", "alt+v")), "Return"],
             words=both(["Queue playback status", "Queue is empty"],
                        ["Estado de reproducción de la cola", "La cola está vacía"]), in_order=True),
        dict(name="tracks added", steps=[("to", both("Add files…", "Añadir archivos…")),
                                         "space", ("dialog",), ("type", '"%s" "%s"' % (a, b)), "Return"],
             words=both(["Added 2 tracks to the queue"], ["Se añadieron 2 pistas a la cola"])),
        # After the tracks came, Orca first works through their enabled changes:
        # a Tab stop reached before then can go unspoken (Orca takes the field's
        # caret move for the focus), so the listener waits as one does.
        dict(name="status field", steps=[("quiet",), ("to", both("Queue playback status", "Estado de reproducción de la cola"))],
             words=both([TEXT], [TEXT])),
        dict(name="queue list down", steps=[("to", both("Upcoming tracks", "Pistas siguientes")), "Down"],
             words=both(["b.wav"], ["b.wav"])),
        # Over AT-SPI the press returns at once, the dialog opening after it.
        dict(name="dialog by action", steps=[("action", both("Import playlist…", "Importar lista…")),
                                            ("dialog",)],
             words=both(["Import Tarvik DJ playlist"], ["Importar lista de reproducción de Tarvik DJ"])),
        dict(name="server choice", steps=["Escape", ("spoken",), ("quiet",),
                                          ("to", both("Connect broadcast", "Conectar emisión")), "space"],
             words=both(["Choose broadcast servers", "Studio"], ["Elegir servidores de emisión", "Studio"])),
        dict(name="server choice again", steps=["Escape", ("spoken",), ("quiet",),
                                                ("to", both("Connect broadcast", "Conectar emisión")), "space"],
             words=both(["Choose broadcast servers", "Studio"], ["Elegir servidores de emisión", "Studio"])),
        # The menu's name, then its first entry; the role is Orca's word, in
        # Orca's language ("popup menu": Qt 6.4's bridge has no plain menu).
        dict(name="file menu", steps=["Escape", ("spoken",), ("quiet",), ("menu", both("alt+f", "alt+a"))],
             words=both(["File popup menu", "Load deck A…"], ["Archivo popup menu", "Cargar reproductor A…"]),
             in_order=True),
    ]
    return main[:1] + start_up_cases() + main[1:] + with_refused_capture(settings_cases()) + dialog_return_cases(folder) \
        + dropdown_cases() + closed_dropdown_cases() + said_once_cases() + server_cases() + field_cases() \
        + swap_cases() + global_shortcut_cases() + shortcut_swap_cases() + on_air_cases(icecast_port)


# After the start-up focus, the engine's first status is said once, as a result.
def start_up_cases():
    ready = both("Ready. Load your local tracks", "Listo. Carga tus pistas locales")
    return [
        dict(name="start-up status", steps=[], words=both([ready["en"]], [ready["es"]]),
             once=both([ready["en"]], [ready["es"]])),
    ]


# The settings window's frame: its title and focused section on opening, the
# next section on Down, a shortcut captured on section 11, the status line
# read on focus, Close and Escape
# back to the main window. Opened from the Audio menu on "Voice processing…"
# (the fourth entry).
def settings_cases():
    open_voice_processing = [("quiet",), ("menu", both("alt+a", "alt+u")), "Down", "Down", "Down",
                             ("spoken",), "Return"]
    back = both([FOCUSED], [FOCUSED])
    return [
        dict(name="settings opened", steps=["Escape"] + open_voice_processing,
             words=both(["Tarvik DJ — Voice processing", "Voice processing page tab"],
                        ["Tarvik DJ — Procesamiento de voz", "Procesamiento de voz page tab"])),
        dict(name="settings section down", steps=[("quiet",), "Down"],
             words=both(["Music ducking page tab"], ["Atenuación de música page tab"])),
        # Section 11, the keyboard shortcuts: Edit on the first action, a
        # combination, Enter; the prompt, the combination with the way to
        # confirm it, and the outcome are each spoken. The Edit button is
        # reached backwards: Orca searches the whole 65-row list for its focus
        # when a Tab leaves the list before Orca has spoken its row, which on
        # a loaded machine takes longer than a case may.
        dict(name="shortcut capture prompt",
             steps=[("quiet",)] + ["Down"] * 7
             + [("quiet",), ("to", both("Edit shortcut for", "Editar el atajo de"), "shift+Tab"), "space"],
             words=both(["Press the new key combination"], ["Pulsa la nueva combinación de teclas"])),
        dict(name="shortcut captured", steps=[("quiet",), "ctrl+shift+k"],
             words=both(["Ctrl+Shift+K", "Confirm with Enter"], ["Ctrl+Shift+K", "Confirmar con Enter"])),
        dict(name="shortcut assigned", steps=[("quiet",), "Return"],
             words=both(["Shortcut assigned"], ["Atajo asignado"])),
        dict(name="settings status line", steps=[("to", both("Settings status", "Estado de la configuración"))],
             words=both([TEXT], [TEXT])),
        dict(name="settings close", steps=[("to", both("Close", "Cerrar")), "space"], words=back,
             focus_in="Tarvik DJ"),
        dict(name="settings escape", steps=open_voice_processing + [("spoken",), ("quiet",), "Escape"],
             words=back, focus_in="Tarvik DJ"),
    ]


# A dialog opened from the settings window: after a load and after a cancel
# the focus is back on its button in that window, the load's outcome is
# spoken, and no old notice is spoken again; a refused cart shortcut is
# spoken there too. Opened from the Carts menu on "Effects center…" (its
# first entry).
def dialog_return_cases(folder):
    a, _ = tone_files(folder)
    effects = both("Tarvik DJ — Effects center", "Tarvik DJ — Centro de efectos")
    load_sound = both("Load sound…", "Cargar sonido…")
    old_notice = both(["notification"], ["notification"])
    return [
        dict(name="cart sound loaded",
             steps=[("quiet",), ("menu", both("alt+c", "alt+c")), "Return", ("spoken",), ("quiet",),
                    ("to", load_sound), "space", ("dialog",), ("type", a), "Return"],
             # The button itself is heard again only when Orca took in the
             # dialog's focus: under load it can pass over both.
             words=both(["Loaded a"], ["Cargado: a"]), focus_in=effects, never=old_notice),
        dict(name="cart sound cancelled", steps=[("quiet",), "space", ("dialog",), "Escape"],
             words=both(["Load sound…"], ["Cargar sonido…"]), focus_in=effects, never=old_notice),
        # Slot 1 (F1) asks for F2, the key of slot 2: refused, and the reason
        # is heard in the effects center, not the main window's older line.
        dict(name="cart shortcut refused",
             steps=[("quiet",), ("to", both("Cart shortcut", "Atajo del sonido")), "space", ("quiet",), "Down",
                    ("quiet",), "Return"],
             words=both(["Shortcut already assigned"], ["Ese atajo ya está asignado"]), focus_in=effects,
             never=both(["Loaded a.wav"], ["Cargado: a.wav"])),
        dict(name="effects center closed", steps=[("quiet",), "Escape"], words=both([FOCUSED], [FOCUSED]),
             focus_in="Tarvik DJ"),
    ]


# A drop-down on the main output page, opened from the Audio menu on "Main
# output…" (its second entry): on focus its chosen row is said with it; Space
# opens its list on that row, Down is said as the next row (and picks
# nothing), Return says the box with its new value; Escape closes the window.
# The pointer rests where the list's second row opens: the list still starts
# on the chosen row, and Down goes to the row after it.
def dropdown_cases():
    box = both("Main audio output", "Salida principal de audio")
    return [
        dict(name="drop-down focus",
             steps=[("pointer away",), ("quiet",), ("menu", both("alt+a", "alt+u")), "Down", ("spoken",), "Return",
                    ("to", box)],
             words=both([FOCUSED, "combo box", CHOSEN], [FOCUSED, "combo box", CHOSEN]), in_order=True),
        dict(name="drop-down list opened", steps=[("quiet",), ("pointer over list",), "space"],
             words=both([CHOSEN], [CHOSEN])),
        dict(name="drop-down list down", steps=[("quiet",), "Down"], words=both([NEXT_ROW], [NEXT_ROW])),
        # The new device's outcome is said where the presenter is, in the settings window.
        dict(name="drop-down list return", steps=[("quiet",), "Return"],
             words=both([box["en"], "combo box", CHOSEN, "Audio output changed"],
                        [box["es"], "combo box", CHOSEN, "Salida de audio cambiada"]), in_order=True,
             focus_in=both("Tarvik DJ — Main output", "Tarvik DJ — Salida principal")),
        dict(name="drop-down window escape", steps=[("quiet",), "Escape"], words=both([FOCUSED], [FOCUSED]),
             focus_in="Tarvik DJ"),
    ] + headphone_cases()


# The headphones page (Audio > Headphones…, its third entry): a device
# chosen from the open list is heard opened where the presenter is.
def headphone_cases():
    box = both("Headphone output (prelisten only)", "Salida de auriculares (solo preescucha)")
    return [
        dict(name="headphones drop-down",
             steps=[("quiet",), ("menu", both("alt+a", "alt+u")), "Down", "Down", ("spoken",), "Return", ("to", box)],
             words=both([FOCUSED, "combo box"], [FOCUSED, "combo box"]), in_order=True),
        # Said once: Orca presents the box's focus with its description and
        # then speaks the description's change again (its check for a
        # description already said never matches), so the outcome waits for
        # the box to be presented.
        dict(name="headphones chosen", steps=[("quiet",), "space", ("quiet",), "Down", ("quiet",), "Return"],
             words=both(["Headphone output ready"], ["Salida de auriculares lista"]),
             once=both(["Headphone output ready"], ["Salida de auriculares lista"]),
             focus_in=both("Tarvik DJ — Headphones", "Tarvik DJ — Auriculares")),
        dict(name="headphones window escape", steps=[("quiet",), "Escape"], words=both([FOCUSED], [FOCUSED]),
             focus_in="Tarvik DJ"),
    ]


# Choices made with the arrows on a closed drop-down: the new row is said,
# then its outcome (written on the box, which keeps the focus), each once and
# also in the words of the choice before; where-am-I names the box, and Space
# then opens the list on the chosen row. On the main output and headphones
# pages (Audio menu, second and third entries; both hold "Main" from the
# cases before, of "Main" and "Phones"), then on the effects center's cart
# shortcut of slot 1 (F1): Down asks for F2, the key of slot 2, twice, each
# refused with its reason and no key said; F9, a free key (the pads hold F1
# to F8 and "1" to "8"), chosen from the open list after that is heard
# without the old refusal; F1 back.
def closed_dropdown_cases():
    output = both("Main audio output", "Salida principal de audio")
    phones = both("Headphone output (prelisten only)", "Salida de auriculares (solo preescucha)")
    cart_key = both("Cart shortcut", "Atajo del sonido")
    output_window = both("Tarvik DJ — Main output", "Tarvik DJ — Salida principal")
    phones_window = both("Tarvik DJ — Headphones", "Tarvik DJ — Auriculares")
    effects = both("Tarvik DJ — Effects center", "Tarvik DJ — Centro de efectos")
    changed = both([CHOSEN, "Audio output changed"], [CHOSEN, "Salida de audio cambiada"])
    ready = both([CHOSEN, "Headphone output ready"], [CHOSEN, "Salida de auriculares lista"])
    refused = both(["Shortcut already assigned"], ["Ese atajo ya está asignado"])
    box_said = lambda box: both([box["en"], "combo box", CHOSEN], [box["es"], "combo box", CHOSEN])
    back = both([FOCUSED], [FOCUSED])
    return [
        dict(name="closed box focus",
             steps=[("pointer away",), ("quiet",), ("menu", both("alt+a", "alt+u")), "Down", ("spoken",), "Return",
                    ("to", output)],
             words=both([FOCUSED, "combo box", CHOSEN], [FOCUSED, "combo box", CHOSEN]), in_order=True),
        dict(name="closed box down", steps=[("quiet",), "Down"], words=changed, in_order=True, no_repeats=True,
             focus_in=output_window),
        dict(name="closed box where am I", steps=[("quiet",), "KP_Enter"], words=box_said(output), in_order=True),
        dict(name="closed box up", steps=[("quiet",), "Up"], words=changed, in_order=True, no_repeats=True),
        dict(name="closed box list opened", steps=[("quiet",), "space"], words=both([CHOSEN], [CHOSEN])),
        dict(name="closed box list escape", steps=[("quiet",), "Escape"], words=box_said(output), in_order=True,
             never=both(["Audio output changed"], ["Salida de audio cambiada"])),
        dict(name="closed box window escape", steps=[("quiet",), "Escape"], words=back, focus_in="Tarvik DJ"),
        dict(name="closed headphones focus",
             steps=[("quiet",), ("menu", both("alt+a", "alt+u")), "Down", "Down", ("spoken",), "Return", ("to", phones)],
             words=both([FOCUSED, "combo box", CHOSEN], [FOCUSED, "combo box", CHOSEN]), in_order=True),
        dict(name="closed headphones down", steps=[("quiet",), "Down"], words=ready, in_order=True, no_repeats=True,
             focus_in=phones_window),
        dict(name="closed headphones up", steps=[("quiet",), "Up"], words=ready, in_order=True, no_repeats=True),
        dict(name="closed headphones window escape", steps=[("quiet",), "Escape"], words=back, focus_in="Tarvik DJ"),
        # F2-F8 are held by Effects 2-8: the closed box's arrows go on past
        # them to the next free key, which is said and kept.
        dict(name="closed cart key past held keys",
             steps=[("quiet",), ("menu", both("alt+c", "alt+c")), "Return", ("spoken",), ("quiet",), ("to", cart_key),
                    "Down"],
             words=both(["F9"], ["F9"]), never=both(refused["en"] + ["F2"], refused["es"] + ["F2"]),
             focus_in=effects),
        dict(name="closed cart key back past held keys", steps=[("quiet",), "Up"], words=both(["F1"], ["F1"]),
             never=both(refused["en"] + ["F8"], refused["es"] + ["F8"])),
        dict(name="free cart key after a refusal",
             steps=[("quiet",), "space", ("quiet",)] + ["Down"] * 8 + [("quiet",), "Return"],
             words=both([cart_key["en"], "combo box", "F9"], [cart_key["es"], "combo box", "F9"]), in_order=True,
             never=refused),
        dict(name="cart key back", steps=[("quiet",), "space", ("quiet",), "Home", "Down", ("quiet",), "Return"],
             words=both([cart_key["en"], "combo box", "F1"], [cart_key["es"], "combo box", "F1"]), in_order=True,
             never=refused),
        dict(name="effects center closed again", steps=[("quiet",), "Escape"], words=back, focus_in="Tarvik DJ"),
    ]


# Nothing said twice, nothing misleading (back in the main window): a View
# check entry's one Space changes its mark once; the microphone switching on
# is heard starting, never unavailable, and its device once (last: a
# microphone that fails moves the focus back to it). `no_repeats`: no
# sentence of the case is said twice.
def said_once_cases():
    return [
        # "Show diagnostics", the third entry, is not checked: one Space checks it.
        dict(name="view menu", steps=[("quiet",), ("menu", both("alt+v", "alt+v")), "Down", "Down"],
             words=both(["Show diagnostics"], ["Mostrar diagnósticos"])),
        dict(name="view check entry", steps=[("quiet",), "space", ("quiet",)],
             words=both([FOCUSED], [FOCUSED]), never=both(["not checked"], ["not checked"]), no_repeats=True),
        dict(name="microphone on", steps=[("quiet",), ("to", both("Enable microphone", "Activar micrófono")), "space",
                                          ("quiet",)],
             words=both(["Starting"], ["Iniciando"]), never=both(["Unavailable"], ["No disponible"]),
             no_repeats=True),
    ]


# The servers, results spoken where the presenter is: the server choice
# refuses the server without a host in the dialog; the two others are
# refused by the network, each reason said once however often it is retried;
# "Disconnect broadcast" says "Disconnected", never "Unavailable". On the
# servers page (Broadcast > Broadcast servers…, its first entry) "Add server"
# is heard as the name field with the new server's name; with every server
# removed, "Connect broadcast" opens that page saying why.
def server_cases():
    connect = both("Connect broadcast", "Conectar emisión")
    connect_selected = both("Connect selected servers", "Conectar servidores seleccionados")
    settings_servers = both("Tarvik DJ — Broadcast servers", "Tarvik DJ — Servidores de emisión")
    remove_all = []
    for _ in range(4):
        remove_all += [("quiet",), ("action", both("Remove server", "Quitar servidor")), ("quiet",),
                       ("action", both("Confirm server removal", "Confirmar eliminación del servidor"))]
    return [
        dict(name="server choice refused",
             steps=[("quiet",), ("to", connect), "space", ("spoken",), ("quiet",), ("to", connect_selected), "space"],
             words=both(["Backup: Enter a server hostname and a port between 1 and 65535"],
                        ["Backup: Escribe el nombre del servidor y un puerto entre 1 y 65535"]),
             focus_in=both("Choose broadcast servers", "Elegir servidores de emisión"), no_repeats=True),
        # Backup unticked, the two others go out; two retries of each pass.
        dict(name="servers refused",
             steps=[("quiet",), ("to", both("Backup", "Backup"), "shift+Tab"), "space", ("quiet",),
                    ("to", connect_selected), "space", ("seconds", 8.0)],
             words=both(["Some servers are not connected", "Studio: Could not connect", "Relay: Could not connect"],
                        ["Algunos servidores no están conectados", "Studio: No se pudo conectar",
                         "Relay: No se pudo conectar", "Reintentando en 3 segundos"]),
             never=both([], ["Retrying in"]), focus_in="Tarvik DJ",
             once=both(["Studio: Could not connect", "Relay: Could not connect", "Some servers are not connected"],
                       ["Studio: No se pudo conectar", "Relay: No se pudo conectar",
                        "Algunos servidores no están conectados"])),
        dict(name="broadcast disconnected",
             steps=[("quiet",), ("to", both("Disconnect broadcast", "Desconectar emisión")), "space"],
             words=both(["Disconnected"], ["Desconectado"]), never=both(["Unavailable"], ["No disponible"]),
             no_repeats=True),
        dict(name="servers page",
             steps=[("quiet",), ("menu", both("alt+b", "alt+e")), "Return"],
             words=both(["Broadcast servers page tab"], ["Servidores de emisión page tab"]),
             focus_in=settings_servers),
        dict(name="server added",
             steps=[("quiet",), ("to", both("Add server", "Añadir servidor")), "space"],
             words=both(["Broadcast server name", "New server 4", "selected"],
                        ["Nombre del servidor de emisión", "Nuevo servidor 4", "selected"]),
             in_order=True, no_repeats=True),
        dict(name="servers removed", steps=remove_all + [("quiet",)], words=both([FOCUSED], [FOCUSED])),
        dict(name="no server to connect",
             steps=["Escape", ("spoken",), ("quiet",), ("to", connect), "space"],
             words=both(["Broadcast servers page tab", "No broadcast server has been configured"],
                        ["Servidores de emisión page tab", "No hay ningún servidor de emisión configurado"]),
             in_order=True, focus_in=settings_servers, no_repeats=True),
    ]


# A button that gives way to others hands on the focus (on the servers page,
# where the server cases left the presenter with no server): Remove server
# puts it on Confirm, Cancel back on Remove, and Confirm says the removal on
# the section entry the focus goes to.
def swap_cases():
    remove = both("Remove server", "Quitar servidor")
    confirm = both("Confirm server removal", "Confirmar eliminación del servidor")
    return [
        dict(name="swap server added", steps=[("quiet",), ("to", both("Add server", "Añadir servidor")), "space"],
             words=both(["Broadcast server name"], ["Nombre del servidor de emisión"])),
        dict(name="swap remove", steps=[("quiet",), ("to", remove, "shift+Tab"), "space"],
             words=both([confirm["en"]], [confirm["es"]]), focus_in=both(
                 "Tarvik DJ — Broadcast servers", "Tarvik DJ — Servidores de emisión")),
        dict(name="swap cancel", steps=[("quiet",), ("to", both("Cancel", "Cancelar")), "space"],
             words=both([remove["en"]], [remove["es"]])),
        dict(name="swap remove again", steps=[("quiet",), "space"], words=both([confirm["en"]], [confirm["es"]])),
        dict(name="swap confirm", steps=[("quiet",), "space"],
             words=both(["Broadcast servers page tab", "Server removed"],
                        ["Servidores de emisión page tab", "Servidor eliminado"]), in_order=True, no_repeats=True),
    ]


# Keys that act away from the focus, back in the main window with the focus on
# its resting control: each result is said there, once, in the window's words.
# Deck A holds a.wav (stopped at its end), deck B nothing, pad F1 holds a;
# "Toggle monitoring" is on Ctrl+Shift+K since the shortcut capture.
def global_shortcut_cases():
    return [
        dict(name="shortcuts back", steps=[("quiet",), "Escape"], words=both([FOCUSED], [FOCUSED]),
             focus_in="Tarvik DJ"),
        dict(name="monitoring on by key", steps=[("quiet",), "ctrl+shift+k"],
             words=both(["Monitoring: On"], ["Escucha local: Activo"]), no_repeats=True),
        dict(name="monitoring off by key", steps=[("quiet",), "ctrl+shift+k"],
             words=both(["Monitoring: Off"], ["Escucha local: Desactivado"]), no_repeats=True),
        dict(name="deck A by key", steps=[("quiet",), "ctrl+shift+F1"],
             words=both(["Deck A: Playing"], ["Reproductor A: Reproduciendo"]), no_repeats=True),
        dict(name="empty deck B by key", steps=[("quiet",), "ctrl+shift+F2"],
             words=both(["Deck B: No track loaded"], ["Reproductor B: No hay pista cargada"]), no_repeats=True),
        dict(name="cart by key", steps=[("quiet",), "F1"], words=both(["F1 · a · Playing"], ["F1 · a · Reproduciendo"]),
             no_repeats=True),
        dict(name="all carts by key", steps=[("quiet",), "F12"],
             words=both(["All carts stopped"], ["Todos los botones de sonido detenidos"]), no_repeats=True),
        # The microphone's results are its status line's, said once.
        dict(name="microphone muted by key", steps=[("quiet",), "ctrl+shift+m"],
             words=both(["Microphone muted"], ["Micrófono silenciado"]), no_repeats=True),
        dict(name="microphone unmuted by key", steps=[("quiet",), "ctrl+shift+m"],
             words=both(["Microphone unmuted"], ["Micrófono reactivado"]), no_repeats=True),
    ]


# The same on the keyboard shortcuts page (Audio > Voice processing…, then
# down the section list to section 11), on "Toggle monitoring", the selected
# action: Confirm leaves the focus on the Edit button, which says the outcome.
def shortcut_swap_cases():
    remove = both("Remove shortcut for Toggle monitoring", "Quitar el atajo de Alternar monitorización")
    confirm = both("Confirm removal of shortcut for Toggle monitoring",
                   "Confirmar que se quite el atajo de Alternar monitorización")
    return [
        dict(name="shortcut swap page",
             steps=[("quiet",), ("menu", both("alt+a", "alt+u")), "Down", "Down", "Down", ("spoken",), "Return",
                    ("spoken",), ("quiet",)] + ["Down"] * 8,
             words=both(["Keyboard shortcuts page tab"], ["Atajos de teclado page tab"])),
        dict(name="shortcut swap remove", steps=[("quiet",), ("to", remove, "shift+Tab"), "space"],
             words=both([confirm["en"]], [confirm["es"]])),
        dict(name="shortcut swap cancel", steps=[("quiet",), ("to", both("Cancel", "Cancelar")), "space"],
             words=both([remove["en"]], [remove["es"]])),
        dict(name="shortcut swap remove again", steps=[("quiet",), "space"], words=both([confirm["en"]], [confirm["es"]])),
        dict(name="shortcut swap confirm", steps=[("quiet",), "space"],
             words=both(["Add shortcut for Toggle monitoring", "Shortcut removed"],
                        ["Añadir atajo para Alternar monitorización", "Atajo eliminado"]), in_order=True,
             no_repeats=True),
        # A key that acts away from the focus says its result in the settings window too.
        dict(name="all carts by key in settings", steps=[("quiet",), "F12"],
             words=both(["All carts stopped"], ["Todos los botones de sonido detenidos"]), no_repeats=True,
             focus_in=both("Tarvik DJ — Keyboard shortcuts", "Tarvik DJ — Atajos de teclado")),
    ]


# The servers page's fields say what they keep (after server_cases(), with
# every server removed and the page open): a host typed into the empty form
# makes the first server, heard by its name where the presenter types;
# Backspace says the character it took and Ctrl+A the selection; the port
# typed 0 waits for more digits and says and keeps 1 once left (no refusal
# to hear), and 99999 says 65535.
def field_cases():
    host = both("Broadcast server hostname", "Servidor de emisión")
    port = both("Broadcast port", "Puerto de emisión")
    refusal = both(["between 1 and 65535"], ["entre 1 y 65535"])
    return [
        dict(name="server typed into the empty form",
             steps=[("quiet",), ("to", host), ("type", "127.0.0.1")],
             words=both(["Server added: New server 1"], ["Servidor añadido: Nuevo servidor 1"]), no_repeats=True),
        dict(name="backspace in a field", steps=[("quiet",), "BackSpace"], words=both(["1"], ["1"])),
        dict(name="select all in a field", steps=[("quiet",), "ctrl+a"], words=both(["selected"], ["selected"])),
        # A lone 0 waits for more digits: nothing to hear until the field is left.
        dict(name="port typed 0", steps=[("quiet",), ("to", port), ("type", "0"), ("quiet",)], words=both([], []),
             never=refusal),
        dict(name="port keeps 1", steps=[("quiet",), ("to", host, "shift+Tab"), ("quiet",), ("to", port)],
             words=both([port["en"], "1 spin button"], [port["es"], "1 spin button"]), in_order=True, never=refusal),
        dict(name="port typed 99999", steps=[("quiet",), ("type", "99999")], words=both(["65535"], ["65535"]),
             never=refusal),
    ]


# One server on air (after shortcut_swap_cases(), in the settings window, with
# the one server the field cases made left): its form filled in for the
# private Icecast on the servers page, "Connect broadcast" in the main window
# says it connecting and then broadcasting, each once; back on the servers
# page, the connection details read the server's line.
def server_fields(icecast_port):
    return [(both("Broadcast server hostname", "Servidor de emisión"), "127.0.0.1"),
            (both("Broadcast port", "Puerto de emisión"), str(icecast_port)),
            (both("Broadcast mountpoint", "Punto de montaje de emisión"), "/live"),
            (both("Broadcast DJ username", "Usuario de emisión"), "source"),
            (both("Broadcast DJ password", "Contraseña de emisión"), ICECAST_PASSWORD)]


def on_air_cases(icecast_port):
    fields = [(both("Broadcast server hostname", "Servidor de emisión"), "127.0.0.1"),
              (both("Broadcast port", "Puerto de emisión"), str(icecast_port)),
              (both("Broadcast mountpoint", "Punto de montaje de emisión"), "/live"),
              (both("Broadcast DJ username", "Usuario de emisión"), "source"),
              (both("Broadcast DJ password", "Contraseña de emisión"), ICECAST_PASSWORD)]
    fill = []
    for field, text in fields:
        fill += [("to", field), ("type", text), ("quiet",)]
    servers_page = [("quiet",), ("menu", both("alt+b", "alt+e")), "Return", ("spoken",)]
    return [
        dict(name="live server form", steps=["Escape", ("spoken",)] + servers_page + fill,
             words=both([], []), focus_in=both("Tarvik DJ — Broadcast servers",
                                                              "Tarvik DJ — Servidores de emisión")),
        dict(name="one server on air",
             steps=["Escape", ("spoken",), ("quiet",), ("to", both("Connect broadcast", "Conectar emisión")),
                    "space", ("seconds", 3.0)],
             words=both(["Connecting", "Broadcasting"], ["Conectando", "Emitiendo"]), in_order=True,
             once=both(["Connecting", "Broadcasting"], ["Conectando", "Emitiendo"]), no_repeats=True),
        dict(name="connection details on air",
             steps=servers_page + [("to", both("Server connection details", "Detalles de conexión de los servidores"))],
             words=both(["Server connection details", "New server 1: Broadcasting"],
                        ["Detalles de conexión de los servidores", "Nuevo servidor 1: Emitiendo"]), in_order=True),
    ]


# The run of its own ("servers"), from settings without a server: the
# servers page's form fills New server 1 on the private Icecast, "Add server"
# New server 2 on a port nobody listens on. Both chosen, each server's change
# is said once with its name, also while the other fails; Icecast stopped,
# the first is heard lost and refused, the second's retries stay quiet;
# Icecast back, the first is heard on air again and the focused control no
# longer describes its failure.
def server_run_cases(icecast_port):
    servers_page = [("quiet",), ("menu", both("alt+b", "alt+e")), "Return", ("spoken",)]
    fields = server_fields(icecast_port)
    first_form = []
    for field, text in fields:
        first_form += [("to", field), ("type", text), ("quiet",)]
    # The start-up's status is heard before the menu opens, as in the main run.
    return [
        dict(name="start-up focus", steps=[("settle",)], words=both([FOCUSED], [FOCUSED]), named_focus_only=True),
    ] + start_up_cases() + [
        dict(name="first server form", steps=servers_page + first_form, words=both([], []),
             focus_in=both("Tarvik DJ — Broadcast servers", "Tarvik DJ — Servidores de emisión")),
    ] + two_servers_on_air_cases(fields, servers_page)


def two_servers_on_air_cases(fields, servers_page):
    first, second = both("New server 1", "Nuevo servidor 1"), both("New server 2", "Nuevo servidor 2")
    said = lambda server, en, es: both(["%s: %s" % (server["en"], en)], ["%s: %s" % (server["es"], es)])
    connecting = lambda server: said(server, "Connecting", "Conectando")
    on_air = said(first, "Broadcasting", "Emitiendo")
    refused = lambda server: said(server, "Could not connect", "No se pudo conectar")
    lost = said(first, "Broadcast connection lost", "Se perdió la conexión de emisión")
    join = lambda *parts: both(sum((p["en"] for p in parts), []), sum((p["es"] for p in parts), []))
    fill = []
    for field, text in fields:
        fill += [("to", field), ("type", "9" if field["en"] == "Broadcast port" else text), ("quiet",)]
    connect = both("Connect broadcast", "Conectar emisión")
    return [
        dict(name="second server form",
             steps=[("quiet",), ("to", both("Add server", "Añadir servidor")), "space", ("quiet",)] + fill,
             words=both([], []), focus_in=both("Tarvik DJ — Broadcast servers", "Tarvik DJ — Servidores de emisión")),
        dict(name="two servers on air, one refused",
             steps=["Escape", ("spoken",), ("quiet",), ("to", connect), "space", ("spoken",), ("quiet",),
                    ("to", both("Connect selected servers", "Conectar servidores seleccionados")), "space",
                    ("seconds", 8.0)],
             # A port nobody listens on refuses at once: the second may be
             # heard refused without connecting first, never twice.
             words=join(connecting(first), on_air, refused(second)),
             once=join(connecting(first), connecting(second), on_air, refused(second)),
             no_repeats=True, focus_in="Tarvik DJ"),
        dict(name="Icecast stopped", steps=[("quiet",), ("icecast", "stop"), ("seconds", 8.0)],
             words=join(lost, refused(first)), once=join(lost, refused(first)), never=refused(second),
             no_repeats=True),
        dict(name="Icecast back", steps=[("quiet",), ("icecast", "start"), ("seconds", 8.0)],
             words=on_air, once=on_air, never=join(refused(second), lost), stale=refused(first), no_repeats=True),
    ]


# The run of its own ("noise"): what is said where nothing changed. Back
# from a menu on a deck control only that control is said, never the deck
# panel's texts again; the deck panel reads the same in both languages; an
# empty status field is not read as empty; a spin box says each number
# typed; each queue add is said once and the queue's status field says how
# many tracks it holds.
def noise_run_cases(folder):
    a, b = tone_files(folder)
    c, d, e = (os.path.join(folder, name) for name in ("c.wav", "d.wav", "e.wav"))
    play = both("Play · Deck A", "Reproducir · Reproductor A")
    # The deck panel's texts, none of which is said again on entering it.
    captions = both(["0:0", "Tempo (%)", "Original BPM", "Effective BPM", "Deck volume", "BPM could not"],
                    ["0:0", "Tempo (%)", "BPM originales", "BPM efectivos", "Volumen del reproductor",
                     "No se pudieron"])
    crossfade = both("Queue crossfade in seconds", "Fundido cruzado de la cola en segundos")
    added = both(["Added 3 tracks to the queue"], ["Se añadieron 3 pistas a la cola"])
    # The start-up's focus and status in one case: this run is not about
    # their order, which Orca on a loaded machine can reverse.
    ready = both("Ready. Load your local tracks", "Listo. Carga tus pistas locales")
    return [
        dict(name="start-up", steps=[("settle",)], words=both([FOCUSED, ready["en"]], [FOCUSED, ready["es"]]),
             once=both([ready["en"]], [ready["es"]]), named_focus_only=True),
        dict(name="deck load", steps=[("quiet",), ("to", both("Load file… · Deck A", "Cargar archivo… · Reproductor A")),
                                      "space", ("dialog",), ("type", a), "Return"],
             words=both(["Loaded", "a.wav"], ["Cargado", "a.wav"])),
        dict(name="deck control", steps=[("quiet",), ("to", play)], words=both([FOCUSED], [FOCUSED])),
        dict(name="menu closed on a deck control",
             steps=[("quiet",), ("menu", both("alt+f", "alt+a")), ("quiet",), "Escape"],
             words=both([play["en"]], [play["es"]]), never=captions, no_repeats=True),
        dict(name="into deck B", steps=[("quiet",), ("to", both("Load file… · Deck B", "Cargar archivo… · Reproductor B"))],
             words=both(["Deck B panel", FOCUSED], ["Reproductor B panel", FOCUSED]), in_order=True, never=captions),
        # Typed at a presenter's pace, each number is said as it stands.
        dict(name="crossfade typed", steps=[("quiet",), ("to", crossfade), ("quiet",), ("type", "2"), ("quiet",),
                                            ("type", "5"), ("quiet",)],
             words=both(["2", "25"], ["2", "25"]), in_order=True),
        dict(name="tracks added by the menu",
             steps=[("quiet",), ("menu", both("alt+f", "alt+a")), ("quiet",), "Down", ("quiet",), "Down", ("quiet",), "Return",
                    ("dialog",),
                    ("type", '"%s" "%s" "%s"' % (a, b, c)), "Return"],
             words=added, once=added),
        dict(name="tracks added by the button",
             steps=[("quiet",), ("to", both("Add files…", "Añadir archivos…")), "space", ("dialog",),
                    ("type", '"%s" "%s" "%s"' % (c, d, e)), "Return"],
             words=added, once=added),
        dict(name="queue status field", steps=[("quiet",), ("to", both("Queue playback status", "Estado de reproducción de la cola"))],
             words=both(["Upcoming tracks: 6"], ["Pistas siguientes: 6"])),
        # From the status field, by the menu: the add is said once, not as the
        # field's new text and again as its description.
        dict(name="tracks added from the status field",
             steps=[("quiet",), ("menu", both("alt+f", "alt+a")), ("quiet",), "Down", ("quiet",), "Down", ("quiet",), "Return",
                    ("dialog",),
                    ("type", '"%s" "%s" "%s"' % (a, d, e)), "Return"],
             words=added, once=added),
        dict(name="engine status", steps=[("quiet",), ("to", both("Audio engine status", "Estado del motor de audio"))],
             words=both([FOCUSED, TEXT], [FOCUSED, TEXT])),
        dict(name="metadata page", steps=[("quiet",), ("menu", both("alt+b", "alt+e")), "Down", "Down", ("quiet",),
                                          "Return", ("spoken",)],
             words=both(["Program metadata"], ["Metadatos del programa"])),
        dict(name="current title field", steps=[("quiet",), ("to", both("Current broadcast title", "Título actual de la emisión"))],
             words=both([FOCUSED], [FOCUSED])),
        dict(name="metadata status field", steps=[("quiet",), ("to", both("Broadcast metadata status", "Estado de los metadatos de emisión"))],
             words=both([FOCUSED], [FOCUSED])),
        dict(name="settings status line", steps=[("quiet",), ("to", both("Settings status", "Estado de la configuración"))],
             words=both([FOCUSED], [FOCUSED])),
    ]


# The run of its own ("mic"), its sound server with a microphone "Desk" as
# the default source: muted by its key, then turned on from the microphone
# group's button, the microphone says it is active and, with that, that it
# is muted, each once; nothing of it comes again while it stays on.
def microphone_run_cases():
    active = both("Microphone active: Desk · 48000 Hz", "Micrófono activo: Desk · 48000 Hz")
    muted = both("Microphone muted", "Micrófono silenciado")
    join = lambda *parts: both([p["en"] for p in parts], [p["es"] for p in parts])
    return [
        dict(name="start-up focus", steps=[("settle",)], words=both([FOCUSED], [FOCUSED]), named_focus_only=True),
    ] + start_up_cases() + [
        dict(name="microphone muted by key", steps=[("quiet",), "ctrl+shift+m"], words=join(muted),
             once=join(muted), no_repeats=True),
        dict(name="microphone on while muted",
             steps=[("quiet",), ("to", both("Enable microphone", "Activar micrófono")), "space", ("seconds", 6.0)],
             words=join(active, muted), in_order=True, once=join(active, muted), no_repeats=True),
    ]


ICECAST_PASSWORD = "orca-on-air"


# The private Icecast: its process, port and configuration, so a case can
# stop it and start it again on the same port.
ICECAST = {}


def icecast_listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def run_icecast(config, port):
    process = subprocess.Popen(["/usr/bin/icecast2", "-c", config], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    poll("Icecast to listen", lambda: icecast_listening(port), timeout=15.0)
    ICECAST.update(process=process, port=port, config=config)
    return process


def icecast_step(what):
    if what == "stop":
        stop(ICECAST.get("process"))
        ICECAST["process"] = None
        poll("Icecast to stop listening", lambda: not icecast_listening(ICECAST["port"]), timeout=15.0)
    else:
        run_icecast(ICECAST["config"], ICECAST["port"])


# A capture that meets a held key goes on (inside settings_cases(), once the
# prompt is heard): Ctrl+Shift+M, held by the microphone's mute, is captured
# and refused on Enter, and the capture then takes the next combination
# (the "shortcut captured" case that follows).
def with_refused_capture(settings):
    refused = [
        dict(name="held shortcut captured", steps=[("quiet",), "ctrl+shift+m"],
             words=both(["Ctrl+Shift+M", "Confirm with Enter"], ["Ctrl+Shift+M", "Confirmar con Enter"])),
        dict(name="held shortcut refused", steps=[("quiet",), "Return"],
             words=both(["Shortcut already assigned"], ["Ese atajo ya está asignado"]),
             never=both(["Shortcut assigned"], ["Atajo asignado"])),
    ]
    at = next(n for n, case in enumerate(settings) if case["name"] == "shortcut captured")
    return settings[:at] + refused + settings[at:]


def start_icecast():
    """A private Icecast 2 on a free loopback port, its files in a folder of
    its own that the server can still read and write once it has given up
    root; returns (process, port, folder) once it listens."""
    folder = tempfile.mkdtemp(prefix="tarvik-orca-icecast-", dir="/tmp")
    os.chmod(folder, 0o755)
    os.makedirs(os.path.join(folder, "log"))
    os.chmod(os.path.join(folder, "log"), 0o777)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" if os.geteuid() == 0 else ""
    config = os.path.join(folder, "icecast.xml")
    with open(config, "w", encoding="utf-8") as f:
        f.write("<icecast><location>test</location><admin>test@localhost</admin>"
                "<limits><clients>10</clients><sources>4</sources></limits>"
                "<authentication><source-password>%s</source-password><admin-user>admin</admin-user>"
                "<admin-password>admin-test</admin-password></authentication><hostname>localhost</hostname>"
                "<listen-socket><port>%d</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                "<paths><basedir>/usr/share/icecast2</basedir><logdir>%s</logdir>"
                "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                "<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>"
                "<security><chroot>0</chroot>%s</security></icecast>"
                % (ICECAST_PASSWORD, port, os.path.join(folder, "log"), owner))
    os.chmod(config, 0o644)
    return run_icecast(config, port), port, folder


def repeated_sentences(said):
    """The sentences said more than once (a full stop and the case not heard)."""
    seen, twice = set(), []
    for utterance in said:
        for sentence in utterance.replace("…", ".").split(". "):
            key = sentence.strip().rstrip(".").strip().lower()
            if len(key) < 4:
                continue
            if key in seen and key not in twice:
                twice.append(key)
            seen.add(key)
    return twice


# ---- driving ----

def xdotool(*words):
    subprocess.run(["xdotool", *words], check=False)


def press(name):
    if "+" in name:
        # Each step on its own: with a screen reader each key waits for its
        # answer, and a release overtaking its press closes what it opened.
        modifier, key = name.split("+", 1)
        xdotool("keydown", modifier)
        xdotool("key", key)
        xdotool("keyup", modifier)
    else:
        xdotool("key", "--clearmodifiers", name)


class Focus:
    """The accessible that has the focus, as the focus events tell it."""

    def __init__(self):
        self.current = None
        self.serial = 0
        self.history = []  # (role, name) of every control that took the focus
        pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:focused")

    def _on_event(self, event):
        if event.detail1:
            self.current = event.source
            self.serial += 1
            try:
                self.history.append((event.source.getRoleName(), event.source.name))
            except Exception:
                pass

    def name(self):
        """The name of the focused control; None while the last one reported
        no longer has the focus (a newer event is on its way)."""
        try:
            if self.current is None or not self.current.getState().contains(pyatspi.STATE_FOCUSED):
                return None
            return self.current.name
        except Exception:
            return None

    def role(self):
        try:
            return self.current.getRole() if self.current is not None else None
        except Exception:
            return None


def tab_to(focus, log, name, limit=80, key="Tab"):
    """Tab until the control called `name` has the focus, then until Orca
    has spoken it and finished with that focus event: Orca notes the name it
    presented only after speaking, so a name changed by a key pressed before
    that note would count as no change and pass unspoken. Returns the count
    of Orca's utterances before the last Tab (None: the control not reached)."""
    # Where the focus is now: after a window closed it may still be moving.
    poll("the focus to settle", lambda: focus.name() is not None, timeout=15.0)
    since = None
    said = len(log.utterances())
    back = "shift+Tab" if key == "Tab" else "Tab"
    for _ in range(limit):
        if (focus.name() or "").startswith(name):
            if since is not None:
                # A window that has just opened gives its first focus itself:
                # a Tab pressed while it did is taken after it and moves past
                # the control (the next Space pressed "Refresh outputs"),
                # often before Orca has said it. Orca speaking the control or
                # the focus moving on ends the wait; moved on, one key the
                # other way brings it back.
                at = focus.serial
                poll("Orca to present %r" % name, lambda: presented(log, name, since) or focus.serial != at,
                     timeout=WORDS_DEADLINE_S)
                poll("the focus to settle", lambda: focus.name() is not None, timeout=15.0)
                if not (focus.name() or "").startswith(name):
                    key, back = back, key
                    continue
                if not presented(log, name, since):
                    poll("Orca to present %r" % name, lambda: presented(log, name, since), timeout=WORDS_DEADLINE_S)
            return said
        before = focus.serial
        since, said = len(log.text()), len(log.utterances())
        press(key)
        if not poll("the focus to move from %r" % focus.name(), lambda: focus.serial != before, timeout=15.0):
            return None
    fail("no Tab stop called %r" % name)
    return None


EVENT_DONE = "^^^^^ PROCESS OBJECT EVENT"


def presented(log, name, since):
    """Orca has spoken `name` after offset `since` of its log and then
    finished handling an event."""
    text = log.text()[since:]
    spoken = [m.end() for m in SPEECH.finditer(text) if name.lower() in m.group(1).lower()]
    return bool(spoken) and text.find(EVENT_DONE, spoken[-1]) >= 0


ACTION_RETURN_S = 5.0


def press_by_action(focus, name):
    """The control's press action over AT-SPI, which must return before the
    dialog it opens is closed (a blocked call ends in the D-Bus timeout)."""
    app = window_of(focus.current).parent if focus.current is not None else None
    target = pyatspi.findDescendant(app, lambda a: a is not None and (a.name or "").startswith(name)
                                    and a.getRole() == pyatspi.ROLE_PUSH_BUTTON) if app is not None else None
    if target is None:
        fail("no button called %r to press over AT-SPI" % name)
        return
    started = time.monotonic()
    try:
        target.queryAction().doAction(0)
    except Exception as error:
        fail("the press of %r over AT-SPI failed: %s" % (name, error))
    took = time.monotonic() - started
    if took > ACTION_RETURN_S:
        fail("the press of %r over AT-SPI returned after %.1f s" % (name, took))


MENU_ROLES = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU)


def in_menu(focus):
    """The focus is in a menu: on an entry, or on a check entry (a check box
    over the bridge) whose parent is the menu."""
    if focus.role() in MENU_ROLES:
        return True
    try:
        return focus.role() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_CHECK_MENU_ITEM) \
            and focus.current.parent.getRole() in MENU_ROLES
    except Exception:
        return False


def open_menu(focus, keys, attempts=3):
    """Opens a menu by its keys and sees that it stays open. On a loaded
    machine the bridge can hand the program the Alt release late, which
    closes the menu it just opened before the reader is done with it: then
    the keys go again (what a presenter does when a menu flicks shut)."""
    for attempt in range(attempts):
        press(keys)
        opened = time.monotonic() + 10.0
        while time.monotonic() < opened and not in_menu(focus):
            pump()
            time.sleep(0.05)
        stayed = time.monotonic() + 1.0
        while time.monotonic() < stayed and in_menu(focus):
            pump()
            time.sleep(0.05)
        if in_menu(focus):
            return
        print("MENU CLOSED at once after %s (attempt %d); opening it again" % (keys, attempt + 1), flush=True)
    fail("the menu of %s did not stay open" % keys)


def window_of(accessible):
    while accessible is not None and accessible.parent is not None \
            and accessible.parent.getRole() != pyatspi.ROLE_APPLICATION:
        accessible = accessible.parent
    return accessible


def wait_dialog(focus):
    """A file dialog's name field has the focus."""
    return poll("a file dialog to take the focus",
                lambda: focus.role() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
                and window_of(focus.current).getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER),
                timeout=WORDS_DEADLINE_S)


def drop_down_rows(focus):
    """The rows' names of the focused drop-down (or of the drop-down whose row
    has the focus) and the index of its chosen row (-1: none)."""
    box = focus.current
    try:
        if box is not None and box.getRole() != pyatspi.ROLE_COMBO_BOX:
            box = box.parent
        if box is None or box.getRole() != pyatspi.ROLE_COMBO_BOX:
            return [], -1
        rows = [box.getChildAtIndex(i) for i in range(box.childCount)]
        chosen = [n for n, row in enumerate(rows) if row.getState().contains(pyatspi.STATE_SELECTED)]
        return [row.name for row in rows], chosen[0] if len(chosen) == 1 else -1
    except Exception:
        return [], -1


def row_word(focus, step):
    names, chosen = drop_down_rows(focus)
    at = chosen + step
    # Never an empty word, which any speech would hold.
    return names[at] if chosen >= 0 and 0 <= at < len(names) and names[at] else "?"


def focused_text(focus):
    try:
        text = focus.current.queryText()
        return text.getText(0, text.characterCount).strip()
    except Exception:
        return ""


def orca_quiet(log, quiet_s=1.0):
    """Orca has worked through its events: its log stands still a while (a
    closed dialog floods it, and it drops events while flooded)."""
    state = {"size": -1, "since": time.monotonic()}

    def still():
        size = len(log.text())
        if size != state["size"]:
            state["size"], state["since"] = size, time.monotonic()
        return time.monotonic() - state["since"] >= quiet_s
    poll("Orca to work through its events", still, timeout=WORDS_DEADLINE_S)


def run_case(case, language, focus, log):
    start = len(log.utterances())
    for n, step in enumerate(case["steps"]):
        if isinstance(step, (str, dict)):
            press(step if isinstance(step, str) else step[language])
        elif step[0] == "to":
            reached = tab_to(focus, log, step[1][language], key=step[2] if len(step) > 2 else "Tab")
            if reached is None:
                break
            # The words of the Tab stops on the way do not count, nor those of
            # the control reached unless reaching it is the case.
            start = reached if n == len(case["steps"]) - 1 else len(log.utterances())
        elif step[0] == "menu":
            open_menu(focus, step[1][language])
        elif step[0] == "action":
            press_by_action(focus, step[1][language])
        elif step[0] == "spoken":
            # Orca has answered the step before (a window it has taken in).
            said = len(log.utterances())
            poll("Orca to answer", lambda: len(log.utterances()) > said, timeout=WORDS_DEADLINE_S)
        elif step[0] == "quiet":
            orca_quiet(log)
        elif step[0] == "seconds":
            # What must not come again (a retry's reason) has had its time.
            end = time.monotonic() + step[1]
            while time.monotonic() < end:
                pump()
                time.sleep(0.05)
        elif step[0] == "icecast":
            icecast_step(step[1])
        elif step[0] == "pointer away":
            xdotool("mousemove", "0", "0")
        elif step[0] == "pointer over list":
            # Half a row below the focused control's lower edge.
            x, y, w, h = focus.current.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            xdotool("mousemove", str(x + w // 2), str(y + h + h // 2))
        elif step[0] == "settle":
            poll("a control to take the focus", lambda: focus.name(), timeout=WORDS_DEADLINE_S)
        elif step[0] == "dialog":
            wait_dialog(focus)
        elif step[0] == "type":
            xdotool("type", "--delay", "20", step[1])
    # The focused control and its text as they are when Orca has spoken:
    # the focus may still be on its way (the start-up, a window closing).
    def expected():
        return [focused_text(focus) if w is TEXT else (focus.name() or "?") if w is FOCUSED
                else row_word(focus, 0) if w is CHOSEN else row_word(focus, 1) if w is NEXT_ROW else w
                for w in case["words"][language]]

    focus_in = case.get("focus_in")
    if isinstance(focus_in, dict):
        focus_in = focus_in[language]

    def heard():
        # The focus on its way to another window: the control named now is
        # the one it leaves, spoken before the key.
        if focus_in:
            try:
                if window_of(focus.current).name != focus_in:
                    return False
            except Exception:  # no focus yet, or one that just went away
                return False
        said = " | ".join(log.utterances()[start:]).lower()
        if not case.get("in_order"):
            return all(w.lower() in said for w in expected())
        at = 0
        for w in expected():
            at = said.find(w.lower(), at)
            if at < 0:
                return False
            at += len(w)
        return True
    end = time.monotonic() + WORDS_DEADLINE_S
    ok = False
    while time.monotonic() < end:
        pump()
        if heard():
            ok = True
            break
        time.sleep(0.1)
    said = log.utterances()[start:]
    print("SPOKE %s: %s" % (case["name"], json.dumps(said, ensure_ascii=False)), flush=True)
    wrong = [w for w in case.get("never", {}).get(language, []) if any(w.lower() in s.lower() for s in said)]
    if focus_in and ok:
        window = window_of(focus.current)
        if window is None or window.name != focus_in:
            wrong.append("the focus in %r" % (window.name if window is not None else None))
    if case.get("no_repeats"):
        wrong += ["%r twice" % sentence for sentence in repeated_sentences(said)]
    heard_all = " | ".join(said).lower()
    wrong += ["%r %d times" % (w, heard_all.count(w.lower())) for w in case.get("once", {}).get(language, [])
              if heard_all.count(w.lower()) > 1]
    if ok and case.get("stale"):
        # A result that no longer holds stays off the focused control.
        try:
            description = focus.current.description or ""
        except Exception:
            description = ""
        wrong += ["the description %r" % description for w in case["stale"][language]
                  if w.lower() in description.lower()]
    if case.get("named_focus_only"):
        wrong += ["focus on an unnamed %s" % role for role, name in focus.history if not name]
    if ok and not wrong:
        if case.get("pending"):
            print("PASSES NOW %s: %s" % (case["name"], case["pending"]), flush=True)
        return
    problem = ("missing %s" % [w for w in expected() if w.lower() not in " | ".join(said).lower()]) if not ok \
        else "said %s" % wrong
    if case.get("pending"):
        print("PENDING %s: %s (%s)" % (case["name"], case["pending"], problem), flush=True)
    else:
        fail("%s (%s): %s; Orca said %s" % (case["name"], language, problem, said))


def main():
    binary, settings_file, folder, language = sys.argv[1:5]
    run = sys.argv[5] if len(sys.argv) > 5 else ""
    # The main run and the noise run show servers; the other runs start without.
    write_settings(settings_file, language, with_servers=run in ("", "noise"))
    for path in tone_files(folder):
        write_tone(path, 3.0)
    if run == "noise":
        for name in ("c.wav", "d.wav", "e.wav"):
            write_tone(os.path.join(folder, name), 3.0)
    window_manager = start_window_manager()
    log = OrcaLog()
    orca = program = icecast = icecast_folder = None
    try:
        icecast, icecast_port, icecast_folder = start_icecast()
        orca = start_orca(log, os.path.join(folder, "orca"))
        focus = Focus()
        program = subprocess.Popen([binary], stdin=subprocess.DEVNULL)
        frame = active_frame(program)
        if frame is None:
            return
        run_cases = {"servers": lambda: server_run_cases(icecast_port), "mic": microphone_run_cases,
                     "noise": lambda: noise_run_cases(folder)}
        for case in (run_cases[run]() if run else cases(folder, icecast_port)):
            run_case(case, language, focus, log)
            if program.poll() is not None:
                fail("the program ended during %s (status %d)" % (case["name"], program.returncode))
                return
        if orca.poll() is not None:
            fail("Orca ended during the cases (status %d)" % orca.returncode)
    finally:
        stop(program)
        stop(orca)
        stop(window_manager)
        stop(ICECAST.get("process"))
        if icecast_folder:
            shutil.rmtree(icecast_folder, ignore_errors=True)
        with open(os.path.join(folder, "orca.log"), "w", encoding="utf-8") as f:
            f.write(log.text())


if __name__ == "__main__":
    run_as_script(main, (5, 6), "orca_speech.py TARVIKDJ SETTINGS_FILE FOLDER LANGUAGE [servers|noise|mic]")
