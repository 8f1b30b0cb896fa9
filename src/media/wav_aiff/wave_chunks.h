// The chunks of a RIFF/WAVE file: the format chunk with its PCM, float, ADPCM,
// A-law, mu-law and extensible forms, the INFO list, and the codec parameters
// they give the track.
//
// Threads: the worker thread that opens the file.
#pragma once

#include "media/wav_aiff/common.h"

namespace tarvik::wav_aiff {

struct WaveFormat {
  SampleCoding coding;
  std::uint32_t sample_rate = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t channel_count = 0;  // as written
  std::uint16_t block_align = 0;
};

// The stream stands at the body of a "fmt " chunk of length `length`; the
// parser never reads past that body.
ReaderResult<WaveFormat> read_wave_format(ByteStream& s, std::uint32_t length);

// The stream stands after an INFO list's type; `length` is what follows.
ReaderResult<MetadataRevision> read_info_list(ByteStream& s, std::uint64_t length);

// The tag an INFO entry gives, or none when its key is not four printable
// ASCII characters.
std::optional<Tag> riff_info_tag(const Tag4& key, std::span<const std::uint8_t> value);

void fill_codec_parameters(CodecParameters& p, const SampleCoding& coding, std::uint32_t sample_rate);

// Makes a WAVE speaker mask agree with a channel count (bits past 63 saturate
// to bit 63, which the caller refuses anyway).
std::uint64_t fix_channel_mask(std::uint64_t mask, std::uint32_t count);

}  // namespace tarvik::wav_aiff
