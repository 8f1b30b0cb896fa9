<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>AccessibleControls</name>
    <message>
        <source>%1 of %2</source>
        <extracomment>A track&apos;s position as a screen reader says it: &quot;0:59 of 2:00&quot;.</extracomment>
        <translation>%1 de %2</translation>
    </message>
</context>
<context>
    <name>DeckPanel</name>
    <message>
        <source>Track position</source>
        <translation>Posición de la pista</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Cargando…</translation>
    </message>
    <message>
        <source>Load file…</source>
        <translation>Cargar archivo…</translation>
    </message>
    <message>
        <source>Send to mix</source>
        <translation>Enviar a la mezcla</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Reproducir</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Pause prelisten (Space)</source>
        <translation>Pausar preescucha (Espacio)</translation>
    </message>
    <message>
        <source>Prelisten (Space)</source>
        <translation>Preescuchar (Espacio)</translation>
    </message>
    <message>
        <source>Deck volume</source>
        <translation>Volumen del reproductor</translation>
    </message>
    <message>
        <source>Tempo (%) · tone preserved</source>
        <translation>Tempo (%) · tono conservado</translation>
    </message>
    <message>
        <source>Reset tempo</source>
        <translation>Restablecer tempo</translation>
    </message>
    <message>
        <source>Match tempo with other deck</source>
        <translation>Igualar tempo con el otro reproductor</translation>
    </message>
    <message>
        <source>Tempo matched.</source>
        <translation>Tempo igualado.</translation>
    </message>
    <message>
        <source>Tempo matched approximately (0.1% steps).</source>
        <translation>Tempo igualado de forma aproximada (pasos de 0,1 %).</translation>
    </message>
    <message>
        <source>Matching would exceed the -8% to +8% tempo range. No change applied.</source>
        <translation>El ajuste superaría el rango de tempo de −8 % a +8 %. No se aplicaron cambios.</translation>
    </message>
    <message>
        <source>BPM are required on both decks. No change applied.</source>
        <translation>Se necesitan los BPM de ambos reproductores. No se aplicaron cambios.</translation>
    </message>
    <message>
        <source>Tempo matching is unavailable. No change applied.</source>
        <translation>La igualación de tempo no está disponible. No se aplicaron cambios.</translation>
    </message>
    <message>
        <source>Tempo matching status</source>
        <translation>Estado de la igualación de tempo</translation>
    </message>
    <message>
        <source>Original BPM</source>
        <translation>BPM originales</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconocidos</translation>
    </message>
    <message>
        <source>Effective BPM</source>
        <translation>BPM efectivos</translation>
    </message>
    <message>
        <source>Load a track to analyze BPM.</source>
        <translation>Carga una pista para analizar sus BPM.</translation>
    </message>
    <message>
        <source>Analyzing BPM…</source>
        <translation>Analizando BPM…</translation>
    </message>
    <message>
        <source>Estimated BPM</source>
        <translation>BPM estimados</translation>
    </message>
    <message>
        <source>Manually corrected BPM</source>
        <translation>BPM corregidos manualmente</translation>
    </message>
    <message>
        <source>BPM analysis unavailable; enter BPM manually.</source>
        <translation>Análisis de BPM no disponible; introduce los BPM manualmente.</translation>
    </message>
    <message>
        <source>BPM could not be detected.</source>
        <translation>No se pudieron detectar los BPM.</translation>
    </message>
    <message>
        <source>Original BPM correction</source>
        <translation>Corrección de BPM originales</translation>
    </message>
    <message>
        <source>Apply BPM</source>
        <translation>Aplicar BPM</translation>
    </message>
    <message>
        <source>Apply BPM correction</source>
        <translation>Aplicar corrección de BPM</translation>
    </message>
    <message>
        <source>Halve original BPM</source>
        <translation>Dividir los BPM originales entre dos</translation>
    </message>
    <message>
        <source>Double original BPM</source>
        <translation>Duplicar los BPM originales</translation>
    </message>
    <message>
        <source>Use detected BPM</source>
        <translation>Usar BPM detectados</translation>
    </message>
    <message>
        <source>BPM correction status</source>
        <translation>Estado de la corrección de BPM</translation>
    </message>
    <message>
        <source>BPM changes could not be saved.</source>
        <translation>No se pudieron guardar los cambios de BPM.</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Deck A</source>
        <translation>Reproductor A</translation>
    </message>
    <message>
        <source>Deck B</source>
        <translation>Reproductor B</translation>
    </message>
    <message>
        <source>Connect broadcast</source>
        <translation>Conectar emisión</translation>
    </message>
    <message>
        <source>Disconnect broadcast</source>
        <translation>Desconectar emisión</translation>
    </message>
    <message>
        <source>Monitor through speakers / headphones</source>
        <translation>Escuchar por altavoces o auriculares</translation>
    </message>
    <message>
        <source>Refresh position and levels</source>
        <translation>Actualizar posición y niveles</translation>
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
        <source>Starting…</source>
        <translation>Iniciando…</translation>
    </message>
    <message>
        <source>Disable microphone</source>
        <translation>Desactivar micrófono</translation>
    </message>
    <message>
        <source>Enable microphone</source>
        <translation>Activar micrófono</translation>
    </message>
    <message>
        <source>Mute microphone</source>
        <translation>Silenciar micrófono</translation>
    </message>
    <message>
        <source>Stop all carts</source>
        <translation>Detener todos los botones de sonido</translation>
    </message>
    <message>
        <source>Audio engine status</source>
        <translation>Estado del motor de audio</translation>
    </message>
    <message>
        <source>Application status</source>
        <translation>Estado de la aplicación</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>Load deck A…</source>
        <translation>Cargar reproductor A…</translation>
    </message>
    <message>
        <source>Load deck B…</source>
        <translation>Cargar reproductor B…</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Añadir archivos…</translation>
    </message>
    <message>
        <source>Import playlist…</source>
        <translation>Importar lista…</translation>
    </message>
    <message>
        <source>Save playlist…</source>
        <translation>Guardar lista…</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;Audio</source>
        <translation>A&amp;udio</translation>
    </message>
    <message>
        <source>Input device…</source>
        <translation>Dispositivo de entrada…</translation>
    </message>
    <message>
        <source>Main output…</source>
        <translation>Salida principal…</translation>
    </message>
    <message>
        <source>Headphones…</source>
        <translation>Auriculares…</translation>
    </message>
    <message>
        <source>Voice processing…</source>
        <translation>Procesamiento de voz…</translation>
    </message>
    <message>
        <source>Music ducking…</source>
        <translation>Atenuación de música…</translation>
    </message>
    <message>
        <source>&amp;Carts</source>
        <translation>&amp;Cartucheras</translation>
    </message>
    <message>
        <source>Effects center…</source>
        <translation>Centro de efectos…</translation>
    </message>
    <message>
        <source>Liners center…</source>
        <translation>Centro de pisadores…</translation>
    </message>
    <message>
        <source>Stop all carts</source>
        <translation>Detener todos los botones de sonido</translation>
    </message>
    <message>
        <source>&amp;Broadcast</source>
        <translation>&amp;Emisión</translation>
    </message>
    <message>
        <source>Broadcast servers…</source>
        <translation>Servidores de emisión…</translation>
    </message>
    <message>
        <source>Encoder…</source>
        <translation>Codificador…</translation>
    </message>
    <message>
        <source>Program metadata…</source>
        <translation>Metadatos del programa…</translation>
    </message>
    <message>
        <source>Connect broadcast</source>
        <translation>Conectar emisión</translation>
    </message>
    <message>
        <source>Disconnect broadcast</source>
        <translation>Desconectar emisión</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ver</translation>
    </message>
    <message>
        <source>Show queue</source>
        <translation>Mostrar cola</translation>
    </message>
    <message>
        <source>Show carts</source>
        <translation>Mostrar cartucheras</translation>
    </message>
    <message>
        <source>Show diagnostics</source>
        <translation>Mostrar diagnósticos</translation>
    </message>
    <message>
        <source>Language and display…</source>
        <translation>Idioma y visualización…</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;yuda</translation>
    </message>
    <message>
        <source>Keyboard shortcuts…</source>
        <translation>Atajos de teclado…</translation>
    </message>
    <message>
        <source>Project website…</source>
        <translation>Página del proyecto…</translation>
    </message>
    <message>
        <source>About Tarvik DJ…</source>
        <translation>Acerca de Tarvik DJ…</translation>
    </message>
