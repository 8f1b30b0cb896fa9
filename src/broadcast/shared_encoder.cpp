// Shared MP3 encoders; see shared_encoder.h.
#include "broadcast/shared_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "broadcast/metadata_sender.h"

namespace tarvik {

// Turns blocks of float audio into MP3 packets and keeps track of who holds and who hears each
// LAME encoder. acquire gives out a lease that counts as a holder, listen attaches a queue,
// encode_block fills it, and finish or the lease's destructor detaches it. Holding and listening
// are separate: an encoder that is held but not heard stays in running_ without being fed. The
// set, its counts and the single output buffer are shared by the worker and group threads under
// mu_.
struct EncoderLease::Encoder {
  struct Listener {
    std::uint64_t id = 0;
    Sender<WorkerBlock> queue;
    SharedFlag overflow;
    // The last text queued successfully; with fed it decides whether an empty packet is worth
    // sending.
    SharedText last_text;
    bool fed = false;
  };

  explicit Encoder(std::uint32_t k) : kbps(k) {}
  // Runs when the last shared_ptr goes, which may be long after the encoder has left running_,
  // because leases keep it alive.
  ~Encoder() {
    if (gf) lame_close(gf);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  const std::uint32_t kbps;
  lame_global_flags* gf = nullptr;
  Mp3FrameWalker walker;
  bool used = false;  // has encoded since it was made
  // Counts leases, including those that do not listen yet; changed only under mu_.
  std::size_t holders = 0;
  bool open = true;  // false once flushed or failed: no new holder gets it
  std::vector<Listener> listeners;

  void drop_listener(std::uint64_t id) {
    std::erase_if(listeners, [id](const Listener& l) { return l.id == id; });
  }
};

namespace {

using Encoder = EncoderLease::Encoder;

unexpected<EncoderSetupError> setup_failure(const char* text, bool unsupported = false) {
  return unexpected<EncoderSetupError>(EncoderSetupError{text, unsupported});
}

// A LAME encoder with the live settings, in this order; any refusal names
// the setting.
expected<void, EncoderSetupError> start_lame(Encoder& e, int rate) {
  if (e.gf) lame_close(e.gf);
  e.gf = lame_init();
  // A frame remainder from the old stream would make the walker skip bytes of the new one.
  e.walker = {};
  e.used = false;
  if (!e.gf) return setup_failure("Could not initialize LAME");
  if (lame_set_num_channels(e.gf, 2) < 0) return setup_failure("Invalid channel count");
  if (lame_set_in_samplerate(e.gf, rate) < 0) return setup_failure("Unsupported MP3 sample rate", true);
  if (lame_set_brate(e.gf, static_cast<int>(e.kbps)) < 0) return setup_failure("Unsupported bitrate");
  if (lame_set_quality(e.gf, 5) < 0) return setup_failure("Could not set encoder quality");
  if (lame_set_bWriteVbrTag(e.gf, 0) < 0) return setup_failure("Could not configure live MP3");
  // Must come after the settings above, as it derives LAME's working state from them. On a refusal
  // gf stays set, and the destructor or the next start closes it.
  if (lame_init_params(e.gf) < 0) return setup_failure("Could not start the MP3 encoder", true);
  return {};
}

expected<std::shared_ptr<Encoder>, EncoderSetupError> make_encoder(int rate, std::uint32_t kbps) {
  auto e = std::make_shared<Encoder>(kbps);
  if (auto started = start_lame(*e, rate); !started) return unexpected<EncoderSetupError>(started.error());
  return e;
}

}  // namespace

// Example: FF FB 90 00 is MPEG-1 Layer III with bitrate index 9 (128 kbps) and rate index 0
// (44,100 Hz), so 144 * 128 * 1000 / 44100 gives 417 bytes; with the padding bit set it is 418.
std::size_t mp3_frame_length(const unsigned char h[4]) noexcept {
  static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (h[1] >> 1) & 3;    // 1: Layer III
  const int bitrate_index = h[2] >> 4;
  const int rate_index = (h[2] >> 2) & 3;
  if (version == 1 || layer != 1 || rate_index == 3) return 0;
  const int kbps = version == 3 ? kMpeg1[bitrate_index] : kMpeg2[bitrate_index];
  // Index 0 (free format) and index 15 (invalid) both map to 0, since neither gives a computable
  // length.
  if (kbps == 0) return 0;
  // MPEG-2 halves the base rate and MPEG-2.5 quarters it: 44,100 becomes 22,050 or 11,025.
  const int rate = kRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int padding = (h[2] >> 1) & 1;
  return static_cast<std::size_t>((version == 3 ? 144 : 72) * kbps * 1000 / rate + padding);
}

// Goes on to the end of the chunk even after a start is found, so that the state is right for the
// next piece. Example with 417-byte frames: a first chunk of 500 bytes returns 0, finds the next
// header at 417 and leaves 334 body bytes, so the next chunk returns 334.
std::size_t Mp3FrameWalker::walk(std::span<const unsigned char> chunk) {
  std::size_t first = kNoFrameStart;
  std::size_t i = 0;
  while (i < chunk.size()) {
    if (frame_left_ > 0) {
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(frame_left_, chunk.size() - i));
      i += step;
      frame_left_ -= step;
      continue;
    }
    // In step, a frame begins where the last one ended, even when its
    // header goes on in the next piece.
    if (header_have_ == 0 && synced_ && first == kNoFrameStart) first = i;
    header_[header_have_++] = chunk[i++];
    if (header_have_ < 4) continue;
    const std::size_t length = mp3_frame_length(header_);
    if (length == 0) {
      // Not a header: slide on by one byte until one turns up again.
      if (synced_ && first == i - 4) first = kNoFrameStart;
      synced_ = false;
      // The last three bytes may already open a real header: after 00 FF FB 90, the bytes FF FB 90
      // are kept and one more completes it.
      std::memmove(header_, header_ + 1, 3);
      header_have_ = 3;
      continue;
    }
    // The first header after a loss counts once it is whole.
    if (!synced_ && first == kNoFrameStart && i >= 4) first = i - 4;
    synced_ = true;
    frame_left_ = length - 4;
    header_have_ = 0;
  }
  return first;
}

EncoderLease::~EncoderLease() { owner_->release(encoder_, id_); }

std::uint32_t EncoderLease::kbps() const noexcept { return encoder_->kbps; }

Receiver<WorkerBlock> EncoderLease::listen(SharedFlag overflow) {
  return owner_->listen(encoder_, id_, std::move(overflow));
}

std::vector<unsigned char> EncoderLease::finish() { return owner_->finish(encoder_, id_); }

SharedEncoders::SharedEncoders(std::uint32_t sample_rate)
    : rate_(static_cast<int>(std::min<std::uint32_t>(sample_rate, INT_MAX))), out_(kMp3BufferBytes) {}

SharedEncoders::~SharedEncoders() = default;

expected<std::unique_ptr<EncoderLease>, EncoderSetupError> SharedEncoders::acquire(std::uint32_t kbps) {
  // Call with mu_ held, as it changes holders and next_id_. shared_from_this needs the set itself
  // to be owned by a shared_ptr.
  auto lease_of = [&](const std::shared_ptr<Encoder>& e) {
    ++e->holders;
    return std::unique_ptr<EncoderLease>(new EncoderLease(shared_from_this(), e, next_id_++));
  };
  auto running = [&]() -> std::shared_ptr<Encoder> {
    auto it = std::find_if(running_.begin(), running_.end(), [&](auto& e) { return e->kbps == kbps; });
    return it == running_.end() ? nullptr : *it;
  };
  {
    std::lock_guard lk(mu_);
    if (auto e = running()) return lease_of(e);
  }
  // LAME's set-up takes a while: not under the lock the group encodes with.
  auto made = make_encoder(rate_, kbps);
  if (!made) return unexpected<EncoderSetupError>(std::move(made).error());
  std::lock_guard lk(mu_);
  // The lock was free during set-up, so the search is repeated to keep one open encoder per
  // bitrate. The surplus one is closed on return, after the lock is released.
  if (auto e = running()) return lease_of(e);  // another worker was quicker
  running_.push_back(*made);
  return lease_of(*made);
}

void SharedEncoders::release(const std::shared_ptr<Encoder>& e, std::uint64_t id) {
  std::lock_guard lk(mu_);
  e->drop_listener(id);
  // An encoder that was flushed or has failed is already out of running_, so only an open one is
  // removed here.
  if (--e->holders == 0 && e->open) {
    e->open = false;
    std::erase(running_, e);
  }
}

Receiver<WorkerBlock> SharedEncoders::listen(const std::shared_ptr<Encoder>& e, std::uint64_t id,
                                             SharedFlag overflow) {
  auto [tx, rx] = make_channel<WorkerBlock>(kListenerQueueCapacity);
  std::lock_guard lk(mu_);
  // Dropping the old queue first means that a sole listener calling again also gets a restarted
  // encoder.
  e->drop_listener(id);
  // Nobody streams from it any more, though a server still held it while
  // connecting: a fresh start, so that no stale audio leads the stream.
  if (e->open && e->used && e->listeners.empty() && !start_lame(*e, rate_)) {
    e->open = false;
    std::erase(running_, e);
  }
  // A failed encoder gives a queue without a sender: the worker sees it closed.
  if (e->open) e->listeners.push_back(Encoder::Listener{id, std::move(tx), std::move(overflow), {}, false});
  return std::move(rx);
}

std::vector<unsigned char> SharedEncoders::finish(const std::shared_ptr<Encoder>& e, std::uint64_t id) {
  std::lock_guard lk(mu_);
  e->drop_listener(id);
  // Another holder, even one still connecting, keeps the encoder running, so there is no tail to
  // take.
  if (e->holders != 1 || !e->open) return {};
  e->open = false;
  std::erase(running_, e);
  const int n = lame_encode_flush(e->gf, out_.data(), static_cast<int>(out_.size()));
  if (n <= 0) return {};
  return {out_.begin(), out_.begin() + n};
}

void SharedEncoders::encode_block(const SharedText& text, const BroadcastFrames& frames) {
  std::lock_guard lk(mu_);
  bool any_failed = false;
  for (auto& e : running_) {
    if (e->listeners.empty()) continue;
    // LAME buffers input until a frame is full: 1,152 samples take 4.5 blocks of 256, so n is
    // often 0. The bytes are copied out before the next encoder overwrites out_.
    const int n = lame_encode_buffer_interleaved_ieee_float(e->gf, frames.data(), static_cast<int>(BLOCK_FRAMES),
                                                            out_.data(), static_cast<int>(out_.size()));
    e->used = true;
    auto packet = std::make_shared<Mp3Packet>();
    packet->text = text;
    if (n < 0) {
      packet->failed = true;
      e->open = false;
      any_failed = true;
    } else if (n > 0) {
      packet->bytes.assign(out_.begin(), out_.begin() + n);
      // The walker needs each piece once and in order, so it runs here per packet and not per
      // listener.
      packet->frame_start = e->walker.walk(packet->bytes);
    }
    std::shared_ptr<const Mp3Packet> shared = std::move(packet);
    for (auto& l : e->listeners) {
      // An empty packet goes out only as a first message or with a new title; audio and failures
      // go to every listener.
      if (n == 0 && l.fed && same_text(l.last_text, text)) continue;
      if (l.queue.try_send(WorkerBlock{shared})) {
        l.fed = true;
        // Set only after a successful send, so a title that met a full queue is offered again with
        // the next block.
        l.last_text = text;
      } else {
        l.overflow->store(true);
      }
    }
    // Destroys the senders, so each worker finds its queue closed after the failed packet.
    if (!e->open) e->listeners.clear();
  }
  // Removal waits until here because erasing inside the loop would invalidate its iterator.
  if (any_failed) std::erase_if(running_, [](const std::shared_ptr<Encoder>& e) { return !e->open; });
}

// Leaves out encoders that were flushed or failed, even while leases still hold them.
std::size_t SharedEncoders::encoders() const {
  std::lock_guard lk(mu_);
  return running_.size();
}

std::size_t SharedEncoders::encoding() const {
  std::lock_guard lk(mu_);
  return static_cast<std::size_t>(
      std::count_if(running_.begin(), running_.end(), [](auto& e) { return !e->listeners.empty(); }));
}

}  // namespace tarvik
