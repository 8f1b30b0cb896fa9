// Live broadcasting costs, each against its reference in the same run:
//   - LAME encoding of one 256-frame block at 128 and 320 kbps against the
//     5,333 us block period, and against the lame CLI encoding the same PCM;
//   - one block through the shared encoder of 8 servers at 320 kbps, against
//     one LAME call at 320 kbps;
//   - 8 servers at 320 kbps against one at 128 kbps, streaming in real time
//     to private Icecast servers: share of one core, and bytes per second on
//     the wire against bitrate / 8; then one of the eight killed and
//     restarted under load, and the others' listeners checked for a hole.
//
//   bench_broadcast [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "broadcast/source_connection.h"
#include "broadcast/broadcast_group.h"
#include "tests/broadcast/mp3_frames.h"
#include "tests/support/icecast.h"

using namespace tarvik;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr double kBlockUs = 256.0 * 1e6 / 48000.0;

using bench::fixed;
using bench::pad;

// Music-like test signal: two tones and a little noise, so LAME works as hard
// as it does on real programme material.
std::vector<float> programme(std::size_t frames) {
  std::vector<float> v(frames * 2);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / 48000.0;
    seed = seed * 1664525u + 1013904223u;
    double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
    v[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) + noise);
    v[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 659.25 * t) - noise);
  }
  return v;
}

lame_global_flags* make_encoder(int kbps) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 2);
  lame_set_in_samplerate(gf, 48000);
  lame_set_brate(gf, kbps);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 0);
  lame_init_params(gf);
  return gf;
}

void BM_LameBlock(benchmark::State& state) {
  const int kbps = static_cast<int>(state.range(0));
  const std::vector<float> pcm = programme(48000 * 10);
  const std::size_t blocks = pcm.size() / 512;
  lame_global_flags* gf = make_encoder(kbps);
  std::vector<unsigned char> out(kMp3BufferBytes);
  std::size_t i = 0;
  for (auto _ : state) {
    int n = lame_encode_buffer_interleaved_ieee_float(gf, pcm.data() + (i % blocks) * 512, 256, out.data(),
                                                      static_cast<int>(out.size()));
    benchmark::DoNotOptimize(n);
    ++i;
  }
  lame_close(gf);
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One master block through the shared encoder of 8 servers at 320 kbps: one
// encode, one packet offered to each server's queue and taken from it.
void BM_SharedEncode8(benchmark::State& state) {
  const std::vector<float> pcm = programme(48000 * 10);
  const std::size_t blocks = pcm.size() / 512;
  auto encoders = std::make_shared<SharedEncoders>(48000);
  std::vector<std::unique_ptr<EncoderLease>> leases;
  std::vector<Receiver<WorkerBlock>> queues;
  SharedFlag overflow = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < 8; ++i) {
    auto lease = encoders->acquire(320);
    if (!lease) {
      state.SkipWithError("no encoder");
      return;
    }
    queues.push_back((*lease)->listen(overflow));
    leases.push_back(std::move(*lease));
  }
  auto text = std::make_shared<const std::string>("Artist - Title");
  BroadcastFrames frames{};
  std::size_t i = 0;
  for (auto _ : state) {
    std::copy_n(pcm.data() + (i++ % blocks) * 512, 512, frames.begin());
    encoders->encode_block(text, frames);
    for (auto& q : queues)
      while (auto b = q.try_recv()) benchmark::DoNotOptimize(b->packet->bytes.data());
  }
  if (overflow->load()) state.SkipWithError("a packet was dropped");
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("us_per_block");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) us[r.run_name.str()] = it->second.value * 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> us;
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The same 30 s of PCM, 16-bit, through the lame CLI and through our encoder.
void compare_with_cli() {
  const std::size_t frames = 48000 * 30;
  const std::vector<float> pcm = programme(frames);
  std::vector<std::int16_t> s16(pcm.size());
  std::vector<float> back(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    s16[i] = static_cast<std::int16_t>(std::lround(pcm[i] * 32767.0f));
    back[i] = s16[i] / 32768.0f;
  }
  std::string dir = test::make_temp_folder("tarvik-bench-lame");
  {
    // A plain 16-bit stereo WAV file, so the CLI reads exactly these samples.
    std::ofstream f(dir + "/in.wav", std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = static_cast<std::uint32_t>(s16.size() * 2);
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(s16.data()), static_cast<std::streamsize>(data));
  }
  std::puts("\n== LAME per 256-frame block: ours in-process vs the lame CLI, same 30 s of PCM ==");
  std::puts("kbps  ours us/block  % of 5,333 us   lame CLI us/block  ours / CLI");
  for (int kbps : {128, 320}) {
    lame_global_flags* gf = make_encoder(kbps);
    std::vector<unsigned char> out(kMp3BufferBytes);
    auto t0 = clock_type::now();
    for (std::size_t b = 0; b + 256 <= frames; b += 256)
      lame_encode_buffer_interleaved_ieee_float(gf, back.data() + 2 * b, 256, out.data(), static_cast<int>(out.size()));
    lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    double ours = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / (frames / 256.0);
    lame_close(gf);
    std::string cmd = "lame --silent -q 5 --cbr -b " + std::to_string(kbps) + " '" + dir + "/in.wav' '" + dir +
                      "/out.mp3'";
    auto c0 = clock_type::now();
    int rc = test::run_command(cmd);
    double cli = std::chrono::duration<double, std::micro>(clock_type::now() - c0).count() / (frames / 256.0);
    std::puts((pad(std::to_string(kbps), 6) + pad(fixed(ours, 1), 15) + pad(fixed(100 * ours / kBlockUs, 2) + " %", 16) +
               pad(rc == 0 ? fixed(cli, 1) : std::string("failed"), 19) + (rc == 0 ? fixed(ours / cli, 2) + "x" : "-"))
                  .c_str());
  }
  test::remove_folder(dir);
}

