// fuzz_binfun.cpp - libFuzzer target: binfun's param block (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_binfun(data, size);
  return 0;
}
