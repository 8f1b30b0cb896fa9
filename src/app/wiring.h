// Start-up wiring: what the program builds from its settings for the parts
// below it (the engine's start configuration) and the sink that carries the
// playlist workers' messages to the engine. The layers below never see each
// other: only the program joins them.
//
//   EngineHandle engine = spawn_audio_engine(engine_start_config(settings));
//   start_import_playlist(playlist_sink(engine.commands), path);
//   start_save_playlist(playlist_sink(engine.commands), path, playlist_contents(*status.queue));
#pragma once

#include "engine/engine_loop.h"
#include "settings/playlist.h"
#include "settings/settings_file.h"

namespace tarvik {

// Built from the settings in memory; the BPM cache path is left for the shell.
EngineStartConfig engine_start_config(const AppSettings& settings);

// What a playlist save writes of the queue: its current track, then the
// upcoming ones, and the crossfade time.
PlaylistContents playlist_contents(const QueueSnapshot& snapshot);

// The playlist workers' sink: ImportQueue and QueueNotice on the command channel.
PlaylistSend playlist_sink(EngineCommandSender commands);

}  // namespace tarvik
