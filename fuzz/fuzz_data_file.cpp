// fuzz_data_file.cpp - libFuzzer target: a data file opened and every value loaded (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_data_file(data, size);
  return 0;
}
