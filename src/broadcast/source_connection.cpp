// Server workers and the source connection; see source_connection.h.
#include "broadcast/source_connection.h"

#include <lame/lame.h>
#include <pthread.h>
#include <signal.h>

#include <climits>
#include <thread>
#include <vector>

#include "platform/net_socket.h"
#include "util/utf8.h"
#include "util/thread.h"

namespace tarvik {
namespace {

using clock = std::chrono::steady_clock;
constexpr auto kRetryDelay = std::chrono::seconds(3);
constexpr auto kNetTimeout = std::chrono::milliseconds(3000);
constexpr std::size_t kReplyLimit = 8192;
constexpr std::size_t kMaxAddresses = 4;
constexpr auto kPassWait = std::chrono::milliseconds(10);
// A server may answer 200 and then drop a source it does not want (a harbor
// whose mount another source holds does exactly that). A connection counts as
// accepted only once it has lasted this long; until then the audio flows, but
// the state stays as it was and no title is sent, so a refused source can
// never change the title of the stream that holds the mount.
constexpr auto kAcceptDelay = std::chrono::seconds(2);

struct LameCloser {
  void operator()(lame_global_flags* gf) const noexcept {
    if (gf) lame_close(gf);
  }
};
using Encoder = std::unique_ptr<lame_global_flags, LameCloser>;

std::uint32_t normalise_bitrate(std::uint32_t kbps) { return (kbps == 128 || kbps == 256 || kbps == 320) ? kbps : 192; }

Result<Encoder> make_encoder(std::uint32_t sample_rate, std::uint32_t kbps) {
  Encoder enc(lame_init());
  if (!enc) return fail("Could not initialize LAME");
  if (lame_set_num_channels(enc.get(), 2) < 0) return fail("Invalid channel count");
  if (lame_set_in_samplerate(enc.get(), static_cast<int>(sample_rate)) < 0) return fail("Unsupported MP3 sample rate");
  if (lame_set_brate(enc.get(), static_cast<int>(kbps)) < 0) return fail("Unsupported bitrate");
  if (lame_set_quality(enc.get(), 5) < 0) return fail("Could not set encoder quality");
  if (lame_set_bWriteVbrTag(enc.get(), 0) < 0) return fail("Could not configure live MP3");
  if (lame_init_params(enc.get()) < 0) return fail("Could not start the MP3 encoder");
  return enc;
}

bool gives_up(std::string_view text) {
  return text.starts_with("Authentication rejected") || text.starts_with("Could not start the MP3") ||
         text.starts_with("Unsupported MP3");
}

struct Connection {
  NetStream stream;
  Encoder encoder;
};

// One connection attempt; the connection and encoder, or the failure text.
Result<Connection> attempt_connection(std::uint32_t sample_rate, const BroadcastTarget& target) {
  auto enc = make_encoder(sample_rate, normalise_bitrate(target.bitrate_kbps));
  if (!enc) return fail(enc.error());
  auto url = validate_server_entry(target);
  if (!url) return fail(url.error());
  url_set_path(*url, target.mount);
  std::string host = url->host;
  if (host.empty()) return fail("Invalid hostname");
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(host.begin());
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
  auto addresses = resolve_address(host, target.port);
  if (!addresses) return fail(kTextResolveFailed);
  auto stream = NetStream::connect_tcp(*addresses, kMaxAddresses, kNetTimeout);
  if (!stream) return fail(kTextConnectFailed);
  if (!stream->set_timeouts(kNetTimeout)) return fail("Could not set socket timeout");
  if (target.tls) {
    if (auto err = stream->start_tls(host))
      return fail(*err == NetStream::TlsError::Init ? kTextTlsInit : kTextTlsFailed);
  }
  std::string request = source_request(*url, target);
  if (!stream->write_all(request.data(), request.size())) return fail(kTextRequestFailed);
  std::string reply;
  auto started = clock::now();
  for (;;) {
    if (reply.ends_with("\r\n\r\n") || reply.ends_with("\n\n")) break;
    if (reply.size() >= kReplyLimit) return fail(kTextSlowHarbor);
    if (clock::now() - started > kRetryDelay) return fail(kTextSlowHarbor);
    char c;
    if (stream->read_byte(c) != NetStream::ReadStatus::Ok) return fail(kTextHarborNoAccept);
    reply.push_back(c);
  }
  if (auto judged = judge_source_reply(reply); !judged) return fail(judged.error());
  return Connection{std::move(*stream), std::move(*enc)};
}

void block_sigpipe_here() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

std::atomic<int> g_running_threads{0};

}  // namespace

int running_broadcast_threads() { return g_running_threads.load(); }
BroadcastThreadCount::BroadcastThreadCount() { g_running_threads.fetch_add(1); }
BroadcastThreadCount::~BroadcastThreadCount() { g_running_threads.fetch_sub(1); }

std::string source_request(const Url& url, const BroadcastTarget& target) {
  std::string r;
  r += "SOURCE " + url.path + " HTTP/1.0\r\n";
  r += "Host: " + url.authority() + "\r\n";
  r += "Authorization: " + basic_authorization(target.username, target.password) + "\r\n";
  r += "Content-Type: audio/mpeg\r\n";
  r += "Ice-Name: Tarvik DJ\r\n";
  r += "Ice-Public: 0\r\n";
  r += "Ice-Bitrate: " + std::to_string(target.bitrate_kbps) + "\r\n";
  r += "User-Agent: Tarvik-DJ/0.1\r\n";
  r += "\r\n";
  return r;
}

Result<void> judge_source_reply(std::string_view reply) {
  std::string_view line = reply.substr(0, reply.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<char32_t> cps = decode_utf8_lossy(line);
  std::vector<std::u32string> pieces;
  std::u32string cur;
  for (char32_t cp : cps) {
    if (is_unicode_white_space(cp)) {
      if (!cur.empty()) pieces.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(cp);
    }
  }
  if (!cur.empty()) pieces.push_back(std::move(cur));
  if (pieces.size() >= 2 && pieces[1] == U"200") return {};
  // 401 is bad credentials. A 403 is what the server answers when another
  // source already holds the mount, so it is a refusal to retry, not a
  // credentials problem.
  if (pieces.size() >= 2 && pieces[1] == U"401") return fail(kTextAuthRejected);
  return fail(kTextHarborRejected);
}

void run_source_connection(std::uint32_t sample_rate, Receiver<WorkerCommand> commands, Receiver<WorkerBlock> blocks,
                           Sender<WorkerState> states, SharedFlag overflow, SharedFlag stop,
                           MetadataSendFn metadata_send) {
  block_sigpipe_here();
  MetadataSender metadata = start_metadata_sender(std::move(metadata_send));
  std::vector<unsigned char> mp3(kMp3BufferBytes);
  const std::uint32_t rate = std::min<std::uint32_t>(sample_rate, INT_MAX);

  std::optional<BroadcastTarget> target;
  // conn streams from the 200 on; `connected` becomes true at accept_at.
  std::optional<Connection> conn;
  std::optional<clock::time_point> accept_at;
  std::string state_text = kTextDisconnected;
  std::string metadata_text;
  bool active = false;
  bool connected = false;
  // The handle starts with exactly these values, so they count as reported.
  // An initial report could otherwise arrive after the handle's own
  // "Connecting…" (or a connect error text) and overwrite it with
  // "Disconnected", which lets the next start prune a worker that was
  // just told to connect.
  std::optional<WorkerState> last_sent = WorkerState{kTextDisconnected, "", false, false};
  auto next_attempt = clock::now();
  std::uint64_t connection_number = 0;
  SharedText current_song;
  bool have_song = false;

  auto forget_connection = [&](bool flush) {
    if (conn) {
      if (flush && conn->encoder) {
        int n = lame_encode_flush(conn->encoder.get(), mp3.data(), static_cast<int>(mp3.size()));
        if (n > 0) conn->stream.write_all(mp3.data(), static_cast<std::size_t>(n));
      }
      conn->stream.close(flush);
      conn.reset();
    }
    accept_at.reset();
    publish_metadata_job(metadata, std::nullopt);
    current_song.reset();
    have_song = false;
  };

  auto fail_attempt = [&](const std::string& text) {
    next_attempt = clock::now() + kRetryDelay;
    if (gives_up(text)) {
      state_text = text;
      target.reset();
      active = false;
    } else {
      state_text = text + kTextRetrySuffix;
    }
  };

  auto teardown = [&](const char* text) {
    forget_connection(false);
    state_text = text;
    next_attempt = clock::now() + kRetryDelay;
    ++connection_number;
    connected = false;
    metadata_text.clear();
  };

  while (!stop->load()) {
    // 1. Commands.
    while (auto cmd = commands.try_recv()) {
      bool disconnect = std::holds_alternative<WorkerDisconnect>(*cmd);
      forget_connection(disconnect);
      ++connection_number;
      drain(blocks);
      overflow->store(false);
      if (disconnect) {
        target.reset();
        state_text = kTextDisconnected;
        metadata_text.clear();
        active = false;
        connected = false;
      } else {
        target = std::move(std::get<WorkerConnect>(*cmd).target);
        state_text = kTextConnecting;
        next_attempt = clock::now();
        metadata_text.clear();
        active = true;
        connected = false;
      }
    }

    // 2. A due connection attempt.
    if (!conn && target && clock::now() >= next_attempt) {
      auto attempt = attempt_connection(rate, *target);
      if (!attempt) {
        fail_attempt(attempt.error());
      } else {
        conn = std::move(*attempt);
        accept_at = clock::now() + kAcceptDelay;
        drain(blocks);
        overflow->store(false);
      }
    }

    // 3. A new connection that the server closed again was refused; one that
    // lasted is accepted.
    if (conn && accept_at) {
      if (conn->stream.peer_closed()) {
        forget_connection(false);
        fail_attempt(kTextHarborRejected);
      } else if (clock::now() >= *accept_at) {
        accept_at.reset();
        state_text = kTextBroadcasting;
        metadata_text = kTextWaitingMetadata;
        ++connection_number;
        connected = true;
      }
    }

    if (!conn) {
      drain(blocks);
      std::this_thread::sleep_for(kPassWait);
    } else if (overflow->exchange(false)) {
      teardown(kTextOverflow);
    } else if (auto block = blocks.recv_timeout(kPassWait)) {
      // Metadata first: a new text publishes a job for this connection.
      if (connected && (!have_song || !same_text(current_song, block->text))) {
        publish_metadata_job(metadata, MetadataJob{*target, block->text, connection_number});
        current_song = block->text;
        have_song = true;
        metadata_text = kTextSendingMetadata;
      }
      int n = lame_encode_buffer_interleaved_ieee_float(conn->encoder.get(), block->frames.data(),
                                                        static_cast<int>(BLOCK_FRAMES), mp3.data(),
                                                        static_cast<int>(mp3.size()));
      if (n < 0) {
        teardown(kTextEncodeFailed);
      } else if (n > 0 && !conn->stream.write_all(mp3.data(), static_cast<std::size_t>(n))) {
        if (connected) {
          teardown(kTextConnectionLost);
        } else {
          forget_connection(false);
          fail_attempt(kTextHarborRejected);
        }
      }
    }

    // Metadata results for this connection and song only.
    while (auto result = metadata.results.try_recv()) {
      if (result->connection == connection_number && have_song && same_text(result->song, current_song))
        metadata_text = result->text;
    }

    WorkerState now{state_text, metadata_text, active, connected};
    if (!last_sent || *last_sent != now) {
      if (states.try_send(now)) last_sent = std::move(now);
    }
  }
  // End: no flush, no final report.
  conn.reset();
}

ServerWorker spawn_server_worker(std::uint32_t sample_rate) {
  auto [ctx, crx] = make_channel<WorkerCommand>(kWorkerCommandCapacity);
  auto [btx, brx] = make_channel<WorkerBlock>(kWorkerBlockCapacity);
  auto [stx, srx] = make_channel<WorkerState>(kWorkerStateCapacity);
  ServerWorker w;
  w.commands = std::move(ctx);
  w.blocks = std::move(btx);
  w.states = std::move(srx);
  w.overflow = std::make_shared<std::atomic<bool>>(false);
  w.stop = std::make_shared<std::atomic<bool>>(false);
  // The count is captured first so that it is released last. A worker that
  // ends early closes its channels, which the group sees.
  start_detached_thread("source-conn", [count = std::make_shared<BroadcastThreadCount>(), sample_rate,
                                        crx = std::move(crx), brx = std::move(brx), stx = std::move(stx),
                                        overflow = w.overflow, stop = w.stop]() mutable {
    run_source_connection(sample_rate, std::move(crx), std::move(brx), std::move(stx), std::move(overflow),
                          std::move(stop));
  });
  return w;
}

Result<void> connect_server_worker(ServerWorker& worker, BroadcastTarget target) {
  if (auto v = validate_server_entry(target); !v) return fail(v.error());
  if (!worker.commands.try_send(WorkerConnect{std::move(target)})) return fail(kTextWorkerBusy);
  worker.active = true;
  worker.state_text = kTextConnecting;
  return {};
}

Result<void> disconnect_server_worker(ServerWorker& worker) {
  if (!worker.commands.try_send(WorkerDisconnect{})) return fail(kTextWorkerBusy);
  return {};
}

void push_worker_block(ServerWorker& worker, SharedText text, const BroadcastFrames& frames) {
  if (!worker.active) return;
  if (!worker.blocks.try_send(WorkerBlock{std::move(text), frames})) worker.overflow->store(true);
}

void poll_worker_state(ServerWorker& worker) {
  while (auto s = worker.states.try_recv()) {
    worker.state_text = std::move(s->state_text);
    worker.metadata_text = std::move(s->metadata_text);
    worker.active = s->active;
    worker.connected = s->connected;
  }
}

}  // namespace tarvik
