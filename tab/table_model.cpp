// table_model.cpp - the records of the TAB tables: what each table holds,
// worked out once, for the text printers and the structured form alike.
#include "tab/table_model.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "tab/tab.h"
#include "tab/table_schema.h"

namespace {

int class_count(const CLASSIFIER& c) { return std::max(c.class_count, 0); }

// The classifiers kept within 1..MAX_CLASSIFIERS and g within 0..b; rows
// and columns their products.
void set_classification(TAB_TABLE* t, int classifier_count, const CLASSIFIER* classifiers,
                        int column_classifiers) {
  const int b = std::clamp(classifier_count, 1, MAX_CLASSIFIERS);
  t->classifiers.assign(classifiers, classifiers + b);
  t->column_classifiers = std::clamp(column_classifiers, 0, b);
  t->rows = 1;
  t->columns = 1;
  for (int q = 0; q < b; ++q) {
    const auto n = static_cast<uint64_t>(class_count(t->classifiers[q]));
    if (q < t->column_classifiers) t->columns *= n;
    else t->rows *= n;
  }
}

// Column and row totals in one walk over the cells; left empty when there
// is no memory for them (the accessors then sum afresh).
void keep_totals(TAB_TABLE* t) {
  t->grand = 0;
  for (uint64_t i = 0; i < t->columns * t->rows; ++i) t->grand += t->counts[i];
  try {
    t->column_totals.assign(t->columns, 0);
    t->row_totals.assign(t->rows, 0);
  } catch (const std::bad_alloc&) {
    t->column_totals.clear();
    t->row_totals.clear();
    t->column_totals.shrink_to_fit();
    t->row_totals.shrink_to_fit();
    return;
  }
  for (uint64_t c = 0; c < t->columns; ++c) {
    for (uint64_t r = 0; r < t->rows; ++r) {
      const uint64_t v = t->counts[c * t->rows + r];
      t->column_totals[c] += v;
      t->row_totals[r] += v;
    }
  }
  t->totals_kept = true;
}

uint64_t filled(const std::vector<uint64_t>& totals) {
  return static_cast<uint64_t>(
      std::count_if(totals.begin(), totals.end(), [](uint64_t v) { return v != 0; }));
}

// x = the sum over the cells of (count - e)^2 / e, e from the totals, as
// chi_square_statistic computes it.
double statistic_from_totals(const TAB_TABLE& t) {
  double x = 0.0;
  for (uint64_t j = 0; j < t.columns; ++j) {
    for (uint64_t i = 0; i < t.rows; ++i) {
      const double e = static_cast<double>(t.row_totals[i]) *
                       static_cast<double>(t.column_totals[j]) / static_cast<double>(t.grand);
      if (e == 0.0) continue;
      const double d = static_cast<double>(t.counts[t.rows * j + i]) - e;
      x += d * d / e;
    }
  }
  return x;
}

// The test of a two-way table of counts.  An empty row or column adds
// nothing to the statistic and no degree of freedom: df comes from the rows
// and columns that hold observations, and with fewer than two of either
// there is no test.  Left out also when the statistic cannot be had (no
// memory, reported).
void test_chi_square(TAB_TABLE* t) {
  if (t->kind != TABLE_KIND::counts || t->classifiers.size() != 2 || t->column_classifiers != 1)
    return;
  const uint64_t columns = table_filled_columns(*t), rows = table_filled_rows(*t);
  if (columns < 2 || rows < 2) return;
  double x = 0.0;
  if (t->totals_kept) {
    x = statistic_from_totals(*t);
  } else if (chi_square_statistic(t->counts, static_cast<uint32_t>(t->rows),
                                  static_cast<uint32_t>(t->columns), &x) < 0) {
    return;
  }
  t->chi_square.present = true;
  t->chi_square.statistic = x;
  t->chi_square.df = (columns - 1) * (rows - 1);
  const auto df = static_cast<double>(t->chi_square.df);
  t->chi_square.p = 1.0 - chi_square_cdf(x, df, 1e-7);
  t->chi_square.upper_tail = chi_square_upper_tail(x, df);
}

}  // namespace

const char* classifier_label(const CLASSIFIER& c, int s) {
  const char* label = c.labels != nullptr ? c.labels[s] : nullptr;
  return label != nullptr ? label : "";
}

TAB_TABLE make_frequency_table(const char* name, int classifier_count,
                               const CLASSIFIER* classifiers, int column_classifiers,
                               const uint32_t* counts, uint32_t n_total, uint32_t n_missing,
                               SUM_OPTION sums, TABLE_KIND kind) {
  TAB_TABLE t;
  t.name = name != nullptr ? name : "";
  t.kind = kind;
  t.sums = sums;
  set_classification(&t, classifier_count, classifiers, column_classifiers);
  t.counts = counts;
  t.n_total = n_total;
  t.n_missing = n_missing;
  keep_totals(&t);
  test_chi_square(&t);
  return t;
}