// ---- Streaming to private Icecast servers ----
//
// Each server is its own Icecast process, so one can be killed while the
// others carry on. Each mount has a listener in a child process (this
// program with --listen), so neither Icecast nor the listeners count in our
// CPU figure: it is the engine stand-in feeding blocks, the group and the
// workers.

struct Arrival {
  std::int64_t t_ns;  // steady clock, the same in every process
  std::uint32_t bytes;
  std::uint32_t connection;
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The child: records the stream of one mount, reconnecting when it ends,
// until the file dir/stop appears.
int listener_main(std::uint16_t port, const std::string& mount, const std::string& dir) {
  std::vector<Arrival> log;
  std::uint32_t connection = 0;
  char buf[16384];
  while (!file_exists(dir + "/stop")) {
    int fd = test::connect_loopback(port);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::string req = "GET " + mount + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string head;
    std::ofstream body;
    bool streaming = false;
    while (!file_exists(dir + "/stop")) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      const std::int64_t t = now_ns();
      std::string_view got(buf, static_cast<std::size_t>(n));
      if (!streaming) {
        head.append(got);
        auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        if (head.find(" 200 ") == std::string::npos || head.find(" 200 ") > end) break;
        streaming = true;
        body.open(dir + "/body." + std::to_string(connection) + ".mp3", std::ios::binary);
        got = std::string_view(head).substr(end + 4);
        if (got.empty()) continue;
      }
      body.write(got.data(), static_cast<std::streamsize>(got.size()));
      log.push_back({t, static_cast<std::uint32_t>(got.size()), connection});
    }
    ::close(fd);
    if (streaming) ++connection;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ofstream out(dir + "/arrivals", std::ios::binary);
  out.write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size() * sizeof(Arrival)));
  return 0;
}

