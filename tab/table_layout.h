// table_layout.h - the layout the frequency and the means tables share.
//
// Both printers lay a classification out the same way: row label columns,
// the column that holds the column classifiers' names, then value columns of
// one width, every value right-aligned at the end of its column.  This file
// holds those widths and the pieces of lines that both tables print: the
// heading line with its line labels, the classifier heading lines, the
// row-classifier line and the row labels advanced like an odometer.
#pragma once
#include <cstdint>

#include "hostlink/hostlink.h"
#include "tab/tab.h"
#include "tab/table_model.h"

// Every table line is built in a buffer of LINE_BYTES (hostlink.h).
inline constexpr int VALUE_BYTES = 512;  // one formatted value (a mask may make it wide)
// A count or a percentage is at most this wide: a column ending further
// beyond the line cannot show any of it.
inline constexpr long long VALUE_REACH = 16;

struct TABLE_LAYOUT {
  int classifier_count = 0;    // b
  int column_classifiers = 0;  // g: classifiers 0 .. g-1 span the columns
  const CLASSIFIER* classifiers = nullptr;
  uint64_t rows = 1;     // product of the row classifiers' class counts
  uint64_t columns = 1;  // product of the column classifiers' class counts
  int label_width[MAX_CLASSIFIERS] = {};
  int classifier_name_width = 1;
  int stub_width = 0;
  int column_width = 0;
  int current_class[MAX_CLASSIFIERS] = {};
  bool shown[MAX_CLASSIFIERS] = {};
};

// Label widths, name width (at least min_name_width), stub width, rows and
// columns of the table's classification.
void layout_init(TABLE_LAYOUT* t, const TAB_TABLE& table, int min_name_width);
// column_width = the largest of 1, count_width, the innermost column
// classifier's label width (when g > 0) and value_width.
void layout_set_column_width(TABLE_LAYOUT* t, int count_width, int value_width);

// The number of decimal digits of n; 1 for 0.
int digit_count(uint64_t n);
// The columns from 0 on that can show a value within a line at the present
// column width (a wider column only moves them further right), and whether
// the column after the last one (the row sums) can.
uint64_t reaching_columns(const TABLE_LAYOUT* t);
bool sum_column_reaches(const TABLE_LAYOUT* t);
// column_width at least width: a value wider than its column would overwrite
// the column before it or, in the first column, vanish.
void layout_widen(TABLE_LAYOUT* t, int width);

const char* class_label(const TABLE_LAYOUT* t, int q, int s);
int name_column_position(const TABLE_LAYOUT* t);  // after the row label columns
long long value_column_end(const TABLE_LAYOUT* t, uint64_t c);
uint64_t cell_index(const TABLE_LAYOUT* t, uint64_t column, uint64_t row);

// place_text at a position that may lie before or far beyond the line.
void place_at(const char* text, char* line, long long position);
// The text's last character at end.
void place_right(const char* text, char* line, long long end);

// The line labels of a table whose heading stands on first_line (not 0):
// A into the control column of the next line, B into that of last_line when
// it lies within the work lines; never into a shadow line.
struct TABLE_LABELS {
  char a = ' ';
  char b = ' ';
};
TABLE_LABELS mark_table_lines(unsigned first_line, uint64_t last_line);

// "TABLE name", then (first_line not 0) " A,B,code", then the numbers of
// observations.  line holds LINE_BYTES.
void format_heading(char* line, const char* table_name, unsigned first_line,
                    const TABLE_LABELS& labels, const char* code, uint32_t n_total,
                    uint32_t n_missing);

// Classifier heading line q (0 <= q < g) without a "sum" heading.
void build_column_heading(const TABLE_LAYOUT* t, int q, char* line);
// The row classifiers' names and the run of "*".
void build_row_classifier_line(const TABLE_LAYOUT* t, char* line);

// The odometer of row labels: all shown on the first row, then an outer
// label only on the first row of its block.
void row_labels_reset(TABLE_LAYOUT* t);
void place_row_labels(const TABLE_LAYOUT* t, char* line);
void row_labels_advance(TABLE_LAYOUT* t);

// output_line, then the next edit line (0 stays 0).
unsigned emit_line(const char* line, const char* output_name, unsigned edit_line);
