// Server workers and the source connection; see source_connection.h.
#include "broadcast/source_connection.h"

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/net_socket.h"
#include "util/realtime.h"
#include "util/secret_traces.h"
#include "util/utf8.h"
#include "util/thread.h"

namespace tarvik {
namespace {

using clock = std::chrono::steady_clock;
std::atomic<bool> g_connections_held{false};
constexpr auto kRetryDelay = std::chrono::seconds(3);
constexpr auto kNetTimeout = std::chrono::milliseconds(3000);
constexpr std::size_t kReplyLimit = 8192;
constexpr std::size_t kMaxAddresses = 4;
// A pass ends waiting for a command (which wakes it at once) for at most
// this long: the encoded frames queue up meanwhile (the queue holds about
// 0.75 s) and go out in one write, so a streaming worker wakes and writes 5
// times a second rather than once per frame. Loopback writes in particular
// cost the sender the whole way through the stack.
constexpr auto kPassWait = std::chrono::milliseconds(200);
constexpr auto kNoTargetWait = std::chrono::hours(24);  // in effect, until a command
// A server may answer 200 and then drop a source it does not want (a harbor
// whose mount another source holds does exactly that). A connection counts as
// accepted only once it has lasted this long; until then the audio flows, but
// the state stays as it was and no title is sent, so a refused source can
// never change the title of the stream that holds the mount.
constexpr auto kAcceptDelay = std::chrono::seconds(2);

using Attempt = expected<void, SourceFailure>;

unexpected<SourceFailure> failure(SourceFailureKind kind, std::string detail = {}) {
  return unexpected<SourceFailure>(SourceFailure{kind, std::move(detail)});
}

std::uint32_t normalise_bitrate(std::uint32_t kbps) { return (kbps == 128 || kbps == 256 || kbps == 320) ? kbps : 192; }

struct Connection {
  NetStream stream;
  // The shared encoder at this server's bitrate, held from the attempt on.
  std::unique_ptr<EncoderLease> encoder;
};

// One connection attempt: the connection and its encoder, or why not.
expected<Connection, SourceFailure> attempt_connection(SharedEncoders& encoders, const BroadcastTarget& target) {
  using enum SourceFailureKind;
  // On every return: what building and sending the request left of the
  // header (the TLS library's and the C library's registers and stack).
  const SecretTraceWipe wipe;
  auto enc = encoders.acquire(normalise_bitrate(target.bitrate_kbps));
  if (!enc) return failure(enc.error().unsupported ? Unsupported : Setup, std::move(enc).error().text);
  auto url = validate_server_entry(target);
  if (!url) return failure(Setup, url.error());
  url_set_path(*url, target.mount);
  std::string host = url->host;
  if (host.empty()) return failure(Setup, "Invalid hostname");
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(host.begin());
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
  auto addresses = resolve_address(host, target.port);
  if (!addresses) return failure(Resolve);
  auto stream = NetStream::connect_tcp(*addresses, kMaxAddresses, kNetTimeout);
  if (!stream) return failure(Connect);
  if (!stream->set_timeouts(kNetTimeout)) return failure(Setup, "Could not set socket timeout");
  if (target.tls) {
    if (auto err = stream->start_tls(host)) return failure(*err == NetStream::TlsError::Init ? TlsInit : Tls);
  }
  const SecretText request = source_request(*url, target);
  if (!stream->write_all(request.c_str(), request.size())) return failure(Request);
  std::string reply;
  auto started = clock::now();
  for (;;) {
    if (reply.ends_with("\r\n\r\n") || reply.ends_with("\n\n")) break;
    if (reply.size() >= kReplyLimit) return failure(SlowReply);
    if (clock::now() - started > kRetryDelay) return failure(SlowReply);
    char c;
    if (stream->read_byte(c) != NetStream::ReadStatus::Ok) return failure(NoAccept);
    reply.push_back(c);
  }
  if (auto judged = judge_source_reply(reply); !judged) return failure(judged.error());
  return Connection{std::move(*stream), std::move(*enc)};
}


// The worker thread's state and its steps. One pass() takes the commands,
// makes a due connection attempt, accepts or refuses a new connection,
// writes what its encoder queued since the last pass, takes the metadata
// results, reports the state if it changed and waits for the next command
// until the next pass is due.
class SourceConnection {
 public:
  SourceConnection(Receiver<WorkerCommand> commands, std::shared_ptr<SharedEncoders> encoders,
                   Sender<WorkerState> states, SharedFlag overflow, MetadataSendFn metadata_send)
      : metadata_(start_metadata_sender(std::move(metadata_send))),
        encoders_(std::move(encoders)),
        commands_(std::move(commands)),
        states_(std::move(states)),
        overflow_(std::move(overflow)) {}

