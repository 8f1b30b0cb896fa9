/*
 * Checks localize, which takes a language code and an English text and gives back the text to
 * show. The cases go from whole-text lookups to texts with a variable part, such as a count, a
 * title, a device name or an error detail, and end with playlist errors that carry a position.
 * Throughout, a text that no rule matches comes back in English, so a near miss in wording shows
 * up as an untranslated message and not as an error. The tables pair the English input with the
 * Spanish result, and each loop prints the input that failed.
 */
#include "settings/message_table.h"

#include <gtest/gtest.h>

namespace tarvik::message_table_test {
namespace {

TEST(MessageTable, LanguageSelection) {
  // Pins the number of entries, so adding or removing one must be matched here.
  EXPECT_EQ(message_table_size(), 194u);
  // Only the exact lower-case code "es" selects Spanish: other case, a region suffix, an empty
  // code and an unlisted language all give the English text back.
  for (const char* code : {"en", "", "ES", "es-ES", "fr"}) EXPECT_EQ(localize(code, "Broadcasting"), "Broadcasting");
  EXPECT_EQ(localize("es", "Broadcasting"), "Emitiendo");
  // The lookup is case-sensitive, so a lower-case b is already an unknown text.
  EXPECT_EQ(localize("es", "broadcasting"), "broadcasting");
  EXPECT_EQ(localize("es", "Something else entirely"), "Something else entirely");
}

TEST(MessageTable, ExactPairs) {
  // The English text is the key and must match to the byte, including the dash and the ellipsis
  // character. Two keys may share one translation, as the two hostname errors do, and the Spanish
  // may add a full stop the English lacks. The long deck notice is a single key: the compiler
  // joins its adjacent literals.
  const std::pair<const char*, const char*> pairs[] = {
      {"New server", "Nuevo servidor"},
      {"Monitoring", "Escucha local"},
      {"On", "Activo"},
      {"Off", "Desactivado"},
      {"Liner", "Pisador"},
      {"Live broadcast", "Emisión en vivo"},
      {"Effect", "Efecto"},
      {"None", "Sin atajo"},
      {"About Tarvik DJ", "Acerca de Tarvik DJ"},
      {"Version", "Versión"},
      {"Local mixing and live broadcasting", "Mezcla local y emisión en vivo"},
      {"Stopped", "Detenida"},
      {"Voice detected — music reduced", "Voz detectada: música atenuada"},
      {"Invalid server hostname", "El nombre del servidor no es válido."},
      {"Invalid hostname", "El nombre del servidor no es válido."},
      {"Password is too long", "La contraseña es demasiado larga."},
      {"Could not initialize LAME", "No se pudo iniciar LAME."},
      {"Settings will not be saved.", "No se guardará la configuración."},
      {"Cart audio decoding stalled", "La decodificación del sonido dejó de avanzar"},
      {"Metadata sent", "Metadatos enviados"},
      {"Connecting…", "Conectando…"},
      {"Disconnected", "Desconectado"},
      {"Microphone inactive", "Micrófono inactivo"},
      {"The system could not protect or restore the broadcast password.",
       "El sistema no pudo proteger ni restaurar la contraseña de emisión."},
      {"The system returned invalid protected data.", "El sistema devolvió datos protegidos no válidos."},
      {"Deck B fell silent: its decoder could not keep up on a busy computer. It plays on as soon as the decoder "
       "catches up.",
       "El reproductor B quedó en silencio: su decodificador no dio abasto en un equipo ocupado. Sigue sonando en "
       "cuanto el decodificador se ponga al día."},
  };
  for (const auto& [en, es] : pairs) EXPECT_EQ(localize("es", en), es) << en;
}

TEST(MessageTable, QueueNoticesWithTheirCountOrTitle) {
  // The count picks the wording: 3 gives "Se añadieron 3 pistas" and 1 gives "Se añadió 1 pista",
  // so verb and noun both change. A title is found between the fixed words around it, and the full
  // stop inside track3.ogg does not end it early.
  const std::pair<const char*, const char*> pairs[] = {
      {"Queue is empty. Add local audio files.", "La cola está vacía. Añade archivos de audio locales."},
      {"Queue paused.", "Cola en pausa."},
      {"Added 3 tracks to the queue.", "Se añadieron 3 pistas a la cola."},
      {"Added 1 track to the queue.", "Se añadió 1 pista a la cola."},
      // The title is the user's: kept as it is, even when it reads like a notice.
      {"Removed Queue paused. from the queue.", "Se quitó Queue paused. de la cola."},
      {"Track is already at position 12.", "La pista ya está en la posición 12."},
      {"Crossfading into track3.ogg.", "Fundido cruzado hacia track3.ogg."},
      {"Playing track3.ogg.", "Reproduciendo track3.ogg."},
  };
  for (const auto& [en, es] : pairs) EXPECT_EQ(localize("es", en), es) << en;
  // With "en" a text that has a matching rule still passes through unchanged.
  EXPECT_EQ(localize("en", "Added 3 tracks to the queue."), "Added 3 tracks to the queue.");
}

// Covers texts made of a fixed part and a variable part. Whether the variable part is translated
// too depends on the rule: a cart's error is looked up again, even through a second prefix, while
// a deck's load error is kept as it came.
TEST(MessageTable, PrefixRules) {
  // Near misses mark where each rule stops. "Loading deck " matches with nothing after it, but
  // "Loaded" without its space does not, nor does "Could not load deck B" without a colon and
  // detail. In "3 of 12: detail" the count must be digits, so "three" is refused, yet an empty
  // count passes. The playing-deck rule takes A and B but not C or 1. A device line needs its rate
  // as well as its channels, and a retry is translated only when a failure stands before it.
  const std::pair<const char*, const char*> cases[] = {
      {"Loading deck A", "Cargando reproductor A"},
      {"Loading deck ", "Cargando reproductor "},
      {"Loaded Song Title", "Cargado: Song Title"},
      {"Loaded", "Loaded"},
      {"Microphone active: USB Mic", "Micrófono activo: USB Mic"},
      {"Could not list microphones: busy", "No se pudo enumerar los micrófonos: busy"},
      {"Could not activate microphone: busy", "No se pudo activar el micrófono: busy"},
      {"Could not activate microphone: No default microphone found",
       "No se pudo activar el micrófono: no se encontró ningún micrófono predeterminado"},
      {"Audio unavailable: gone", "Audio no disponible: gone"},
      {"Cannot read saved settings: Permission denied", "No se pudo leer la configuración guardada: Permission denied"},
      {"Cannot create settings directory: x", "No se pudo crear la carpeta de configuración: x"},
      {"Cannot save settings: x", "No se pudo guardar la configuración: x"},
      {"Unsupported audio file: a.xyz", "Archivo de audio no compatible: a.xyz"},
      {"Cannot open file: a.mp3", "No se pudo abrir el archivo: a.mp3"},
      {"Saved microphone unavailable — choose an available input",
       "El micrófono guardado no está disponible: elige una entrada válida"},
      {"Saved microphone unavailable — choose an available input (USB)",
       "El micrófono guardado no está disponible: elige una entrada válida (USB)"},
      {"Could not load deck B: file is corrupt", "No se pudo cargar el reproductor B: file is corrupt"},
      {"Could not load deck B", "Could not load deck B"},
      {"3 of 12: detail", "3 de 12: detail"},
      {"three of 12: detail", "three of 12: detail"},
      {" of : x", " de : x"},
      {"Could not load cart Jingle: Cart audio decoding stalled",
       "No se pudo cargar el botón Jingle: La decodificación del sonido dejó de avanzar"},
      {"Could not load cart Jingle: Unsupported audio file: a.x",
       "No se pudo cargar el botón Jingle: Archivo de audio no compatible: a.x"},
      {"Unsupported audio file: the file is empty", "Archivo de audio no compatible: el archivo está vacío"},
      {"Could not load cart Jingle: Unsupported audio file: the file is empty",
       "No se pudo cargar el botón Jingle: Archivo de audio no compatible: el archivo está vacío"},
      // A playing deck's error: the deck by its letter, the text translated where it is known.
      {"Deck A: Playback stopped: the file ended early",
       "Reproductor A: Reproducción detenida: el archivo terminó antes de tiempo"},
      {"Deck B: Cannot decode audio: x", "Reproductor B: Cannot decode audio: x"},
      {"Deck C: x", "Deck C: x"},
      {"Deck 1: x", "Deck 1: x"},
      // A deck's detail stays as the loader wrote it.
      {"Could not load deck A: Unsupported audio file: the file is empty",
       "No se pudo cargar el reproductor A: Unsupported audio file: the file is empty"},
      {"Audio command could not be sent: sending on a full channel",
       "No se pudo enviar el comando de audio: sending on a full channel"},
      {"Could not save playlist: There are no current or upcoming tracks to save",
       "No se pudo guardar la lista: There are no current or upcoming tracks to save"},
      {"Could not import playlist: Playlist exceeds the 4 MiB limit",
       "No se pudo importar la lista: Playlist exceeds the 4 MiB limit"},
      {"Could not open output", "Could not open output"},
      {"Could not open output: x: y", "No se pudo abrir la salida: x: y"},
      // A device line: the device's own name is kept, its channels translated.
      {"Null Output · 48000 Hz · 2 channels", "Null Output · 48000 Hz · 2 canales"},
      {"Mono Mic · 44100 Hz · 1 channels", "Mono Mic · 44100 Hz · 1 canal"},
      {"Studio channels", "Studio channels"},
      {"Desk · 2 channels", "Desk · 2 channels"},
      // A server's failure and the retry joined on it, each translated.
      {"Could not connect to the server. Check the hostname, port and network. Retrying in 3 seconds.",
       "No se pudo conectar con el servidor. Revisa la dirección, el puerto y la red. "
       "Reintentando en 3 segundos."},
      {" Retrying in 3 seconds.", " Retrying in 3 seconds."},
  };
  for (const auto& [en, es] : cases) EXPECT_EQ(localize("es", en), es) << en;
  EXPECT_EQ(localize("en", "Loaded Song"), "Loaded Song");
}

// The playlist reader's refusals after "Could not import playlist: ": the
// problem and its position are translated, the file's entry name is kept.
TEST(MessageTable, PlaylistReadErrors) {
  // Two heads in a row, each translated by its own step: when the problem after them is unknown,
  // only the first one changes.
  const std::string en = "Could not import playlist: Invalid Tarvik DJ playlist: ";
  const std::string es = "No se pudo importar la lista: Lista de reproducción de Tarvik DJ no válida: ";
  const std::pair<std::string, std::string> cases[] = {
      {"the file is empty", "el archivo está vacío"},
      {"the file starts with a byte-order mark at line 1, column 1",
       "el archivo empieza con una marca de orden de bytes en la línea 1, columna 1"},
      {"the file is not valid JSON at line 3, column 7", "el archivo no es JSON válido en la línea 3, columna 7"},
      {"the file ends before the playlist is complete at line 2, column 16",
       "el archivo termina antes de que la lista esté completa en la línea 2, columna 16"},
      {"there is more text after the end of the playlist at line 3, column 2",
       "hay más texto después del final de la lista en la línea 3, columna 2"},
      {"the file does not hold a playlist at line 1, column 4",
       "el archivo no contiene una lista de reproducción en la línea 1, columna 4"},
      {"a playlist needs a version, a crossfade time and a list of tracks at line 1, column 6",
       "una lista de reproducción necesita una versión, una duración del fundido cruzado y una lista de pistas en la "
       "línea 1, columna 6"},
      {"the version must be a whole number from 0 to 255 at line 1, column 15",
       "la versión debe ser un número entero de 0 a 255 en la línea 1, columna 15"},
      {"the crossfade time must be a whole number of seconds at line 1, column 34",
       "la duración del fundido cruzado debe ser un número entero de segundos en la línea 1, columna 34"},
      {"the tracks must be a list of file paths in quotes at line 2, column 19",
       "las pistas deben ser una lista de rutas de archivo entre comillas en la línea 2, columna 19"},
      {"the entry \"version\" is given twice at line 3, column 11",
       "la entrada \"version\" aparece dos veces en la línea 3, columna 11"},
      {"the entry \"fade_seconds\" is missing at line 3, column 1",
       "falta la entrada \"fade_seconds\" en la línea 3, columna 1"},
      // The name may read like the texts around it.
      {"the entry \"x at line 9, column 9\" does not belong in a playlist at line 1, column 54",
       "la entrada \"x at line 9, column 9\" no corresponde a una lista de reproducción en la línea 1, columna 54"},
  };
  for (const auto& [problem, spanish] : cases) {
    EXPECT_EQ(localize("es", en + problem), es + spanish) << problem;
    // English must return the whole text untouched, heads and position included.
    EXPECT_EQ(localize("en", en + problem), en + problem);
  }
  // Texts the table does not know keep their English after the translated head.
  EXPECT_EQ(localize("es", en + "something new at line 1, column 1"),
            "No se pudo importar la lista: Invalid Tarvik DJ playlist: something new at line 1, column 1");
  // Without the second head the rest is a system error, which is kept as it is.
  EXPECT_EQ(localize("es", "Could not import playlist: No such file or directory (os error 2)"),
            "No se pudo importar la lista: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvik::message_table_test
