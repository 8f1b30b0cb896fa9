// The chunks of a FORM/AIFF or FORM/AIFC file: the common chunk with its
// 80-bit sample rate and the AIFC compression types, the sound-data header,
// markers, comments, application chunks, the text chunks and a small bounded
// ID3v2 reader for the "ID3 " chunk.
//
// Threads: the worker thread that opens the file.
#pragma once

#include "media/wav_aiff/common.h"

namespace tarvik::wav_aiff {

struct AiffCommon {
  SampleCoding coding;
  std::uint32_t sample_rate = 0;  // never 0
  std::uint32_t frame_count = 0;  // as written; not used for the track
  std::uint16_t channel_count = 0;
  std::uint16_t sample_size = 0;
};

struct AiffSoundData {
  std::uint64_t data_start = 0;
  std::uint64_t data_length = 0;
};

struct AiffMarker {
  std::int16_t id = 0;
  std::uint32_t position = 0;
  std::string name;
};

struct AiffComment {
  std::int16_t marker_id = 0;
  std::string text;
};

// Each parser reads at most `length` bytes: a field running past the chunk
// body is a decode error. The caller moves on to the chunk's declared end.
ReaderResult<AiffCommon> read_aiff_common(ByteStream& s, std::uint32_t length);
ReaderResult<AiffCommon> read_aifc_common(ByteStream& s, std::uint32_t length);
ReaderResult<std::uint32_t> read_extended_rate(std::span<const std::uint8_t, 10> bytes);
ReaderResult<std::uint32_t> read_extended_rate(ByteStream& s);
ReaderResult<std::string> read_counted_text(BodyReader& r);
ReaderResult<AiffSoundData> read_sound_data_header(ByteStream& s, std::uint32_t length);
ReaderResult<std::vector<AiffMarker>> read_markers(ByteStream& s, std::uint32_t length);
ReaderResult<std::vector<AiffComment>> read_comments(ByteStream& s, std::uint32_t length);
ReaderResult<Attachment> read_application(ByteStream& s, std::uint32_t length);
// A text chunk ("NAME", "AUTH", "(c) ", "ANNO") as a tag; long texts are cut at
// MAX_TEXT_BYTES.
ReaderResult<Tag> read_text_chunk(ByteStream& s, const Tag4& tag, std::uint32_t length);

std::optional<ChapterGroup> build_marker_chapters(std::uint32_t sample_rate, const std::vector<AiffMarker>& markers,
                                                  const std::vector<AiffComment>& comments, std::vector<Tag>& tags);

// ID3v2.2/2.3/2.4 text and comment frames as tags; pictures and other frames
// are skipped. A tag cut short (the buffer is capped) just ends early.
ReaderResult<MetadataRevision> read_id3v2(std::span<const std::uint8_t> bytes);

}  // namespace tarvik::wav_aiff