struct Listener {
  pid_t pid = -1;
  std::string dir;
  std::vector<Arrival> log;
  std::uint32_t connections() const { return log.empty() ? 0 : log.back().connection + 1; }
  std::string body(std::uint32_t connection) const {
    std::ifstream f(dir + "/body." + std::to_string(connection) + ".mp3", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

Listener start_listener(std::uint16_t port) {
  Listener l;
  l.dir = test::make_temp_folder("tarvik-bench-listener");
  l.pid = test::start_process({self_path(), "--listen", std::to_string(port), "/live", l.dir}, "");
  return l;
}

void finish_listener(Listener& l) {
  std::ofstream(l.dir + "/stop").put('\n');
  int status = 0;
  if (l.pid > 0) ::waitpid(l.pid, &status, 0);
  std::ifstream f(l.dir + "/arrivals", std::ios::binary);
  Arrival a{};
  while (f.read(reinterpret_cast<char*>(&a), sizeof a)) l.log.push_back(a);
}

// Bytes per second between t0 and t1 on one connection: the slope of a
// least-squares line through the running total, which the relay's chunking
// at the window's edges does not move.
double bytes_per_second(const Listener& l, std::int64_t t0, std::int64_t t1) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, total = 0;
  for (const Arrival& a : l.log) {
    total += a.bytes;
    if (a.t_ns < t0 || a.t_ns > t1) continue;
    const double x = (a.t_ns - t0) / 1e9;
    n += 1;
    sx += x;
    sy += total;
    sxx += x * x;
    sxy += x * total;
  }
  const double d = n * sxx - sx * sx;
  return n < 3 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The longest time in [t0, t1] without a byte arriving.
double longest_gap_ms(const Listener& l, std::int64_t t0, std::int64_t t1) {
  std::int64_t last = t0, worst = 0;
  for (const Arrival& a : l.log) {
    if (a.t_ns < t0 || a.t_ns > t1) continue;
    worst = std::max(worst, a.t_ns - last);
    last = a.t_ns;
  }
  worst = std::max(worst, t1 - last);
  return worst / 1e6;
}

// CPU ticks of each thread of this process, by thread id, with its name.
std::map<long, std::pair<std::string, long>> thread_ticks() {
  std::map<long, std::pair<std::string, long>> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "stat");
    std::string line;
    std::getline(f, line);
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    // After the name: state, then fields 4.. ; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < line.size()) {
      auto sp = line.find(' ', at);
      fields.push_back(line.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
      if (sp == std::string::npos) break;
      at = sp + 1;
    }
    if (fields.size() < 13) continue;
    long ut = 0, st = 0;
    std::from_chars(fields[11].data(), fields[11].data() + fields[11].size(), ut);
    std::from_chars(fields[12].data(), fields[12].data() + fields[12].size(), st);
    out[std::stol(e.path().filename().string())] = {name, ut + st};
  }
  return out;
}

// Share of a core per thread name between two snapshots.
std::string thread_breakdown(const std::map<long, std::pair<std::string, long>>& a,
                             const std::map<long, std::pair<std::string, long>>& b, double wall,
                             double* broadcasting) {
  std::map<std::string, std::pair<long, int>> by_name;
  for (const auto& [tid, v] : b) {
    auto it = a.find(tid);
    long before = it == a.end() ? 0 : it->second.second;
    auto& slot = by_name[v.first];
    slot.first += v.second - before;
    ++slot.second;
  }
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::string out;
  for (const auto& [name, v] : by_name) {
    if (!out.empty()) out += ", ";
    const double share = 100 * v.first * tick / wall;
    out += name + " x" + std::to_string(v.second) + " " + fixed(share, 2) + " %";
    if (name == "broadcast-group" || name == "source-conn" || name == "metadata-sender") *broadcasting += share;
  }
  return out;
}

struct StreamRun {
  std::vector<std::unique_ptr<test::IcecastServer>> servers;
  BroadcastGroupChannels ch;
  BroadcastStatus status;
  std::vector<float> pcm = programme(48000 * 10);
  std::size_t block = 0;
  std::uint64_t dropped = 0;
  SharedText text = std::make_shared<const std::string>("Bench - Tone");
  // Rows that were not connected at some point while fed, by id.
  std::map<std::uint64_t, int> not_connected;
  std::map<std::uint64_t, std::vector<std::string>> texts;  // state texts each row showed
  std::vector<std::int64_t> drop_times;
  int stalls = 0;  // the stand-in itself woke more than 20 ms late
  clock_type::duration worst_stall{};

