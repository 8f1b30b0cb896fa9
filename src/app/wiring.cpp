#include "app/wiring.h"

#include <variant>

namespace tarvik {

EngineStartConfig engine_start_config(const AppSettings& settings) {
  EngineStartConfig c;
  for (std::size_t i = 0; i < kCartPadCount && i < settings.carts.pads.size(); ++i) {
    const auto& p = settings.carts.pads[i];
    c.pads[i] = EnginePadConfig{p.name, p.path, p.shortcut, p.volume, p.duck};
  }
  c.duck_db = settings.carts.duck_db;
  c.output = settings.output;
  c.cue_output = settings.cue_output;
  c.microphone = settings.microphone;
  c.deck_volumes = settings.deck_volumes;
  c.cue_volume = settings.cue_volume;
  c.microphone_volume = settings.microphone_volume;
  c.master_volume = settings.master_volume;
  return c;
}

PlaylistContents playlist_contents(const QueueSnapshot& snapshot) {
  PlaylistContents c;
  c.tracks.reserve(snapshot.upcoming.size() + 1);
  if (snapshot.current) c.tracks.push_back(snapshot.current->path);
  for (const auto& e : snapshot.upcoming) c.tracks.push_back(e.path);
  c.fade_seconds = snapshot.crossfade_seconds;
  return c;
}

PlaylistSend playlist_sink(EngineCommandSender commands) {
  // The playlist threads may wait for room: they are not the user interface.
  return [commands](PlaylistMessage message) mutable {
    if (auto* import = std::get_if<PlaylistImport>(&message))
      (void)commands.send(ImportQueue{std::move(import->paths), import->fade_seconds});
    else
      (void)commands.send(QueueNotice{std::move(std::get<PlaylistNotice>(message).text)});
  };
}

}  // namespace tarvik