  // The end: no flush, no final report.
  ~SourceConnection() { conn_.reset(); }

  // Idle with nobody left to command it.
  bool orphaned() const { return orphaned_; }

  SourceConnection(const SourceConnection&) = delete;
  SourceConnection& operator=(const SourceConnection&) = delete;

  void pass() {
    take_commands();
    attempt_if_due();
    judge_new_connection();
    // Results before the new blocks: a title published in this pass is
    // reported as being sent before its result can replace that.
    take_metadata_results();
    stream_queued();
    report();
    wait_for_command();
  }

 private:
  std::optional<WorkerCommand> next_command() {
    if (waiting_command_) return std::exchange(waiting_command_, std::nullopt);
    return commands_.try_recv();
  }

  WorkerState state_now() const {
    return WorkerState{state_text_, metadata_text_, active_, connected_, commands_taken_};
  }

  void take_commands() {
    while (auto cmd = next_command()) {
      ++commands_taken_;
      const bool disconnect = std::holds_alternative<WorkerDisconnect>(*cmd);
      forget_connection(disconnect);
      ++connection_number_;
      overflow_->store(false);
      metadata_text_.clear();
      connected_ = false;
      if (disconnect) {
        target_.reset();
        state_text_ = kTextDisconnected;
        active_ = false;
      } else {
        target_ = std::move(std::get<WorkerConnect>(*cmd).target);
        state_text_ = kTextConnecting;
        next_attempt_ = clock::now();
        active_ = true;
      }
    }
  }

  void attempt_if_due() {
    if (conn_ || !target_ || clock::now() < next_attempt_) return;
    auto attempt = attempt_connection(*encoders_, *target_);
    if (!attempt) {
      attempt_failed(std::move(attempt).error());
      return;
    }
    conn_ = std::move(*attempt);
    accept_at_ = clock::now() + kAcceptDelay;
    // Audio from now on, from the next frame that begins.
    overflow_->store(false);
    blocks_ = conn_->encoder->listen(overflow_);
    at_frame_ = false;
  }

  // A new connection that the server closed again was refused; one that
  // lasted is accepted.
  void judge_new_connection() {
    if (!conn_ || !accept_at_) return;
    if (conn_->stream.peer_closed()) {
      forget_connection(false);
      attempt_failed({SourceFailureKind::Refused, {}});
    } else if (clock::now() >= *accept_at_) {
      accept_at_.reset();
      state_text_ = kTextBroadcasting;
      metadata_text_ = kTextWaitingMetadata;
      ++connection_number_;
      connected_ = true;
    }
  }

