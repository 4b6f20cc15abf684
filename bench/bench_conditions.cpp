// bench_conditions.cpp - the cost of the case selection per observation, set
// against one plain value load, on a data file of 300000 observations.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "hostsim/hostsim.h"
#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"
#include "specs/specs.h"

namespace {

// Row count of the file and divisor of the time per observation. The text CASES=ORDER,1,300000 in
// main repeats the number, so the two change together.
constexpr int OBS = 300000;

std::string write_data(const std::string& dir) {
  std::vector<TmkColumn> columns = {
      {"X", '8', 8}, {"SEX", 'S', 1}, {"P", '1', 1}, {"Q", '1', 1}, {"R", '1', 1}};
  std::vector<std::vector<std::string>> rows;
  rows.reserve(OBS);
  // X is a third value that the run IND=SEX:M,F does not list, so that run has rows outside its
  // selection.
  const char* sexes[] = {"M", "F", "X"};
  // P, Q and R are the three lowest bits of i, so eight rows go through every combination: i = 5
  // gives P=1, Q=0, R=1. X repeats 0 to 6.
  for (int i = 0; i < OBS; ++i)
    rows.push_back({std::to_string(i % 7), sexes[i % 3], std::to_string(i % 2),
                    std::to_string((i / 2) % 2), std::to_string((i / 4) % 2)});
  return tmk_write_table(columns, rows, dir + "/B.TMK").message;
}

// Arena bytes and host state of one run. The caller keeps the object alive until it has called
// arena_detach.
struct Host {
  std::vector<uint8_t> memory;
  HostState state;
};

// Starts a module on a field holding the specifications; -1 on failure.
int start(Host& h, const std::string& dir, const std::string& specs, DATA_SET* ds) {
  HostConfig config;
  config.lines = {" TAB B,20", " " + specs};
  config.data_dir = dir;
  config.screen_off = true;
  std::string problem = hostsim_build_in_memory(config, &h.memory, &h.state).message;
  if (!problem.empty()) {
    std::fprintf(stderr, "bench: %s\n", problem.c_str());
    return -1;
  }
  // The order matters: the module needs the built host block, and conditions_init takes the data
  // set that data_open has filled.
  start_module(std::to_string(h.state.host_block).c_str());
  if (data_open("B", ds) != 1 || spec_init(1) < 0 || conditions_init(ds) != 1) return -1;
  return 1;
}

// ns per observation: with specs "" one load of X, else case_excluded.
double ns_per_observation(const std::string& dir, const std::string& specs, long* used) {
  Host h;
  DATA_SET ds{};
  if (start(h, dir, specs, &ds) < 0) return -1;
  *used = 0;
  double sum = 0;
  auto begin = std::chrono::steady_clock::now();
  for (int32_t j = ds.first_obs; j <= ds.last_obs; ++j) {
    if (specs.empty()) {
      double x;
      data_load(&ds, j, 0, &x);
      sum += x;
      ++*used;
    } else if (case_excluded(&ds, j) == 0) {
      ++*used;
    }
  }
  auto end = std::chrono::steady_clock::now();
  data_close(&ds);
  arena_detach();
  // The values of X are 0 to 6, so this prints nothing. Its use is to make the sum count, or the
  // compiler could drop the loads being timed.
  if (sum < 0) std::printf("%g\n", sum);
  // Divides by all observations, not by *used, so the cost of excluded ones is included.
  return std::chrono::duration<double, std::nano>(end - begin).count() / OBS;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_conditions_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  std::string problem = write_data(dir);
  if (!problem.empty()) {
    std::fprintf(stderr, "bench: %s\n", problem.c_str());
    return 1;
  }
  struct Run {
    const char* name;
    const char* specs;
  } runs[] = {
      {"one data_load, no selection", ""},
      {"IND=X,1,3", "IND=X,1,3"},
      {"IND=SEX:M,F", "IND=SEX:M,F"},
      {"CASES=ORDER,1,300000", "CASES=ORDER,1,300000"},
      {"SELECT=SP*SQ+SR", "SELECT=SP*SQ+SR SP=P SQ=Q SR=R"},
      {"IND=X,1,3 SELECT=SP*SQ+SR", "IND=X,1,3 SELECT=SP*SQ+SR SP=P SQ=Q SR=R"},
  };
  // Taken from the first run, so the entry with empty specs must stay at the head of the table.
  double base = 0;
  for (const Run& r : runs) {
    long used = 0;
    double ns = ns_per_observation(dir, r.specs, &used);
    if (base == 0) base = ns;
    std::printf("conditions  %-28s %7.1f ns per observation (%.2f x one load), %ld used\n",
                r.name, ns, ns / base, used);
  }
  // The file goes first, as remove fails on a directory that is not empty.
  std::remove((dir + "/B.TMK").c_str());
  std::remove(dir.c_str());
  return 0;
}
