// fuzz_specs.cpp - libFuzzer target: an edit field scanned for specifications (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_specs(data, size);
  return 0;
}