  bool start(int n, std::uint32_t kbps) {
    std::vector<BroadcastDestination> dests;
    for (int i = 0; i < n; ++i) {
      std::string error;
      auto s = test::IcecastServer::start({}, &error);
      if (!s) {
        std::puts(("icecast2 did not start: " + error).c_str());
        return false;
      }
      BroadcastDestination d;
      d.name = "server " + std::to_string(i);
      d.id = static_cast<std::uint64_t>(i + 1);
      d.target = BroadcastTarget{"127.0.0.1", "/live", "source", "hackme", kbps, s->port(), false};
      dests.push_back(d);
      servers.push_back(std::move(s));
    }
    ch = make_broadcast_group_channels();
    start_broadcast_group(std::move(ch.group_side));
    (void)ch.commands.try_send(GroupCommand{GroupStart{dests}});
    // A refused first attempt (a server still starting) costs 3 s, acceptance 2 s.
    auto deadline = clock_type::now() + std::chrono::seconds(20);
    while (clock_type::now() < deadline && !(status.connected && status.state_text == "Broadcasting"))
      feed_until(clock_type::now() + std::chrono::milliseconds(50));
    for (const auto& row : status.servers)
      if (!row.connected) std::puts(("  " + row.name + ": " + row.state_text).c_str());
    return status.state_text == "Broadcasting";
  }

