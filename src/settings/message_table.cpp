/*
 * Translates the program's finished English messages into Spanish at the moment they are shown.
 * localize passes any language but "es" through; for Spanish, localize_es first looks the whole
 * text up in a hash map built from kExact, then tries a fixed series of patterns for messages that
 * carry names, counts or reasons. The first rule that fits decides the result, so the order of the
 * rules is part of the behaviour. Some rules call localize_es again on a shorter part of the text.
 * A text that fits no rule comes back in English. The tables are constant and the map is only read
 * once built.
 */
#include "settings/message_table.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "settings/playlist.h"

namespace tarvik {

namespace {
using Pair = std::pair<std::string_view, std::string_view>;

// Whole messages, matched byte for byte, punctuation and ellipsis character included: if the
// English wording changes where it is produced, the key here has to change with it or the lookup
// misses. These entries are tried before every pattern, so a message whose ending needs
// translating can be listed in full. "Could not activate microphone: No default microphone found"
// is here for that reason, since the kPrefixes entry with the same beginning would leave the
// ending in English.
constexpr Pair kExact[] = {
    {"New server", "Nuevo servidor"},
    {"Metadata sent to some servers", "Metadatos enviados a algunos servidores"},
    {"Some servers are not connected", "Algunos servidores no están conectados"},
    {"Select at least one server.", "Selecciona al menos un servidor."},
    {"Broadcast server no longer exists.", "El servidor de emisión ya no existe."},
    {"Server removed.", "Servidor eliminado."},
    {"All carts stopped.", "Todos los botones de sonido detenidos."},
    {"Broadcast connections", "Conexiones de emisión"},
    {"Microphone", "Micrófono"},
    {"Monitoring", "Escucha local"},
    {"On", "Activo"},
    {"Off", "Desactivado"},
    {"Muted", "Silenciado"},
    {"About Tarvik DJ", "Acerca de Tarvik DJ"},
    {"Version", "Versión"},
    {"Local mixing and live broadcasting", "Mezcla local y emisión en vivo"},
    {"Could not open the project website", "No se pudo abrir la página del proyecto"},
    {"Open this address in your browser:", "Abre esta dirección en tu navegador:"},
    {"No program to open web addresses was found.", "No se encontró ningún programa para abrir direcciones web."},
    {"Effect", "Efecto"},
    {"Liner", "Pisador"},
    {"None", "Sin atajo"},
    {"Center shortcut", "Atajo del centro"},
    {"Loading…", "Cargando…"},
    {"Unavailable", "No disponible"},
    {"Prelistening", "En preescucha"},
    {"Empty", "Vacío"},
    {"Ready", "Listo"},
    {"Load a sound into this cart slot first.", "Carga primero un sonido en este botón."},
    {"Could not load", "No se pudo cargar"},
    {"Shortcut already assigned. Choose another key.", "Ese atajo ya está asignado. Elige otra tecla."},
    {"That key cannot be assigned as a shortcut.", "Esa tecla no se puede asignar como atajo."},
    {"Use a modifier combination for global shortcuts.", "Usa una combinación con modificador para los atajos globales."},
    {"Shortcut assigned.", "Atajo asignado."},
    {"Shortcut removed.", "Atajo eliminado."},
    {"Default shortcuts restored.", "Se restauraron los atajos predeterminados."},
    {"Cart audio exceeds the 32 MiB limit", "El sonido del botón supera el límite de 32 MiB"},
    {"Cart audio exceeds the 128 MiB bank limit. Clear another slot first.",
     "Los sonidos de la cartuchera superan el límite de 128 MiB. Vacía antes otro botón."},
    {"Cart audio decoding stalled", "La decodificación del sonido dejó de avanzar"},
    {"Playback stopped: the file ended early", "Reproducción detenida: el archivo terminó antes de tiempo"},
    {"Cart loader stopped", "El cargador de sonidos se detuvo"},
    {"Select headphone output…", "Selecciona una salida de auriculares…"},
    {"Saved headphone output unavailable", "Salida de auriculares guardada no disponible"},
    {"Headphones off", "Auriculares desactivados"},
    {"Headphone output ready.", "Salida de auriculares lista."},
    {"Headphone output disconnected. Prelistening paused.",
     "Salida de auriculares desconectada. Preescucha en pausa."},
    {"Select an available headphone output before prelistening.",
     "Selecciona una salida de auriculares disponible antes de preescuchar."},
    {"System default output", "Salida predeterminada del sistema"},
    {"Opening audio output…", "Abriendo la salida de audio…"},
    {"Microphone inactive", "Micrófono inactivo"},
    {"Audio output changed.", "Salida de audio cambiada."},
    {"Audio output disconnected. Select an available output.",
     "Salida de audio desconectada. Selecciona una salida disponible."},
    {"Saved output unavailable — select an available output",
     "La salida guardada no está disponible: selecciona una salida disponible"},
    {"Ready. Load your local tracks. Enable monitoring to hear the mix.",
     "Listo. Carga tus pistas locales. Activa la escucha local para oír la mezcla."},
    {"Could not restore the saved microphone. Select an available input.",
     "No se pudo restaurar el micrófono guardado. Selecciona una entrada disponible."},
    {"The output device stopped. Restart the app after checking your audio device.",
     "El dispositivo de salida se detuvo. Reinicia la aplicación después de revisar tu dispositivo de audio."},
    {"Disconnected", "Desconectado"},
    {"Connecting…", "Conectando…"},
    {"Broadcasting", "Emitiendo"},
    {"Live broadcast", "Emisión en vivo"},
    {"Broadcast buffer overflow; reconnecting with current audio.",
     "Desbordamiento del búfer de emisión; reconectando con el audio actual."},
    {"MP3 encoding failed; reconnecting.", "Falló la codificación MP3; reconectando."},
    {"Broadcast connection lost; reconnecting.", "Se perdió la conexión de emisión; reconectando."},
    {"Connected to Harbor", "Conectado a Harbor"},
    {"Reconnecting to Harbor…", "Reconectando con Harbor…"},
    {"Waiting for the broadcast connection", "Esperando la conexión de emisión"},
    {"Metadata prepared; connect broadcast to send", "Metadatos preparados; conecta la emisión para enviarlos"},
    {"Metadata sent", "Metadatos enviados"},
    {"Waiting to send metadata", "Esperando para enviar metadatos"},
    {"Sending metadata…", "Enviando metadatos…"},
    {"Metadata update failed; retrying. Audio transmission continues.",
     "Falló la actualización de metadatos; reintentando. La transmisión de audio continúa."},
    {"Metadata endpoint rejected the update; retrying.",
     "El servidor de metadatos rechazó la actualización; reintentando."},
    {"Could not read the metadata response; retrying.", "No se pudo leer la respuesta de metadatos; reintentando."},
    {"Unexpected metadata response; retrying.", "Respuesta de metadatos inesperada; reintentando."},
    {"The server did not confirm the metadata update; retrying.",
     "El servidor no confirmó la actualización de metadatos; reintentando."},
    {"Enter a title or program before sending metadata.",
     "Escribe un título o programa antes de enviar los metadatos."},
    {"Waiting for audio", "Esperando audio"},
    {"Automatic ducking disabled", "Atenuación automática desactivada"},
    {"Voice detected — music reduced", "Voz detectada: música atenuada"},
    {"Music at normal level", "Música a volumen normal"},
    {"No track loaded", "No hay pista cargada"},
    {"No upcoming track", "No hay pistas siguientes"},
    {"Paused", "En pausa"},
    {"Preparing", "Preparando"},
    {"Waiting for the next track", "Esperando la pista siguiente"},
    {"Playing", "Reproduciendo"},
    {"Stopped", "Detenida"},
    {"Stop after current track is enabled.", "Está activada la opción de detenerse al terminar la pista actual."},
    {"Queue is empty", "La cola está vacía"},
    {"Playlist saved.", "Lista de reproducción guardada."},
    {"Importing playlist…", "Importando lista de reproducción…"},
    {"Microphone off.", "Micrófono desactivado."},
    {"Microphone muted.", "Micrófono silenciado."},
    {"Microphone unmuted.", "Micrófono reactivado."},
    {"Starting microphone…", "Iniciando micrófono…"},
    {"Switching microphone…", "Cambiando de micrófono…"},
    {"Microphone stopped before initialization completed.",
     "El micrófono se detuvo antes de terminar de iniciarse."},
    {"Microphone disconnected or unavailable. You can try enabling it again.",
     "Micrófono desconectado o no disponible. Puedes intentar activarlo de nuevo."},
    {"Saved microphone unavailable. Choose an available input before enabling it.",
     "El micrófono guardado no está disponible. Elige una entrada disponible antes de activarlo."},
    {"The saved microphone is unavailable. Choose an available input, or refresh after reconnecting it.",
     "El micrófono guardado no está disponible. Elige una entrada disponible o actualiza después de volver a conectarlo."},
    {"Wait until manual deck loading finishes before starting the queue.",
     "Espera a que termine la carga manual del reproductor antes de iniciar la cola."},
    {"System default microphone", "Micrófono predeterminado del sistema"},
    {"Default microphone", "Micrófono predeterminado"},
    {"Could not save settings", "No se pudo guardar la configuración"},
    {"Load a local audio track", "Cargar una pista de audio local"},
    {"Add local tracks to queue", "Añadir pistas locales a la cola"},
    {"Import Tarvik DJ playlist", "Importar lista de reproducción de Tarvik DJ"},
    {"Save Tarvik DJ playlist", "Guardar lista de reproducción de Tarvik DJ"},
    {"Tarvik DJ playlist", "Lista de reproducción de Tarvik DJ"},
    {"Audio", "Audio"},
    {"Enter a BPM value between 20 and 400.", "Introduce un valor de BPM entre 20 y 400."},
    {"Enter a BPM value first.", "Escribe primero un valor de BPM."},
    {"No detected BPM is available.", "No hay un BPM detectado disponible."},
    {"BPM correction is unavailable.", "La corrección de BPM no está disponible."},
    {"BPM correction could not be sent.", "No se pudo enviar la corrección de BPM."},
    {"Decoding local audio…", "Decodificando audio local…"},
    {"Tempo source or processing failed", "Falló la fuente o el procesamiento del tempo"},
    {"Invalid server hostname", "El nombre del servidor no es válido."},
    {"Invalid server port", "El puerto del servidor no es válido."},
    {"Invalid hostname", "El nombre del servidor no es válido."},
    {"Invalid channel count", "El número de canales no es válido."},
    {"Could not set encoder quality", "No se pudo ajustar la calidad del codificador."},
    {"Could not configure live MP3", "No se pudo configurar el MP3 en vivo."},
    {"Could not encode settings.", "No se pudo codificar la configuración."},
    {"Settings exceed the size limit and were not saved.",
     "La configuración supera el límite de tamaño y no se guardó."},
    {"Saved settings exceed the size limit.", "La configuración guardada supera el límite de tamaño."},
    {"Saved settings are invalid; the existing file was preserved.",
     "La configuración guardada no es válida; se conservó el archivo existente."},
    {"Saved settings use an unsupported version; the existing file was preserved.",
     "La configuración guardada usa una versión no compatible; se conservó el archivo existente."},
    {"The saved password is invalid.", "La contraseña guardada no es válida."},
    {"Saved broadcast server IDs are invalid.",
     "Los identificadores de los servidores de emisión guardados no son válidos."},
    {"Password is too long", "La contraseña es demasiado larga."},
    {"The system could not protect or restore the broadcast password.",
     "El sistema no pudo proteger ni restaurar la contraseña de emisión."},
    {"The system returned invalid protected data.", "El sistema devolvió datos protegidos no válidos."},
    {"Settings directory is unavailable; settings will not be saved.",
     "La carpeta de configuración no está disponible; no se guardará la configuración."},
    {"Cannot connect broadcast", "No se puede conectar la emisión"},
    {"No broadcast server has been configured.", "No hay ningún servidor de emisión configurado."},
    {"Open Broadcast > Server and credentials to complete or correct the broadcast settings, then try connecting again.",
     "Abre Emisión > Servidor y credenciales para completar o corregir la configuración de emisión y vuelve a intentar la conexión."},
    {"Enter a server hostname and a port between 1 and 65535.",
     "Escribe el nombre del servidor y un puerto entre 1 y 65535."},
    {"Enter a mountpoint beginning with /, for example /live.",
     "Escribe un punto de montaje que empiece con /, por ejemplo /live."},
    {"Enter valid DJ credentials; the username cannot contain a colon.",
     "Escribe credenciales de DJ válidas; el usuario no puede contener dos puntos."},
    {"Choose a supported MP3 bitrate.", "Elige una tasa de bits MP3 compatible."},
    {"Broadcast worker is busy or unavailable.", "El proceso de emisión está ocupado o no disponible."},
    {"Could not resolve the broadcast server.", "No se pudo resolver el servidor de emisión."},
    {"Could not connect to the server. Check the hostname, port and network.",
     "No se pudo conectar con el servidor. Revisa la dirección, el puerto y la red."},
    {"Could not set socket timeout", "No se pudo ajustar el tiempo de espera del socket."},
    {"Could not initialize TLS.", "No se pudo iniciar TLS."},
    {"TLS connection failed. Check the hostname, certificate and TLS port.",
     "Falló la conexión TLS. Revisa el nombre del servidor, el certificado y el puerto TLS."},
    {"Could not send the source connection request.", "No se pudo enviar la solicitud de conexión de la fuente."},
    {"Invalid or slow server response.", "Respuesta del servidor no válida o demasiado lenta."},
    {"The server did not accept the source connection.", "El servidor no aceptó la conexión de la fuente."},
    {"Authentication rejected. Check the DJ username and password.",
     "Autenticación rechazada. Revisa el usuario y la contraseña de DJ."},
    {"The server rejected the source connection. Check the mountpoint and whether another DJ is connected.",
     "El servidor rechazó la conexión de la fuente. Revisa el punto de montaje y si hay otro DJ conectado."},
    {"Could not initialize LAME", "No se pudo iniciar LAME."},
    {"Could not start the MP3 encoder", "No se pudo iniciar el codificador MP3."},
    {"Unsupported MP3 sample rate", "Frecuencia de muestreo MP3 no compatible."},
    {"Unsupported bitrate", "Tasa de bits no compatible."},
    {"Password saving is available only on Windows; other settings were saved.",
     "Guardar contraseñas solo está disponible en Windows; se guardó el resto de la configuración."},
    {"The settings worker stopped unexpectedly; the latest changes may not have been saved.",
     "El proceso de guardado de la configuración se detuvo inesperadamente; es posible que no se hayan guardado los últimos cambios."},
    {"Settings will not be saved.", "No se guardará la configuración."},
    {"The system could not start the settings saver.",
     "El sistema no pudo iniciar el guardado de la configuración."},
    {"Could not change the tempo: the system could not start a worker thread",
     "No se pudo cambiar el tempo: el sistema no pudo iniciar un proceso de trabajo"},
    {"Could not save playlist: the system could not start a worker thread",
     "No se pudo guardar la lista: el sistema no pudo iniciar un proceso de trabajo"},
    {"Could not import playlist: the system could not start a worker thread",
     "No se pudo importar la lista: el sistema no pudo iniciar un proceso de trabajo"},
    // The queue's notices, as the engine words them.
    {"Queue is empty. Add local audio files.", "La cola está vacía. Añade archivos de audio locales."},
    {"The queue supports at most 10,000 current and upcoming tracks.",
     "La cola admite como máximo 10.000 pistas entre la actual y las siguientes."},
    {"That track is no longer in the upcoming queue.", "Esa pista ya no está entre las siguientes de la cola."},
    {"No remaining queue edit to undo.", "No queda ningún cambio de la cola por deshacer."},
    {"Last queue edit undone.", "Se deshizo el último cambio de la cola."},
    {"Preparing the first queued track…", "Preparando la primera pista de la cola…"},
    {"The queue is empty.", "La cola está vacía."},
    {"Pause both manual decks before starting the queue.",
     "Pausa los dos reproductores manuales antes de iniciar la cola."},
    {"Queue paused.", "Cola en pausa."},
    {"Queue resumed.", "Cola reanudada."},
    {"Queue finished.", "Cola terminada."},
    {"Stopped after the track. Play queue to continue.",
     "Detenida al terminar la pista. Reproduce la cola para continuar."},
    {"The queue will stop after the current track, without starting the next fade.",
     "La cola se detendrá al terminar la pista actual, sin iniciar el siguiente fundido."},
    {"Continuous queue playback restored.", "Se restableció la reproducción continua de la cola."},
    {"Queue stopped. The interrupted current track was returned to the queue.",
     "Cola detenida. La pista actual interrumpida volvió a la cola."},
    // The queue's status sentence and rows ("2 of 3: Title" has its own frame below).
    {"Current", "Actual"},
    {"Remaining", "Restante"},
    {"Next", "Siguiente"},
    {"No track", "Ninguna pista"},
    {" of ", " de "},
    // The diagnostics line.
    {"Emergency interventions", "Protecciones de emergencia"},
    {"Output underrun frames", "Cuadros con interrupciones de salida"},
    {"Deck underrun frames", "Cuadros con interrupciones de los reproductores"},
    // A deck whose decoder could not keep up.
    {"Deck A fell silent: its decoder could not keep up on a busy computer. It plays on as soon as the decoder "
     "catches up.",
     "El reproductor A quedó en silencio: su decodificador no dio abasto en un equipo ocupado. Sigue sonando en "
     "cuanto el decodificador se ponga al día."},
    {"Deck B fell silent: its decoder could not keep up on a busy computer. It plays on as soon as the decoder "
     "catches up.",
     "El reproductor B quedó en silencio: su decodificador no dio abasto en un equipo ocupado. Sigue sonando en "
     "cuanto el decodificador se ponga al día."},
    {"Mic dropped frames", "Cuadros perdidos del micrófono"},
    {"Master latency", "Latencia master"},
    {"frames", "cuadros"},
    {"Unsupported audio file: the file is empty", "Archivo de audio no compatible: el archivo está vacío"},
    // The microphone switched on with no input device on the system.
    {"Could not activate microphone: No default microphone found",
     "No se pudo activar el micrófono: no se encontró ningún micrófono predeterminado"},
    {"Unsupported audio file: the file is damaged or is not audio",
     "Archivo de audio no compatible: el archivo está dañado o no es audio"},
};

// Beginnings of messages whose remainder is copied unchanged: "Loading deck A" becomes "Cargando
// reproductor A". An entry carries its own colon and trailing space, because the remainder is
// joined on directly. The table is searched from the top and the first match wins, so a longer
// beginning would have to stand above a shorter one that it contains.
constexpr Pair kPrefixes[] = {
    {"Loading deck ", "Cargando reproductor "},
    {"Loaded ", "Cargado: "},
    {"Microphone active: ", "Micrófono activo: "},
    {"Could not list microphones: ", "No se pudo enumerar los micrófonos: "},
    {"Could not activate microphone: ", "No se pudo activar el micrófono: "},
    {"Audio unavailable: ", "Audio no disponible: "},
    {"Cannot read saved settings: ", "No se pudo leer la configuración guardada: "},
    {"Cannot create settings directory: ", "No se pudo crear la carpeta de configuración: "},
    {"Cannot save settings: ", "No se pudo guardar la configuración: "},
    {"Unsupported audio file: ", "Archivo de audio no compatible: "},
    {"Cannot open file: ", "No se pudo abrir el archivo: "},
    {"Saved microphone unavailable — choose an available input",
     "El micrófono guardado no está disponible: elige una entrada válida"},
};

// Messages of the form "head: reason", listed without the colon. The head must equal everything
// before the first ": " in the text, so an entry that itself contained ": " could never match.
constexpr Pair kHeads[] = {
    {"Audio command could not be sent", "No se pudo enviar el comando de audio"},
    {"Could not list outputs", "No se pudieron listar las salidas"},
    {"Could not open output", "No se pudo abrir la salida"},
    {"Could not change output", "No se pudo cambiar la salida"},
    {"Could not open headphones", "No se pudieron abrir los auriculares"},
    {"Could not open settings", "No se pudo abrir la configuración"},
    {"Could not save playlist", "No se pudo guardar la lista"},
    {"Could not import playlist", "No se pudo importar la lista"},
};

// Queue notices that carry a count or a title: the English frame around it and
// the Spanish one. The title is the user's and is kept as it is.
struct Frame {
  // A text matches when it starts with en_head and ends with en_tail; what lies between is put
  // between es_head and es_tail. The Spanish parts may divide the sentence differently, as long as
  // the variable part still goes in the middle.
  std::string_view en_head, en_tail, es_head, es_tail;
};
// The singular and plural forms cannot be confused, whatever their order: "Added 3 tracks to the
// queue." does not end with " track to the queue.", and "Added 1 track to the queue." does not end
// with the plural tail.
constexpr Frame kFrames[] = {
    {"Added ", " tracks to the queue.", "Se añadieron ", " pistas a la cola."},
    {"Added ", " track to the queue.", "Se añadió ", " pista a la cola."},
    {"Removed ", " from the queue.", "Se quitó ", " de la cola."},
    {"Track is already at position ", ".", "La pista ya está en la posición ", "."},
    {"Playing ", ".", "Reproduciendo ", "."},
    {"Crossfading into ", ".", "Fundido cruzado hacia ", "."},
    {"Server added: ", ".", "Servidor añadido: ", "."},
};

// The playlist reader's refusals: "Invalid Tarvik DJ playlist: {problem} at
// line L, column C". The quoted entry name is the file's and is kept.
constexpr std::string_view kPlaylistInvalid = "Invalid Tarvik DJ playlist: ";
// Compared with the whole problem text after kPlaylistInvalid and the position have been cut off,
// so the keys carry neither a final period nor a line number.
constexpr Pair kPlaylistProblems[] = {
    {"the file is empty", "el archivo está vacío"},
    {"the file starts with a byte-order mark", "el archivo empieza con una marca de orden de bytes"},
    {"the file is not valid JSON", "el archivo no es JSON válido"},
    {"the file ends before the playlist is complete", "el archivo termina antes de que la lista esté completa"},
    {"there is more text after the end of the playlist", "hay más texto después del final de la lista"},
    {"the file does not hold a playlist", "el archivo no contiene una lista de reproducción"},
    {"a playlist needs a version, a crossfade time and a list of tracks",
     "una lista de reproducción necesita una versión, una duración del fundido cruzado y una lista de pistas"},
    {"the version must be a whole number from 0 to 255", "la versión debe ser un número entero de 0 a 255"},
    {"the crossfade time must be a whole number of seconds",
     "la duración del fundido cruzado debe ser un número entero de segundos"},
    {"the tracks must be a list of file paths in quotes",
     "las pistas deben ser una lista de rutas de archivo entre comillas"},
};
// Problems that name an entry. The quotes belong to the frame, not to the name, and the Spanish
// order may differ: the entry "tracks" is missing becomes falta la entrada "tracks".
constexpr Frame kPlaylistEntryProblems[] = {
    {"the entry \"", "\" is given twice", "la entrada \"", "\" aparece dos veces"},
    {"the entry \"", "\" does not belong in a playlist", "la entrada \"", "\" no corresponde a una lista de reproducción"},
    {"the entry \"", "\" is missing", "falta la entrada \"", "\""},
};

const std::unordered_map<std::string_view, std::string_view>& exact_map() {
  // Initialised once, on the first call, and the language makes that safe when several threads
  // arrive together. The map is never freed, so lookups still work while static objects are being
  // destroyed at exit.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    // Keys and values are views of string literals, which live as long as the program, so nothing
    // is copied. emplace ignores a key that is already present: of two entries with the same
    // English text, the upper one counts.
    for (const auto& [en, es] : kExact) m->emplace(en, es);
    return m;
  }();
  return *map;
}

// True for an empty text too, which is why position_es tests for missing numbers separately.
// Comparing with '0' and '9' directly also keeps the bytes of UTF-8 characters out without any
// locale or sign trouble.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// " at line L, column C" → " en la línea L, columna C"; anything else stays.
std::string position_es(std::string_view text) {
  constexpr std::string_view kLine = " at line ", kColumn = ", column ";
  // An empty text also leaves here and comes back empty. The callers rely on that when a message
  // has no position: they append the result without a test of their own.
  if (!text.starts_with(kLine)) return std::string(text);
  const std::string_view rest = text.substr(kLine.size());
  const auto c = rest.find(kColumn);
  if (c == std::string_view::npos || c == 0 || !all_digits(rest.substr(0, c)) ||
      rest.size() == c + kColumn.size() || !all_digits(rest.substr(c + kColumn.size())))
    return std::string(text);
  return " en la línea " + std::string(rest.substr(0, c)) + ", columna " + std::string(rest.substr(c + kColumn.size()));
}

// Receives the reason that follows "Could not import playlist: ". It cuts the text into the fixed
// beginning, the problem and the position, translates the last two separately and joins them
// again. A text it does not recognise is returned whole.
std::string playlist_problem_es(std::string_view text) {
  if (text == kTextNotOwnPlaylist)
    return "No es una lista de reproducción de Tarvik DJ: solo se pueden importar las listas guardadas con Tarvik DJ";
  // Other reasons, such as a failure to read the file, do not have this beginning and are passed
  // on as they came.
  if (!text.starts_with(kPlaylistInvalid)) return std::string(text);
  const std::string_view problem = text.substr(kPlaylistInvalid.size());
  // The position is the tail of the text; the entry name before it may hold anything.
  const auto at = problem.rfind(" at line ");
  const std::string_view body = at == std::string_view::npos ? problem : problem.substr(0, at);
  const std::string_view tail = at == std::string_view::npos ? std::string_view() : problem.substr(at);
  std::string es_body;
  // An empty es_body stands for "not found yet", both for the loop below and for the test after
  // it, so a translation in these tables must not be an empty string.
  for (const auto& [en, es] : kPlaylistProblems)
    if (body == en) es_body = es;
  for (const auto& f : kPlaylistEntryProblems) {
    // Skips the frames when a fixed problem already matched, and ends the search after the first
    // frame that does.
    if (!es_body.empty()) break;
    // The length test keeps head and tail from sharing characters, which would make the length in
    // substr wrap around. The text the entry " is missing has 22 characters and satisfies both the
    // start and the end test by using its one quote twice, but 11 + 12 = 23 rules it out. An empty
    // name between two quotes is still accepted.
    if (body.size() >= f.en_head.size() + f.en_tail.size() && body.starts_with(f.en_head) && body.ends_with(f.en_tail))
      es_body = std::string(f.es_head) +
                std::string(body.substr(f.en_head.size(), body.size() - f.en_head.size() - f.en_tail.size())) +
                std::string(f.es_tail);
  }
  // An unknown problem keeps the entire English sentence, so the reader does not get a Spanish
  // beginning with an English middle.
  if (es_body.empty()) return std::string(text);
  // With the example above this gives: la entrada "name" aparece dos veces en la línea 3, columna
  // 5, after the fixed beginning.
  return "Lista de reproducción de Tarvik DJ no válida: " + es_body + position_es(tail);
}

// The settings loader's refusal of one value: "Saved settings are invalid: the
// entry "port" in "broadcast_servers" has a value of the wrong type or range at
// line L, column C; the existing file was preserved." The keys are the file's.
std::string settings_bad_value_es(std::string_view text) {
  constexpr std::string_view kHead = "Saved settings are invalid: the entry \"";
  constexpr std::string_view kBad = "\" has a value of the wrong type or range";
  constexpr std::string_view kTail = "; the existing file was preserved.";
  // An empty result tells localize_es that this is some other message. The tail begins with a
  // semicolon and the head contains none, so the two cannot overlap, and the length computed on
  // the next line cannot fall below zero.
  if (!text.starts_with(kHead) || !text.ends_with(kTail)) return {};
  const std::string_view body = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
  // Searched from the end because the keys before it come from the file and might contain the same
  // words. What follows the last occurrence is the position.
  const auto bad = body.rfind(kBad);
  if (bad == std::string_view::npos) return {};
  std::string keys(body.substr(0, bad));  // port" in "broadcast_servers
  // A nested entry lists its keys from the inside out, joined by the word "in" between quotes, and
  // each joint is translated. Both forms are 6 characters long, and a replaced joint no longer
  // matches, so every pass leaves one fewer and the loop ends.
  for (std::size_t at; (at = keys.find("\" in \"")) != std::string::npos;) keys.replace(at, 6, "\" en \"");
  // The opening quote was cut off with kHead and the closing one with kBad, so both are written
  // again here. position_es adds nothing when the message has no position.
  return "La configuración guardada no es válida: la entrada \"" + keys + "\" tiene un valor de tipo o rango incorrecto" +
         position_es(body.substr(bad + kBad.size())) + "; se conservó el archivo existente.";
}

// A device line, "{device} · 48000 Hz · 2 channels": the device's own name
// is kept. Empty when the text is no device line.
std::string device_line_es(std::string_view text) {
  constexpr std::string_view kChannels = " channels";
  // The ending alone is not enough, because a title or another sentence may end with the same
  // word; the tests below also want a number and the sample-rate part before it.
  if (!text.ends_with(kChannels)) return {};
  const std::string_view head = text.substr(0, text.size() - kChannels.size());
  // For "USB Audio · 48000 Hz · 2 channels" head ends in "· 2", so the last space separates the
  // count "2" from "USB Audio · 48000 Hz ·". Working from the end means that spaces and dots
  // inside the device name do no harm.
  const auto space = head.rfind(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view count = head.substr(space + 1);
  if (!all_digits(count) || !head.substr(0, space).ends_with(" Hz \u00b7")) return {};
  // Only the last word changes; the name, rate and count are copied. The English form says
  // "channels" for one channel as well, while Spanish needs the singular: "1 channels" becomes "1
  // canal".
  return std::string(head) + (count == "1" ? " canal" : " canales");
}

// Tries the rules from the most specific to the most general and returns at the first that fits.
// The recursive calls pass on a strictly shorter text, since each removes at least a fixed
// beginning or ending, so the recursion ends. When adding a rule, check which earlier one may
// already catch its messages.
std::string localize_es(std::string_view text) {
  const auto& map = exact_map();
  if (auto it = map.find(text); it != map.end()) return std::string(it->second);
  // A server's failure with the retry joined on: each part in its own words.
  constexpr std::string_view kRetry = " Retrying in 3 seconds.";
  // Stands ahead of the prefix rules because those copy the remainder unchanged and would leave
  // this sentence in English. "Could not resolve the broadcast server. Retrying in 3 seconds." is
  // cut after the first period, and that part is then found in kExact. The size test requires some
  // text before the retry sentence.
  if (text.size() > kRetry.size() && text.ends_with(kRetry))
    return localize_es(text.substr(0, text.size() - kRetry.size())) + " Reintentando en 3 segundos.";
  // This helper and the next return an empty string for "not my message". A real translation is
  // never empty, since both add fixed words.
  if (std::string device = device_line_es(text); !device.empty()) return device;
  if (std::string settings = settings_bad_value_es(text); !settings.empty()) return settings;
  for (const auto& f : kFrames) {
    // Strictly greater, so there must be at least one character between head and tail; this also
    // keeps the two from overlapping. "Added 3 tracks to the queue." leaves "3" and gives "Se
    // añadieron 3 pistas a la cola."
    if (text.size() > f.en_head.size() + f.en_tail.size() && text.starts_with(f.en_head) &&
        text.ends_with(f.en_tail)) {
      const auto inner = text.substr(f.en_head.size(), text.size() - f.en_head.size() - f.en_tail.size());
      // The middle part is not translated, because it may be a user's title that happens to equal
      // one of the program's own messages.
      return std::string(f.es_head) + std::string(inner) + std::string(f.es_tail);
    }
  }

  // Reached only when the full text is not in kExact, so a message listed there with its ending
  // keeps its complete translation.
  for (const auto& [prefix, es] : kPrefixes) {
    if (text.starts_with(prefix)) return std::string(es) + std::string(text.substr(prefix.size()));
  }
  constexpr std::string_view kDeck = "Could not load deck ";
  if (text.starts_with(kDeck)) {
    std::string_view rest = text.substr(kDeck.size());
    // The first ": " ends the deck's name, and later colons stay in the reason, which is copied as
    // it comes. Without a colon the text goes on to the rules below.
    if (auto c = rest.find(": "); c != std::string_view::npos) {
      return "No se pudo cargar el reproductor " + std::string(rest.substr(0, c)) + ": " +
             std::string(rest.substr(c + 2));
    }
  }
  // Handles the queue line with position, total and title. Taking the first " of " and then the
  // first ": " after it leaves the title alone: "2 of 3: Best of Me" gives before "2", middle "3"
  // and the result "2 de 3: Best of Me".
  if (auto of = text.find(" of "); of != std::string_view::npos) {
    std::string_view before = text.substr(0, of);
    std::string_view after = text.substr(of + 4);
    if (auto c = after.find(": "); c != std::string_view::npos) {
      std::string_view middle = after.substr(0, c);
      // Requiring digits on both sides keeps ordinary sentences that contain " of " and a colon
      // out of this rule; they continue to the ones below.
      if (all_digits(before) && all_digits(middle))
        return std::string(before) + " de " + std::string(middle) + ": " + std::string(after.substr(c + 2));
    }
  }
  // A playing deck's decoding error, "Deck A: {text}": the deck as the
  // window names it ("Reproductor A"), the text in its own words.
  constexpr std::string_view kPlayingDeck = "Deck ";
  if (text.starts_with(kPlayingDeck)) {
    const std::string_view rest = text.substr(kPlayingDeck.size());
    // The letter must be followed directly by a colon and a space, three characters in all, which
    // is what substr(3) removes. "Deck A: Playback stopped: the file ended early" gives
    // "Reproductor A: " and then the kExact translation of the rest.
    if (rest.starts_with("A: ") || rest.starts_with("B: "))
      return "Reproductor " + std::string(rest.substr(0, 1)) + ": " + localize_es(rest.substr(3));
  }
  constexpr std::string_view kCart = "Could not load cart ";
  if (text.starts_with(kCart)) {
    std::string_view rest = text.substr(kCart.size());
    if (auto c = rest.find(": "); c != std::string_view::npos) {
      // The reason goes through all the rules again, so "Could not load cart 3: Cart audio
      // decoding stalled" comes out fully in Spanish. A reason that no rule knows stays in English
      // after the translated beginning.
      return "No se pudo cargar el botón " + std::string(rest.substr(0, c)) + ": " + localize_es(rest.substr(c + 2));
    }
  }
  // Only the part before the first ": " is compared, so colons inside the reason, as in a path or
  // a system error, do not disturb the match.
  if (auto c = text.find(": "); c != std::string_view::npos) {
    std::string_view head = text.substr(0, c);
    for (const auto& [en, es] : kHeads) {
      if (head != en) continue;
      // The reason for a failed import is itself composed of several parts and has its own
      // translator. The comparison uses the English head, so rewording that entry in kHeads means
      // changing this literal too.
      if (head == "Could not import playlist") return std::string(es) + ": " + playlist_problem_es(text.substr(c + 2));
      // substr(c) starts at the colon, so the separator is taken over from the text: "Could not
      // save playlist: disk full" becomes "No se pudo guardar la lista: disk full".
      return std::string(es) + std::string(text.substr(c));
    }
  }
  // An unknown message is shown in English and not dropped, so a missing entry costs only the
  // translation.
  return std::string(text);
}
}  // namespace

// The only way into the translation. The language is compared exactly, so "ES" or "es-MX" gets the
// English text. The result is a string of its own, and the argument need not outlive the call.
std::string localize(std::string_view language, std::string_view english) {
  if (language != "es") return std::string(english);
  return localize_es(english);
}

// Counts the entries of kExact only, not the prefixes, heads, frames or playlist problems. It
// takes the array's size and not the map's, so a repeated key would be counted twice here.
std::size_t message_table_size() { return std::size(kExact); }

}  // namespace tarvik
