// The FORM/AIFF and FORM/AIFC reader: walks the chunks, turns the common chunk
// into the track's coding, finds the sound data, and turns text chunks,
// comments and an embedded ID3 tag into metadata revisions, markers into
// chapters and application chunks into attachments. Leaves the stream at the
// first sample byte.
//
// Threads: the worker thread that opens the file; the reader then belongs to
// one thread at a time.
#pragma once

#include "media/wav_aiff/common.h"
#include "media/wav_aiff/wave.h"

namespace tarvik::wav_aiff {

using AiffReader = RiffReader;

inline constexpr FormatNames AIFF_FORMAT_INFO{"aiff", "Audio Interchange File Format", "aiff"};

// The stream stands at the "FORM" marker.
ReaderResult<AiffReader> open_aiff_reader(ByteStream stream, OpenOptions options = {});

}  // namespace tarvik::wav_aiff
