// frequency_table.cpp - the TAB frequency table: counts or percentages by
// cells, with column and row sums and the chi-square test of two-way tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "hostlink/hostlink.h"
#include "tab/tab.h"
#include "tab/table_layout.h"

// The line becomes result_width blanks and a terminating zero, so its strlen is the printable
// width, the bound place_text works within. The clamp keeps the zero inside a buffer of
// LINE_BYTES, which the caller must provide; a negative width gives an empty line.
void clear_line_buffer(char* buffer) {
  const int width = std::clamp(result_width, 0, LINE_BYTES - 1);
  memset(buffer, ' ', width);
  buffer[width] = 0;
}

// Overwrites characters inside the line's present length and leaves its terminating zero where it
// was, so the line must be filled first (clear_line_buffer). Text past the end is cut: "abcd" at
// position 8 of a 10-character line leaves "ab" in positions 8 and 9.
void place_text(const char* text, char* line, int position) {
  const size_t length = strlen(line);
  // A negative position turns into a huge unsigned number here and so places nothing, like one
  // past the end.
  if (static_cast<size_t>(static_cast<unsigned>(position)) > length) return;
  for (size_t i = static_cast<unsigned>(position); *text != 0 && i < length; ++i) line[i] = *text++;
}

// The result points into the text given, so it is valid as long as that text is; a text of blanks
// alone gives its terminating zero.
const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

namespace {

template <typename T>
std::unique_ptr<T[]> try_allocate(uint64_t count) {
  // The elements start at zero, which the totals summed into them rely on. A count of 0 still asks
  // for one element, and a failed allocation gives null instead of an exception, so callers must
  // test the result.
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]());
}

// A count in "%u", or a percentage by PERCENT_MASK.
void count_text(uint64_t value, char* out) {
  snprintf(out, VALUE_BYTES, "%llu", static_cast<unsigned long long>(value));
}
void percent_text(double value, char* out) { format_by_mask(value, PERCENT_MASK, out); }

// The texts of a cell, of a row's sum, of a column's sum and of the corner:
// counts, or percentages.
void cell_text(const TAB_TABLE& table, uint64_t c, uint64_t r, char* out) {
  if (table.kind == TABLE_KIND::counts) count_text(table.counts[table_cell(table, c, r)], out);
  else percent_text(table_cell_value(table, c, r), out);
}
void row_sum_text(const TAB_TABLE& table, uint64_t r, char* out) {
  if (table.kind == TABLE_KIND::counts) count_text(table_row_total(table, r), out);
  else percent_text(table_row_sum_value(table, r), out);
}
void column_sum_text(const TAB_TABLE& table, uint64_t c, char* out) {
  if (table.kind == TABLE_KIND::counts) count_text(table_column_total(table, c), out);
  else percent_text(table_column_sum_value(table, c), out);
}
void corner_text(const TAB_TABLE& table, char* out) {
  // The corner of a percentage table is the constant 100, not a sum of the rounded percentages
  // shown.
  if (table.kind == TABLE_KIND::counts) count_text(table.grand, out);
  else percent_text(100.0, out);
}

// The widest value the table shows within the line, cells, sums and
// totals alike: the digits of the largest count, or the length of the
// largest percentage by "###.#".
int widest_value(const TABLE_LAYOUT* t, const TAB_TABLE& table) {
  // Columns that do not reach the line are left out, so a large value nobody sees does not widen
  // the columns. The layout must therefore have its column width before this is called.
  const uint64_t shown = reaching_columns(t);
  const bool sum_column = has_row_sums(table.sums) && sum_column_reaches(t);
  double largest = 0;
  for (uint64_t r = 0; r < t->rows; ++r) {
    for (uint64_t c = 0; c < shown; ++c) largest = std::max(largest, table_cell_value(table, c, r));
    if (sum_column) largest = std::max(largest, table_row_sum_value(table, r));
  }
  if (has_column_sums(table.sums)) {
    for (uint64_t c = 0; c < shown; ++c)
      largest = std::max(largest, table_column_sum_value(table, c));
    if (sum_column) largest = std::max(largest, table_corner_value(table));
  }
  // The largest count 1234 gives 4. A percentage is formatted and measured instead, since its
  // length comes from the mask.
  if (table.kind == TABLE_KIND::counts) return digit_count(static_cast<uint64_t>(largest));
  char text[VALUE_BYTES];
  percent_text(largest, text);
  return static_cast<int>(strlen(text));
}

// One line per column classifier. The heading "sum" goes on the last of them, directly above the
// values, at the end of column t->columns, the one after the last class column.
void print_column_headings(const TABLE_LAYOUT* t, const TAB_TABLE& table, const char* output_name,
                           unsigned* edit_line) {
  char line[LINE_BYTES];
  const int g = t->column_classifiers;
  for (int q = 0; q < g; ++q) {
    build_column_heading(t, q, line);
    if (q == g - 1 && has_row_sums(table.sums))
      place_right("sum", line, value_column_end(t, t->columns));
    *edit_line = emit_line(line, output_name, *edit_line);
  }
}