  // Blocks at the engine's pace, as the engine offers them, on one clock
  // from the first block on (so that feeding in short steps loses no time).
  std::optional<clock_type::time_point> next_block;
  void feed_until(clock_type::time_point end) {
    const std::size_t blocks = pcm.size() / 512;
    if (!next_block) next_block = clock_type::now();
    auto& next = *next_block;
    while (clock_type::now() < end) {
      while (auto s = ch.status.try_recv()) status = std::move(*s);
      for (const auto& row : status.servers) {
        if (!row.connected) ++not_connected[row.id];
        auto& seen = texts[row.id];
        if (seen.empty() || seen.back() != row.state_text) seen.push_back(row.state_text);
      }
      BroadcastBlock b;
      b.text = text;
      std::copy_n(pcm.data() + (block++ % blocks) * 512, 512, b.frames.begin());
      if (!ch.blocks.try_send(std::move(b))) {
        ch.block_dropped->store(true);
        ++dropped;
        drop_times.push_back(now_ns());
      }
      next += std::chrono::nanoseconds(5'333'333);
      // Like a sound device after a stall: carry on from now, no burst.
      const auto late = clock_type::now() - next;
      if (late > std::chrono::milliseconds(20)) {
        ++stalls;
        worst_stall = std::max(worst_stall, late);
        next = clock_type::now();
      }
      std::this_thread::sleep_until(next);
    }
  }
  void feed_for(double seconds) {
    feed_until(clock_type::now() + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)));
  }

  ~StreamRun() {
    if (ch.stop) ch.stop->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

struct SteadyFigures {
  double cpu_percent = 0;
  double broadcasting_percent = 0;
  double worst_dev = 0;
  double min_rate = 0, max_rate = 0;
};

// `servers` at `kbps` for `seconds` in steady state: CPU of this process and
// the bytes each listener got, against bitrate / 8. With kill_one, server 0
// is then killed and restarted under load and the others' recordings are
// checked for a hole.
std::optional<SteadyFigures> stream_to_icecast(int n, std::uint32_t kbps, double seconds, bool kill_one) {
  StreamRun run;
  if (!run.start(n, kbps)) {
    std::puts(("servers did not all connect: " + run.status.state_text).c_str());
    return std::nullopt;
  }
  std::vector<Listener> listeners;
  for (auto& s : run.servers) listeners.push_back(start_listener(s->port()));
  run.feed_for(1.5);  // the listeners connect
  run.not_connected.clear();
  run.texts.clear();
  const std::uint64_t dropped_before = run.dropped;
  const auto threads0 = thread_ticks();
  const double cpu0 = cpu_seconds();
  const std::int64_t w0 = now_ns();
  const std::size_t block0 = run.block;
  run.feed_for(seconds);
  const std::int64_t w1 = now_ns();
  const std::size_t blocks_in_window = run.block - block0;
  const double cpu = cpu_seconds() - cpu0;
  const auto threads1 = thread_ticks();

  std::int64_t k0 = 0, k1 = 0, back_at = 0;
  std::size_t kill_block0 = 0, kill_blocks = 0;
  if (kill_one) {
    k0 = now_ns();
    kill_block0 = run.block;
    std::thread killer([&] {
      run.servers[0]->kill_now();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      (void)run.servers[0]->restart();
    });
    // Until the killed server streams again, then 3 s more.
    auto deadline = clock_type::now() + std::chrono::seconds(15);
    bool lost = false;
    while (clock_type::now() < deadline) {
      run.feed_for(0.05);
      const auto& rows = run.status.servers;
      if (rows.empty()) continue;
      lost = lost || !rows[0].connected;
      if (lost && rows[0].connected) {
        back_at = now_ns();
        break;
      }
    }
    killer.join();
    run.feed_for(3.0);
    k1 = now_ns();
    kill_blocks = run.block - kill_block0;
  }
  for (auto& l : listeners) finish_listener(l);

  SteadyFigures f;
  // Against the audio the stand-in fed in the window (a stand-in that wakes
  // late on a loaded machine feeds less, as an engine would render less).
  const double fed_ratio = static_cast<double>(blocks_in_window) * 256.0 / 48000.0 / ((w1 - w0) / 1e9);
  const double expected = kbps * 1000.0 / 8.0 * fed_ratio;
  f.min_rate = 1e18;
  for (auto& l : listeners) {
    const double rate = bytes_per_second(l, w0, w1);
    f.min_rate = std::min(f.min_rate, rate);
    f.max_rate = std::max(f.max_rate, rate);
    f.worst_dev = std::max(f.worst_dev, std::abs(rate - expected) / expected);
  }
  f.cpu_percent = 100 * cpu / ((w1 - w0) / 1e9);
  const double wall = (w1 - w0) / 1e9;
  double broadcasting = 0;
  std::puts((pad(std::to_string(n) + " x " + std::to_string(kbps), 10) + pad(fixed(f.cpu_percent, 2) + " %", 11) +
             pad(fixed(f.min_rate, 0) + " .. " + fixed(f.max_rate, 0), 20) + pad(fixed(kbps * 125.0, 0), 11) +
             pad(fixed(100 * fed_ratio, 2) + " %", 10) + pad(fixed(100 * f.worst_dev, 3) + " %", 12) +
             std::to_string(run.dropped - dropped_before))
                .c_str());
  std::puts(("          by thread: " + thread_breakdown(threads0, threads1, wall, &broadcasting)).c_str());
  std::puts(("          broadcasting threads (group, workers, metadata senders): " + fixed(broadcasting, 2) +
             " % of a core")
                .c_str());
  f.broadcasting_percent = broadcasting;

  if (kill_one) {
    std::puts("\n== server 1 of 8 killed (SIGKILL) and restarted 0.5 s later, under load ==");
    if (back_at)
      std::puts(("server 1: streaming again after " + fixed((back_at - k0) / 1e9, 2) +
                 " s (3 s retry, 2 s acceptance), its listener reconnected " +
                 std::to_string(listeners[0].connections() - 1) + " time(s)")
                    .c_str());
    else
      std::puts("server 1: did not stream again within 15 s");
    std::puts("server  connections  longest gap  frames chained  B/s in the kill window  dev.     rows not connected");
    bool hole = false;
    const double kill_expected = kbps * 125.0 * static_cast<double>(kill_blocks) * 256.0 / 48000.0 / ((k1 - k0) / 1e9);
    for (int i = 1; i < n; ++i) {
      const Listener& l = listeners[static_cast<std::size_t>(i)];
      const std::size_t frames = l.connections() == 1 ? test::chained_frames(l.body(0)) : 0;
      const bool chained = frames > 0;
      const double gap = longest_gap_ms(l, k0, k1);
      const double rate = bytes_per_second(l, k0, k1);
      const double dev = std::abs(rate - kill_expected) / kill_expected;
      const int rows_down = run.not_connected[static_cast<std::uint64_t>(i + 1)];
      // A hole of half a second would take 5 % off the window's bytes.
      const bool ok = chained && gap < 500 && dev < 0.02 && rows_down == 0;
      hole = hole || !ok;
      std::puts((pad(std::to_string(i + 1), 8) + pad(std::to_string(l.connections()), 13) +
                 pad(fixed(gap, 0) + " ms", 13) + pad(chained ? std::to_string(frames) : std::string("BROKEN"), 16) +
                 pad(fixed(rate, 0), 24) + pad(fixed(100 * dev, 3) + " %", 9) + std::to_string(rows_down))
                    .c_str());
    }
    for (const auto& [id, texts] : run.texts) {
      if (texts.size() <= 1) continue;
      std::string line = "row " + std::to_string(id) + " showed:";
      for (const auto& t : texts) line += " [" + t + "]";
      std::puts(line.c_str());
    }
    std::puts(hole ? "the other seven: HOLE (see above)"
                   : "the other seven: no hole (one connection each, unbroken frames, no gap of 500 ms, bytes within "
                     "2 %, never shown disconnected)");
    std::string drops;
    for (auto t : run.drop_times) drops += " " + fixed((t - k0) / 1e9, 2);
    std::puts(("blocks dropped by the engine stand-in: " + std::to_string(run.dropped) +
               (drops.empty() ? std::string() : " (at" + drops + " s from the kill)") + "; it woke late " +
               std::to_string(run.stalls) + " time(s), at worst by " +
               fixed(std::chrono::duration<double, std::milli>(run.worst_stall).count(), 0) + " ms")
                  .c_str());
  }
  for (auto& l : listeners) test::remove_folder(l.dir);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--listen") {
    std::uint16_t port = 0;
    std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), port);
    return listener_main(port, argv[3], argv[4]);
  }
  benchmark::RegisterBenchmark("lame/block/128", BM_LameBlock)->Arg(128);
  benchmark::RegisterBenchmark("lame/block/320", BM_LameBlock)->Arg(320);
  benchmark::RegisterBenchmark("shared/encode+fan-out/8x320", BM_SharedEncode8);
  const bool quick = bench::initialize(argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::puts(("\n== per block against the block period (" + fixed(kBlockUs, 1) + " us) ==").c_str());
  for (auto& [name, us] : collector.us)
    std::puts((pad(name, 20) + pad(fixed(us, 2) + " us", 12) + fixed(100 * us / kBlockUs, 3) + " % of the period")
                  .c_str());

  compare_with_cli();

  std::puts("\n== streaming in real time to private Icecast servers, a listener process on each ==");
  std::puts("(CPU of this process: the engine stand-in, the group, the workers; bytes as the listeners got them)");
  std::puts("servers   CPU/wall   B/s per server      bitrate/8  fed       worst dev.  blocks dropped");
  std::puts("(fed: audio the stand-in fed per second of the window; the deviation is against bitrate/8 times it)");
  // Workers write every 200 ms: 20 s windows keep that out of the byte rates
  // (2 s in quick mode, for the comparison only).
  const double window_s = quick ? 2.0 : 20.0;
  auto reference = stream_to_icecast(1, 128, window_s, false);
  auto eight = stream_to_icecast(8, 320, window_s, true);
  if (reference && eight) {
    std::puts(("\n8 x 320 against 1 x 128 in this run, whole process: " + fixed(eight->cpu_percent, 2) + " % against " +
               fixed(reference->cpu_percent, 2) + " % of a core (" +
               fixed(eight->cpu_percent / reference->cpu_percent, 2) + "x)")
                  .c_str());
    std::puts(("8 x 320 against 1 x 128 in this run, broadcasting threads: " + fixed(eight->broadcasting_percent, 2) +
               " % against " + fixed(reference->broadcasting_percent, 2) + " % of a core (" +
               fixed(eight->broadcasting_percent / reference->broadcasting_percent, 2) + "x)")
                  .c_str());
  }
  benchmark::Shutdown();
  // Detached workers may still be finishing; leave without static destructors.
  std::fflush(stdout);
  std::_Exit(0);
}
