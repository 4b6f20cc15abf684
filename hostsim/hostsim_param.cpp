// hostsim_param.cpp - the calculator's param block for binfun, in the attached arena.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"

namespace {

// Builds in the arena the buffers of a binfun call and the block of far pointers that leads to
// them, then reads the outcome back. The arena needs at least the bytes that
// hostsim_param_arena_bytes gives for the same number of values. The readers take the ParamState
// that hostsim_param_block filled.
constexpr uint32_t NAME_BYTES = 64;
constexpr int MIN_ARG_VALUES = 3;  // binfun reads three arguments whatever the count says

uint32_t arg_slots(int arg_values) { return static_cast<uint32_t>(std::max(arg_values, MIN_ARG_VALUES)); }

}  // namespace

uint32_t hostsim_param_arena_bytes(int arg_values) {
  // The header is rounded up to 16 as in arena_format, and 7 * 8 covers the alignment gaps of the
  // seven allocations. Two values still take 8 * 3 = 24 bytes.
  return ((sizeof(ArenaHeader) + 15u) & ~15u) + PARAM_BLOCK_BYTES + 8 * arg_slots(arg_values) +
         8 + 8 + 8 + NAME_BYTES + PARAM_TEXT_BYTES + 7 * 8;
}

uint32_t hostsim_param_block(const std::vector<double>& args, int arg_count,
                             const std::string& name, ParamState* s) {
  *s = ParamState{};
  uint32_t slots = arg_slots(static_cast<int>(args.size()));
  // arena_alloc zeroes its bytes, so argument slots beyond args read as 0.0.
  s->arg_values = arena_alloc(8 * slots);
  s->arg_count = arena_alloc(2);
  s->result = arena_alloc(8);
  s->error_flag = arena_alloc(2);
  s->function_name = arena_alloc(NAME_BYTES);
  s->text_buffer = arena_alloc(PARAM_TEXT_BYTES);
  s->block = arena_alloc(PARAM_BLOCK_BYTES);
  if (s->arg_values == 0 || s->arg_count == 0 || s->result == 0 || s->error_flag == 0 ||
      s->function_name == 0 || s->text_buffer == 0 || s->block == 0) {
    *s = ParamState{};
    return 0;
  }
  if (!args.empty())
    std::memcpy(arena_pointer(s->arg_values, 8 * slots), args.data(), 8 * args.size());
  // The count comes from the caller, not from args.size(), and is narrowed to 16 bits.
  auto count = static_cast<int16_t>(arg_count);
  std::memcpy(arena_pointer(s->arg_count, 2), &count, 2);
  // At most 63 bytes are copied, so the zeroed 64th still ends the name.
  std::string cut = name.substr(0, NAME_BYTES - 1);
  std::memcpy(arena_pointer(s->function_name, NAME_BYTES), cut.data(), cut.size());
  uint8_t* block = arena_pointer(s->block, PARAM_BLOCK_BYTES);
  const uint32_t entries[6] = {s->arg_values, s->arg_count,     s->result,
                               s->error_flag, s->function_name, s->text_buffer};
  for (int k = 0; k < 6; ++k) far_pointer_write(block + 4 * k, entries[k]);
  arena_header()->param_block = s->block;
  return s->block;
}

double hostsim_param_result(const ParamState& s) {
  double value = 0;
  if (const uint8_t* p = arena_pointer(s.result, 8)) std::memcpy(&value, p, 8);
  return value;
}

int hostsim_param_error_flag(const ParamState& s) {
  int16_t flag = 0;
  if (const uint8_t* p = arena_pointer(s.error_flag, 2)) std::memcpy(&flag, p, 2);
  return flag;
}

std::string hostsim_param_text(const ParamState& s) {
  const uint8_t* p = arena_pointer(s.text_buffer, PARAM_TEXT_BYTES);
  if (p == nullptr) return "";
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, PARAM_TEXT_BYTES));
}
