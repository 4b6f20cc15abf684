// table_test_support.h - a classification prepared the way the TAB pass
// leaves it (names, labels, class counts, label positions, cell arrays) and
// an in-process host to print it into, for the table printer tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tab/tab_globals.h"
#include "tests/support/test_support.h"

struct TestClassifier {
  std::string name;
  std::vector<std::string> labels;
};

// The label table holds one unused entry before each classifier's labels,
// so label_skip is 1 everywhere and a printer that ignores it shows it.
struct TestClassification {
  std::vector<std::string> names;
  std::vector<std::string> labels;
  std::vector<char*> name_pointers;
  std::vector<char*> label_pointers;
  int16_t class_counts[MAX_CLASSIFIERS] = {};
  int16_t label_first[MAX_CLASSIFIERS] = {};
  int16_t label_skip[MAX_CLASSIFIERS] = {};
  int count = 0;

  explicit TestClassification(const std::vector<TestClassifier>& classifiers) {
    count = static_cast<int>(classifiers.size());
    for (int q = 0; q < count; ++q) {
      names.push_back(classifiers[q].name);
      class_counts[q] = static_cast<int16_t>(classifiers[q].labels.size());
      label_first[q] = static_cast<int16_t>(labels.size());
      label_skip[q] = 1;
      labels.push_back("?unused?");
      for (const auto& label : classifiers[q].labels) labels.push_back(label);
    }
    for (auto& name : names) name_pointers.push_back(name.data());
    for (auto& label : labels) label_pointers.push_back(label.data());
  }
};

// COL with 300 classes c0 .. c299 over the columns, ROW with r1 and r2 down
// the rows: a table far wider than any result width.
inline TestClassification wide_classification() {
  std::vector<std::string> labels;
  for (int i = 0; i < 300; ++i) labels.push_back("c" + std::to_string(i));
  return TestClassification({{"COL", labels}, {"ROW", {"r1", "r2"}}});
}

// A host with an edit field of blank lines (the command on line 1).
inline HostConfig table_host_config(int lines = 60) {
  HostConfig config;
  config.lines.assign(lines, std::string(" "));
  config.lines[0] = " TAB DATA,10";
  config.edit_lines = lines;
  config.command_line = 1;
  config.screen_off = true;
  config.interrupt_check = false;
  return config;
}

// An in-process host built from the configuration and started on it.
struct Started {
  InProcessHost host;
  explicit Started(const HostConfig& config) : host(config) { host.start(); }
};

// Edit line j (from 1) without its control column; "" past the used lines.
inline std::string edit_text(const InProcessHost& host, unsigned j) {
  const auto lines = host.edit_lines();
  if (j == 0 || j > lines.size() || lines[j - 1].empty()) return "";
  return lines[j - 1].substr(1);
}

inline char control_char(const InProcessHost& host, unsigned j) {
  const auto lines = host.edit_lines();
  if (j == 0 || j > lines.size() || lines[j - 1].empty()) return ' ';
  return lines[j - 1][0];
}

// Lines first .. first + count - 1 without their control columns.
inline std::vector<std::string> edit_texts(const InProcessHost& host, unsigned first, unsigned count) {
  std::vector<std::string> texts;
  for (unsigned j = first; j < first + count; ++j) texts.push_back(edit_text(host, j));
  return texts;
}
