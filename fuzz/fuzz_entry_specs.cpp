// fuzz_entry_specs.cpp - fuzz entry for the specification table: an edit
// field scanned around its command line and every specification looked up.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "hostlink/hostlink.h"
#include "specs/specs.h"

namespace {

const char* const KEYWORDS[] = {"VARIABLES", "RESULTS", "IND",    "CASES", "SELECT",
                                "WEIGHT",    "CELL",    "*GLOBAL*", "",    "="};

void check_entry(int i) {
  if (spec_names[i] == nullptr || spec_values[i] == nullptr) __builtin_trap();
  // Names and values lie in the text space and are terminated there.
  const char* end = spec_text + spec_text_size;
  for (const char* s : {spec_names[i], spec_values[i]}) {
    if (s < spec_text || s >= end || std::memchr(s, 0, size_t(end - s)) == nullptr)
      __builtin_trap();
  }
  if (spec_find(spec_names[i]) < 0) __builtin_trap();  // every stored name is found
}

}  // namespace

int fuzz_specs(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = fuzz_lines(data, size);
  std::vector<const char*> texts;
  for (const std::string& line : lines) texts.push_back(line.c_str());
  const int command = fuzz_command_line(texts.data(), static_cast<int>(texts.size()));
  FuzzHost host;
  if (!fuzz_host_start(&host, fuzz_config(lines, command), lines)) return 0;
  if (spec_init(window_top_line + cursor_row - 1) < 0) return 0;
  for (int i = 0; i < spec_count; ++i) check_entry(i);
  for (const char* keyword : KEYWORDS) {
    int k = spec_find(keyword);
    if (k >= 0) (void)std::strlen(spec_values[k]);
  }
  return 0;
}
