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

void clear_line_buffer(char* buffer) {
  const int width = std::clamp(result_width, 0, LINE_BYTES - 1);
  memset(buffer, ' ', width);
  buffer[width] = 0;
}

void place_text(const char* text, char* line, int position) {
  const size_t length = strlen(line);
  if (static_cast<size_t>(static_cast<unsigned>(position)) > length) return;
  for (size_t i = static_cast<unsigned>(position); *text != 0 && i < length; ++i) line[i] = *text++;
}

const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

namespace {

template <typename T>
std::unique_ptr<T[]> try_allocate(uint64_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]());
}

// Totals of one table: the grand total and, on request, the column or the
// row totals (the percentage bases).  Totals are kept in 64 bits: a sum of
// counts never wraps.
struct TOTALS {
  uint64_t grand = 0;
  std::unique_ptr<uint64_t[]> by_column;
  std::unique_ptr<uint64_t[]> by_row;
};

uint64_t column_total(const TABLE_LAYOUT* t, const uint32_t* counts, uint64_t c) {
  uint64_t total = 0;
  for (uint64_t r = 0; r < t->rows; ++r) total += counts[cell_index(t, c, r)];
  return total;
}

uint64_t row_total(const TABLE_LAYOUT* t, const uint32_t* counts, uint64_t r) {
  uint64_t total = 0;
  for (uint64_t c = 0; c < t->columns; ++c) total += counts[cell_index(t, c, r)];
  return total;
}

double percent(uint64_t value, uint64_t base) {
  return base == 0 ? 0.0 : 100.0 * static_cast<double>(value) / static_cast<double>(base);
}

// A count in "%u", or a percentage by the mask "###.#".
void count_text(uint64_t value, char* out) {
  snprintf(out, VALUE_BYTES, "%llu", static_cast<unsigned long long>(value));
}
void percent_text(double value, char* out) { format_by_mask(value, "###.#", out); }

// The widest value the table shows within the line, cells, sums and
// totals alike: the digits of the largest count, or the length of the
// largest percentage by "###.#".
int widest_value(const TABLE_LAYOUT* t, const uint32_t* counts, uint64_t grand, int sum_option,
                 int table_kind) {
  const uint64_t shown = reaching_columns(t);
  const bool sum_column = (sum_option == 2 || sum_option == 3) && sum_column_reaches(t);
  const bool sum_line = sum_option == 1 || sum_option == 3;
  // A value and its percentage base; table_kind 0 takes the value itself.
  double largest = 0;
  auto take = [&](uint64_t value, uint64_t base) {
    largest = std::max(largest, table_kind == 0 ? static_cast<double>(value) : percent(value, base));
  };
  uint64_t in_column[LINE_BYTES + VALUE_REACH] = {};
  for (uint64_t c = 0; c < shown; ++c) in_column[c] = column_total(t, counts, c);
  for (uint64_t r = 0; r < t->rows; ++r) {
    const uint64_t in_row = row_total(t, counts, r);
    for (uint64_t c = 0; c < shown; ++c) {
      const uint64_t base = table_kind == 1 ? in_column[c] : table_kind == 2 ? in_row : grand;
      take(counts[cell_index(t, c, r)], base);
    }
    if (sum_column) take(in_row, table_kind == 2 ? in_row : grand);
  }
  if (sum_line) {
    for (uint64_t c = 0; c < shown; ++c) take(in_column[c], table_kind == 1 ? in_column[c] : grand);
    if (sum_column) take(grand, grand);
  }
  if (table_kind == 0) return digit_count(static_cast<uint64_t>(largest));
  char text[VALUE_BYTES];
  percent_text(largest, text);
  return static_cast<int>(strlen(text));
}

void print_column_headings(const TABLE_LAYOUT* t, int sum_option, const char* output_name,
                           unsigned* edit_line) {
  char line[LINE_BYTES];
  const int g = t->column_classifiers;
  for (int q = 0; q < g; ++q) {
    build_column_heading(t, q, line);
    if (q == g - 1 && (sum_option == 2 || sum_option == 3))
      place_right("sum", line, value_column_end(t, t->columns));
    *edit_line = emit_line(line, output_name, *edit_line);
  }
}

