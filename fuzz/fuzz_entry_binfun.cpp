// fuzz_entry_binfun.cpp - fuzz entry for binfun's param block: three
// argument doubles, the argument count and the function name from the input
// (24 bytes of doubles, 2 bytes of count, the rest the name), one call served
// in-process by binfun_call.
#include <cstring>
#include <string>
#include <vector>

#include "binfun/binfun.h"
#include "hostsim/hostsim.h"
#include "fuzz/fuzz_entries.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"

int fuzz_binfun(const uint8_t* data, size_t size) {
  uint8_t fixed[26] = {};
  std::memcpy(fixed, data, size < sizeof fixed ? size : sizeof fixed);
  std::vector<double> args(3);
  std::memcpy(args.data(), fixed, 24);
  int16_t count;
  std::memcpy(&count, fixed + 24, 2);
  std::string name;
  if (size > sizeof fixed) name.assign(reinterpret_cast<const char*>(data) + sizeof fixed, size - sizeof fixed);
  name = name.substr(0, name.find('\0'));

  std::vector<uint8_t> memory(hostsim_param_arena_bytes(3));
  arena_format(memory.data(), static_cast<uint32_t>(memory.size()));
  arena_attach_memory(memory.data(), static_cast<uint32_t>(memory.size()));
  ParamState state;
  const uint32_t block = hostsim_param_block(args, count, name, &state);
  if (block == 0) return 0;
  const int status = binfun_call(block);
  if (status != 0 && status != 1) __builtin_trap();  // the block is always inside the arena
  const std::string text = hostsim_param_text(state);
  if (text.size() >= PARAM_TEXT_BYTES) __builtin_trap();
  arena_detach();
  return 0;
}
