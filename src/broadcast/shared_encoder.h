// One MP3 encoder per bitrate, shared by the server workers that stream at it.
//
// The broadcast group encodes every master block once per bitrate that has a
// listening worker and offers the result, as one shared packet, to each of
// those workers' own queues. A worker that falls behind loses only its own
// queue (its overflow flag is set, it reconnects); the others go on with the
// same encoder. A worker that starts listening to a running encoder begins at
// the next MP3 frame header, so its server never gets half a frame.
//
//   auto encoders = std::make_shared<SharedEncoders>(48000);
//   auto lease = encoders->acquire(320);          // worker: connection attempt
//   Receiver<WorkerBlock> q = lease->listen(overflow);   // worker: accepted
//   encoders->encode_block(text, frames);         // group: every block
//
// encode_block runs on the group thread; leases belong to one worker thread
// each. One mutex guards the set; it is held for one encode per bitrate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "broadcast/broadcast_frames.h"
#include "util/channel.h"
#include "util/expected.h"
#include "util/shared.h"

namespace tarvik {

// A listener's queue: about 0.75 s of audio at 48 kHz (a packet holds one
// 1,152-sample frame, now and then two), so a worker that writes every
// 200 ms keeps room for a stall of half a second before it must reconnect.
inline constexpr std::size_t kListenerQueueCapacity = 32;
// LAME's worst case for one call of 256 frames: 1.25 * 256 + 7,200.
inline constexpr std::size_t kMp3BufferBytes = 7520;
inline constexpr std::size_t kNoFrameStart = static_cast<std::size_t>(-1);

// What one block became at one bitrate; shared read-only by its listeners.
struct Mp3Packet {
  SharedText text;                  // the now-playing text of the block
  std::vector<unsigned char> bytes;  // LAME's output for the block (often none)
  std::size_t frame_start = kNoFrameStart;  // offset of the first frame header in bytes
  bool failed = false;              // LAME refused the block; the encoder is gone
};

// One message on a listener's queue.
struct WorkerBlock {
  std::shared_ptr<const Mp3Packet> packet;
};

// Finds where MP3 frames begin in a stream handed over in arbitrary pieces
// (LAME's output does not end on frame boundaries).
class Mp3FrameWalker {
 public:
  // The offset in `chunk` of the first frame header that starts in it, or
  // kNoFrameStart. Chunks must be the stream's consecutive pieces.
  std::size_t walk(std::span<const unsigned char> chunk);

 private:
  std::uint64_t frame_left_ = 0;  // body bytes of the current frame still to come
  unsigned char header_[4]{};
  std::size_t header_have_ = 0;
  bool synced_ = false;  // the last header was a frame's: the next one follows it
};

// The length in bytes of the MPEG audio Layer III frame whose header is
// `h`, or 0 when it is not one.
std::size_t mp3_frame_length(const unsigned char h[4]) noexcept;

// Why an encoder could not be made: the text for the window, and whether
// trying again cannot help (the rate or the parameters are refused).
struct EncoderSetupError {
  std::string text;
  bool unsupported = false;
};

class SharedEncoders;

// A worker's hold on one shared encoder, from its connection attempt to the
// end of the connection. The last lease of an encoder closes it.
class EncoderLease {
 public:
  EncoderLease(const EncoderLease&) = delete;
  EncoderLease& operator=(const EncoderLease&) = delete;
  ~EncoderLease();

  std::uint32_t kbps() const noexcept;
  // Starts receiving packets on a fresh queue; overflow is set whenever a
  // packet finds the queue full. A second call replaces the first queue.
  Receiver<WorkerBlock> listen(SharedFlag overflow);
  // Stops listening. When this lease is the encoder's only holder, the
  // encoder is flushed and closed, and its tail returned (else nothing).
  std::vector<unsigned char> finish();

  struct Encoder;  // the set's own record of one LAME encoder

 private:
  friend class SharedEncoders;
  EncoderLease(std::shared_ptr<SharedEncoders> owner, std::shared_ptr<Encoder> encoder, std::uint64_t id)
      : owner_(std::move(owner)), encoder_(std::move(encoder)), id_(id) {}
  std::shared_ptr<SharedEncoders> owner_;
  std::shared_ptr<Encoder> encoder_;
  std::uint64_t id_;
};

class SharedEncoders : public std::enable_shared_from_this<SharedEncoders> {
 public:
  explicit SharedEncoders(std::uint32_t sample_rate);
  ~SharedEncoders();
  SharedEncoders(const SharedEncoders&) = delete;
  SharedEncoders& operator=(const SharedEncoders&) = delete;

  // The running encoder at kbps, or a new one made with the live settings
  // (2 channels, the input rate, kbps, quality 5, no VBR tag frame).
  expected<std::unique_ptr<EncoderLease>, EncoderSetupError> acquire(std::uint32_t kbps);

  // Encodes one block once for every encoder that has a listener and offers
  // the packet to each of its listeners. An empty packet is offered only to
  // a listener that has had none yet or whose last text differs, so a
  // worker is woken for audio and for titles, not for every block.
  void encode_block(const SharedText& text, const BroadcastFrames& frames);

  // Encoders in existence, and those that encode (have a listener).
  std::size_t encoders() const;
  std::size_t encoding() const;

 private:
  friend class EncoderLease;
  using Encoder = EncoderLease::Encoder;
  void release(const std::shared_ptr<Encoder>& e, std::uint64_t id);
  Receiver<WorkerBlock> listen(const std::shared_ptr<Encoder>& e, std::uint64_t id, SharedFlag overflow);
  std::vector<unsigned char> finish(const std::shared_ptr<Encoder>& e, std::uint64_t id);

  const int rate_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Encoder>> running_;
  std::uint64_t next_id_ = 1;
  std::vector<unsigned char> out_;
};

}  // namespace tarvik