  // Until the next pass is due: a connection attempt, an acceptance, or a
  // command.
  // Without a server to connect to, nothing is due: it sleeps until the next
  // command (or the handle's release, which closes the channel).
  void wait_for_command() {
    const bool idle = !target_ && !conn_;
    // A report the full channel refused goes again at the next pass: an
    // idle worker waits no longer than a busy one until it has gone, or a
    // Disconnect would never be reported.
    const bool unsent = last_sent_ != state_now();
    auto until = clock::now() + (idle && !unsent ? kNoTargetWait : kPassWait);
    if (target_ && !conn_) until = std::min(until, next_attempt_);
    if (accept_at_) until = std::min(until, *accept_at_);
    const auto wait = until - clock::now();
    if (wait <= clock::duration::zero()) return;
    RecvError why = RecvError::Empty;
    waiting_command_ = commands_.recv_timeout(wait, &why);
    if (!waiting_command_ && why == RecvError::Closed) {
      if (idle) orphaned_ = true;
      else std::this_thread::sleep_for(wait);
    }
  }

  // Everything the encoder queued for this connection, in one write.
  void stream_queued() {
    if (!conn_) return;
    if (overflow_->exchange(false)) {
      if (!accept_at_) {
        connection_ended(SourceFailureKind::Overflow);
        return;
      }
      // Not accepted yet, so no listener has its stream: rather than wait
      // 3 s for another attempt, it goes on with current audio from the next
      // frame that begins.
      while (blocks_.try_recv()) {
      }
      at_frame_ = false;
    }
    pending_.clear();
    RecvError why = RecvError::Empty;
    while (auto block = blocks_.try_recv(&why)) {
      if (!take_block(*block->packet)) return;
    }
    if (!pending_.empty() && !conn_->stream.write_all(pending_.data(), pending_.size())) {
      write_failed();
      return;
    }
    if (why == RecvError::Closed) connection_ended(SourceFailureKind::Encode);  // the encoder failed and was dropped
  }

  // The bytes of a packet this connection sends: none before the first frame
  // header, when it joined an encoder that was already running.
  std::span<const unsigned char> to_send(const Mp3Packet& packet) {
    std::span<const unsigned char> bytes = packet.bytes;
    if (at_frame_) return bytes;
    if (packet.frame_start == kNoFrameStart) return {};
    at_frame_ = true;
    return bytes.subspan(packet.frame_start);
  }

  // One packet: its title, and its bytes added to what this pass writes.
  // False when the connection ended.
  bool take_block(const Mp3Packet& packet) {
    if (packet.failed) {
      connection_ended(SourceFailureKind::Encode);
      return false;
    }
    // Metadata first: a new text publishes a job for this connection.
    if (connected_ && (!have_song_ || !same_text(current_song_, packet.text))) {
      publish_metadata_job(metadata_, MetadataJob{*target_, packet.text, connection_number_});
      current_song_ = packet.text;
      have_song_ = true;
      metadata_text_ = kTextSendingMetadata;
    }
    auto bytes = to_send(packet);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }

  void write_failed() {
    if (connected_) {
      connection_ended(SourceFailureKind::Lost);
    } else {
      // Closed before it was accepted: the server did not want this source.
      forget_connection(false);
      attempt_failed({SourceFailureKind::Refused, {}});
    }
  }

  // Metadata results for this connection and song only.
  void take_metadata_results() {
    while (auto result = metadata_.results.try_recv()) {
      if (result->connection == connection_number_ && have_song_ && same_text(result->song, current_song_))
        metadata_text_ = result->text;
    }
  }

  void report() {
    WorkerState now = state_now();
    if (last_sent_ != now && states_.try_send(now)) last_sent_ = std::move(now);
  }

  void forget_connection(bool flush) {
    if (conn_) {
      if (flush) {
        // What the encoder already made for this server goes out, then the
        // encoder's tail if no other server still streams from it.
        bool ok = true;
        while (auto block = blocks_.try_recv()) {
          auto bytes = to_send(*block->packet);
          if (ok && !bytes.empty()) ok = conn_->stream.write_all(bytes.data(), bytes.size());
        }
        auto tail = conn_->encoder->finish();
        if (ok && at_frame_ && !tail.empty()) conn_->stream.write_all(tail.data(), tail.size());
      }
      blocks_ = {};
      conn_->stream.close(flush);
      conn_.reset();
    }
    accept_at_.reset();
    publish_metadata_job(metadata_, std::nullopt);
    current_song_.reset();
    have_song_ = false;
  }

