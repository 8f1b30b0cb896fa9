// The RIFF/WAVE reader: walks the chunks up to the data chunk, turns the
// format chunk into the track's coding and packet layout, collects INFO lists
// as metadata revisions and leaves the stream at the first sample byte.
//
// Threads: the worker thread that opens the file; the reader then belongs to
// one thread at a time.
#pragma once

#include "media/wav_aiff/common.h"

namespace tarvik::wav_aiff {

using WaveReader = RiffReader;

struct FormatNames {
  std::string_view short_name, long_name, identity;
  FormatInfo info() const { return {std::string(short_name), std::string(long_name), std::string(identity)}; }
};
inline constexpr FormatNames WAVE_FORMAT_INFO{"wave", "Waveform Audio File Format", "wav"};

// The stream stands at the "RIFF" marker.
ReaderResult<WaveReader> open_wave_reader(ByteStream stream, OpenOptions options = {});

}  // namespace tarvik::wav_aiff
