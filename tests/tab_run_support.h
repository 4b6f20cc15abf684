// tab_run_support.h - a TAB run in the test process, step by step.
//
// A data file D.TMK made from CSV text (or a matrix file D.M from its
// bytes) in a fresh directory, an edit field whose first line holds the
// command (TAB D unless the lines say otherwise) and the specifications, an
// in-process host started on it; then the data set is opened and the
// specifications are collected, as tab_main does before its later steps.  Error reports wait for a
// key: with no scripted keys the wait ends at once.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tab/tab_globals.h"
#include "tests/support/test_support.h"

struct TabRun {
  std::string dir = make_temp_dir();
  std::unique_ptr<InProcessHost> host;
  bool opened = false;
  // When set, changes the bytes of D.TMK after it is made.
  std::function<void(std::string& bytes)> change_file;

  TabRun() = default;
  TabRun(const TabRun&) = delete;
  TabRun& operator=(const TabRun&) = delete;
  ~TabRun() {
    if (opened) data_close(&tab_data);
  }

  // Makes D.TMK, starts the host on the lines (line 1 the command) and runs
  // the steps up to the specifications.  The result of the first failing
  // step, or 1.
  int open(const std::string& csv, const std::vector<std::string>& lines,
           const std::vector<std::string>& types = {}, const std::string& keys = "",
           int width = 101) {
    const std::string problem = tmk_write_csv(csv, types, dir + "/D.TMK");
    EXPECT_EQ(problem, "");
    if (change_file) {
      std::string bytes = read_file(dir + "/D.TMK");
      change_file(bytes);
      write_file(dir + "/D.TMK", bytes);
    }
    return start(lines, keys, width);
  }

  // The same on a matrix file D.M of the bytes given (the command names it:
  // TAB D.M).
  int open_matrix(const std::string& bytes, const std::vector<std::string>& lines,
                  const std::string& keys = "") {
    write_file(dir + "/D.M", bytes);
    return start(lines, keys, 101);
  }

  int start(const std::vector<std::string>& lines, const std::string& keys, int width) {
    HostConfig config = field_config(lines, 1);
    config.data_dir = dir;
    config.keys = keys;
    config.width = width;
    host = std::make_unique<InProcessHost>(config);
    host->start();
    if (data_open(command_words[1], &tab_data) < 0) return -1;
    opened = true;
    if (spec_init(window_top_line + cursor_row - 1) < 0) return -2;
    return 1;
  }

  // The steps of the run from the classifiers to the pass.
  int prepare() {
    if (read_classifiers() < 0) return -3;
    if (read_weight() < 0) return -4;
    compute_cell_geometry();
    if (read_cell_spec() < 0) return -5;
    if (allocate_tables() < 0) return -6;
    compute_frequencies();
    return 1;
  }

  std::string shown() const { return host->transcript(); }
};

// The label of class s of classifier q, as the printers take it.
inline std::string class_label(int q, int s) {
  return classifier_label(tab_classifiers[q], s);
}

inline std::vector<uint32_t> counts_now() {
  return std::vector<uint32_t>(cell_counts, cell_counts + number_of_cells);
}

// A CSV of n rows from a row maker.
template <typename RowMaker>
std::string csv_rows(const std::string& header, int n, RowMaker row) {
  std::string text = header + "\n";
  for (int i = 0; i < n; ++i) {
    text += row(i);
    text += "\n";
  }
  return text;
}
