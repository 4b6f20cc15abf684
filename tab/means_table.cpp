// means_table.cpp - the TAB table of a CELL variable by cells: counts with
// means and standard deviations (FMS), sums (SUM), or counts with sums (FSUM).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "tab/tab.h"
#include "tab/table_layout.h"

namespace {

// Everything one row of the classification needs besides the layout.
struct CELL_VALUES {
  const uint32_t* counts;
  const double* sums;
  const double* squares;
  const double* weights;  // the exact sums of the weights, or none (unweighted: the counts)
  const char* mask;
  int stat;  // 0 FMS, 1 SUM, 2 FSUM
};

int lines_per_row(int stat) { return stat == 0 ? 3 : stat == 1 ? 1 : 2; }

int value_width(const char* mask) {
  return mask[0] != 0 ? static_cast<int>(strlen(mask)) : accuracy + 2;
}

void value_text(double value, const char* mask, char* out) {
  if (mask[0] != 0) format_by_mask(value, mask, out);
  else format_by_width(value, accuracy + 2, out);
}

// The standard deviation of values of total weight n (their number, without
// WEIGHT) from their sum and sum of squares, both weighted.  A variance that
// rounding takes just below zero (all values equal) is 0.
double standard_deviation(double n, double sum, double squares) {
  const double variance = (squares - sum * sum / n) / (n - 1.0);
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

// The digits of the largest count shown within the line.
int widest_count(const TABLE_LAYOUT* t, const uint32_t* counts) {
  const uint64_t shown = reaching_columns(t);
  uint32_t largest = 0;
  for (uint64_t r = 0; r < t->rows; ++r)
    for (uint64_t c = 0; c < shown; ++c) largest = std::max(largest, counts[cell_index(t, c, r)]);
  return digit_count(largest);
}

enum class ROW_LINE { COUNT, VALUE, SD };

// The text of one cell on one of the lines of its row.
void cell_text(const CELL_VALUES& v, uint64_t cell, ROW_LINE kind, char* out) {
  const uint32_t count = v.counts[cell];
  // the means and SDs divide by the weight itself, not by the truncated count
  const double n = v.weights != nullptr ? v.weights[cell] : static_cast<double>(count);
  const double sum = v.sums[cell];
  switch (kind) {
    case ROW_LINE::COUNT: snprintf(out, VALUE_BYTES, "%u", static_cast<unsigned>(count)); break;
    case ROW_LINE::VALUE:
      if (v.stat != 0) value_text(sum, v.mask, out);
      else if (!(n > 0)) snprintf(out, VALUE_BYTES, "-");
      else value_text(sum / n, v.mask, out);
      break;
    case ROW_LINE::SD:
      if (!(n > 1)) snprintf(out, VALUE_BYTES, "-");
      else value_text(standard_deviation(n, sum, v.squares[cell]), v.mask, out);
      break;
  }
}

// Fills the value columns of row r into the line and outputs it; the line
// is then a fresh blank one.
void print_row_line(const TABLE_LAYOUT* t, const CELL_VALUES& v, uint64_t r, ROW_LINE kind,
                    char* line, const char* output_name, unsigned* edit_line) {
  static const char* const names[] = {"", "Mean", "SD  "};
  const char* name = kind == ROW_LINE::VALUE && v.stat != 0 ? "Sum " : names[static_cast<int>(kind)];
  place_at(name, line, name_column_position(t));
  char text[VALUE_BYTES];
  for (uint64_t c = 0; c < t->columns; ++c) {
    const long long end = value_column_end(t, c);
    if (end > LINE_BYTES + VALUE_BYTES) break;  // nothing more reaches the line
    cell_text(v, cell_index(t, c, r), kind, text);
    place_right(text, line, end);
  }
  *edit_line = emit_line(line, output_name, *edit_line);
  clear_line_buffer(line);
}

}  // namespace

int print_means_table(const char* table_name, unsigned first_line, const char* output_name,
                      int classifier_count, const int16_t* class_counts, const int16_t* label_first,
                      const int16_t* label_skip, const uint32_t* cell_counts, uint32_t n_total,
                      uint32_t n_missing, char* const* classifier_names, char* const* class_labels,
                      int column_classifiers, int count_width, const char* cell_name,
                      const char* cell_mask, const double* cell_sums, const double* cell_squares,
                      int cell_stat, const double* cell_weights) {
  const CELL_VALUES values{cell_counts,
                           cell_sums,
                           cell_squares,
                           cell_weights,
                           cell_mask ? cell_mask : "",
                           cell_stat == 1 || cell_stat == 2 ? cell_stat : 0};
  TABLE_LAYOUT t;
  layout_init(&t, classifier_count, class_counts, label_first, label_skip, classifier_names,
              class_labels, column_classifiers, 4);
  layout_set_column_width(&t, count_width, value_width(values.mask));
  if (values.stat != 1) layout_widen(&t, widest_count(&t, cell_counts));
  open_output(output_name);

  unsigned edit_line = first_line;
  char line[LINE_BYTES];
  TABLE_LABELS labels;
  if (first_line != 0)
    labels = mark_table_lines(first_line, static_cast<uint64_t>(first_line) +
                                              static_cast<uint64_t>(t.column_classifiers) + 1 +
                                              lines_per_row(values.stat) * t.rows);
  static const char* const codes[] = {"FMS", "SUM", "FSUM"};
  format_heading(line, table_name, first_line, labels, codes[values.stat], n_total, n_missing);
  const size_t used = strlen(line);
  snprintf(line + used, LINE_BYTES - used, "%s%.8s",
           values.stat == 0 ? " Mean and SD of " : " Sums of ", cell_name ? cell_name : "");
  edit_line = emit_line(line, output_name, edit_line);

  for (int q = 0; q < t.column_classifiers; ++q) {
    build_column_heading(&t, q, line);
    edit_line = emit_line(line, output_name, edit_line);
  }
  build_row_classifier_line(&t, line);
  edit_line = emit_line(line, output_name, edit_line);

  row_labels_reset(&t);
  for (uint64_t r = 0; r < t.rows; ++r) {
    clear_line_buffer(line);
    place_row_labels(&t, line);
    if (values.stat != 1) print_row_line(&t, values, r, ROW_LINE::COUNT, line, output_name, &edit_line);
    print_row_line(&t, values, r, ROW_LINE::VALUE, line, output_name, &edit_line);
    if (values.stat == 0) print_row_line(&t, values, r, ROW_LINE::SD, line, output_name, &edit_line);
    row_labels_advance(&t);
  }

  clear_line_buffer(line);
  edit_line = emit_line(line, output_name, edit_line);
  close_output(output_name);
  return first_line != 0 ? static_cast<int>(edit_line) : 1;
}
