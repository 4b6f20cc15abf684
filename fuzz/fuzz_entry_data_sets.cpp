// fuzz_entry_data_sets.cpp - fuzz entries for the data-set readers: data
// files, matrix files and the tables and lists written in the edit field.
#include <cstring>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "hostlink/hostlink.h"

namespace {

constexpr int32_t LAST_FEW = 3;  // observations loaded at the end of a data set

bool has_texts(const DATA_SET* ds) { return ds->kind != KIND_DATA_LIST; }

long load_observation(DATA_SET* ds, int32_t obs, long budget) {
  long loads = 0;
  char text[256];
  for (int var = 0; var < ds->var_count && loads < budget; ++var) {
    double value = 0;
    data_load(ds, obs, var, &value);
    ++loads;
    if (!has_texts(ds)) continue;
    // A numeric field of a data file has no text; every other value has.
    if (ds->kind == KIND_DATA_FILE && ds->var_types[var][0] != 'S') continue;
    if (ds->kind == KIND_MATRIX_FILE && var != 0) continue;
    text[0] = 0;
    data_alpha_load(ds, obs, var, text);
    if (std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();  // not terminated
    ++loads;
  }
  return loads;
}

// Every variable looked up by its own name and by number.
void find_every_variable(DATA_SET* ds) {
  for (int var = 0; var < ds->var_count && var < 64; ++var) {
    if (ds->var_names && ds->var_names[var]) varfind(ds, ds->var_names[var]);
  }
  char number[16];
  std::snprintf(number, sizeof number, "#%d", ds->var_count);
  varfind(ds, number);
  find_activated(ds, '-');
}

// A data-set name from the first DATA definition line, else D.
std::string defined_name(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::vector<char> work(line.begin(), line.end());
    work.push_back('\0');
    if (work.size() < 2) continue;
    char* words[3];
    if (split_words(work.data() + 1, words, 3) < 2 || std::strcmp(words[0], "DATA") != 0) continue;
    std::string name = words[1];
    if (!name.empty() && name.back() == ':') name.pop_back();
    if (!name.empty() && name.size() < 64) return name;
  }
  return "D";
}

}  // namespace

long fuzz_load_all(DATA_SET* ds) {
  long loads = 0;
  const int32_t first = ds->first_obs, last = ds->last_obs;
  if (first < 1 || last < first) return 0;
  // Bounded by observations too: a data set without variables loads nothing.
  long visited = 0;
  for (int32_t obs = first; obs <= last && loads < FUZZ_MAX_LOADS && visited < FUZZ_MAX_LOADS;
       ++obs, ++visited) {
    loads += load_observation(ds, obs, FUZZ_MAX_LOADS - loads);
    if (obs == INT32_MAX) return loads;
  }
  // The last observations, however many there are (their offsets are the largest).
  const int32_t tail = last - first < LAST_FEW ? first : last - LAST_FEW + 1;
  for (int32_t obs = tail; obs <= last; ++obs) {
    loads += load_observation(ds, obs, FUZZ_MAX_LOADS);
    if (obs == INT32_MAX) break;
  }
  return loads;
}

int fuzz_command_line(const char* const* lines, int count) {
  for (int j = 0; j < count; ++j) {
    const char* p = lines[j];
    if (*p) ++p;  // the control column
    while (*p == ' ' || *p == ',') ++p;
    if (std::strncmp(p, "TAB", 3) == 0 && (p[3] == ' ' || p[3] == ',' || p[3] == 0)) return j + 1;
  }
  return 1;
}

int fuzz_data_file(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = {" TAB D"};
  FuzzHost host;
  if (!fuzz_host_start(&host, fuzz_config(lines, 1), lines)) return 0;
  if (!fuzz_write_scratch("D.TMK", data, size)) return 0;
  // The open's options come from the last byte (the header is at the front).
  const uint8_t options = size > 0 ? data[size - 1] : 0;
  DATA_SET ds{};
  if (data_open_ex("D", &ds, options & 1, (options >> 1) & 1, (options >> 2) & 1, 0) > 0) {
    fuzz_load_all(&ds);
    find_every_variable(&ds);
    if (ds.file.text_lines)
      for (int k = 0; k < ds.file.text_count; ++k) (void)std::strlen(ds.file.text_lines[k]);
  }
  data_close(&ds);
  return 0;
}

int fuzz_matrix_file(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = {" TAB M.M"};
  FuzzHost host;
  if (!fuzz_host_start(&host, fuzz_config(lines, 1), lines)) return 0;
  if (!fuzz_write_scratch("M.M", data, size)) return 0;
  DATA_SET ds{};
  if (data_open("M.M", &ds) > 0) {
    fuzz_load_all(&ds);
    find_every_variable(&ds);
  }
  data_close(&ds);
  return 0;
}

int fuzz_edit_data(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = fuzz_lines(data, size);
  FuzzHost host;
  if (!fuzz_host_start(&host, fuzz_config(lines, 1), lines)) return 0;
  const std::string name = defined_name(lines);
  DATA_SET ds{};
  if (data_open(name.c_str(), &ds) > 0) {
    fuzz_load_all(&ds);
    find_every_variable(&ds);
  }
  data_close(&ds);
  return 0;
}
