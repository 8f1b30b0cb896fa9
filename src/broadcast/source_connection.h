// Server workers and their source connections.
//
// A ServerWorker is the broadcast group's handle on one worker thread that
// keeps the source connection to one streaming server: it takes the MP3
// frames of the group's shared encoder for its bitrate, connects (TCP,
// optionally TLS), introduces itself with a SOURCE request, streams, hands the
// now-playing text to its metadata sender, reconnects 3 s after failures and
// reports a WorkerState whenever one of its values changes or it takes a
// command.
//
// The handle functions (spawn/connect/disconnect/poll) run on the group
// thread and never wait. run_source_connection is the worker thread's body.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "broadcast/broadcast_group.h"
#include "broadcast/broadcast_target.h"
#include "broadcast/broadcast_thread.h"
#include "broadcast/metadata_sender.h"
#include "broadcast/shared_encoder.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr std::size_t kWorkerCommandCapacity = 8;
inline constexpr std::size_t kWorkerStateCapacity = 1;

inline constexpr const char* kTextDisconnected = "Disconnected";
inline constexpr const char* kTextConnecting = "Connecting\u2026";
inline constexpr const char* kTextBroadcasting = "Broadcasting";
inline constexpr const char* kTextWaitingMetadata = "Waiting to send metadata";
inline constexpr const char* kTextSendingMetadata = "Sending metadata\u2026";
inline constexpr const char* kTextRetrySuffix = " Retrying in 3 seconds.";
inline constexpr const char* kTextAuthRejected = "Authentication rejected. Check the DJ username and password.";
inline constexpr const char* kTextHarborRejected =
    "The server rejected the source connection. Check the mountpoint and whether another DJ is connected.";
inline constexpr const char* kTextSlowHarbor = "Invalid or slow server response.";
inline constexpr const char* kTextHarborNoAccept = "The server did not accept the source connection.";
inline constexpr const char* kTextConnectFailed = "Could not connect to the server. Check the hostname, port and network.";
inline constexpr const char* kTextResolveFailed = "Could not resolve the broadcast server.";
inline constexpr const char* kTextTlsInit = "Could not initialize TLS.";
inline constexpr const char* kTextTlsFailed = "TLS connection failed. Check the hostname, certificate and TLS port.";
inline constexpr const char* kTextRequestFailed = "Could not send the source connection request.";
inline constexpr const char* kTextOverflow = "Broadcast buffer overflow; reconnecting with current audio.";
inline constexpr const char* kTextEncodeFailed = "MP3 encoding failed; reconnecting.";
inline constexpr const char* kTextConnectionLost = "Broadcast connection lost; reconnecting.";

struct WorkerConnect {
  BroadcastTarget target;
};
struct WorkerDisconnect {};
using WorkerCommand = std::variant<WorkerConnect, WorkerDisconnect>;

struct WorkerState {
  std::string state_text;
  std::string metadata_text;
  bool active = false;
  bool connected = false;
  // How many commands the worker had taken: a state made before the
  // handle's newest command answers an older one and is passed over.
  std::uint64_t commands_taken = 0;
  friend bool operator==(const WorkerState&, const WorkerState&) = default;
};

// The group's handle. Releasing it sets stop and closes its channel ends;
// nothing waits for the thread.
class ServerWorker {
 public:
  Sender<WorkerCommand> commands;
  Receiver<WorkerState> states;
  std::string state_text = kTextDisconnected;
  std::string metadata_text;
  bool active = false;
  bool connected = false;
  std::uint64_t commands_sent = 0;  // accepted by the command channel
  SharedFlag overflow;
  SharedFlag stop;

  ServerWorker() = default;
  ServerWorker(ServerWorker&&) = default;
  // Assigning over a handle releases the worker it held (as erasing from a
  // list does), so that thread is told to stop too.
  ServerWorker& operator=(ServerWorker&& o) noexcept {
    if (this != &o) {
      release();
      commands = std::move(o.commands);
      states = std::move(o.states);
      state_text = std::move(o.state_text);
      metadata_text = std::move(o.metadata_text);
      active = o.active;
      connected = o.connected;
      commands_sent = o.commands_sent;
      overflow = std::move(o.overflow);
      stop = std::move(o.stop);
    }
    return *this;
  }
  ~ServerWorker() { release(); }

 private:
  void release() noexcept {
    if (stop) stop->store(true);
    stop.reset();
  }
};

// The worker streams what `encoders` (the group's) make at its bitrate.
ServerWorker spawn_server_worker(std::shared_ptr<SharedEncoders> encoders);

// Tests: while held, every source connection's thread does nothing, as one
// that gets no processor would; released, they go on at once.
void hold_source_connections(bool held) noexcept;
Result<void> connect_server_worker(ServerWorker& worker, BroadcastTarget target);
Result<void> disconnect_server_worker(ServerWorker& worker);
void poll_worker_state(ServerWorker& worker);

// The worker thread's body; returns when *stop is seen set (by an idle worker
// when its command channel closes, as the handle's release does). `overflow` is set
// by the encoders when this worker's queue was full: a connection on air then
// reconnects after the retry delay, one not yet accepted goes on with current
// audio. `send` replaces the
// metadata sender's HTTP update (tests only).
void run_source_connection(Receiver<WorkerCommand> commands, std::shared_ptr<SharedEncoders> encoders,
                           Sender<WorkerState> states, SharedFlag overflow, SharedFlag stop,
                           MetadataSendFn metadata_send = {});

// Why a connection attempt failed or a running connection ended. The worker
// decides by the kind whether to try again and maps it to the text the window
// shows (source_failure_text).
enum class SourceFailureKind {
  Setup,           // the encoder, the entry or the socket could not be set up; detail says what
  Unsupported,     // the encoder cannot take this rate; detail says what. Not retried.
  Resolve,         // the host name did not resolve
  Connect,         // no address took the TCP connection
  TlsInit,         // TLS could not be set up on our side
  Tls,             // the TLS handshake or the certificate check failed
  Request,         // the SOURCE request could not be sent
  SlowReply,       // no complete reply header within 3 s or 8 KiB
  NoAccept,        // the server closed or failed before a complete reply header
  Authentication,  // 401: wrong DJ username or password. Not retried.
  Refused,         // any other reply, or a 200 the server closed again at once
  Overflow,        // the worker fell behind its encoder
  Encode,          // LAME failed on a block (the shared encoder is gone)
  Lost,            // writing to an accepted connection failed
};

struct SourceFailure {
  SourceFailureKind kind;
  std::string detail;  // Setup and Unsupported only
};

// The text for the window (without the retry suffix).
std::string source_failure_text(const SourceFailure& failure);
// Whether the worker stops trying after this failure.
bool source_failure_gives_up(SourceFailureKind kind) noexcept;

// The SOURCE request for a validated URL whose path is the mount (exposed for
// tests): request line, Host, Authorization, Content-Type, Ice-Name,
// Ice-Public, Ice-Bitrate, User-Agent, blank line. It holds the credentials,
// so it is kept out of crash dumps too.
SecretText source_request(const Url& url, const BroadcastTarget& target);

// The status word of a reply header: success, Authentication (401) or
// Refused.
expected<void, SourceFailureKind> judge_source_reply(std::string_view reply);

}  // namespace tarvik
