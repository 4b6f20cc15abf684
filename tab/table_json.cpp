// table_json.cpp - a TAB table in structured form: one JSON object per table,
// with the values as computed (not as the masks print them), and the
// statistics of a two-way table of counts that the text does not show.
//
// Strings are written as ASCII: a byte above 127 (the module's text is
// Latin-1) becomes \u00XX, the character of that code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlink/hostlink.h"
#include "protocol/protocol.h"
#include "tab/tab.h"
#include "tab/table_schema.h"
#include "text/text.h"

namespace {

void put_string(std::string* out, const char* text) {
  *out += '"';
  for (const char* p = text; *p != 0; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    if (ch == '"' || ch == '\\') {
      *out += '\\';
      *out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
      *out += escape;
    } else {
      *out += static_cast<char>(ch);
    }
  }
  *out += '"';
}

// A double as the shortest text that reads back as the same double; null
// when it is no finite number.
void put_number(std::string* out, double value) {
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char text[32];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  *out += text;
}

void put_integer(std::string* out, uint64_t value) { *out += std::to_string(value); }

void put_key(std::string* out, const char* key) {
  if (out->back() != '{') *out += ',';
  put_string(out, key);
  *out += ':';
}

const char* kind_name(const TAB_TABLE& t) {
  if (t.cell_table) return "cell";
  static const char* const names[] = {"counts", "column_percent", "row_percent", "total_percent"};
  return names[static_cast<int>(t.kind)];
}

// The statistic a frequency table shows: count, C%, R% or T%.
const char* shown_statistic(const TAB_TABLE& t) {
  static const char* const names[] = {table_key::count, "C%", "R%", "T%"};
  return names[static_cast<int>(t.kind)];
}

// A class's label as people read it: a string class written without a
// label is shown by its text, which the structured form gives without the
// "/" that marks it as a string class.
const char* structured_label(const CLASSIFIER& c, int s) {
  const char* label = classifier_label(c, s);
  const bool written_label = c.texts == nullptr || c.labels == nullptr || c.labels[s] != c.texts[s];
  if (c.kind == CLASS_KIND::strings && !written_label && label[0] == '/') return label + 1;
  return label;
}

void put_classifiers(std::string* out, const TAB_TABLE& t) {
  *out += '[';
  for (size_t q = 0; q < t.classifiers.size(); ++q) {
    const CLASSIFIER& c = t.classifiers[q];
    if (q > 0) *out += ',';
    *out += '{';
    put_key(out, table_key::name);
    put_string(out, c.name);
    put_key(out, table_key::kind);
    put_string(out, c.kind == CLASS_KIND::limits ? "numeric" : "string");
    put_key(out, table_key::spans);
    put_string(out, static_cast<int>(q) < t.column_classifiers ? "columns" : "rows");
    put_key(out, table_key::labels);
    *out += '[';
    for (int s = 0; s < c.class_count; ++s) {
      if (s > 0) *out += ',';
      put_string(out, structured_label(c, s));
    }
    *out += ']';
    if (c.kind == CLASS_KIND::limits && c.limits != nullptr) {
      put_key(out, table_key::limits);
      *out += '[';
      for (int s = 0; s <= c.class_count; ++s) {
        if (s > 0) *out += ',';
        put_number(out, c.limits[s]);
      }
      *out += ']';
    }
    *out += '}';
  }
  *out += ']';
}

// The class labels of a cell, or of a sum over the column classifiers
// (columns false) or the row classifiers (rows false): null stands for the
// classifiers summed over.
void put_classes(std::string* out, const TAB_TABLE& t, uint64_t column, uint64_t row,
                 bool columns = true, bool rows = true) {
  const int b = static_cast<int>(t.classifiers.size());
  const int g = t.column_classifiers;
  const auto count_of = [&t](int q) {
    return static_cast<uint64_t>(std::max(t.classifiers[q].class_count, 1));
  };
  int classes[MAX_CLASSIFIERS] = {};
  for (int q = 0; q < g; ++q) classes[q] = static_cast<int>(table_class_at(column, q, g - 1, count_of));
  for (int q = g; q < b; ++q) classes[q] = static_cast<int>(table_class_at(row, q, b - 1, count_of));
  put_key(out, table_key::classes);
  *out += '[';
  for (int q = 0; q < b; ++q) {
    if (q > 0) *out += ',';
    if ((q < g && !columns) || (q >= g && !rows)) *out += "null";
    else put_string(out, structured_label(t.classifiers[q], classes[q]));
  }
  *out += ']';
}

// "cells": one object per cell, column by column, each with its classes and
// what put_values adds for it.
template <typename PutValues>
void put_cells(std::string* out, const TAB_TABLE& t, PutValues put_values) {
  put_key(out, table_key::cells);
  *out += '[';
  for (uint64_t c = 0; c < t.columns; ++c) {
    for (uint64_t r = 0; r < t.rows; ++r) {
      const uint64_t cell = table_cell(t, c, r);
      if (cell > 0) *out += ',';
      *out += '{';
      put_classes(out, t, c, r);
      put_values(c, r, cell);
      *out += '}';
    }
  }
  *out += ']';
}

// With WEIGHT, beside a count: the exact sum of the weights it truncates.
void put_weighted_count(std::string* out, const TAB_TABLE& t, double sum) {
  if (t.cell_weights == nullptr) return;
  put_key(out, table_key::weighted_count);
  put_number(out, sum);
}

// The sum of the cells' weights over a column (row false) or a row.
double weights_along(const TAB_TABLE& t, uint64_t index, bool row) {
  double sum = 0;
  const uint64_t n = row ? t.columns : t.rows;
  for (uint64_t k = 0; k < n; ++k)
    sum += t.cell_weights[row ? table_cell(t, k, index) : table_cell(t, index, k)];
  return sum;
}

void put_frequency_cells(std::string* out, const TAB_TABLE& t, const TWO_WAY_STATISTICS& two_way) {
  put_cells(out, t, [&](uint64_t c, uint64_t r, uint64_t cell) {
    put_key(out, table_key::count);
    put_integer(out, t.counts[cell]);
    if (t.cell_weights != nullptr) put_weighted_count(out, t, t.cell_weights[cell]);
    if (t.kind != TABLE_KIND::counts) {
      put_key(out, shown_statistic(t));
      put_number(out, table_cell_value(t, c, r));
    }
    if (two_way.present) {
      put_key(out, table_key::expected);
      put_number(out, two_way.expected[cell]);
      put_key(out, table_key::residual);
      put_number(out, two_way.residual[cell]);
    }
  });
}

void put_sum(std::string* out, const TAB_TABLE& t, double value) {
  put_key(out, shown_statistic(t));
  if (t.kind == TABLE_KIND::counts) put_integer(out, static_cast<uint64_t>(value));
  else put_number(out, value);
}

void put_sums(std::string* out, const TAB_TABLE& t) {
  if (has_row_sums(t.sums)) {
    put_key(out, table_key::row_sums);
    *out += '[';
    for (uint64_t r = 0; r < t.rows; ++r) {
      if (r > 0) *out += ',';
      *out += '{';
      put_classes(out, t, 0, r, false, true);
      put_sum(out, t, table_row_sum_value(t, r));
      if (t.kind == TABLE_KIND::counts && t.cell_weights != nullptr)
        put_weighted_count(out, t, weights_along(t, r, true));
      *out += '}';
    }
    *out += ']';
  }
  if (has_column_sums(t.sums)) {
    put_key(out, table_key::column_sums);
    *out += '[';
    for (uint64_t c = 0; c < t.columns; ++c) {
      if (c > 0) *out += ',';
      *out += '{';
      put_classes(out, t, c, 0, true, false);
      put_sum(out, t, table_column_sum_value(t, c));
      if (t.kind == TABLE_KIND::counts && t.cell_weights != nullptr)
        put_weighted_count(out, t, weights_along(t, c, false));
      *out += '}';
    }
    *out += ']';
  }
  if (t.sums == SUM_OPTION::both) {
    put_key(out, table_key::total);
    *out += '{';
    put_classes(out, t, 0, 0, false, false);
    put_sum(out, t, table_corner_value(t));
    if (t.kind == TABLE_KIND::counts && t.cell_weights != nullptr) {
      double sum = 0;
      for (uint64_t c = 0; c < t.columns; ++c) sum += weights_along(t, c, false);
      put_weighted_count(out, t, sum);
    }
    *out += '}';
  }
}

void put_means_cells(std::string* out, const TAB_TABLE& t) {
  put_cells(out, t, [&](uint64_t, uint64_t, uint64_t cell) {
    if (t.stat != CELL_STAT::sums) {
      put_key(out, table_key::count);
      put_integer(out, t.counts[cell]);
      if (t.cell_weights != nullptr) put_weighted_count(out, t, t.cell_weights[cell]);
    }
    double value = 0;
    if (t.stat != CELL_STAT::means) {
      put_key(out, table_key::sum);
      put_number(out, t.cell_sums[cell]);
    } else {
      if (table_cell_mean(t, cell, &value)) {
        put_key(out, table_key::mean);
        put_number(out, value);
      }
      if (table_cell_sd(t, cell, &value)) {
        put_key(out, table_key::sd);
        put_number(out, value);
      }
    }
  });
}

// "data", "specifications", "weight" and "selected": what the run read.
void put_source(std::string* out, const TAB_SOURCE& s) {
  put_key(out, table_key::data);
  *out += '{';
  put_key(out, table_key::name);
  put_string(out, s.data_name.c_str());
  put_key(out, table_key::kind);
  put_string(out, s.data_kind);
  if (!s.data_file.empty()) {
    put_key(out, table_key::file);
    put_string(out, s.data_file.c_str());
  }
  put_key(out, table_key::observations);
  put_integer(out, static_cast<uint64_t>(std::max<int64_t>(s.observations, 0)));
  *out += '}';
  put_key(out, table_key::specifications);
  *out += '{';
  for (const auto& [name, value] : s.specifications) {
    put_key(out, name.c_str());
    put_string(out, value.c_str());
  }
  *out += '}';
  if (!s.weight.empty()) {
    put_key(out, table_key::weight);
    put_string(out, s.weight.c_str());
  }
  put_key(out, table_key::selected);
  *out += s.selected ? "true" : "false";
}

// How the text table formats the values: "mask" for percentages (a CELL
// table's mask comes with its variable); a CELL table without a mask has
// "width", the width that chooses a format for each value as the text
// table does.
void put_value_format(std::string* out, const TAB_TABLE& t) {
  if (t.cell_table) {
    if (t.cell_mask.empty()) {
      put_key(out, table_key::width);
      put_integer(out, static_cast<uint64_t>(std::max(accuracy + 2, 1)));
    }
  } else if (t.kind != TABLE_KIND::counts) {
    put_key(out, table_key::mask);
    put_string(out, PERCENT_MASK);
  }
}

// ln(n!) for the hypergeometric probabilities.
double log_factorial(uint64_t n) { return std::lgamma(static_cast<double>(n) + 1.0); }

}  // namespace

