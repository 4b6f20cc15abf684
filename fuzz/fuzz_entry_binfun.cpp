// fuzz_entry_binfun.cpp - fuzz entry for binfun's param block (placeholder
// until binfun's library functions can be called in-process).
#include "fuzz/fuzz_entries.h"

int fuzz_binfun(const uint8_t*, size_t) { return 0; }
