// fuzz_entry_tab_run.cpp - fuzz entry for a whole TAB run: tab_main on a
// fuzzed edit field, over the scratch directory's data and matrix files and
// whatever tables and lists the field defines.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "tab/tab_globals.h"

int fuzz_tab_run(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = fuzz_lines(data, size);
  std::vector<const char*> texts;
  for (const std::string& line : lines) texts.push_back(line.c_str());
  const int command = fuzz_command_line(texts.data(), static_cast<int>(texts.size()));
  FuzzHost host;
  if (!fuzz_host_build(&host, fuzz_config(lines, command), lines)) return 0;
  std::string address = fuzz_address(host);
  char program[] = "tab";
  char* argv[] = {program, address.data(), nullptr};
  std::memset(&tab_data, 0, sizeof tab_data);
  tab_main(2, argv);
  // A run that failed left its data set open, as the program's end would
  // release it; close it here (closing twice is harmless).
  data_close(&tab_data);
  return 0;
}
