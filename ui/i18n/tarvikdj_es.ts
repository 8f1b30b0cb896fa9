<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>DeckPanel</name>
    <message>
        <source>%1 of %2</source>
        <extracomment>A track&apos;s position as a screen reader says it: &quot;0:59 of 2:00&quot;.</extracomment>
        <translation>%1 de %2</translation>
    </message>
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
    <name>LanguageDisplayPage</name>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Live position and levels</source>
        <translation>Posición y niveles en tiempo real</translation>
    </message>
    <message>
        <source>Times and levels refresh on request by default.</source>
        <translation>De forma predeterminada, la posición y los niveles se actualizan cuando se solicitan.</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Press the new key combination. Press Enter to confirm or Escape to cancel.</source>
        <translation>Pulsa la nueva combinación de teclas. Pulsa Enter para confirmar o Escape para cancelar.</translation>
    </message>
    <message>
        <source>Confirm with Enter.</source>
        <translation>Confirmar con Enter.</translation>
    </message>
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
        <source>Upcoming tracks: %1.</source>
        <translation>Pistas siguientes: %1.</translation>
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
    <name>BroadcastServersPage</name>
    <message>
        <source>Broadcast servers</source>
        <translation>Servidores de emisión</translation>
    </message>
    <message>
        <source>Configured broadcast servers</source>
        <translation>Servidores de emisión configurados</translation>
    </message>
    <message>
        <source>Add server</source>
        <translation>Añadir servidor</translation>
    </message>
    <message>
        <source>Server name</source>
        <translation>Nombre del servidor</translation>
    </message>
    <message>
        <source>Broadcast server name</source>
        <translation>Nombre del servidor de emisión</translation>
    </message>
    <message>
        <source>Server hostname</source>
        <translation>Dirección del servidor</translation>
    </message>
    <message>
        <source>Broadcast server hostname</source>
        <translation>Servidor de emisión</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>Broadcast port</source>
        <translation>Puerto de emisión</translation>
    </message>
    <message>
        <source>Mountpoint</source>
        <translation>Punto de montaje</translation>
    </message>
    <message>
        <source>Broadcast mountpoint</source>
        <translation>Punto de montaje de emisión</translation>
    </message>
    <message>
        <source>Use TLS encryption</source>
        <translation>Usar cifrado TLS</translation>
    </message>
    <message>
        <source>DJ username</source>
        <translation>Usuario de DJ</translation>
    </message>
    <message>
        <source>Broadcast DJ username</source>
        <translation>Usuario de emisión</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Broadcast connection status</source>
        <translation>Estado de conexión de emisión</translation>
    </message>
</context>
<context>
    <name>CancelServerRemovalButton</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>ConfirmServerRemovalButton</name>
    <message>
        <source>Confirm server removal</source>
        <translation>Confirmar eliminación del servidor</translation>
    </message>
</context>
<context>
    <name>DisconnectFirstNotice</name>
    <message>
        <source>Disconnect before editing server settings.</source>
        <translation>Desconecta la emisión antes de editar los servidores.</translation>
    </message>
</context>
<context>
    <name>RemoveServerButton</name>
    <message>
        <source>Remove server</source>
        <translation>Quitar servidor</translation>
    </message>
</context>
<context>
    <name>ServerConnectionDetails</name>
    <message>
        <source>Server connection details</source>
        <translation>Detalles de conexión de los servidores</translation>
    </message>
</context>
<context>
    <name>ServerPasswordField</name>
    <message>
        <source>Broadcast DJ password</source>
        <translation>Contraseña de emisión</translation>
    </message>
</context>
<context>
    <name>ServerValidationStatus</name>
    <message>
        <source>Broadcast validation status</source>
        <translation>Estado de validación de emisión</translation>
    </message>
</context>
<context>
    <name>KeyboardShortcutsPage</name>
    <message>
        <source>Choose Edit or Add, press the new key combination, then press Enter to confirm. Escape cancels.</source>
        <translation>Elige Editar o Añadir, pulsa la nueva combinación de teclas y después Enter para confirmarla. Escape cancela.</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Acción</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Atajo</translation>
    </message>
    <message>
        <source>Press keys…</source>
        <translation>Pulsa las teclas…</translation>
    </message>
    <message>
        <source>Confirm with Enter</source>
        <translation>Confirmar con Enter</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Press a key combination, then Enter to confirm for</source>
        <translation>Pulsa una combinación de teclas y luego Enter para confirmar el atajo de</translation>
    </message>
    <message>
        <source>Shortcut captured. Press Enter to confirm for</source>
        <translation>Atajo capturado. Pulsa Enter para confirmar el atajo de</translation>
    </message>
    <message>
        <source>Edit shortcut for</source>
        <translation>Editar el atajo de</translation>
    </message>
    <message>
        <source>Add shortcut for</source>
        <translation>Añadir atajo para</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Remove shortcut for</source>
        <translation>Quitar el atajo de</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Confirm removal of shortcut for</source>
        <translation>Confirmar que se quite el atajo de</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Restore default shortcuts</source>
        <translation>Restaurar atajos predeterminados</translation>
    </message>