TAB_TABLE make_means_table(const char* name, int classifier_count, const CLASSIFIER* classifiers,
                           int column_classifiers, const uint32_t* counts, uint32_t n_total,
                           uint32_t n_missing, const char* cell_name, const char* cell_mask,
                           const double* cell_sums, const double* cell_squares, CELL_STAT stat,
                           const double* cell_weights) {
  TAB_TABLE t;
  t.name = name != nullptr ? name : "";
  t.cell_table = true;
  t.stat = stat;
  t.cell_name = cell_name != nullptr ? cell_name : "";
  t.cell_mask = cell_mask != nullptr ? cell_mask : "";
  set_classification(&t, classifier_count, classifiers, column_classifiers);
  t.counts = counts;
  t.cell_sums = cell_sums;
  t.cell_squares = cell_squares;
  t.cell_weights = cell_weights;
  t.n_total = n_total;
  t.n_missing = n_missing;
  keep_totals(&t);
  return t;
}

std::string table_code(const TAB_TABLE& t) {
  if (t.cell_table) {
    static const char* const codes[] = {"FMS", "SUM", "FSUM"};
    return codes[static_cast<int>(t.stat)];
  }
  std::string code = t.kind != TABLE_KIND::counts ? "%" : "F";
  if (has_column_sums(t.sums)) code += "C";
  if (has_row_sums(t.sums)) code += "R";
  return code;
}

uint64_t table_cell(const TAB_TABLE& t, uint64_t column, uint64_t row) {
  return table_cell_index(column, row, t.rows);
}

uint64_t table_column_total(const TAB_TABLE& t, uint64_t column) {
  if (t.totals_kept) return t.column_totals[column];
  uint64_t total = 0;
  for (uint64_t r = 0; r < t.rows; ++r) total += t.counts[table_cell(t, column, r)];
  return total;
}

uint64_t table_row_total(const TAB_TABLE& t, uint64_t row) {
  if (t.totals_kept) return t.row_totals[row];
  uint64_t total = 0;
  for (uint64_t c = 0; c < t.columns; ++c) total += t.counts[table_cell(t, c, row)];
  return total;
}

uint64_t table_filled_columns(const TAB_TABLE& t) {
  if (t.totals_kept) return filled(t.column_totals);
  uint64_t n = 0;
  for (uint64_t c = 0; c < t.columns; ++c) n += table_column_total(t, c) != 0;
  return n;
}

uint64_t table_filled_rows(const TAB_TABLE& t) {
  if (t.totals_kept) return filled(t.row_totals);
  uint64_t n = 0;
  for (uint64_t r = 0; r < t.rows; ++r) n += table_row_total(t, r) != 0;
  return n;
}

double table_percent_of(uint64_t value, uint64_t base) {
  return base == 0 ? 0.0 : 100.0 * static_cast<double>(value) / static_cast<double>(base);
}

double table_cell_value(const TAB_TABLE& t, uint64_t column, uint64_t row) {
  const uint32_t v = t.counts[table_cell(t, column, row)];
  switch (t.kind) {
    case TABLE_KIND::counts: return static_cast<double>(v);
    case TABLE_KIND::column_percent: return table_percent_of(v, table_column_total(t, column));
    case TABLE_KIND::row_percent: return table_percent_of(v, table_row_total(t, row));
    case TABLE_KIND::total_percent: break;
  }
  return table_percent_of(v, t.grand);
}

double table_row_sum_value(const TAB_TABLE& t, uint64_t row) {
  const uint64_t in_row = table_row_total(t, row);
  if (t.kind == TABLE_KIND::counts) return static_cast<double>(in_row);
  if (t.kind == TABLE_KIND::row_percent) return 100.0;
  return table_percent_of(in_row, t.grand);
}

double table_column_sum_value(const TAB_TABLE& t, uint64_t column) {
  const uint64_t in_column = table_column_total(t, column);
  if (t.kind == TABLE_KIND::counts) return static_cast<double>(in_column);
  if (t.kind == TABLE_KIND::column_percent) return 100.0;
  return table_percent_of(in_column, t.grand);
}

double table_corner_value(const TAB_TABLE& t) {
  return t.kind == TABLE_KIND::counts ? static_cast<double>(t.grand) : 100.0;
}

namespace {

// The weight a cell's mean and SD divide by: the sum of the weights itself,
// not the truncated count.
double cell_weight(const TAB_TABLE& t, uint64_t cell) {
  return t.cell_weights != nullptr ? t.cell_weights[cell] : static_cast<double>(t.counts[cell]);
}

}  // namespace

bool table_cell_mean(const TAB_TABLE& t, uint64_t cell, double* mean) {
  const double n = cell_weight(t, cell);
  if (!(n > 0)) return false;
  *mean = t.cell_sums[cell] / n;
  return true;
}

bool table_cell_sd(const TAB_TABLE& t, uint64_t cell, double* sd) {
  const double n = cell_weight(t, cell);
  if (!(n > 1)) return false;
  // A variance that rounding takes just below zero (all values equal) is 0.
  const double sum = t.cell_sums[cell];
  const double variance = (t.cell_squares[cell] - sum * sum / n) / (n - 1.0);
  *sd = variance > 0.0 ? std::sqrt(variance) : 0.0;
  return true;
}
