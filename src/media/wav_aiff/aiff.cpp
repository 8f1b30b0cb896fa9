/*
 * Builds a RiffReader from a FORM stream in one pass over its chunks. Parsed chunks collect in
 * locals while a ChunkCursor drives the loop, and the track, metadata log and chapters are
 * assembled only after the walk, so chunk order matters little on a seekable stream. On any other
 * stream the walk ends at the sound data, so whatever follows it is not read and a common chunk
 * must come first.
 */
#include "media/wav_aiff/aiff.h"

#include "media/wav_aiff/aiff_chunks.h"
#include "media/wav_aiff/wave_chunks.h"

namespace tarvik::wav_aiff {

ReaderResult<AiffReader> open_aiff_reader(ByteStream stream, OpenOptions options) {
  ByteStream& s = stream;
  WA_TRY(marker, read_tag(s));
  if (marker != tag4("FORM")) return unsupported_error("aiff: missing aiff riff stream marker");
  WA_TRY(form_len, read_u32(s, true));
  // The length counts the four-byte form type, so a smaller value would make the subtraction for
  // the cursor's end wrap around.
  if (form_len < 4) return decode_error("aiff: invalid riff length");
  WA_TRY(form, read_tag(s));
  const bool aifc = form == tag4("AIFC");
  if (form != tag4("AIFF") && !aifc) return unsupported_error("aiff: riff form is not aiff or aifc");

  const bool seekable = s.is_seekable();
  ChunkCursor cur;
  cur.set = ChunkSet::Aiff;
  cur.big_endian = true;
  cur.limited = true;
  // Chunk bytes left after the form type: a form length of 46 leaves 42.
  cur.end = form_len - 4u;

  std::vector<Tag> text_tags;
  std::vector<Attachment> attachments;
  std::optional<AiffCommon> common;
  std::optional<AiffSoundData> sound;
  std::optional<std::vector<AiffMarker>> markers;
  std::optional<std::vector<AiffComment>> comments;
  std::optional<MetadataRevision> id3;

  bool more = true;
  while (more) {
    WA_TRY(h, next_chunk(cur, s));
    if (!h) break;
    // Everything but the sample data is parsed, so it must lie inside the file.
    if (h->kind != ChunkKind::SoundData) WA_TRYV(check_fits_file(s, h->length));
    switch (h->kind) {
      case ChunkKind::Common: {
        if (common) return decode_error("aiff: multiple common chunks");
        WA_TRY(c, aifc ? read_aifc_common(s, h->length) : read_aiff_common(s, h->length));
        common = std::move(c);
        break;
      }
      case ChunkKind::SoundData: {
        if (sound) return decode_error("aiff: multiple sound data chunks");
        WA_TRY(sd, read_sound_data_header(s, h->length));
        sound = sd;
        // Finishing this chunk would move on from the samples, and a stream that cannot seek has
        // no way back to them.
        if (!seekable) more = false;  // the stream now stands at the data start
        break;
      }
      case ChunkKind::Markers: {
        if (markers) return decode_error("aiff: multiple markers chunks");
        WA_TRY(m, read_markers(s, h->length));
        markers = std::move(m);
        break;
      }
      case ChunkKind::Comments: {
        if (comments) return decode_error("aiff: multiple comments chunks");
        WA_TRY(c, read_comments(s, h->length));
        comments = std::move(c);
        break;
      }
      case ChunkKind::Application: {
        WA_TRY(a, read_application(s, h->length));
        attachments.push_back(std::move(a));
        break;
      }
      case ChunkKind::Text: {
        WA_TRY(t, read_text_chunk(s, h->tag, h->length));
        text_tags.push_back(std::move(t));
        break;
      }
      case ChunkKind::Id3: {
        // A longer chunk is cut at the limit. A later ID3 chunk replaces an earlier one, whereas
        // text and application chunks accumulate.
        WA_TRY(bytes, read_bounded(s, std::min<std::uint64_t>(h->length, MAX_ID3_BYTES)));
        WA_TRY(rev, read_id3v2(bytes));
        id3 = std::move(rev);
        break;
      }
      default: break;
    }
    if (more) WA_TRYV(finish_chunk(s, *h));
  }

  if (!common) return decode_error("aiff: missing common element");
  // Without a sound data chunk the track is empty: start and end coincide and the frame count is
  // zero.
  if (!sound) sound = AiffSoundData{s.position(), 0};
  if (seekable) WA_TRYV(s.seek(sound->data_start));

  std::vector<Tag> tags = std::move(text_tags);
  static const std::vector<AiffMarker> no_markers;
  static const std::vector<AiffComment> no_comments;
  // Uses the tags, so it must run before they are moved into the log.
  auto chapters = build_marker_chapters(common->sample_rate, markers ? *markers : no_markers,
                                        comments ? *comments : no_comments, tags);
  // Revision order is the caller's first, then the text tags, then ID3.
  MetadataLog log;
  for (auto& rev : options.revisions) log.push_back(std::move(rev));
  log.push_back(MetadataRevision{std::move(tags)});
  if (id3) log.push_back(std::move(*id3));

  WA_TRY(layout, packet_layout(common->coding));
  Track track;
  track.id = 0;
  track.codec.max_frames_per_packet = layout.max_frames_per_packet;
  track.codec.frames_per_block = layout.frames_per_block;
  track.codec.block_align = static_cast<std::uint32_t>(layout.block_size);
  fill_codec_parameters(track.codec, common->coding, common->sample_rate);
  track.time_base = TimeBase{1, common->sample_rate};
  // Whole blocks only: 1003 bytes in 4-byte blocks of one frame give 250 frames, though data_end
  // still covers the last 3 bytes.
  track.frame_count = sound->data_length / layout.block_size * layout.frames_per_block;
  const std::uint64_t data_end = sound->data_start + sound->data_length;

  // The caller's chapters serve only when the markers gave none.
  if (!chapters) chapters = std::move(options.chapters);
  // The stream is moved out here, so s, a reference to it, must not be used afterwards.
  return RiffReader(AIFF_FORMAT_INFO.info(), std::move(stream), layout, sound->data_start, data_end, std::move(track),
                    std::move(log), std::move(chapters), std::move(attachments));
}

}  // namespace tarvik::wav_aiff
