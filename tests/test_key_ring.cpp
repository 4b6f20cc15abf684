// test_key_ring.cpp - the keyboard ring in the arena header: order, wrap of
// the counters, a full ring, one writer and one reader on two threads, and
// the console reading the keys a host types while the module waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "hostlink/hostlink.h"
#include "protocol/key_ring.h"
#include "tests/support/test_support.h"

namespace {

TEST(KeyRing, KeysComeOutInTheOrderPutIn) {
  ArenaHeader h{};
  EXPECT_EQ(key_ring_take(h), -1);
  for (uint8_t k : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{' '}, uint8_t{255}})
    EXPECT_TRUE(key_ring_put(h, k));
  EXPECT_EQ(key_ring_waiting(h), 4u);
  for (int k : {int{'a'}, int{'b'}, int{' '}, 255}) EXPECT_EQ(key_ring_take(h), k);
  EXPECT_EQ(key_ring_take(h), -1);
  EXPECT_EQ(key_ring_waiting(h), 0u);
}

TEST(KeyRing, FullRingRefusesUntilAKeyIsTaken) {
  ArenaHeader h{};
  for (uint32_t i = 0; i < ARENA_KEY_CAPACITY; ++i)
    ASSERT_TRUE(key_ring_put(h, static_cast<uint8_t>(i)));
  EXPECT_FALSE(key_ring_put(h, 'x'));
  EXPECT_EQ(key_ring_take(h), 0);
  EXPECT_TRUE(key_ring_put(h, 'x'));
  EXPECT_FALSE(key_ring_put(h, 'y'));
}

// The counters wrap at 65536; the places keep following them.
TEST(KeyRing, CountersWrapAround) {
  struct Case {
    uint16_t start;
    int keys;
  };
  for (Case c : {Case{65530, 20}, Case{65535, 3},
                 Case{static_cast<uint16_t>(65536 - ARENA_KEY_CAPACITY), 2000}}) {
    ArenaHeader h{};
    h.key_count = c.start;
    h.key_next = c.start;
    for (int i = 0; i < c.keys; ++i) {
      ASSERT_TRUE(key_ring_put(h, static_cast<uint8_t>(i)));
      ASSERT_EQ(key_ring_take(h), i & 0xFF) << c.start << " key " << i;
    }
    EXPECT_EQ(key_ring_waiting(h), 0u);
  }
}

// A long run takes any number of keys: one thread types, the other reads.
TEST(KeyRing, OneWriterOneReaderLoseNothing) {
  ArenaHeader h{};
  constexpr int KEYS = 300000;
  std::thread writer([&h] {
    for (int i = 0; i < KEYS; ++i)
      while (!key_ring_put(h, static_cast<uint8_t>(i * 7))) std::this_thread::yield();
  });
  int wrong = 0;
  for (int i = 0; i < KEYS; ++i) {
    int key;
    while ((key = key_ring_take(h)) < 0) std::this_thread::yield();
    if (key != static_cast<uint8_t>(i * 7)) ++wrong;
  }
  writer.join();
  EXPECT_EQ(wrong, 0);
}

// The console hands the module the keys from the ring; with host keys on, a
// read with none waiting waits for the host's next key.
TEST(KeyRing, ConsoleReadsTheHostsKeys) {
  HostConfig config = field_config({" TAB"}, 1);
  config.keys = "ab";
  InProcessHost host(config);
  host.start();
  console_reset();
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(read_key(), 'a');
  EXPECT_EQ(read_key(), 'b');
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(read_key(), '\r');  // no keys, no terminal: Enter, as ever
  ArenaHeader* h = arena_header();
  h->host_keys = 1;
  h->host_pid = static_cast<uint32_t>(getppid());
  std::thread typist([h] { key_ring_put(*h, 'n'); });
  EXPECT_EQ(read_key(), 'n');
  typist.join();
  h->host_keys = 0;
}

// With host keys on, a key typed after key_waiting said none is seen at the
// next question, however many questions found none before.
TEST(KeyRing, KeyWaitingSeesAHostKeyTypedLater) {
  HostConfig config = field_config({" TAB"}, 1);
  InProcessHost host(config);
  host.start();
  ArenaHeader* h = arena_header();
  h->host_keys = 1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key_waiting(), 0);
  ASSERT_TRUE(key_ring_put(*h, 'x'));
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(key_waiting(), 0);
  h->host_keys = 0;
}

}  // namespace