double fisher_exact_p(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint64_t row1 = uint64_t{a} + b, row2 = uint64_t{c} + d;
  const uint64_t column1 = uint64_t{a} + c, column2 = uint64_t{b} + d;
  const uint64_t n = row1 + row2;
  if (n == 0) return 1.0;
  const double fixed = log_factorial(row1) + log_factorial(row2) + log_factorial(column1) +
                       log_factorial(column2) - log_factorial(n);
  // P(the top left cell is x) given the margins.
  const auto probability = [&](uint64_t x) {
    return std::exp(fixed - log_factorial(x) - log_factorial(row1 - x) -
                    log_factorial(column1 - x) - log_factorial(row2 - (column1 - x)));
  };
  const uint64_t low = row1 + column1 > n ? row1 + column1 - n : 0;
  const uint64_t high = std::min(row1, column1);
  // Tables as likely as the one seen, within rounding, count as well.
  const double seen = probability(a) * (1.0 + 1e-7);
  double p = 0.0;
  for (uint64_t x = low; x <= high; ++x) {
    const double px = probability(x);
    if (px <= seen) p += px;
  }
  return std::min(p, 1.0);
}

TWO_WAY_STATISTICS two_way_statistics(const TAB_TABLE& t) {
  TWO_WAY_STATISTICS s;
  if (t.cell_table || !t.chi_square.present) return s;
  const uint64_t cells = t.rows * t.columns;
  s.present = true;
  s.expected.assign(cells, 0.0);
  s.residual.assign(cells, NAN);
  const auto n = static_cast<double>(t.grand);
  double x = 0.0;
  for (uint64_t c = 0; c < t.columns; ++c) {
    const auto column = static_cast<double>(table_column_total(t, c));
    for (uint64_t r = 0; r < t.rows; ++r) {
      const auto row = static_cast<double>(table_row_total(t, r));
      const uint64_t cell = table_cell(t, c, r);
      const double e = row * column / n;
      s.expected[cell] = e;
      if (e < 5.0) ++s.expected_below_5;
      if (e == 0.0) continue;
      const double d = static_cast<double>(t.counts[cell]) - e;
      x += d * d / e;
      const double v = e * (1.0 - row / n) * (1.0 - column / n);
      if (v > 0.0) s.residual[cell] = d / std::sqrt(v);
    }
  }
  s.expected_below_5_share = static_cast<double>(s.expected_below_5) / static_cast<double>(cells);
  const uint64_t k = std::min(table_filled_rows(t), table_filled_columns(t));
  s.cramers_v = k >= 2 ? std::sqrt(x / (n * static_cast<double>(k - 1))) : NAN;
  if (t.rows == 2 && t.columns == 2) {
    s.fisher_present = true;
    // rows down, columns across: a b over c d
    s.fisher_p = fisher_exact_p(t.counts[table_cell(t, 0, 0)], t.counts[table_cell(t, 1, 0)],
                                t.counts[table_cell(t, 0, 1)], t.counts[table_cell(t, 1, 1)]);
  }
  return s;
}

