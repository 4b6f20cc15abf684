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

// Means take a count, a mean and an SD line, sums one line, counts with sums two. The numbers must
// match the print_row_line calls in print_means_lines, since the end of the marked edit lines is
// computed from them.
int lines_per_row(CELL_STAT stat) {
  return stat == CELL_STAT::means ? 3 : stat == CELL_STAT::sums ? 1 : 2;
}

// Must agree with value_text: the mask's length when there is a mask, else the same accuracy + 2
// that value_text formats by.
int value_width(const std::string& mask) {
  return !mask.empty() ? static_cast<int>(mask.size()) : accuracy + 2;
}

void value_text(double value, const std::string& mask, char* out) {
  if (!mask.empty()) format_by_mask(value, mask.c_str(), out);
  else format_by_width(value, accuracy + 2, out);
}

// The digits of the largest count shown within the line.
int widest_count(const TABLE_LAYOUT* t, const uint32_t* counts) {
  const uint64_t shown = reaching_columns(t);
  uint32_t largest = 0;
  for (uint64_t r = 0; r < t->rows; ++r)
    for (uint64_t c = 0; c < shown; ++c) largest = std::max(largest, counts[cell_index(t, c, r)]);
  return digit_count(largest);
}

// The values index names in print_row_line, so the order of the two must stay the same. VALUE is
// the mean or the sum, depending on the table's statistic.
enum class ROW_LINE { COUNT, VALUE, SD };

// The text of one cell on one of the lines of its row.
void cell_text(const TAB_TABLE& table, uint64_t cell, ROW_LINE kind, char* out) {
  double value = 0;
  switch (kind) {
    case ROW_LINE::COUNT:
      snprintf(out, VALUE_BYTES, "%u", static_cast<unsigned>(table.counts[cell]));
      break;
    case ROW_LINE::VALUE:
      // A sum is printed as stored. A mean or SD that the table cannot give (the function returns
      // false) prints as "-", and value is then not used.
      if (table.stat != CELL_STAT::means) value_text(table.cell_sums[cell], table.cell_mask, out);
      else if (!table_cell_mean(table, cell, &value)) snprintf(out, VALUE_BYTES, "-");
      else value_text(value, table.cell_mask, out);
      break;
    case ROW_LINE::SD:
      if (!table_cell_sd(table, cell, &value)) snprintf(out, VALUE_BYTES, "-");
      else value_text(value, table.cell_mask, out);
      break;
  }
}

// Notes the widest value text that is wider than the mask, which prints into
// the column before it.
void note_wider_than_mask(TAB_TABLE* table) {
  // Emptied first, so that printing the same table again does not keep an earlier text; without a
  // mask it stays empty.
  table->wider_than_mask.clear();
  if (table->cell_mask.empty()) return;
  size_t widest = table->cell_mask.size();
  char text[VALUE_BYTES];
  // Goes through the whole table by flat cell number, including columns that do not reach the
  // line.
  const uint64_t cells = table->rows * table->columns;
  for (uint64_t cell = 0; cell < cells; ++cell)
    for (ROW_LINE kind : {ROW_LINE::VALUE, ROW_LINE::SD}) {
      if (kind == ROW_LINE::SD && table->stat != CELL_STAT::means) continue;
      cell_text(*table, cell, kind, text);
      const size_t length = strlen(text);
      // Of texts equally wide the first is kept: with a mask of 4 characters, texts of 5, 6 and 6
      // characters leave the first of 6.
      if (length <= widest) continue;
      widest = length;
      table->wider_than_mask = text;
    }
}

