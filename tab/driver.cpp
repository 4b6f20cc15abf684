// driver.cpp - the TAB command: its steps in their fixed order, and the tables.
//
// tab_main checks the output line before it opens the data set, opens the
// data set before it collects the specifications, and gives up at the first
// step that fails (that step has shown its report).  print_results chooses
// the tables, names them and places each after the one before.
//
// Exit status: 0 after a normal end and after a reported error; 1 only when
// the program is ended from within (a confirmed interruption, or a coded
// error of the case selection in run mode 2).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tab/tab_globals.h"
#include "tab/table_layout.h"
#include "text/text.h"

DATA_SET tab_data;

namespace {

constexpr int TABLE_NAME_BYTES = 64;

// The integer value of a text: white space, a sign, digits; 0 if none; held
// in 16 bits.
int integer_value(const char* text) {
  const int64_t v = text_integer_saturating(text, 32768, Lead::white_space);
  return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767));
}

int column_classifier_count() {
  int g = classifier_count == 1 ? 0 : 1;
  if (command_word_count > 3) g = integer_value(command_words[3]);
  if (g < 0 || g > classifier_count) g = 1;
  return g;
}

// With WEIGHT, what the structured form says of the weights.
void note_weights(TAB_TABLE* t) {
  t->weighted = weight_var >= 0;
  t->weight_total = weight_total;
  t->weights_whole = !weights_fractional;
}

CELL_STAT cell_statistic() {
  return cell_stat == 1 ? CELL_STAT::sums : cell_stat == 2 ? CELL_STAT::counts_and_sums : CELL_STAT::means;
}

const char* data_kind_name(int kind) {
  switch (kind) {
    case KIND_DATA_FILE: return "data file";
    case KIND_MATRIX_FILE: return "matrix file";
    case KIND_EDIT_TABLE: return "edit table";
    case KIND_DATA_LIST: return "data list";
    default: return "";
  }
}

// What the run read, for the structured form of its tables.
TAB_SOURCE run_source() {
  TAB_SOURCE source;
  source.data_name = command_words[1];
  source.data_kind = data_kind_name(tab_data.kind);
  if (tab_data.kind == KIND_DATA_FILE) source.data_file = tab_data.file.path;
  if (tab_data.kind == KIND_MATRIX_FILE) source.data_file = tab_data.matrix.path;
  source.observations = tab_data.obs_count;
  std::vector<const char*> names = {"VARIABLES"};
  for (int q = 0; q < classifier_count; ++q) names.push_back(classifier_names[q]);
  for (const char* name : {"RESULTS", "WEIGHT", "CELL", "IND", "CASES", "SELECT"})
    names.push_back(name);
  for (const char* name : names) {
    const int k = spec_find(name);
    bool known = false;
    for (const auto& [n, v] : source.specifications) known = known || n == name;
    if (k >= 0 && !known) source.specifications.emplace_back(name, spec_values[k]);
  }
  if (weight_var >= 0) source.weight = std::string(text_trim_right(tab_data.var_names[weight_var]));
  source.selected = case_selection_active();
  return source;
}

int print_means(int g, int h) {
  char name[TABLE_NAME_BYTES];
  make_table_name(name, command_words[1], 1);
  const char* cell_name = cell_var == CELL_CONSTANT_ONE ? "1" : tab_data.var_names[cell_var];
  TAB_TABLE table = make_means_table(name, classifier_count, tab_classifiers, g, cell_counts, n_total,
                                     n_missing, cell_name, cell_mask, cell_sums, cell_squares,
                                     cell_statistic(), cell_weights);
  const TAB_SOURCE source = run_source();
  table.source = &source;
  note_weights(&table);
  const int r = print_means_lines(&table, static_cast<unsigned>(result_line), output_file_name, h);
  if (r >= 0) record_table(table);
  return r;
}

}  // namespace

void make_table_name(char* buffer, const char* word, int number) {
  // The name holds at most 63 characters; a long data word is cut so that
  // the table's number always stays.
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", number);
  const int room = TABLE_NAME_BYTES - 1 - n;
  std::snprintf(buffer, TABLE_NAME_BYTES, "%.*s%s", room, word, digits);
}

int print_results() {
  const int g = column_classifier_count();
  const int h = digit_count(n_total);
  const int r = spec_find("RESULTS");
  const char* results = r >= 0 ? spec_values[r] : "";
  int sum_option = 0;
  if (std::strstr(results, "CSUM") != nullptr) sum_option = 1;
  if (std::strstr(results, "RSUM") != nullptr) sum_option += 2;
  const auto sums = static_cast<SUM_OPTION>(sum_option);

  if (cell_var >= 0) return print_means(g, h);

  static const char* const percent_keywords[] = {"C%", "R%", "T%"};
  const TAB_SOURCE source = run_source();
  char name[TABLE_NAME_BYTES];
  int table = 1;
  int last = 0;
  for (int kind = 0; kind <= 3; ++kind) {
    if (kind > 0 && std::strstr(results, percent_keywords[kind - 1]) == nullptr) continue;
    make_table_name(name, command_words[1], table++);
    TAB_TABLE t = make_frequency_table(name, classifier_count, tab_classifiers, g, cell_counts,
                                       n_total, n_missing, sums, static_cast<TABLE_KIND>(kind));
    t.source = &source;
    t.cell_weights = cell_weights;
    note_weights(&t);
    last = print_frequency_lines(&t, static_cast<unsigned>(result_line), output_file_name, h);
    if (last >= 0) record_table(t);
    if (result_line != 0 && last > 1) result_line = last;
  }
  return last;
}

int tab_main(int argc, char** argv) {
  if (argc < 2) return 0;
  start_module(argv[1]);
  if (command_word_count < 2) {
    error_report("\nUsage: TAB <data>,L");
    return 0;
  }
  result_line = 0;
  if (command_word_count > 2) {
    result_line = static_cast<int>(resolve_line_label(command_words[2], 1, 1));
    if (result_line == 0) return 0;
  }
  if (data_open(command_words[1], &tab_data) < 0) return 0;
  if (spec_init(window_top_line + cursor_row - 1) < 0) {
    error_report("\nToo many specifications!");
    return 0;
  }
  if (conditions_init(&tab_data) < 0) return 0;
  if (read_classifiers() < 0) return 0;
  if (read_weight() < 0) return 0;
  compute_cell_geometry();
  if (read_cell_spec() < 0) return 0;
  if (allocate_tables() < 0) return 0;
  compute_frequencies();
  if (print_results() < 0) return 0;
  data_close(&tab_data);
  return 0;
}
