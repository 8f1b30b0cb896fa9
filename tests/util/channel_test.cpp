/*
 * Exercises the channel and the single-producer ring, on one thread for exact states and on two or
 * more for waiting and ordering. Channel tests make a sender and receiver pair with a fixed
 * capacity, where 0 means a direct handover. Resetting one end closes the channel for the other,
 * though values already queued can still be received. Waits that should end early have generous
 * limits, and elapsed time shows that they weren't simply used up.
 */
#include "util/channel.h"
#include "util/spsc_ring.h"

#include <gtest/gtest.h>

#include "tests/support/realtime_guard.h"

#include <array>
#include <chrono>
#include <memory>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

using namespace tarvik;
using namespace std::chrono_literals;

TEST(Channel, BoundedTellsFullFromClosed) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  auto full = tx.try_send(3);
  ASSERT_FALSE(full);
  EXPECT_STREQ(full.error().text(), "sending on a full channel");
  EXPECT_EQ(full.error().value, 3);
  EXPECT_EQ(*rx.try_recv(), 1);
  rx.reset();
  auto closed = tx.try_send(4);
  ASSERT_FALSE(closed);
  EXPECT_STREQ(closed.error().text(), "sending on a closed channel");
}

// The engine sends on bounded channels every block: once made, such a channel
// passes values on without allocating, also when its slots wrap around.
TEST(Channel, ABoundedChannelPassesValuesOnWithoutAllocating) {
  struct Block {
    std::array<float, 512> frames{};
    int number = 0;
  };
  auto [tx, rx] = make_channel<Block>(3);
  int sent = 0;
  int taken = 0;
  // Counting starts after the channel is made, so the storage set up by make_channel isn't
  // included.
  const std::size_t before = test::allocations();
  for (int round = 0; round < 200; ++round) {
    while (tx.try_send(Block{{}, sent})) ++sent;  // until full
    // Taking two of three leaves one value queued, so the next round's sends run across the end of
    // the slots.
    for (int i = 0; i < 2; ++i) {
      auto b = rx.try_recv();
      ASSERT_TRUE(b);
      ASSERT_EQ(b->number, taken++);
    }
  }
  const std::size_t allocations = test::allocations() - before;
  EXPECT_EQ(allocations, 0u);
  // The first round fills three slots, and each of the other 199 refills the two just emptied: 401
  // in all.
  EXPECT_EQ(sent, 3 + 199 * 2);
  while (auto b = rx.try_recv()) EXPECT_EQ(b->number, taken++);
  EXPECT_EQ(taken, sent);
}

TEST(Channel, DrainThenClosed) {
  auto [tx, rx] = make_channel<int>(4);
  ASSERT_TRUE(tx.try_send(7));
  tx.reset();
  // The queued 7 outlives its sender; only the next receive reports Closed.
  EXPECT_EQ(rx.try_recv().value_or(-1), 7);
  RecvError err{};
  EXPECT_FALSE(rx.try_recv(&err));
  EXPECT_EQ(err, RecvError::Closed);
  EXPECT_FALSE(rx.recv());
}

TEST(Channel, RecvTimeoutTellsTimeoutFromClosed) {
  auto [tx, rx] = make_channel<int>(1);
  RecvError err{};
  EXPECT_FALSE(rx.recv_timeout(10ms, &err));
  EXPECT_EQ(err, RecvError::Timeout);
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  EXPECT_FALSE(rx.recv_timeout(2s, &err));
  EXPECT_EQ(err, RecvError::Closed);
  t.join();
}

