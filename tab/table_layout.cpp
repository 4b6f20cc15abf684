// table_layout.cpp - widths and shared line pieces of the TAB tables.
#include "tab/table_layout.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "tab/table_schema.h"

namespace {

int text_length(const char* text) { return text ? static_cast<int>(strlen(text)) : 0; }

// A negative class count is taken as 0; cast to uint64_t as it stands, it would make the products
// of rows and columns enormous.
int class_count(const TABLE_LAYOUT* t, int q) { return std::max(t->classifiers[q].class_count, 0); }

}  // namespace

// The layout borrows the table's classifier array, so the table must outlive it with its
// classifiers unchanged. The column width is not set here: layout_set_column_width has to follow
// before value positions mean anything.
void layout_init(TABLE_LAYOUT* t, const TAB_TABLE& table, int min_name_width) {
  t->classifier_count = static_cast<int>(table.classifiers.size());
  t->column_classifiers = table.column_classifiers;
  t->classifiers = table.classifiers.data();
  const int b = t->classifier_count;
  const int g = t->column_classifiers;

  t->rows = 1;
  t->columns = 1;
  t->classifier_name_width = min_name_width;
  t->stub_width = 0;
  for (int q = 0; q < b; ++q) {
    int width = 0;
    for (int s = 0; s < class_count(t, q); ++s) width = std::max(width, text_length(class_label(t, q, s)));
    const int name_length = text_length(t->classifiers[q].name);
    if (q >= g) {
      // A row classifier's name stands above its own labels and so counts towards their width; a
      // column classifier's name goes into the shared name column instead.
      width = std::max(width, name_length);
      t->rows *= static_cast<uint64_t>(class_count(t, q));
      t->stub_width += width + 1;
    } else {
      t->classifier_name_width = std::max(t->classifier_name_width, name_length);
      t->columns *= static_cast<uint64_t>(class_count(t, q));
    }
    t->label_width[q] = width;
  }
  // Added after the loop, when the name width is final. Row label widths 4 and 6 with name width 5
  // give 5 + 7 + 6 = 18, each part with one blank after it.
  t->stub_width += t->classifier_name_width + 1;
}

// Only the innermost column classifier's labels must fit one column. This replaces the width,
// while layout_widen only raises it, so widening has to come afterwards.
void layout_set_column_width(TABLE_LAYOUT* t, int count_width, int value_width) {
  int width = std::max({count_width, value_width, 1});
  if (t->column_classifiers > 0) width = std::max(width, t->label_width[t->column_classifiers - 1]);
  t->column_width = width;
}

int digit_count(uint64_t n) {
  int h = 1;
  while (n >= 10) {
    n /= 10;
    ++h;
  }
  return h;
}

// Column ends grow with c, so the count can stop at the first one out of reach, however large the
// product of the classes is.
uint64_t reaching_columns(const TABLE_LAYOUT* t) {
  uint64_t c = 0;
  while (c < t->columns && value_column_end(t, c) <= LINE_BYTES + VALUE_REACH) ++c;
  return c;
}

bool sum_column_reaches(const TABLE_LAYOUT* t) {
  return value_column_end(t, t->columns) <= LINE_BYTES + VALUE_REACH;
}

void layout_widen(TABLE_LAYOUT* t, int width) { t->column_width = std::max(t->column_width, width); }

const char* class_label(const TABLE_LAYOUT* t, int q, int s) {
  return classifier_label(t->classifiers[q], s);
}

int name_column_position(const TABLE_LAYOUT* t) {
  int position = 0;
  for (int q = t->column_classifiers; q < t->classifier_count; ++q) position += t->label_width[q] + 1;
  return position;
}

long long value_column_end(const TABLE_LAYOUT* t, uint64_t c) {
  // Beyond any line anyway; keeps the arithmetic far from overflow.
  if (c > static_cast<uint64_t>(INT_MAX)) return LLONG_MAX / 2;
  // With stub width 18 and column width 5, column 0 ends at position 22 and column 1 at 28, one
  // blank between them.
  return t->stub_width + t->column_width - 1 +
         static_cast<long long>(c) * (t->column_width + 1);
}

uint64_t cell_index(const TABLE_LAYOUT* t, uint64_t column, uint64_t row) {
  return table_cell_index(column, row, t->rows);
}

// The range is checked before the position is narrowed to int. A text that would start before the
// line is dropped whole, not clipped.
void place_at(const char* text, char* line, long long position) {
  if (position < 0 || position >= LINE_BYTES) return;
  place_text(text, line, static_cast<int>(position));
}

void place_right(const char* text, char* line, long long end) {
  place_at(text, line, end - text_length(text) + 1);
}

TABLE_LABELS mark_table_lines(unsigned first_line, uint64_t last_line) {
  TABLE_LABELS labels;
  labels.a = static_cast<char>(find_free_label('A'));
  const char a_text[2] = {labels.a, 0};
  write_result_edit_line(a_text, first_line + 1, 0);
  // With every label taken both are blanks; otherwise B is the next free one.
  labels.b = labels.a == ' ' ? ' ' : static_cast<char>(find_free_label(labels.a + 1));
  // B is returned, and so named in the heading, even when its line lies past the work lines and
  // the mark is not written. The max keeps a negative work_lines from turning into a huge unsigned
  // limit.
  if (last_line <= static_cast<uint64_t>(std::max(work_lines, 0))) {
    const char b_text[2] = {labels.b, 0};
    write_result_edit_line(b_text, static_cast<unsigned>(last_line), 0);
  }
  return labels;
}

