// table_schema.h - the structured form of a TAB table, as the module writes
// it (table_json.cpp, one JSON object per table) and as the host tools read
// it (tables/): the keys of its objects, and how its cells are laid out.
// Standard library only, so that the module and the tools share it.
//
// The cells are laid out column by column: the column classifiers (0 ..
// g-1) number the columns, the others the rows, the first classifier of each
// group varying slowest (as the text table's labels do, an odometer).
#pragma once
#include <cstdint>

namespace table_key {
// The table.
inline constexpr char name[] = "name";
inline constexpr char kind[] = "kind";
inline constexpr char statistic[] = "statistic";
inline constexpr char code[] = "code";
inline constexpr char line_labels[] = "line_labels";
inline constexpr char classifiers[] = "classifiers";
inline constexpr char column_classifiers[] = "column_classifiers";
inline constexpr char mask[] = "mask";
inline constexpr char width[] = "width";
inline constexpr char wider_than_mask[] = "wider_than_mask";
inline constexpr char variable[] = "variable";
// A classifier.
inline constexpr char spans[] = "spans";
inline constexpr char labels[] = "labels";
inline constexpr char limits[] = "limits";
// The cells and the sums.
inline constexpr char cells[] = "cells";
inline constexpr char classes[] = "classes";
inline constexpr char count[] = "count";
inline constexpr char weighted_count[] = "weighted_count";
inline constexpr char expected[] = "expected";
inline constexpr char residual[] = "residual";
inline constexpr char sum[] = "sum";
inline constexpr char mean[] = "mean";
inline constexpr char sd[] = "SD";
inline constexpr char row_sums[] = "row_sums";
inline constexpr char column_sums[] = "column_sums";
inline constexpr char total[] = "total";
// What the whole table holds.
inline constexpr char n[] = "N";
inline constexpr char n_missing[] = "N_missing";
inline constexpr char weights_sum[] = "weights_sum";
inline constexpr char weights_whole[] = "weights_whole";
inline constexpr char chi_square[] = "chi_square";
inline constexpr char df[] = "df";
inline constexpr char p[] = "P";
inline constexpr char expected_below_5[] = "expected_below_5";
inline constexpr char expected_below_5_share[] = "expected_below_5_share";
inline constexpr char cramers_v[] = "cramers_v";
inline constexpr char fisher_p[] = "fisher_P";
// What the run read.
inline constexpr char data[] = "data";
inline constexpr char file[] = "file";
inline constexpr char observations[] = "observations";
inline constexpr char specifications[] = "specifications";
inline constexpr char weight[] = "weight";
inline constexpr char selected[] = "selected";
}  // namespace table_key

// The cell of a column and a row, in a table of rows rows.
inline uint64_t table_cell_index(uint64_t column, uint64_t row, uint64_t rows) {
  return column * rows + row;
}

// The class of classifier q at a position (a column's or a row's number)
// of the classifiers first .. last, whose class counts count_of(p) gives
// (at least 1 each): the last varies fastest.
template <typename CountOf>
uint64_t table_class_at(uint64_t position, int q, int last, const CountOf& count_of) {
  for (int p = last; p > q; --p) position /= count_of(p);
  return position % count_of(q);
}

// The odometer one step on: classifier last advances, and each that wraps
// around to 0 carries into the one before it, down to first.  classes holds
// each classifier's present class; the result is the first classifier whose
// class changed (first - 1 when the odometer wrapped around altogether).
template <typename CountOf>
int table_odometer_advance(int* classes, int first, int last, const CountOf& count_of) {
  for (int q = last; q >= first; --q) {
    if (static_cast<uint64_t>(++classes[q]) < count_of(q)) return q;
    classes[q] = 0;
  }
  return first - 1;
}