void print_rows(TABLE_LAYOUT* t, const uint32_t* counts, const TOTALS& totals, int sum_option,
                int table_kind, const char* output_name, unsigned* edit_line) {
  char line[LINE_BYTES];
  char text[VALUE_BYTES];
  row_labels_reset(t);
  for (uint64_t r = 0; r < t->rows; ++r) {
    clear_line_buffer(line);
    place_row_labels(t, line);
    const uint64_t in_row = row_total(t, counts, r);
    for (uint64_t c = 0; c < t->columns; ++c) {
      const long long end = value_column_end(t, c);
      if (end > LINE_BYTES + VALUE_REACH) break;  // nothing more reaches the line
      const uint32_t v = counts[cell_index(t, c, r)];
      switch (table_kind) {
        case 0: count_text(v, text); break;
        case 1: percent_text(percent(v, totals.by_column[c]), text); break;
        case 2: percent_text(percent(v, totals.by_row[r]), text); break;
        default: percent_text(percent(v, totals.grand), text); break;
      }
      place_right(text, line, end);
    }
    if (sum_option == 2 || sum_option == 3) {
      if (table_kind == 0) count_text(in_row, text);
      else percent_text(table_kind == 2 ? 100.0 : percent(in_row, totals.grand), text);
      place_right(text, line, value_column_end(t, t->columns));
    }
    *edit_line = emit_line(line, output_name, *edit_line);
    row_labels_advance(t);
  }
}

void print_sum_line(const TABLE_LAYOUT* t, const uint32_t* counts, const TOTALS& totals,
                    int sum_option, int table_kind, const char* output_name,
                    unsigned* edit_line) {
  char line[LINE_BYTES];
  char text[VALUE_BYTES];
  clear_line_buffer(line);
  place_at("sum", line, t->stub_width - 4);
  for (uint64_t c = 0; c < t->columns; ++c) {
    const long long end = value_column_end(t, c);
    if (end > LINE_BYTES + VALUE_REACH) break;
    const uint64_t in_column = column_total(t, counts, c);
    if (table_kind == 0) count_text(in_column, text);
    else percent_text(table_kind == 1 ? 100.0 : percent(in_column, totals.grand), text);
    place_right(text, line, end);
  }
  if (sum_option == 3) {
    if (table_kind == 0) count_text(totals.grand, text);
    else snprintf(text, VALUE_BYTES, "100.0");
    place_right(text, line, value_column_end(t, t->columns));
  }
  *edit_line = emit_line(line, output_name, *edit_line);
}

// The number of columns and of rows that hold an observation.
struct FILLED {
  uint64_t columns = 0;
  uint64_t rows = 0;
};

FILLED filled_lines(const TABLE_LAYOUT* t, const uint32_t* counts) {
  FILLED f;
  for (uint64_t c = 0; c < t->columns; ++c) f.columns += column_total(t, counts, c) != 0;
  for (uint64_t r = 0; r < t->rows; ++r) f.rows += row_total(t, counts, r) != 0;
  return f;
}

// The chi-square test of a two-way table of counts.  An empty row or column
// adds nothing to the statistic and no degree of freedom: df comes from the
// rows and columns that hold observations, and with fewer than two of either
// there is no test.  Left out also when the statistic cannot be had (no
// memory, already reported).
void print_chi_square_line(const TABLE_LAYOUT* t, const uint32_t* counts, const char* output_name,
                           unsigned* edit_line) {
  const FILLED filled = filled_lines(t, counts);
  if (filled.columns < 2 || filled.rows < 2) return;
  const uint64_t df = (filled.columns - 1) * (filled.rows - 1);
  double x = 0.0;
  if (chi_square_statistic(counts, static_cast<uint32_t>(t->rows),
                           static_cast<uint32_t>(t->columns), &x) < 0)
    return;
  char x_text[VALUE_BYTES];
  format_by_width(x, accuracy - 1, x_text);
  const double f = chi_square_cdf(x, static_cast<double>(df), 1e-7);
  char p_text[VALUE_BYTES];
  format_by_mask(1.0 - f, "1.1234", p_text);
  char line[LINE_BYTES];
  snprintf(line, sizeof line, "Chi_square=%.64s df=%llu P=%.64s", skip_blanks(x_text),
           static_cast<unsigned long long>(df), p_text);
  *edit_line = emit_line(line, output_name, *edit_line);
}

}  // namespace

