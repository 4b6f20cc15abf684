// fuzz_tab_run.cpp - libFuzzer target: a whole TAB run on a fuzzed edit field (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_tab_run(data, size);
  return 0;
}
