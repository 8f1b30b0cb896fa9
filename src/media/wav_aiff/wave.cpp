/*
 * Opens a WAVE stream in one forward pass: once the outer header is checked, each chunk met fills
 * local state, and the data chunk ends the pass by building the reader from what was gathered. The
 * format chunk must therefore come before the data, and chunks behind the data are not looked at.
 * A repeated format or fact chunk replaces the earlier one, while INFO lists add up behind the
 * revisions passed in.
 */
#include "media/wav_aiff/wave.h"

#include "media/wav_aiff/wave_chunks.h"

namespace tarvik::wav_aiff {

ReaderResult<WaveReader> open_wave_reader(ByteStream stream, OpenOptions options) {
  ByteStream& s = stream;
  WA_TRY(marker, read_tag(s));
  if (marker != tag4("RIFF")) return unsupported_error("wav: missing wave riff stream marker");
  WA_TRY(riff_len, read_u32(s, false));
  if (riff_len < 4) return decode_error("wav: invalid riff length");
  WA_TRY(form, read_tag(s));
  if (form != tag4("WAVE")) return unsupported_error("wav: riff form is not wave");

  ChunkCursor cur;
  cur.set = ChunkSet::Wave;
  cur.big_endian = false;
  cur.limited = riff_len != 0xFFFFFFFFu;
  // The riff length counts the form tag just read, so the chunks get 4 bytes less; the check for
  // at least 4 keeps this from wrapping.
  cur.end = riff_len - 4u;

  MetadataLog log;
  for (auto& rev : options.revisions) log.push_back(std::move(rev));
  std::optional<WaveFormat> format;
  PacketLayout layout;
  CodecParameters params;
  std::optional<std::uint32_t> fact_frames;

  for (;;) {
    WA_TRY(h, next_chunk(cur, s));
    if (!h) return unsupported_error("wav: missing data chunk");
    // Everything but the sample data is parsed, so it must lie inside the file.
    if (h->kind != ChunkKind::Data) WA_TRYV(check_fits_file(s, h->length));
    switch (h->kind) {
      case ChunkKind::Format: {
        WA_TRY(f, read_wave_format(s, h->length));
        WA_TRY(l, packet_layout(f.coding));
        layout = l;
        params.max_frames_per_packet = l.max_frames_per_packet;
        params.frames_per_block = l.frames_per_block;
        params.block_align = static_cast<std::uint32_t>(l.block_size);
        fill_codec_parameters(params, f.coding, f.sample_rate);
        format = std::move(f);
        WA_TRYV(finish_chunk(s, *h));
        break;
      }
      case ChunkKind::Fact: {
        // Exactly 4 bytes are accepted and read, so the stream already stands at the body's end
        // without finish_chunk.
        if (h->length != 4) return decode_error("wav: malformed fact chunk");
        WA_TRY(n, read_u32(s, false));
        fact_frames = n;
        break;
      }
      case ChunkKind::List: {
        if (h->length < 4) return decode_error("wav: malformed list chunk");
        WA_TRY(list_type, read_tag(s));
        if (list_type == tag4("INFO")) {
          WA_TRY(rev, read_info_list(s, h->length - 4u));
          log.push_back(std::move(rev));
        }
        WA_TRYV(finish_chunk(s, *h));
        break;
      }
      case ChunkKind::Data: {
        if (!format) return decode_error("wav: missing format chunk");
        const std::uint64_t data_start = s.position();
        std::optional<std::uint64_t> data_end;
        Track track;
        track.id = 0;
        track.codec = params;
        if (format->sample_rate != 0) track.time_base = TimeBase{1, format->sample_rate};
        // A length of all ones means unknown: the end stays open and the frame count can only come
        // from a fact chunk.
        if (h->length != 0xFFFFFFFFu) {
          data_end = data_start + h->length;
          // Only whole blocks count: with 4-byte blocks of one frame, 1002 bytes give 250 frames.
          track.frame_count = h->length / layout.block_size * layout.frames_per_block;
        } else if (fact_frames) {
          track.frame_count = *fact_frames;
        }
        return RiffReader(WAVE_FORMAT_INFO.info(), std::move(stream), layout, data_start, data_end, std::move(track),
                          std::move(log), std::move(options.chapters), {});
      }
      default: WA_TRYV(finish_chunk(s, *h)); break;
    }
  }
}

}  // namespace tarvik::wav_aiff