  // An attempt failed: try again in 3 s unless trying again cannot help.
  void attempt_failed(const SourceFailure& f) {
    next_attempt_ = clock::now() + kRetryDelay;
    if (source_failure_gives_up(f.kind)) {
      state_text_ = source_failure_text(f);
      target_.reset();
      active_ = false;
    } else {
      state_text_ = source_failure_text(f) + kTextRetrySuffix;
    }
  }

  // An accepted (or streaming) connection ended: reconnect in 3 s.
  void connection_ended(SourceFailureKind kind) {
    forget_connection(false);
    state_text_ = source_failure_text({kind, {}});
    next_attempt_ = clock::now() + kRetryDelay;
    ++connection_number_;
    connected_ = false;
    metadata_text_.clear();
  }

  // Declared first so that it is released last, after the connection.
  MetadataSender metadata_;
  const std::shared_ptr<SharedEncoders> encoders_;
  Receiver<WorkerCommand> commands_;
  Sender<WorkerState> states_;
  SharedFlag overflow_;
  // The connection's queue of encoded blocks, and whether its first frame
  // header has gone out.
  Receiver<WorkerBlock> blocks_;
  bool at_frame_ = false;
  std::vector<unsigned char> pending_;  // this pass's bytes
  std::optional<WorkerCommand> waiting_command_;  // taken while waiting, handled next pass
  bool orphaned_ = false;

  std::optional<BroadcastTarget> target_;
  // Streams from the 200 on; `connected_` becomes true at accept_at_.
  std::optional<Connection> conn_;
  std::optional<clock::time_point> accept_at_;
  clock::time_point next_attempt_ = clock::now();
  std::uint64_t connection_number_ = 0;
  SharedText current_song_;
  bool have_song_ = false;

