// Output listing and opening against a private PulseAudio daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/render_output.h"
#include "tests/support/pulse_daemon.h"

#include "tests/support/wait.h"

namespace tarvik::render_output_itest {
namespace {

using test::PulseDaemon;
using namespace std::chrono_literals;

template <typename Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 3000ms) {
  return test::wait_until(p, limit);
}

// Polls the opener's channel for its answer, up to the default limit of eventually. The result
// starts as the error "no answer", so a timeout can be told from a failure that the opener reports
// itself.
OutputOpenResult await(OutputOpener& o) {
  OutputOpenResult r = fail("no answer");
  eventually([&] {
    auto m = o.result.try_recv();
    if (!m) return false;
    r = std::move(*m);
    return true;
  });
  return r;
}

// The tests run against a daemon with the sinks "main" and "phones". The check in TearDown comes
// after the test body has returned, when its local openers are already destroyed, so a stream
// still counted then has outlived its owner.
class OutputDevices : public test::PulseTest {
 protected:
  void TearDown() override {
    // No opener may hold a stream past its stop.
    EXPECT_TRUE(eventually([] { return open_output_streams() == 0; }));
  }
};

TEST_F(OutputDevices, ListingStartsWithTheDefaultEntryThenTheSinks) {
  auto list = list_output_devices();
  ASSERT_TRUE(list) << list.error();
  std::vector<DeviceEntry> want = {
      {"System default output", std::nullopt, true}, {"Main", "main", true}, {"Phones", "phones", true}};
  EXPECT_EQ(*list, want);

  // The worker delivers the same on its channel.
  auto [tx, rx] = make_channel<DeviceListResult>(1);
  start_output_listing(tx);
  tx.reset();
  auto got = rx.recv();
  // Two things can fail here, the receive and the listing it carries, so both are checked before
  // the list is read.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, want);
}

TEST_F(OutputDevices, NoSinksListsOnlyTheDefaultAndHasNoDefaultDevice) {
  ASSERT_TRUE(daemon_->remove_sink("main"));
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  auto list = list_output_devices();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], system_default_output_entry());

  auto o = open_output(std::nullopt, 48000, false);
  auto r = await(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No default output device");
}

TEST_F(OutputDevices, UnknownNameIsUnavailableEvenWithTheSameDisplayName) {
  // "Main" is the display name of the sink "main", and "MAIN" differs from it by case alone.
  // Neither may open it: the device name has to match exactly.
  for (const char* name : {"nonexistent", "Main", "MAIN"}) {
    auto o = open_output(std::string(name), 48000, false);
    auto r = await(o);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Output device unavailable");
  }
}

TEST_F(OutputDevices, OpensByNameOrDefaultWithTheSinksRealFormat) {
  struct Case {
    std::optional<std::string> name;
    const char* description;
  };
  const Case cases[] = {{std::nullopt, "Main \u00b7 48000 Hz \u00b7 2 channels"},
                        {std::string("main"), "Main \u00b7 48000 Hz \u00b7 2 channels"},
                        {std::string("phones"), "Phones \u00b7 44100 Hz \u00b7 2 channels"}};
  // The last argument is true for "phones" alone, so both of its values are tried. 48000 is asked
  // for each time, yet the description of "phones" must show the sink's own 44100.
  for (const auto& c : cases) {
    auto o = open_output(c.name, 48000, c.name == std::optional<std::string>("phones"));
    auto r = await(o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->description, c.description);
    EXPECT_FALSE(r->lost->load());
    // The callback drains the prefilled ring as the sink plays.
    EXPECT_TRUE(eventually([&] { return r->producer.free_frames() > OUTPUT_RING_FRAMES - OUTPUT_PREFILL_FRAMES; }));
    EXPECT_TRUE(eventually([&] { return r->underruns->load() > 0; })) << "nothing written: the ring runs dry";
    o.request_stop();
    // The stream must be gone before the next case opens its own, or the count would mix the two.
    EXPECT_TRUE(eventually([] { return open_output_streams() == 0; }, 500ms));
  }
}