// An interrupt ends one wait early, empty-handed, whether it comes during
// the wait or before it; a value still waiting is taken first.
TEST(Channel, InterruptEndsOneWaitWithoutAValue) {
  auto [tx, rx] = make_channel<int>(1);
  RecvError err{};
  const auto t0 = std::chrono::steady_clock::now();
  // The sender is captured by reference and stays alive in the test, so the wait ends through the
  // interrupt and not through closing.
  std::thread t([&sender = tx] {
    std::this_thread::sleep_for(20ms);
    sender.interrupt_receiver();
  });
  EXPECT_FALSE(rx.recv_timeout(5s, &err));
  // An interrupted wait reports Timeout too, so only the elapsed time tells it from a limit that
  // ran out.
  EXPECT_EQ(err, RecvError::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  t.join();
  tx.interrupt_receiver();
  EXPECT_FALSE(rx.recv_timeout(5s, &err));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  EXPECT_FALSE(rx.recv_timeout(10ms, &err)) << "one interrupt ends one wait";
  ASSERT_TRUE(tx.try_send(3));
  tx.interrupt_receiver();
  EXPECT_EQ(rx.recv_timeout(5s).value_or(-1), 3);
}

// A receiver waiting on something else too (the engine on its device) is
// woken by every send and interrupt through its doorbell; a ring that came
// before the wait ends it at once. The 60 s limits are never reached.
TEST(Channel, SendsRingTheReceiversDoorbell) {
  auto [tx, rx] = make_channel<int>(4);
  auto bell = std::make_shared<Doorbell>();
  rx.ring_on_send(bell);
  const auto t0 = std::chrono::steady_clock::now();
  for (int round = 0; round < 3; ++round) {
    // The ticket has to be read before the thread starts: a ring that comes before the wait then
    // still counts as new.
    const auto seen = bell->ticket();
    std::thread t([&sender = tx, round] {
      std::this_thread::sleep_for(5ms);
      if (round == 2)
        sender.interrupt_receiver();
      else
        EXPECT_TRUE(round == 0 ? sender.try_send(round) : sender.send(round));
    });
    bell->wait(seen, 60s);
    t.join();
    EXPECT_NE(bell->ticket(), seen) << "round " << round;
  }
  const auto seen = bell->ticket();
  ASSERT_TRUE(tx.try_send(9));
  bell->wait(seen, 60s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  // The rings took nothing off the channel: 0, 1 and 9 are still queued, and 0 comes out first.
  EXPECT_EQ(rx.try_recv().value_or(-1), 0);
}

TEST(Channel, RendezvousTrySendNeedsAWaitingReceiver) {
  auto [tx, rx] = make_channel<int>(0);
  auto r = tx.try_send(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, SendError::Full);
  // With no slots, send has to hand its value to a receiver, here the recv on the test's own
  // thread.
  std::thread t([&sender = tx] { EXPECT_TRUE(sender.send(5)); });
  EXPECT_EQ(rx.recv().value_or(-1), 5);
  t.join();
}

TEST(Channel, ManyProducersDeliverEverything) {
  auto [tx, rx] = make_channel<int>(8);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([tx = tx, p]() mutable {
      for (int i = 0; i < 1000; ++i) EXPECT_TRUE(tx.send(p * 1000 + i));
    });
  // The producers hold copies of the sender. Without dropping this one the channel would never
  // close, and the receive loop below would wait forever.
  tx.reset();
  long sum = 0;
  int count = 0;
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  // Joining comes after the receive loop, since producers block once eight values are queued and
  // need it to finish.
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
  // The producers send 0 to 3999 once each, so the sum is 7998000; a lost or doubled value would
  // change the count.
  EXPECT_EQ(sum, 3999L * 4000 / 2);
}

TEST(SpscRing, CapacityIsExactAndOrderKept) {
  spsc_ring<int> ring(3);
  EXPECT_TRUE(ring.push(1));
  EXPECT_TRUE(ring.push(2));
  EXPECT_TRUE(ring.push(3));
  EXPECT_FALSE(ring.push(4));
  EXPECT_EQ(ring.occupied(), 3u);
  int v;
  ASSERT_TRUE(ring.pop(v));
  EXPECT_EQ(v, 1);
  int out[4];
  // The output has room for four but two values are left, so pop_slice returns 2 and leaves the
  // ring empty.
  EXPECT_EQ(ring.pop_slice(out), 2u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  EXPECT_FALSE(ring.pop(v));
}

TEST(SpscRing, ConcurrentTransferKeepsEveryValueInOrder) {
  spsc_ring<std::uint32_t> ring(64);
  constexpr std::uint32_t kCount = 200000;
  std::thread producer([&] {
    // The number moves on only after a successful push, so a full ring means trying the same value
    // again.
    for (std::uint32_t i = 0; i < kCount;)
      if (ring.push(i)) ++i;
  });
  std::uint32_t expected = 0, v;
  while (expected < kCount)
    if (ring.pop(v)) {
      ASSERT_EQ(v, expected);
      ++expected;
    }
  producer.join();
}
