<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>Starting audio…</source>
        <translation>Iniciando audio…</translation>
    </message>
    <message>
        <source>Mixer</source>
        <translation>Mezclador</translation>
    </message>
    <message>
        <source>Master volume</source>
        <translation>Volumen maestro</translation>
    </message>
    <message>
        <source>Headphone volume</source>
        <translation>Volumen de auriculares</translation>
    </message>
    <message>
        <source>Crossfader, deck A to deck B</source>
        <translation>Fundido cruzado, reproductor A a B</translation>
    </message>
    <message>
        <source>Microphone inactive</source>
        <translation>Micrófono inactivo</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Micrófono</translation>
    </message>
    <message>
        <source>Microphone volume</source>
        <translation>Volumen del micrófono</translation>
    </message>
    <message>
        <source>Music at normal level</source>
        <translation>Música a volumen normal</translation>
    </message>
    <message>
        <source>Queue is empty</source>
        <translation>La cola está vacía</translation>
    </message>
    <message>
        <source>Add local tracks to the queue.</source>
        <translation>Añade pistas locales a la cola.</translation>
    </message>
    <message>
        <source>No track playing.</source>
        <translation>No hay ninguna pista reproduciéndose.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Live broadcast</source>
        <translation>Emisión en vivo</translation>
    </message>
</context>
</TS>