</context>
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
<context>
    <name>CartTabs</name>
    <message>
        <source>Effects</source>
        <translation>Efectos</translation>
    </message>
    <message>
        <source>Liners</source>
        <translation>Pisadores</translation>
    </message>
</context>
<context>
    <name>CartSlotEditor</name>
    <message>
        <source>Cart slot to configure</source>
        <translation>Botón de la cartuchera a configurar</translation>
    </message>
    <message>
        <source>Load sound…</source>
        <translation>Cargar sonido…</translation>
    </message>
    <message>
        <source>Clear slot</source>
        <translation>Vaciar botón</translation>
    </message>
    <message>
        <source>Prelisten</source>
        <translation>Preescuchar</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Cart name</source>
        <translation>Nombre del sonido</translation>
    </message>
    <message>
        <source>Cart shortcut</source>
        <translation>Atajo del sonido</translation>
    </message>
    <message>
        <source>Cart volume</source>
        <translation>Volumen del sonido</translation>
    </message>
    <message>
        <source>Lower music while playing</source>
        <translation>Bajar la música al reproducir</translation>
    </message>
    <message>
        <source>Music reduction (dB)</source>
        <translation>Reducción de música (dB)</translation>
    </message>
    <message>
        <source>F1–F8: effects · 1–8: liners. Numbers remain editable in text fields.</source>
        <translation>F1–F8: efectos · 1–8: pisadores. Los números se pueden escribir en los campos de texto.</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Live broadcast</source>
        <translation>Emisión en vivo</translation>
    </message>
    <message>
        <source>Microphone inactive</source>
        <translation>Micrófono inactivo</translation>
    </message>
    <message>
        <source>Music at normal level</source>
        <translation>Música a volumen normal</translation>
    </message>
    <message>
        <source>Starting audio…</source>
        <translation>Iniciando audio…</translation>
    </message>
    <message>
        <source>Settings status</source>
        <translation>Estado de la configuración</translation>
    </message>
    <message>
        <source>Input device</source>
        <translation>Dispositivo de entrada</translation>
    </message>
    <message>
        <source>Main output</source>
        <translation>Salida principal</translation>
    </message>
    <message>
        <source>Headphones</source>
        <translation>Auriculares</translation>
    </message>
    <message>
        <source>Voice processing</source>
        <translation>Procesamiento de voz</translation>
    </message>
    <message>
        <source>Music ducking</source>
        <translation>Atenuación de música</translation>
    </message>
    <message>
        <source>Effects center</source>
        <translation>Centro de efectos</translation>
    </message>
    <message>
        <source>Liners center</source>
        <translation>Centro de pisadores</translation>
    </message>
    <message>
        <source>Broadcast servers</source>
        <translation>Servidores de emisión</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Codificador</translation>
    </message>
    <message>
        <source>Language and display</source>
        <translation>Idioma y visualización</translation>
    </message>
    <message>
        <source>Program metadata</source>
        <translation>Metadatos del programa</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Atajos de teclado</translation>
    </message>
    <message>
        <source>Shortcut captured. Press Enter to confirm or Escape to cancel.</source>
        <translation>Atajo capturado. Pulsa Enter para confirmar o Escape para cancelar.</translation>
    </message>
    <message>
        <source>Shortcut editing cancelled.</source>
        <translation>Edición del atajo cancelada.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Settings sections</source>
        <translation>Secciones de la configuración</translation>
    </message>