// Fills the value columns of row r into the line and outputs it; the line
// is then a fresh blank one.
void print_row_line(const TABLE_LAYOUT* t, const TAB_TABLE& table, uint64_t r, ROW_LINE kind,
                    char* line, const char* output_name, unsigned* edit_line) {
  // The count line has no name; the others are padded to four characters so that each covers the
  // same positions.
  static const char* const names[] = {"", "Mean", "SD  "};
  const char* name = kind == ROW_LINE::VALUE && table.stat != CELL_STAT::means
                         ? "Sum "
                         : names[static_cast<int>(kind)];
  place_at(name, line, name_column_position(t));
  char text[VALUE_BYTES];
  for (uint64_t c = 0; c < t->columns; ++c) {
    const long long end = value_column_end(t, c);
    if (end > LINE_BYTES + VALUE_BYTES) break;  // nothing more reaches the line
    cell_text(table, cell_index(t, c, r), kind, text);
    place_right(text, line, end);
  }
  *edit_line = emit_line(line, output_name, *edit_line);
  // Blanking after the output is what keeps the row labels on the first line of a row: the caller
  // places them once, and the lines that follow start empty.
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
  const auto records = classifier_records(classifier_count, class_counts, label_first, label_skip,
                                          classifier_names, class_labels);
  // Any cell_stat other than 1 or 2 means means and standard deviations.
  const CELL_STAT stat = cell_stat == 1   ? CELL_STAT::sums
                         : cell_stat == 2 ? CELL_STAT::counts_and_sums
                                          : CELL_STAT::means;
  TAB_TABLE table = make_means_table(table_name, static_cast<int>(records.size()), records.data(),
                                     column_classifiers, cell_counts, n_total, n_missing, cell_name,
                                     cell_mask, cell_sums, cell_squares, stat, cell_weights);
  return print_means_lines(&table, first_line, output_name, count_width);
}

// Returns the edit line after the last one written, or 1 when first_line is 0. The table is
// changed on the way: its wider_than_mask text is renewed and, with edit lines, its labels are
// set.
int print_means_lines(TAB_TABLE* table, unsigned first_line, const char* output_name,
                      int count_width) {
  TABLE_LAYOUT t;
  layout_init(&t, *table, 4);
  layout_set_column_width(&t, count_width, value_width(table->cell_mask));
  // Counts widen the columns just where count lines are printed. The width must be set before,
  // because widest_count looks at the columns that reach the line.
  if (table->stat != CELL_STAT::sums) layout_widen(&t, widest_count(&t, table->counts));
  note_wider_than_mask(table);
  open_output(output_name);

  unsigned edit_line = first_line;
  char line[LINE_BYTES];
  TABLE_LABELS labels;
  if (first_line != 0) {
    // The range ends at the last line of the last row. For means with first_line 100, one column
    // classifier and 3 rows, the lines of the rows are 103 to 111, and 100 + 1 + 1 + 3 * 3 = 111.
    labels = mark_table_lines(first_line, static_cast<uint64_t>(first_line) +
                                              static_cast<uint64_t>(t.column_classifiers) + 1 +
                                              lines_per_row(table->stat) * t.rows);
    table->label_a = labels.a;
    table->label_b = labels.b;
    table->labelled = true;
  }
  format_heading(line, table->name.c_str(), first_line, labels, table_code(*table).c_str(),
                 table->n_total, table->n_missing);
  // The statistic and at most eight characters of the CELL name are appended to the heading; the
  // space left in the buffer bounds them, so a long heading cuts them short.
  const size_t used = strlen(line);
  snprintf(line + used, LINE_BYTES - used, "%s%.8s",
           table->stat == CELL_STAT::means ? " Mean and SD of " : " Sums of ",
           table->cell_name.c_str());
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
    // Placed before the first line of the row, whichever that is: the count, or the sum when no
    // counts are shown.
    place_row_labels(&t, line);
    if (table->stat != CELL_STAT::sums)
      print_row_line(&t, *table, r, ROW_LINE::COUNT, line, output_name, &edit_line);
    print_row_line(&t, *table, r, ROW_LINE::VALUE, line, output_name, &edit_line);
    if (table->stat == CELL_STAT::means)
      print_row_line(&t, *table, r, ROW_LINE::SD, line, output_name, &edit_line);
    // Once per table row, after its last line, not once per printed line.
    row_labels_advance(&t);
  }

  // After a row the line is already blank, but a table without rows leaves the row classifier line
  // in it.
  clear_line_buffer(line);
  edit_line = emit_line(line, output_name, edit_line);
  close_output(output_name);
  return first_line != 0 ? static_cast<int>(edit_line) : 1;
}
