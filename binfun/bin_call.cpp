// bin_call.cpp - one call of BIN.f, BIN.F or BIN.G through the host's param block.
//
// The block holds six far pointers: the argument doubles, the int16 argument
// count, the result double, the int16 error flag, the function's name and the
// text buffer.  Everything is read and written through the arena, and every
// pointer is checked against it before it is used.  The host starts binfun
// once per call, so it stays with C library calls and fixed buffers: the
// program then loads with libc and libm alone.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "binfun/binfun.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"

const char* const BIN_HELP_TEXT =
    "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1"
    "\nBin.f(N,P,x) probability for x (x=0,1,...,N)"
    "\nBin.F(N,P,x) distribution function"
    "\nBin.G(N,P,p) inverse distribution function, 0<p<1";

namespace {

constexpr int EXIT_VALUE = 0, EXIT_FAILED = 1, EXIT_BAD_BLOCK = 2;

struct ParamBlock {
  uint32_t entry[6] = {};
  int16_t arg_count = 0;
  std::string_view name;
};

// what names one thing ("the result") or several ("the argument values").
int bad_block(const char* what, uint32_t where, bool several = false) {
  std::fprintf(stderr, "binfun: the %s at %u %s outside the host arena\n", what, where,
               several ? "lie" : "lies");
  return EXIT_BAD_BLOCK;
}

// Copies the six entries and the argument count; checks what is read at once.
int read_block(uint32_t block, ParamBlock* b) {
  const uint8_t* p = arena_pointer(block, PARAM_BLOCK_BYTES);
  if (p == nullptr) return bad_block("param block", block);
  for (int k = 0; k < 6; ++k) b->entry[k] = far_pointer_read(p + 4 * k);
  const uint8_t* count = arena_pointer(b->entry[PARAM_ARG_COUNT], 2);
  if (count == nullptr) return bad_block("argument count", b->entry[PARAM_ARG_COUNT]);
  std::memcpy(&b->arg_count, count, 2);
  if (arena_pointer(b->entry[PARAM_RESULT], 8) == nullptr)
    return bad_block("result", b->entry[PARAM_RESULT]);
  if (arena_pointer(b->entry[PARAM_ERROR_FLAG], 2) == nullptr)
    return bad_block("error flag", b->entry[PARAM_ERROR_FLAG]);
  if (arena_pointer(b->entry[PARAM_TEXT_BUFFER], 1) == nullptr)
    return bad_block("text buffer", b->entry[PARAM_TEXT_BUFFER]);
  uint32_t at = b->entry[PARAM_FUNCTION_NAME];
  const uint8_t* name = arena_pointer(at, 1);
  const void* end = name == nullptr ? nullptr : std::memchr(name, 0, arena_size() - at);
  if (end == nullptr) return bad_block("function name", at);
  b->name = std::string_view(reinterpret_cast<const char*>(name),
                             static_cast<const uint8_t*>(end) - name);
  return EXIT_VALUE;
}

void store_result(const ParamBlock& b, double value) {
  std::memcpy(arena_pointer(b.entry[PARAM_RESULT], 8), &value, 8);
}

// The text buffer holds PARAM_TEXT_BYTES (less where the arena ends first):
// a longer text is cut, never written past it.
void store_text(const ParamBlock& b, const char* text) {
  uint32_t at = b.entry[PARAM_TEXT_BUFFER];
  uint32_t room = arena_size() - at < PARAM_TEXT_BYTES ? arena_size() - at : PARAM_TEXT_BYTES;
  size_t length = std::strlen(text);
  if (length > room - 1) length = room - 1;
  uint8_t* buffer = arena_pointer(at, room);
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
}

// Reads the block again for the error flag, as the host expects.
int fail(uint32_t block) {
  ParamBlock b;
  if (int status = read_block(block, &b); status != EXIT_VALUE) return status;
  const int16_t flag = -1;
  std::memcpy(arena_pointer(b.entry[PARAM_ERROR_FLAG], 2), &flag, 2);
  return EXIT_FAILED;
}

// The help text's first line, which says what arguments have a meaning.
int refuse_arguments(uint32_t block, const ParamBlock& b) {
  char text[PARAM_TEXT_BYTES];
  const char* end = std::strchr(BIN_HELP_TEXT + 1, '\n');
  const auto length = static_cast<int>(end - BIN_HELP_TEXT);
  std::snprintf(text, sizeof text, "%.*s", length, BIN_HELP_TEXT);
  store_text(b, text);
  return fail(block);
}

// N a whole number >= 0, P within [0, 1], and BIN.G's p within [0, 1]; a
// NaN is none of these.  BIN.f's and BIN.F's x may be any number.
bool arguments_have_meaning(const ParamBlock& b, const double* a) {
  const bool n_whole = std::isfinite(a[0]) && a[0] >= 0 && a[0] == std::trunc(a[0]);
  const bool p_probability = a[1] >= 0 && a[1] <= 1;
  const bool g_probability = b.name != "G" || (a[2] >= 0 && a[2] <= 1);
  return n_whole && p_probability && g_probability;
}

int refuse(uint32_t block, const ParamBlock& b, const char* format) {
  char name[PARAM_TEXT_BYTES];  // more of the name could not show in the text anyway
  size_t length = b.name.size() < sizeof name ? b.name.size() : sizeof name - 1;
  std::memcpy(name, b.name.data(), length);
  name[length] = 0;
  char text[PARAM_TEXT_BYTES];
  std::snprintf(text, sizeof text, format, name);
  store_text(b, text);
  return fail(block);
}

}  // namespace

int binfun_call(uint32_t block) {
  ParamBlock b;
  if (int status = read_block(block, &b); status != EXIT_VALUE) return status;
  store_result(b, 0.0);
  if (!b.name.empty() && (b.name[0] == '?' || b.name[0] == 'X' || b.name[0] == 'x')) {
    store_text(b, BIN_HELP_TEXT);
    return fail(block);
  }
  int count = b.arg_count == 0 ? 3 : b.arg_count;
  if (count != 3) return refuse(block, b, "\nBIN.%s needs 3 arguments: n,p,variable");
  BinResult (*function)(double, double, double) = nullptr;
  if (b.name == "f") function = bin_density;
  else if (b.name == "F") function = bin_distribution;
  else if (b.name == "G") function = bin_inverse;
  else return refuse(block, b, "\nUnknown function BIN.%s");
  const uint8_t* args = arena_pointer(b.entry[PARAM_ARG_VALUES], 3 * 8);
  if (args == nullptr) return bad_block("argument values", b.entry[PARAM_ARG_VALUES], true);
  double a[3];
  std::memcpy(a, args, sizeof a);
  if (!arguments_have_meaning(b, a)) return refuse_arguments(block, b);
  BinResult r = function(a[0], a[1], a[2]);
  store_result(b, r.value);
  // A value that is no finite number fails the call as a power error does.
  return r.power_error || !std::isfinite(r.value) ? fail(block) : EXIT_VALUE;
}