</context>
<context>
    <name>ServerChoiceDialog</name>
    <message>
        <source>Choose broadcast servers</source>
        <translation>Elegir servidores de emisión</translation>
    </message>
    <message>
        <source>Select the stations that should receive the same program mix.</source>
        <translation>Selecciona las emisoras que recibirán la misma mezcla del programa.</translation>
    </message>
    <message>
        <source>Server selection status</source>
        <translation>Estado de la selección de servidores</translation>
    </message>
    <message>
        <source>Connect selected servers</source>
        <translation>Conectar servidores seleccionados</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>ServerChoiceRow</name>
    <message>
        <source>Already active</source>
        <translation>Ya activo</translation>
    </message>
</context>
<context>
    <name>QueuePanel</name>
    <message>
        <source>Queue</source>
        <translation>Cola</translation>
    </message>
    <message>
        <source>Upcoming tracks</source>
        <translation>Pistas siguientes</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Añadir archivos…</translation>
    </message>
    <message>
        <source>Import playlist…</source>
        <translation>Importar lista…</translation>
    </message>
    <message>
        <source>Save playlist…</source>
        <translation>Guardar lista…</translation>
    </message>
    <message>
        <source>Play queue</source>
        <translation>Reproducir cola</translation>
    </message>
    <message>
        <source>Resume queue</source>
        <translation>Reanudar cola</translation>
    </message>
    <message>
        <source>Pause queue</source>
        <translation>Pausar cola</translation>
    </message>
    <message>
        <source>Next track</source>
        <translation>Pista siguiente</translation>
    </message>
    <message>
        <source>Stop queue</source>
        <translation>Detener cola</translation>
    </message>
    <message>
        <source>Stop after current track</source>
        <translation>Detener después de la pista actual</translation>
    </message>
    <message>
        <source>Crossfade (seconds)</source>
        <translation>Fundido cruzado (segundos)</translation>
    </message>
    <message>
        <source>Queue crossfade in seconds</source>
        <translation>Fundido cruzado de la cola en segundos</translation>
    </message>
    <message>
        <source>Queue playback status</source>
        <translation>Estado de reproducción de la cola</translation>
    </message>
    <message>
        <source>Upcoming tracks, position and title</source>
        <translation>Pistas siguientes, posición y título</translation>
    </message>
    <message>
        <source>Read queue status</source>
        <translation>Leer estado de la cola</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Bajar</translation>
    </message>
    <message>
        <source>Move first</source>
        <translation>Mover al principio</translation>
    </message>
    <message>
        <source>Move last</source>
        <translation>Mover al final</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Undo edit</source>
        <translation>Deshacer cambio</translation>
    </message>
    <message>
        <source>Destination position</source>
        <translation>Posición de destino</translation>
    </message>
    <message>
        <source>Destination queue position</source>
        <translation>Posición de destino en la cola</translation>
    </message>
    <message>
        <source>Move to position</source>
        <translation>Mover a la posición</translation>
    </message>
    <message>
        <source>Keyboard shortcuts for queue actions can be configured in Settings.</source>
        <translation>Los atajos de la cola se configuran en Configuración.</translation>
    </message>
</context>
<context>
    <name>FocusHold</name>
    <message>
        <source>Unavailable</source>
        <translation>No disponible</translation>
    </message>
</context>
<context>
    <name>VoiceProcessingPage</name>
    <message>
        <source>Voice high-pass filter</source>
        <translation>Filtro pasa-altos de voz</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Voice compression</source>
        <translation>Compresión de voz</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Suave</translation>
    </message>
    <message>
        <source>Radio voice</source>
        <translation>Voz de radio</translation>
    </message>
</context>
</TS>
