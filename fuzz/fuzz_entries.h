// fuzz_entries.h - the bodies of the fuzz targets.
//
// Each entry takes one input and drives the real code with it through a
// fresh in-memory host.  The libFuzzer targets (fuzz_<name>.cpp) call them,
// and so does the test that replays fuzz/regressions/<name>/ and the seed
// corpora without libFuzzer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/dataset.h"

int fuzz_data_file(const uint8_t* data, size_t size);    // a data file opened and loaded
int fuzz_matrix_file(const uint8_t* data, size_t size);  // a matrix file opened and loaded
int fuzz_specs(const uint8_t* data, size_t size);        // an edit field scanned for specifications
int fuzz_edit_data(const uint8_t* data, size_t size);    // an edit-field table or list
int fuzz_tab_run(const uint8_t* data, size_t size);      // a whole TAB run on an edit field
int fuzz_binfun(const uint8_t* data, size_t size);       // binfun's param block
int fuzz_tmk_import(const uint8_t* data, size_t size);   // an SPSS, Stata or SAS file imported

struct FuzzEntry {
  const char* name;  // the target's name without "fuzz_"
  int (*run)(const uint8_t* data, size_t size);
};
inline constexpr FuzzEntry FUZZ_ENTRIES[] = {
    {"data_file", fuzz_data_file}, {"matrix_file", fuzz_matrix_file},
    {"specs", fuzz_specs},         {"edit_data", fuzz_edit_data},
    {"tab_run", fuzz_tab_run},     {"binfun", fuzz_binfun},
    {"tmk_import", fuzz_tmk_import},
};

// Loads values of every variable of an open data set, as a number and (where
// the kind has texts) as a text: the first observations and the last few,
// at most FUZZ_MAX_LOADS values in all.  Returns the number of loads.
long fuzz_load_all(DATA_SET* ds);
// The line of the command: the first whose first word is TAB, else line 1.
int fuzz_command_line(const char* const* lines, int count);
