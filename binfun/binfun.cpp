// binfun.cpp - the binfun program: finds the host's arena and serves one BIN call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "binfun/binfun.h"
#include "protocol/arena.h"
#include "text/text.h"

// The block's address as the text-to-long conversion of a 32-bit long reads
// it: blanks and a sign first, digits up to the first non-digit, and a number
// beyond the range of a long held at its largest or smallest value.
uint32_t bin_address_from_text(const char* text) {
  int64_t value = text_integer_saturating(text, int64_t{1} << 31, Lead::white_space);
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

int binfun_main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "binfun: no param block address; binfun is started by a host (see edhost bin)\n");
    return 2;
  }
  if (!arena_attach_from_environment()) return 2;
  return binfun_call(bin_address_from_text(argv[1]));
}