// The layout is not const because it keeps the position in the row labels: reset before the first
// row, advanced after each one. Skipping an advance would print the labels of the wrong row.
void print_rows(TABLE_LAYOUT* t, const TAB_TABLE& table, const char* output_name,
                unsigned* edit_line) {
  char line[LINE_BYTES];
  char text[VALUE_BYTES];
  row_labels_reset(t);
  for (uint64_t r = 0; r < t->rows; ++r) {
    clear_line_buffer(line);
    place_row_labels(t, line);
    for (uint64_t c = 0; c < t->columns; ++c) {
      // A value is placed by its right end, so one ending a little past the line can still have
      // its first characters on it; hence the margin of VALUE_REACH before the loop stops.
      const long long end = value_column_end(t, c);
      if (end > LINE_BYTES + VALUE_REACH) break;  // nothing more reaches the line
      cell_text(table, c, r, text);
      place_right(text, line, end);
    }
    if (has_row_sums(table.sums)) {
      row_sum_text(table, r, text);
      place_right(text, line, value_column_end(t, t->columns));
    }
    *edit_line = emit_line(line, output_name, *edit_line);
    row_labels_advance(t);
  }
}

// Called when the table has column sums; the corner is added just when row sums are shown too,
// since without them there is no sum column to hold it.
void print_sum_line(const TABLE_LAYOUT* t, const TAB_TABLE& table, const char* output_name,
                    unsigned* edit_line) {
  char line[LINE_BYTES];
  char text[VALUE_BYTES];
  clear_line_buffer(line);
  place_at("sum", line, t->stub_width - 4);
  for (uint64_t c = 0; c < t->columns; ++c) {
    const long long end = value_column_end(t, c);
    if (end > LINE_BYTES + VALUE_REACH) break;
    column_sum_text(table, c, text);
    place_right(text, line, end);
  }
  if (table.sums == SUM_OPTION::both) {
    corner_text(table, text);
    place_right(text, line, value_column_end(t, t->columns));
  }
  *edit_line = emit_line(line, output_name, *edit_line);
}

void print_chi_square_line(const CHI_SQUARE_TEST& test, const char* output_name,
                           unsigned* edit_line) {
  char x_text[VALUE_BYTES];
  // The statistic may come padded to its width, so skip_blanks removes the blanks that would
  // otherwise stand after the equals sign.
  format_by_width(test.statistic, accuracy - 1, x_text);
  char p_text[VALUE_BYTES];
  format_by_mask(test.p, "1.1234", p_text);
  char line[LINE_BYTES];
  snprintf(line, sizeof line, "Chi_square=%.64s df=%llu P=%.64s", skip_blanks(x_text),
           static_cast<unsigned long long>(test.df), p_text);
  *edit_line = emit_line(line, output_name, *edit_line);
}

}  // namespace

// The counts lie column after column: row i of column j is at rows * j + i. Returns 1, or -1 with
// *out untouched when memory runs out. Example: counts 10, 20, 20, 10 with two rows and two
// columns have totals of 30 throughout and a grand total of 60, so every expected count is 15,
// every difference is 5 either way, and the result is 4 * 25 / 15 = 6.67.
int chi_square_statistic(const uint32_t* counts, uint32_t rows, uint32_t columns, double* out) {
  auto row_totals = try_allocate<uint64_t>(rows);
  auto column_totals = try_allocate<uint64_t>(columns);
  if (!row_totals || !column_totals) {
    report_no_memory();
    return -1;
  }
  // The totals are 64 bits wide because sums of 32-bit counts can pass 2^32.
  uint64_t grand = 0;
  for (uint64_t j = 0; j < columns; ++j) {
    for (uint64_t i = 0; i < rows; ++i) {
      const uint32_t count = counts[static_cast<uint64_t>(rows) * j + i];
      row_totals[i] += count;
      column_totals[j] += count;
      grand += count;
    }
  }
  double x = 0.0;
  // A table without observations skips the division by the grand total and gives 0.
  if (grand != 0) {
    for (uint64_t j = 0; j < columns; ++j) {
      for (uint64_t i = 0; i < rows; ++i) {
        // Expected counts in double from the start: the product of two
        // totals can exceed 32 bits.
        const double e = static_cast<double>(row_totals[i]) *
                         static_cast<double>(column_totals[j]) / static_cast<double>(grand);
        // An empty row or column makes the expected count 0, and its own counts are 0 too; without
        // the skip, 0 / 0 would turn the whole sum into NaN.
        if (e == 0.0) continue;
        const double d = static_cast<double>(counts[static_cast<uint64_t>(rows) * j + i]) - e;
        x += d * d / e;
      }
    }
  }
  *out = x;
  return 1;
}

