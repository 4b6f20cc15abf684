// fuzz_edit_data.cpp - libFuzzer target: an edit-field table or list opened and loaded (fuzz_entries.h).
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_edit_data(data, size);
  return 0;
}
