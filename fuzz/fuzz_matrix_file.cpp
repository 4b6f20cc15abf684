// fuzz_matrix_file.cpp - libFuzzer target: a matrix file opened and loaded (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_matrix_file(data, size);
  return 0;
}