// The labels of the records point into class_labels, which must outlive them. The count is held
// between 1 and MAX_CLASSIFIERS, so the arrays need at least one element even for a count of 0.
std::vector<CLASSIFIER> classifier_records(int classifier_count, const int16_t* class_counts,
                                           const int16_t* label_first, const int16_t* label_skip,
                                           char* const* classifier_names,
                                           char* const* class_labels) {
  std::vector<CLASSIFIER> records(
      static_cast<size_t>(std::clamp(classifier_count, 1, MAX_CLASSIFIERS)));
  for (size_t q = 0; q < records.size(); ++q) {
    CLASSIFIER& c = records[q];
    if (classifier_names[q] != nullptr) c.name = classifier_names[q];
    // A non-zero skip marks a classifier by limits, and its labels start that many entries later:
    // label_first 5 with label_skip 3 puts the first label at class_labels[8], while first_entry
    // stays 5.
    c.kind = label_skip[q] != 0 ? CLASS_KIND::limits : CLASS_KIND::strings;
    c.class_count = class_counts[q];
    c.first_entry = label_first[q];
    c.labels = class_labels + label_first[q] + label_skip[q];
  }
  return records;
}

int print_frequency_table(const char* table_name, unsigned first_line, const char* output_name,
                          int classifier_count, const int16_t* class_counts,
                          const int16_t* label_first, const int16_t* label_skip,
                          const uint32_t* cell_counts, uint32_t n_total, uint32_t n_missing,
                          char* const* classifier_names, char* const* class_labels,
                          int column_classifiers, int count_width, int sum_option, int table_kind) {
  const auto records = classifier_records(classifier_count, class_counts, label_first, label_skip,
                                          classifier_names, class_labels);
  // The two options are clamped before the casts, so a number outside 0 to 3 takes the nearest
  // end: a sum_option of 7 counts as 3.
  TAB_TABLE table =
      make_frequency_table(table_name, static_cast<int>(records.size()), records.data(),
                           column_classifiers, cell_counts, n_total, n_missing,
                           static_cast<SUM_OPTION>(std::clamp(sum_option, 0, 3)),
                           static_cast<TABLE_KIND>(std::clamp(table_kind, 0, 3)));
  return print_frequency_lines(&table, first_line, output_name, count_width);
}

// Returns the edit line after the last one written, 1 when first_line is 0 (no edit lines), or -1
// when the percentage bases are not there. With edit lines, the table's labels are set as well.
int print_frequency_lines(TAB_TABLE* table, unsigned first_line, const char* output_name,
                          int count_width) {
  TABLE_LAYOUT t;
  layout_init(&t, *table, 1);
  int value_width = 0;
  // The starting widths fit "100.0" (5) and the heading "sum" (3); layout_widen then makes room
  // for longer values.
  if (table->kind != TABLE_KIND::counts) value_width = 5;
  else if (table->sums != SUM_OPTION::none) value_width = 3;
  layout_set_column_width(&t, count_width, value_width);
  layout_widen(&t, widest_value(&t, *table));
  open_output(output_name);

  unsigned edit_line = first_line;
  char line[LINE_BYTES];
  TABLE_LABELS labels;
  if (first_line != 0) {
    labels =
        mark_table_lines(first_line, static_cast<uint64_t>(first_line) +
                                         static_cast<uint64_t>(t.column_classifiers) + t.rows + 1);
    table->label_a = labels.a;
    table->label_b = labels.b;
    table->labelled = true;
  }
  format_heading(line, table->name.c_str(), first_line, labels, table_code(*table).c_str(),
                 table->n_total, table->n_missing);
  edit_line = emit_line(line, output_name, edit_line);

  print_column_headings(&t, *table, output_name, &edit_line);
  build_row_classifier_line(&t, line);
  edit_line = emit_line(line, output_name, edit_line);

  // The percentage bases.
  if ((table->kind == TABLE_KIND::column_percent || table->kind == TABLE_KIND::row_percent) &&
      !table->totals_kept) {
    // The headings are already out, so the output is closed on this way out too.
    report_no_memory();
    close_output(output_name);
    return -1;
  }
  print_rows(&t, *table, output_name, &edit_line);
  if (has_column_sums(table->sums)) print_sum_line(&t, *table, output_name, &edit_line);
  if (table->chi_square.present) print_chi_square_line(table->chi_square, output_name, &edit_line);

  // print_rows fills a buffer of its own, so this one still holds the row classifier line and must
  // be blanked to give the empty closing line.
  clear_line_buffer(line);
  edit_line = emit_line(line, output_name, edit_line);
  close_output(output_name);
  return first_line != 0 ? static_cast<int>(edit_line) : 1;
}