void format_heading(char* line, const char* table_name, unsigned first_line,
                    const TABLE_LABELS& labels, const char* code, uint32_t n_total,
                    uint32_t n_missing) {
  int used = snprintf(line, LINE_BYTES, "TABLE %s", table_name);
  auto append = [&](const char* format, auto... values) {
    // snprintf returns the length it wanted to write, which may exceed the buffer, or a negative
    // number on failure. Clamping first keeps the next write inside the line with room for at
    // least the terminator.
    used = std::clamp(used, 0, LINE_BYTES - 1);
    used += snprintf(line + used, LINE_BYTES - used, format, values...);
  };
  if (first_line != 0) append(" %c,%c,%s", labels.a, labels.b, code);
  if (n_total != 0) {
    append("   N=%u", static_cast<unsigned>(n_total));
    if (n_missing != 0) append(" N(missing)=%u", static_cast<unsigned>(n_missing));
  }
}

void build_column_heading(const TABLE_LAYOUT* t, int q, char* line) {
  clear_line_buffer(line);
  const long long length = static_cast<long long>(strlen(line));
  place_at(t->classifiers[q].name, line, t->stub_width - t->classifier_name_width - 1);
  const int g = t->column_classifiers;
  uint64_t inner = 1, outer = 1;
  // inner is the number of value columns under one label of q, outer how often its list of classes
  // repeats. With 2, 3 and 4 classes and q = 1, inner is 4 and outer 2; at column width 5 the
  // labels stand 24 apart.
  for (int p = q + 1; p < g; ++p) inner *= static_cast<uint64_t>(class_count(t, p));
  for (int p = 0; p < q; ++p) outer *= static_cast<uint64_t>(class_count(t, p));
  const long long step = static_cast<long long>(t->column_width + 1) *
                         static_cast<long long>(std::min<uint64_t>(inner, INT_MAX));
  // One past the end of the current value column, so subtracting a label's length right-aligns it
  // and subtracting the column width gives the column's first position.
  long long pos = t->stub_width + t->column_width;
  for (uint64_t o = 0; o < outer; ++o) {
    for (int s = 0; s < class_count(t, q); ++s) {
      if (pos - t->column_width >= length) return;  // the rest lies beyond the line
      const char* label = class_label(t, q, s);
      // The innermost labels are right-aligned like the values below them; an outer label starts
      // at the left edge of the columns it spans.
      place_at(label, line, q < g - 1 ? pos - t->column_width : pos - text_length(label));
      pos += step;
    }
  }
}

void build_row_classifier_line(const TABLE_LAYOUT* t, char* line) {
  clear_line_buffer(line);
  int position = 0;
  for (int q = t->column_classifiers; q < t->classifier_count; ++q) {
    place_at(t->classifiers[q].name, line, position);
    position += t->label_width[q] + 1;
  }
  char stars[LINE_BYTES];
  const int count = std::clamp(t->classifier_name_width, 0, LINE_BYTES - 1);
  memset(stars, '*', count);
  stars[count] = 0;
  place_at(stars, line, position);
}

void row_labels_reset(TABLE_LAYOUT* t) {
  for (int q = 0; q < MAX_CLASSIFIERS; ++q) {
    t->current_class[q] = 0;
    t->shown[q] = true;
  }
}

// Numeric labels are right-aligned in their column, others left-aligned. A label not shown still
// takes up its width, so the later ones keep their places.
void place_row_labels(const TABLE_LAYOUT* t, char* line) {
  long long start = 0;
  for (int q = t->column_classifiers; q < t->classifier_count; ++q) {
    if (t->shown[q]) {
      const char* label = class_label(t, q, t->current_class[q]);
      // is_numeric_text trims its text, so it looks at a copy.
      char copy[LINE_BYTES];
      snprintf(copy, sizeof copy, "%s", label);
      const bool numeric = is_numeric_text(copy) != 0;
      place_at(label, line, numeric ? start + t->label_width[q] - text_length(label) : start);
    }
    start += t->label_width[q] + 1;
  }
}

void row_labels_advance(TABLE_LAYOUT* t) {
  const int g = t->column_classifiers;
  const int changed = table_odometer_advance(
      t->current_class, g, t->classifier_count - 1,
      [t](int q) { return static_cast<uint64_t>(std::max(class_count(t, q), 1)); });
  // Labels from the outermost changed classifier inwards are shown again. With row classifiers of
  // 2 and 3 classes, the step from row 3 to row 4 shows both, the step from row 1 to row 2 only
  // the inner one.
  for (int q = 0; q < t->classifier_count; ++q) t->shown[q] = q >= std::max(changed, g);
}

unsigned emit_line(const char* line, const char* output_name, unsigned edit_line) {
  output_line(line, output_name, edit_line);
  return edit_line != 0 ? edit_line + 1 : 0;
}