</context>
<context>
    <name>ShortcutList</name>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Atajos de teclado</translation>
    </message>
</context>
<context>
    <name>ShortcutRow</name>
    <message>
        <source>Not assigned</source>
        <translation>Sin asignar</translation>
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
<context>
    <name>MusicDuckingPage</name>
    <message>
        <source>Reduce music when speaking</source>
        <translation>Reducir la música al hablar</translation>
    </message>
    <message>
        <source>Voice threshold</source>
        <translation>Umbral de voz</translation>
    </message>
    <message>
        <source>Voice threshold in dBFS</source>
        <translation>Umbral de voz en dBFS</translation>
    </message>
    <message>
        <source>Music reduction</source>
        <translation>Reducción de música</translation>
    </message>
    <message>
        <source>Music reduction in decibels</source>
        <translation>Reducción de música en decibelios</translation>
    </message>
    <message>
        <source>Attack</source>
        <translation>Ataque</translation>
    </message>
    <message>
        <source>Ducking attack in milliseconds</source>
        <translation>Ataque de atenuación en milisegundos</translation>
    </message>
    <message>
        <source>Music recovery</source>
        <translation>Recuperación de música</translation>
    </message>
    <message>
        <source>Ducking recovery in milliseconds</source>
        <translation>Recuperación de música en milisegundos</translation>
    </message>
</context>
<context>
    <name>EncoderPage</name>
    <message>
        <source>Encoder settings apply to the selected server.</source>
        <translation>Los ajustes del codificador se aplican al servidor seleccionado.</translation>
    </message>
    <message>
        <source>Server for encoder settings</source>
        <translation>Servidor para los ajustes del codificador</translation>
    </message>
    <message>
        <source>Encoder format</source>
        <translation>Formato de codificación</translation>
    </message>
    <message>
        <source>MP3 bitrate</source>
        <translation>Tasa de bits MP3</translation>
    </message>
    <message>
        <source>Broadcast MP3 bitrate</source>
        <translation>Tasa de bits MP3 de emisión</translation>
    </message>
</context>
<context>
    <name>ProgramMetadataPage</name>
    <message>
        <source>Use manual broadcast metadata</source>
        <translation>Usar metadatos manuales de emisión</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Artista</translation>
    </message>
    <message>
        <source>Manual broadcast artist</source>
        <translation>Artista de la emisión</translation>
    </message>
    <message>
        <source>Title or program</source>
        <translation>Título o programa</translation>
    </message>
    <message>
        <source>Manual broadcast title or program</source>
        <translation>Título o programa de la emisión</translation>
    </message>
    <message>
        <source>Send manual metadata</source>
        <translation>Enviar metadatos manuales</translation>
    </message>
    <message>
        <source>Use metadata from deck A</source>
        <translation>Usar metadatos del reproductor A</translation>
    </message>
    <message>
        <source>Use metadata from deck B</source>
        <translation>Usar metadatos del reproductor B</translation>
    </message>
    <message>
        <source>Automatic queue metadata changes halfway through each crossfade. During a queue, deck selection applies when the queue releases the decks.</source>
        <translation>Los metadatos automáticos de la cola cambian a mitad de cada fundido cruzado. Durante la cola, la selección del reproductor se aplica cuando la cola lo libera.</translation>
    </message>
    <message>
        <source>Current broadcast title</source>
        <translation>Título actual de la emisión</translation>
    </message>
    <message>
        <source>Broadcast metadata status</source>
        <translation>Estado de los metadatos de emisión</translation>
    </message>
</context>
<context>
    <name>DevicePage</name>
    <message>
        <source>Microphone input device</source>
        <translation>Dispositivo de entrada del micrófono</translation>
    </message>
    <message>
        <source>Headphone output (prelisten only)</source>
        <translation>Salida de auriculares (solo preescucha)</translation>
    </message>
    <message>
        <source>Main audio output</source>
        <translation>Salida principal de audio</translation>
    </message>
    <message>
        <source>Opening headphones…</source>
        <translation>Abriendo auriculares…</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>Actualizando…</translation>
    </message>
    <message>
        <source>Refresh microphones</source>
        <translation>Actualizar micrófonos</translation>
    </message>
    <message>
        <source>Refresh outputs</source>
        <translation>Actualizar salidas</translation>
    </message>
    <message>
        <source>Use headphones when monitoring the microphone.</source>
        <translation>Usa auriculares al monitorizar el micrófono.</translation>
    </message>
</context>
</TS>