TEST_F(OutputDevices, SinkRemovalMarksTheOutputLost) {
  auto o = open_output(std::string("phones"), 48000, true);
  auto r = await(o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  EXPECT_TRUE(eventually([&] { return r->lost->load(); }));
}

// A stop ends the opener's wait at once, whether it pumps its stream or
// sleeps beside a paused one. Both waits here are far longer than the test
// allows (a stream not yet playing gets no requests to end its pump), so
// only the interrupt can end them.
TEST_F(OutputDevices, AStopInterruptsThePumpAndTheRestSleep) {
  // The stream is built by hand, without an opener, so that the test decides which thread waits on
  // it and which OutputRest can interrupt it.
  auto host = open_audio_host();
  ASSERT_TRUE(host) << host.error();
  auto device = (*host)->default_device(DeviceDirection::Output);
  ASSERT_TRUE(device && *device);
  auto config = (*host)->default_output_config(**device);
  ASSERT_TRUE(config) << config.error();
  auto ends = make_output_ring();
  auto stream = build_output_stream(**host, **device, *config, 48000, false, ends.consumer,
                                    std::make_shared<std::atomic<std::uint64_t>>(0),
                                    std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(stream) << stream.error();
  // A stop that comes before the pump starts to wait ends that wait too.
  OutputRest early_link;
  early_link.hold_stream(stream->get());
  // The thread that pumps does not exist yet, so the stop has to be remembered by the stream until
  // pump is called. If it were lost, the pump would wait out its 60 s and miss the 20 s limit.
  early_link.request_stop();
  std::atomic<bool> early_done{false};
  std::thread early([&] {
    (*stream)->pump(60s);
    early_done = true;
  });
  EXPECT_TRUE(eventually([&] { return early_done.load(); }, 20s)) << "a stop before the pump was lost";
  early.join();
  // The link is let go before the same stream is given to another one below.
  early_link.hold_stream(nullptr);

  // Two links let each wait be ended on its own. pumping_link holds the stream, while resting_link
  // has none and is put to rest, so its stop can only end the sleep. The thread's stage goes from
  // 0 to 1 after the pump and to 2 after the sleep.
  OutputRest pumping_link, resting_link;
  pumping_link.hold_stream(stream->get());
  resting_link.rest();
  std::atomic<int> stage{0};
  std::thread opener([&] {
    (*stream)->pump(60s);
    stage = 1;
    resting_link.sleep(60min);
    stage = 2;
  });
  // This gives the thread time to enter the pump, so that the stop meets a wait already begun. The
  // outcome does not hang on it, as a stop that comes first must work too.
  std::this_thread::sleep_for(20ms);
  pumping_link.request_stop();
  EXPECT_TRUE(eventually([&] { return stage.load() >= 1; }, 20s)) << "the pump went on";
  std::this_thread::sleep_for(20ms);
  resting_link.request_stop();
  EXPECT_TRUE(eventually([&] { return stage.load() == 2; }, 20s)) << "the rest sleep went on";
  // The thread uses the stream and resting_link by reference, so it has to end before they are
  // released.
  opener.join();
  pumping_link.hold_stream(nullptr);
}

TEST_F(OutputDevices, StopBeforeTheAnswerClosesWithoutSending) {
  auto o = open_output(std::string("main"), 48000, false);
  // The stop races with the opening, so both outcomes are allowed. In either case no stream may be
  // left open, and an answer that did get through must be a success, not an error.
  o.request_stop();
  // Either the open had already been answered, or nothing ever arrives.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(open_output_streams(), 0u);
  auto m = o.result.try_recv();
  if (m) EXPECT_TRUE(*m);
}

TEST_F(OutputDevices, ReleasingTheOpenerClosesTheDevice) {
  {
    // No stop is requested here: leaving the block destroys the opener, and that alone must close
    // the stream.
    auto o = open_output(std::string("main"), 48000, false);
    auto r = await(o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(open_output_streams(), 1u);
  }
  EXPECT_TRUE(eventually([] { return open_output_streams() == 0; }, 500ms));
  EXPECT_TRUE(eventually([&] {
    // The daemon's view is checked as well as the engine's own count. The short list has one line
    // per stream, and the streams that the daemon helper keeps for itself are expected to remain.
    auto s = daemon_->pactl({"list", "short", "sink-inputs"});
    return s && static_cast<std::size_t>(std::count(s->begin(), s->end(), '\n')) == daemon_->keeper_streams();
  }));
}

TEST(OutputDevicesWithoutServer, ListingFailureIsATextNotAList) {
  auto dir = std::filesystem::temp_directory_path() / "tarvik-no-pulse-engine";
  std::filesystem::create_directories(dir);
  // The variable points clients at a socket in a directory where no daemon is started, so
  // connecting fails.
  setenv("PULSE_SERVER", ("unix:" + (dir / "native").string()).c_str(), 1);
  auto list = list_output_devices();
  ASSERT_FALSE(list);
  EXPECT_FALSE(list.error().empty());
  auto o = open_output(std::nullopt, 48000, false);
  auto r = await(o);
  ASSERT_FALSE(r);
  // An error other than "no answer" shows that the opener reported the failure, rather than
  // leaving await to time out.
  EXPECT_NE(r.error(), "no answer");
}

}  // namespace
}  // namespace tarvik::render_output_itest