  std::string state_text_ = kTextDisconnected;
  std::string metadata_text_;
  bool active_ = false;
  bool connected_ = false;
  // The handle starts with exactly these values, so they count as reported.
  // An initial report could otherwise arrive after the handle's own
  // "Connecting…" (or a connect error text) and overwrite it with
  // "Disconnected", which lets the next start prune a worker that was just
  // told to connect.
  std::uint64_t commands_taken_ = 0;
  WorkerState last_sent_{kTextDisconnected, "", false, false, 0};
};

}  // namespace

std::string source_failure_text(const SourceFailure& failure) {
  switch (failure.kind) {
    case SourceFailureKind::Setup:
    case SourceFailureKind::Unsupported:
      return failure.detail;
    case SourceFailureKind::Resolve:
      return kTextResolveFailed;
    case SourceFailureKind::Connect:
      return kTextConnectFailed;
    case SourceFailureKind::TlsInit:
      return kTextTlsInit;
    case SourceFailureKind::Tls:
      return kTextTlsFailed;
    case SourceFailureKind::Request:
      return kTextRequestFailed;
    case SourceFailureKind::SlowReply:
      return kTextSlowHarbor;
    case SourceFailureKind::NoAccept:
      return kTextHarborNoAccept;
    case SourceFailureKind::Authentication:
      return kTextAuthRejected;
    case SourceFailureKind::Refused:
      return kTextHarborRejected;
    case SourceFailureKind::Overflow:
      return kTextOverflow;
    case SourceFailureKind::Encode:
      return kTextEncodeFailed;
    case SourceFailureKind::Lost:
      return kTextConnectionLost;
  }
  return kTextHarborRejected;
}

bool source_failure_gives_up(SourceFailureKind kind) noexcept {
  return kind == SourceFailureKind::Authentication || kind == SourceFailureKind::Unsupported;
}

SecretText source_request(const Url& url, const BroadcastTarget& target) {
  const std::string head = "SOURCE " + url.path + " HTTP/1.0\r\nHost: " + url.authority() + "\r\n";
  std::string r;
  r += "\r\nContent-Type: audio/mpeg\r\n";
  r += "Ice-Name: Tarvik DJ\r\n";
  r += "Ice-Public: 0\r\n";
  r += "Ice-Bitrate: " + std::to_string(target.bitrate_kbps) + "\r\n";
  r += "User-Agent: Tarvik-DJ/0.1\r\n";
  r += "\r\n";
  const SecretText auth = basic_authorization(target.username, target.password.view());
  return SecretText::joined({head, "Authorization: ", auth.view(), r});
}

expected<void, SourceFailureKind> judge_source_reply(std::string_view reply) {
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
  if (pieces.size() >= 2 && pieces[1] == U"401") return unexpected(SourceFailureKind::Authentication);
  return unexpected(SourceFailureKind::Refused);
}

void run_source_connection(Receiver<WorkerCommand> commands, std::shared_ptr<SharedEncoders> encoders,
                           Sender<WorkerState> states, SharedFlag overflow, SharedFlag stop,
                           MetadataSendFn metadata_send) {
  block_sigpipe_here();
  SourceConnection connection(std::move(commands), std::move(encoders), std::move(states), std::move(overflow),
                              std::move(metadata_send));
  while (!stop->load() && !connection.orphaned()) {
    if (g_connections_held.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    connection.pass();
  }
}

void hold_source_connections(bool held) noexcept { g_connections_held.store(held, std::memory_order_release); }

ServerWorker spawn_server_worker(std::shared_ptr<SharedEncoders> encoders) {
  auto [ctx, crx] = make_channel<WorkerCommand>(kWorkerCommandCapacity);
  auto [stx, srx] = make_channel<WorkerState>(kWorkerStateCapacity);
  ServerWorker w;
  w.commands = std::move(ctx);
  w.states = std::move(srx);
  w.overflow = std::make_shared<std::atomic<bool>>(false);
  w.stop = std::make_shared<std::atomic<bool>>(false);
  // The count is captured first so that it is released last. A worker that
  // ends early closes its channels, which the group sees.
  try {
    start_detached_thread("source-conn", [count = std::make_shared<BroadcastThreadCount>(),
                                          encoders = std::move(encoders), crx = std::move(crx), stx = std::move(stx),
                                          overflow = w.overflow, stop = w.stop]() mutable {
      // Above normal load: a connection kept from the processor falls behind its audio.
      if (!request_realtime(kFeederPriority)) run_at_normal_priority();
      run_source_connection(std::move(crx), std::move(encoders), std::move(stx), std::move(overflow),
                            std::move(stop));
    });
  } catch (const std::system_error& e) {
    // A refused one too: its channels are closed already.
    report_refused_worker(std::string("start source-conn: ") + thread_start_error(e));
  }
  return w;
}

Result<void> connect_server_worker(ServerWorker& worker, BroadcastTarget target) {
  if (auto v = validate_server_entry(target); !v) return fail(v.error());
  if (!worker.commands.try_send(WorkerConnect{std::move(target)})) return fail(kTextWorkerBusy);
  ++worker.commands_sent;
  worker.active = true;
  worker.connected = false;  // a new connection is accepted anew
  worker.state_text = kTextConnecting;
  return {};
}

Result<void> disconnect_server_worker(ServerWorker& worker) {
  if (!worker.commands.try_send(WorkerDisconnect{})) return fail(kTextWorkerBusy);
  ++worker.commands_sent;
  return {};
}

void poll_worker_state(ServerWorker& worker) {
  while (auto s = worker.states.try_recv()) {
    // Made before the newest command was taken (a restart's Disconnect
    // before its Connect): the answer to that command follows.
    if (s->commands_taken < worker.commands_sent) continue;
    worker.state_text = std::move(s->state_text);
    worker.metadata_text = std::move(s->metadata_text);
    worker.active = s->active;
    worker.connected = s->connected;
  }
}

}  // namespace tarvik
