// little_endian.h - the byte order of everything the host and the modules
// share: the arena's words and far pointers, and the fields of data files.
//
// le_get_* read an unsigned or signed value of 16 or 32 bits at p; le_put16
// and le_put32 store the low 16 or 32 bits of v (so a negative v is stored
// in two's complement).  Byte is any one-byte type (char, uint8_t).
#pragma once
#include <cstdint>

template <class Byte>
inline uint16_t le_get_u16(const Byte* p) {
  static_assert(sizeof(Byte) == 1);
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

template <class Byte>
inline int16_t le_get_i16(const Byte* p) {
  return static_cast<int16_t>(le_get_u16(p));
}

template <class Byte>
inline uint32_t le_get_u32(const Byte* p) {
  static_assert(sizeof(Byte) == 1);
  return uint32_t{static_cast<uint8_t>(p[0])} | uint32_t{static_cast<uint8_t>(p[1])} << 8 |
         uint32_t{static_cast<uint8_t>(p[2])} << 16 | uint32_t{static_cast<uint8_t>(p[3])} << 24;
}

template <class Byte>
inline int32_t le_get_i32(const Byte* p) {
  return static_cast<int32_t>(le_get_u32(p));
}

template <class Byte>
inline void le_put16(Byte* p, int64_t v) {
  static_assert(sizeof(Byte) == 1);
  const auto u = static_cast<uint64_t>(v);
  p[0] = static_cast<Byte>(static_cast<uint8_t>(u));
  p[1] = static_cast<Byte>(static_cast<uint8_t>(u >> 8));
}

template <class Byte>
inline void le_put32(Byte* p, int64_t v) {
  static_assert(sizeof(Byte) == 1);
  const auto u = static_cast<uint64_t>(v);
  for (int k = 0; k < 4; ++k) p[k] = static_cast<Byte>(static_cast<uint8_t>(u >> (8 * k)));
}