int chi_square_statistic(const uint32_t* counts, uint32_t rows, uint32_t columns, double* out) {
  auto row_totals = try_allocate<uint64_t>(rows);
  auto column_totals = try_allocate<uint64_t>(columns);
  if (!row_totals || !column_totals) {
    report_no_memory();
    return -1;
  }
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
  if (grand != 0) {
    for (uint64_t j = 0; j < columns; ++j) {
      for (uint64_t i = 0; i < rows; ++i) {
        // Expected counts in double from the start: the product of two
        // totals can exceed 32 bits.
        const double e = static_cast<double>(row_totals[i]) *
                         static_cast<double>(column_totals[j]) / static_cast<double>(grand);
        if (e == 0.0) continue;
        const double d = static_cast<double>(counts[static_cast<uint64_t>(rows) * j + i]) - e;
        x += d * d / e;
      }
    }
  }
  *out = x;
  return 1;
}

int print_frequency_table(const char* table_name, unsigned first_line, const char* output_name,
                          int classifier_count, const int16_t* class_counts,
                          const int16_t* label_first, const int16_t* label_skip,
                          const uint32_t* cell_counts, uint32_t n_total, uint32_t n_missing,
                          char* const* classifier_names, char* const* class_labels,
                          int column_classifiers, int count_width, int sum_option,
                          int table_kind) {
  TABLE_LAYOUT t;
  layout_init(&t, classifier_count, class_counts, label_first, label_skip, classifier_names,
              class_labels, column_classifiers, 1);
  int value_width = 0;
  if (table_kind != 0) value_width = 5;
  else if (sum_option != 0) value_width = 3;
  layout_set_column_width(&t, count_width, value_width);
  uint64_t grand = 0;
  for (uint64_t i = 0; i < t.columns * t.rows; ++i) grand += cell_counts[i];
  layout_widen(&t, widest_value(&t, cell_counts, grand, sum_option, table_kind));
  open_output(output_name);

  unsigned edit_line = first_line;
  char line[LINE_BYTES];
  TABLE_LABELS labels;
  char code[8] = {};
  if (first_line != 0) {
    labels = mark_table_lines(first_line, static_cast<uint64_t>(first_line) +
                                              static_cast<uint64_t>(t.column_classifiers) +
                                              t.rows + 1);
    snprintf(code, sizeof code, "%c%s%s", table_kind != 0 ? '%' : 'F',
             sum_option == 1 || sum_option == 3 ? "C" : "",
             sum_option == 2 || sum_option == 3 ? "R" : "");
  }
  format_heading(line, table_name, first_line, labels, code, n_total, n_missing);
  edit_line = emit_line(line, output_name, edit_line);

  print_column_headings(&t, sum_option, output_name, &edit_line);
  build_row_classifier_line(&t, line);
  edit_line = emit_line(line, output_name, edit_line);

  TOTALS totals;
  totals.grand = grand;
  if (table_kind == 1 || table_kind == 2) {
    const bool by_column = table_kind == 1;
    auto& bases = by_column ? totals.by_column : totals.by_row;
    bases = try_allocate<uint64_t>(by_column ? t.columns : t.rows);
    if (!bases) {
      report_no_memory();
      close_output(output_name);
      return -1;
    }
    if (by_column)
      for (uint64_t c = 0; c < t.columns; ++c) bases[c] = column_total(&t, cell_counts, c);
    else
      for (uint64_t r = 0; r < t.rows; ++r) bases[r] = row_total(&t, cell_counts, r);
  }

  print_rows(&t, cell_counts, totals, sum_option, table_kind, output_name, &edit_line);
  if (sum_option == 1 || sum_option == 3)
    print_sum_line(&t, cell_counts, totals, sum_option, table_kind, output_name, &edit_line);
  if (table_kind == 0 && t.classifier_count == 2 && t.column_classifiers == 1)
    print_chi_square_line(&t, cell_counts, output_name, &edit_line);

  clear_line_buffer(line);
  edit_line = emit_line(line, output_name, edit_line);
  close_output(output_name);
  return first_line != 0 ? static_cast<int>(edit_line) : 1;
}
