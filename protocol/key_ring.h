// key_ring.h - the keyboard buffer in the arena header, a ring of keys from
// the host to the module.
//
// key_count counts the keys ever put in, key_next the keys ever taken out;
// both wrap at 65536, a multiple of ARENA_KEY_CAPACITY, and key k lies in
// keys[k % ARENA_KEY_CAPACITY].  Keys are waiting while the two differ.  A
// host that scripts keys before the start writes them from keys[0] on with
// key_count set and key_next 0.
//
// One writer (the host) and one reader (the module), in two processes that
// share the mapping: the writer stores the key, then publishes it with a
// release store of key_count; the reader takes the key after an acquire
// load of key_count, then frees its place with a release store of key_next,
// which the writer loads with acquire before it reuses a place.
#pragma once
#include <atomic>
#include <cstdint>

#include "protocol/protocol.h"

inline uint16_t key_ring_load(const uint16_t& field) {
  return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(field)).load(std::memory_order_acquire);
}

inline void key_ring_store(uint16_t& field, uint16_t value) {
  std::atomic_ref<uint16_t>(field).store(value, std::memory_order_release);
}

// Keys put in and not yet taken.
inline unsigned key_ring_waiting(const ArenaHeader& h) {
  return static_cast<uint16_t>(key_ring_load(h.key_count) - key_ring_load(h.key_next));
}

// Reader: the next key, or -1 when none is waiting.
inline int key_ring_take(ArenaHeader& h) {
  const uint16_t next = h.key_next;  // only the reader writes it
  if (key_ring_load(h.key_count) == next) return -1;
  const int key = h.keys[next % ARENA_KEY_CAPACITY];
  key_ring_store(h.key_next, static_cast<uint16_t>(next + 1));
  return key;
}

// Writer: appends a key; false when the ring is full.
inline bool key_ring_put(ArenaHeader& h, uint8_t key) {
  const uint16_t count = h.key_count;  // only the writer writes it
  if (static_cast<uint16_t>(count - key_ring_load(h.key_next)) >= ARENA_KEY_CAPACITY) return false;
  h.keys[count % ARENA_KEY_CAPACITY] = key;
  key_ring_store(h.key_count, static_cast<uint16_t>(count + 1));
  return true;
}
