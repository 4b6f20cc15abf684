// fuzz_tmk_import.cpp - libFuzzer target: another program's file imported by tmk (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_tmk_import(data, size);
  return 0;
}
