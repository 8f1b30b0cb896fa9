// Live broadcasting costs, each against its reference in the same run:
//   - LAME encoding of one 256-frame block at 128 and 320 kbps against the
//     5,333 us block period, and against the lame CLI encoding the same PCM;
//   - one block through the shared encoder of 8 servers at 320 kbps, against
//     one LAME call at 320 kbps;
//   - 8 source connections at 320 kbps (and one at 128 kbps) streaming to
//     loopback sinks in real time: share of one core, and bytes per second on
//     the wire against bitrate / 8.
//
//   bench_broadcast [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "broadcast/source_connection.h"
#include "broadcast/broadcast_group.h"
#include "tests/broadcast/fake_peer.h"
#include "tests/support/icecast.h"

using namespace tarvik;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr double kBlockUs = 256.0 * 1e6 / 48000.0;

std::string fixed(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}
std::string pad(std::string s, std::size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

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

// Streams to `servers` loopback sinks at `kbps` for `seconds` of real time.
void stream_to_sinks(int servers, std::uint32_t kbps, double seconds) {
  std::vector<std::unique_ptr<test::FakePeer>> sinks;
  std::vector<BroadcastDestination> dests;
  for (int i = 0; i < servers; ++i) {
    sinks.push_back(std::make_unique<test::FakePeer>(test::FakePeer::Script{"ICY 200 OK\r\n\r\n"}));
    BroadcastDestination d;
    d.name = "sink " + std::to_string(i);
    d.id = static_cast<std::uint64_t>(i + 1);
    d.target = BroadcastTarget{"127.0.0.1", "/live", "source", "pw", kbps, sinks.back()->port(), false};
    dests.push_back(d);
  }
  auto ch = make_broadcast_group_channels();
  start_broadcast_group(std::move(ch.group_side));
  (void)ch.commands.try_send(GroupCommand{GroupStart{dests}});
  BroadcastStatus status;
  auto deadline = clock_type::now() + std::chrono::seconds(5);
  const std::vector<float> pcm = programme(48000 * 10);
  const std::size_t blocks = pcm.size() / 512;
  auto text = std::make_shared<const std::string>("");
  std::size_t block = 0;
  std::uint64_t dropped = 0;
  auto body_bytes = [&](int i) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < sinks[i]->connections(); ++k) {
      auto r = sinks[i]->record(k);
      if (r.request.starts_with("SOURCE ")) n += r.body.size();
    }
    return n;
  };
  auto feed_until = [&](clock_type::time_point end) {
    auto next = clock_type::now();
    while (clock_type::now() < end) {
      while (auto s = ch.status.try_recv()) status = std::move(*s);
      BroadcastBlock b;
      b.text = text;
      std::copy_n(pcm.data() + (block++ % blocks) * 512, 512, b.frames.begin());
      if (!ch.blocks.try_send(std::move(b))) {
        ch.block_dropped->store(true);
        ++dropped;
      }
      next += std::chrono::microseconds(5333);
      std::this_thread::sleep_until(next);
    }
  };
  // Warm up until every server streams, then measure.
  while (clock_type::now() < deadline && !(status.connected && status.state_text == "Broadcasting"))
    feed_until(clock_type::now() + std::chrono::milliseconds(50));
  feed_until(clock_type::now() + std::chrono::milliseconds(500));
  std::vector<std::size_t> before(servers);
  for (int i = 0; i < servers; ++i) before[i] = body_bytes(i);
  double cpu0 = cpu_seconds();
  auto w0 = clock_type::now();
  feed_until(w0 + std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  double wall = std::chrono::duration<double>(clock_type::now() - w0).count();
  double cpu = cpu_seconds() - cpu0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double expected = kbps * 1000.0 / 8.0;
  double worst = 0, sum = 0;
  for (int i = 0; i < servers; ++i) {
    double rate = static_cast<double>(body_bytes(i) - before[i]) / wall;
    sum += rate;
    worst = std::max(worst, std::abs(rate - expected) / expected);
  }
  std::puts((pad(std::to_string(servers) + " x " + std::to_string(kbps), 11) + pad(status.state_text, 15) +
             pad(fixed(100 * cpu / wall, 1) + " %", 14) + pad(fixed(sum / servers, 0), 15) + pad(fixed(expected, 0), 11) +
             pad(fixed(100 * worst, 2) + " %", 12) + std::to_string(dropped))
                .c_str());
  ch.stop->store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("lame/block/128", BM_LameBlock)->Arg(128);
  benchmark::RegisterBenchmark("lame/block/320", BM_LameBlock)->Arg(320);
  benchmark::RegisterBenchmark("shared/encode+fan-out/8x320", BM_SharedEncode8);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::puts(("\n== per block against the block period (" + fixed(kBlockUs, 1) + " us) ==").c_str());
  for (auto& [name, us] : collector.us)
    std::puts((pad(name, 20) + pad(fixed(us, 2) + " us", 12) + fixed(100 * us / kBlockUs, 3) + " % of the period")
                  .c_str());

  compare_with_cli();

  std::puts("\n== streaming in real time to loopback sinks (CPU of the whole process, all threads) ==");
  std::puts("servers    group state    CPU/wall      B/s per server  bitrate/8  worst dev.  blocks dropped");
  stream_to_sinks(1, 128, 4.0);
  stream_to_sinks(8, 320, 6.0);
  benchmark::Shutdown();
  // Detached workers may still be finishing; leave without static destructors.
  std::fflush(stdout);
  std::_Exit(0);
}