std::string table_json(const TAB_TABLE& t) {
  std::string out = "{";
  put_key(&out, table_key::name);
  put_string(&out, t.name.c_str());
  put_key(&out, table_key::kind);
  put_string(&out, kind_name(t));
  put_key(&out, table_key::code);
  put_string(&out, table_code(t).c_str());
  if (t.labelled) {
    const char labels[4] = {t.label_a, ',', t.label_b, 0};
    put_key(&out, table_key::line_labels);
    put_string(&out, labels);
  }
  if (t.source != nullptr) put_source(&out, *t.source);
  put_value_format(&out, t);
  put_key(&out, table_key::n);
  put_integer(&out, t.n_total);
  put_key(&out, table_key::n_missing);
  put_integer(&out, t.n_missing);
  if (t.weighted) {
    put_key(&out, table_key::weights_sum);
    put_number(&out, t.weight_total);
    put_key(&out, table_key::weights_whole);
    out += t.weights_whole ? "true" : "false";
  }
  if (t.cell_table) {
    put_key(&out, table_key::variable);
    // the name as written, without the blanks that pad it in the data set's table
    put_string(&out, std::string(text_trim_right(t.cell_name)).c_str());
    put_key(&out, table_key::statistic);
    put_string(&out, table_code(t).c_str());
    put_key(&out, table_key::mask);
    put_string(&out, t.cell_mask.c_str());
    if (!t.wider_than_mask.empty()) {
      put_key(&out, table_key::wider_than_mask);
      put_string(&out, t.wider_than_mask.c_str());
    }
  } else {
    put_key(&out, table_key::statistic);
    put_string(&out, shown_statistic(t));
  }
  put_key(&out, table_key::column_classifiers);
  put_integer(&out, static_cast<uint64_t>(t.column_classifiers));
  put_key(&out, table_key::classifiers);
  put_classifiers(&out, t);
  if (t.cell_table) {
    put_means_cells(&out, t);
  } else {
    const TWO_WAY_STATISTICS two_way = two_way_statistics(t);
    put_frequency_cells(&out, t, two_way);
    put_sums(&out, t);
    if (t.chi_square.present) {
      put_key(&out, table_key::chi_square);
      put_number(&out, t.chi_square.statistic);
      put_key(&out, table_key::df);
      put_integer(&out, t.chi_square.df);
      put_key(&out, table_key::p);
      put_number(&out, t.chi_square.upper_tail);
    }
    if (two_way.present) {
      put_key(&out, table_key::expected_below_5);
      put_integer(&out, two_way.expected_below_5);
      put_key(&out, table_key::expected_below_5_share);
      put_number(&out, two_way.expected_below_5_share);
      put_key(&out, table_key::cramers_v);
      put_number(&out, two_way.cramers_v);
      if (two_way.fisher_present) {
        put_key(&out, table_key::fisher_p);
        put_number(&out, two_way.fisher_p);
      }
    }
  }
  out += '}';
  return out;
}

void record_table(const TAB_TABLE& t) {
  const char* path = std::getenv(TABLES_ENV);
  if (path == nullptr || *path == '\0') return;
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;  // the host finds the tables missing
  const std::string line = table_json(t) + "\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}
