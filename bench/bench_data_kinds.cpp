// bench_data_kinds.cpp - nanoseconds per value load (data_load) for the
// kinds held in the edit field or a matrix file, beside a data file of the
// same values: an edit-field table without and with a mask, a data list and
// a matrix file.  Each pass loads both variables of every observation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "data/matrix_file_format.h"
#include "hostsim/hostsim.h"
#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"

namespace {

constexpr int OBS = 30000;  // edit lines are 16-bit: a field of 30,000 rows
constexpr int MATRIX_OBS = 300000;

// At most 96, and value_b at most 12. Two characters are the limit that table_field relies on, as
// it pads to three with 3 - size(), which would wrap around for a longer text.
std::string value_a(int i) { return std::to_string(i % 97); }
std::string value_b(int i) { return std::to_string((i * 7) % 13); }

std::vector<std::string> table_field(bool masked) {
  // the command takes line 1: the definition stands on line 2
  std::vector<std::string> lines{masked ? " DATA T 5 END 3 4" : " DATA T", " A   B"};
  if (masked) lines.push_back(" ### ###");
  for (int i = 0; i < OBS; ++i) {
    std::string a = value_a(i), b = value_b(i);
    // Right-aligns both values under the two ### groups of the mask: i = 100 gives 3 and 11, each
    // padded to three characters.
    lines.push_back(" " + std::string(3 - a.size(), ' ') + a + " " +
                    std::string(3 - b.size(), ' ') + b);
  }
  lines.push_back("");
  return lines;
}

// The names stand in the definition itself, so the values follow at once, without a line of names
// or a mask.
std::vector<std::string> list_field() {
  std::vector<std::string> lines{" DATA T:(A,B)"};
  for (int i = 0; i < OBS; ++i) lines.push_back(" " + value_a(i) + " " + value_b(i));
  lines.push_back("");
  return lines;
}

std::string write_matrix(const std::string& path) {
  MatrixFileHeader header;
  header.rows = MATRIX_OBS;
  header.cols = 2;
  std::string bytes = matrix_file_header_encode(header);
  // One name of 8 characters for each of the header.cols columns, padded with blanks.
  bytes += "A       B       ";
  for (int i = 0; i < MATRIX_OBS; ++i) {
    std::string label = std::to_string(i + 1);
    // Pads the row label to 8 characters. The longest, 300000, has six, so none is cut. With two
    // doubles behind it a row takes 24 bytes.
    label.resize(8, ' ');
    bytes += label;
    // The formulas of value_a and value_b again, as binary numbers. They have to change together
    // for the kinds to stay comparable.
    double v[2] = {double(i % 97), double((i * 7) % 13)};
    bytes.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot write " + path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return "";
}

struct Host {
  std::vector<uint8_t> memory;
  HostState state;
};

int start(Host& h, const std::vector<std::string>& lines, const std::string& dir) {
  HostConfig config;
  config.lines = lines;
  config.lines.insert(config.lines.begin(), " TAB T,1");
  config.data_dir = dir;
  config.screen_off = true;
  config.interrupt_check = false;
  config.command_line = 1;
  std::string problem = hostsim_build_in_memory(config, &h.memory, &h.state).message;
  if (!problem.empty()) {
    std::fprintf(stderr, "bench: %s\n", problem.c_str());
    return -1;
  }
  start_module(std::to_string(h.state.host_block).c_str());
  return 1;
}

// The best of three passes, ns per value; check receives the sum of values.
double ns_per_value(const char* name, const std::vector<std::string>& lines,
                    const std::string& dir, double* check) {
  Host h;
  if (start(h, lines, dir) < 0) return -1;
  DATA_SET ds{};
  // The same call opens every kind: the name and the lines of the field decide whether a file, a
  // table or a list is read.
  if (data_open(name, &ds) != 1) return -1;
  double best = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    // Starts again at zero for each pass, so check holds the sum of one pass, not of three.
    double sum = 0, v = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t j = ds.first_obs; j <= ds.last_obs; ++j)
      for (int k = 0; k < ds.active_count; ++k) {
        data_load(&ds, j, ds.active_vars[k], &v);
        sum += v;
      }
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    // The range includes last_obs, hence the + 1: 30,000 observations of two variables make 60,000
    // values.
    best = std::min(best, ns / (double(ds.last_obs - ds.first_obs + 1) * ds.active_count));
    *check = sum;
  }
  data_close(&ds);
  return best;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/bench_kinds_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  std::vector<TmkColumn> columns = {{"A", '8', 8}, {"B", '8', 8}};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < OBS; ++i) rows.push_back({value_a(i), value_b(i)});
  std::string why = tmk_write_table(columns, rows, std::string(dir) + "/T.TMK").message;
  if (why.empty()) why = write_matrix(std::string(dir) + "/T.M");
  if (!why.empty()) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    return 1;
  }
  struct Run {
    const char* what;
    const char* name;
    std::vector<std::string> lines;
  } runs[] = {
      {"data file (30,000 obs)", "T", {}},
      {"edit-field table, words", "T", table_field(false)},
      {"edit-field table, mask", "T", table_field(true)},
      {"edit-field list", "T", list_field()},
      {"matrix file (300,000 obs)", "T.M", {}},
  };
  std::printf("%-28s %10s %14s\n", "kind", "ns/value", "sum of values");
  // The first four kinds hold the same 30,000 rows, whose values add up to 1,619,045, so a
  // different sum among them means a kind was misread. The matrix file has ten times the rows and
  // its own sum.
  for (const auto& r : runs) {
    double check = 0;
    double ns = ns_per_value(r.name, r.lines, dir, &check);
    std::printf("%-28s %10.1f %14.0f\n", r.what, ns, check);
  }
  // Both files must be gone before the directory can be removed.
  std::remove((std::string(dir) + "/T.TMK").c_str());
  std::remove((std::string(dir) + "/T.M").c_str());
  std::remove(dir);
  return 0;
}
