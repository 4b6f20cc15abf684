// classification.cpp - the class of each observation by each classifier.
//
// make_plans works out once, before the pass, how each classifier's value is
// found and classified (ClassifierPlan); classify, observation_cell and
// block_cells then give the classes and cells of the pass, with the rules
// of numeric_class and string_class.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tab/frequency_pass.h"
#include "text/text.h"
#include "text/text_table.h"

namespace tab_pass {

ClassifierPlan plans[MAX_CLASSIFIERS];

namespace {

// The items of a string classifier's class texts, each with the first class
// that holds it, up to the first catch-all class (catch_all; -1 for none),
// which takes every value no class before it takes.  A value without a "/"
// is in a class text as one of its items exactly when it stands there after
// a "/" and before a "/" or the end: the text after each "/" up to the next
// one.
void fill_items(ClassifierPlan& p, bool numeric) {
  p.items = TextTable{};
  p.catch_all = -1;
  if (numeric || p.texts == nullptr) return;
  for (int s = 0; s < p.classes; ++s) {
    const char* t = p.texts[s];
    if (t[0] != '\0' && t[1] == '-' && t[2] == '\0') {  // catch-all, such as /-
      p.catch_all = s;
      return;
    }
    for (const char* slash = std::strchr(t, '/'); slash != nullptr;) {
      const char* next = std::strchr(slash + 1, '/');
      const size_t length =
          next != nullptr ? static_cast<size_t>(next - slash - 1) : std::strlen(slash + 1);
      text_table_add(p.items, std::string_view(slash + 1, length), s);
      slash = next;
    }
  }
}

}  // namespace

void make_plans() {
  for (int q = 0; q < classifier_count; ++q) {
    ClassifierPlan& p = plans[q];
    const CLASSIFIER& c = tab_classifiers[q];
    p.load = load_plan(c.var);
    const bool numeric = c.kind == CLASS_KIND::limits;
    p.classes = c.class_count;
    p.limits = c.limits;
    p.texts = c.texts;
    const char type = p.load.field.type;
    // (a matrix file's value is no text: only its label is loaded as one)
    p.way = !numeric ? (!p.load.in_record || type == FIELD_MATRIX_VALUE ? ClassWay::loaded_text
                        : p.load.field.length == 1                      ? ClassWay::character_field
                                                                        : ClassWay::text_field)
            : !p.load.in_record          ? ClassWay::number
            : type == '1'                ? ClassWay::byte_field
            : type == '2'                ? ClassWay::short_field
            : type == '4'                ? ClassWay::float_field
            : type == '8'                ? ClassWay::double_field
            : type == FIELD_MATRIX_VALUE ? ClassWay::matrix_value
                                         : ClassWay::number;
    p.sorted = numeric && std::is_sorted(p.limits, p.limits + p.classes + 1);
    p.scale = p.sorted ? guess_scale(p.limits, p.classes) : 0;
    p.compared = (p.way == ClassWay::double_field || p.way == ClassWay::matrix_value) && p.sorted &&
                 p.classes <= COMPARED_LIMITS + 1 &&
                 std::none_of(p.limits, p.limits + p.classes + 1,
                              [](double limit) { return std::isnan(limit); });
    std::fill_n(p.inner, COMPARED_LIMITS, HUGE_VAL);
    if (p.compared) std::copy(p.limits + 1, p.limits + p.classes, p.inner);
    p.stride = cell_strides[q];
    fill_items(p, numeric);
    std::fill_n(p.by_character, 256, static_cast<int16_t>(-2));
    p.integers[0] = -1;
    std::fill_n(p.integers + 1, INTEGER_CLASSES, static_cast<int16_t>(-2));
    // below the first limit, or below every whole number a field holds
    const double first = numeric ? p.limits[0] : 0;
    p.integer_base = std::fabs(first) < INTEGER_RANGE ? static_cast<int64_t>(std::floor(first))
                     : first < 0                      ? INT32_MIN
                                                      : 0;
  }
}

namespace {

// The class of a value within sorted limits: a first guess from the
// spacing (scale: classes per unit), then moved to the smallest s with
// x <= limits[s + 1], which the rule asks for.  Evenly spaced limits put the
// guess on the class at once, where a binary search would take several
// unforeseeable steps: pays in bench/run's runs frac and float (values that
// are not whole numbers).
int search_sorted(const double* limits, int k, double x, double scale) {
  double guess = (x - limits[0]) * scale;
  if (!(guess >= 0)) guess = 0;
  if (guess > k - 1) guess = k - 1;
  int s = static_cast<int>(guess);
  if (x <= limits[s + 1]) {
    while (s > 0 && x <= limits[s]) --s;
  } else {
    do ++s;
    while (x > limits[s + 1]);
  }
  return s;
}

// string_class on length characters that need not end in a zero.
int text_class(const ClassifierPlan& p, const char* value, int length) {
  char text[LINE_BYTES];
  std::memcpy(text, value, static_cast<size_t>(length));
  text[length] = '\0';
  return string_class(p.texts, p.classes, text, length);
}

// The class of a string value (length > 0, no trailing blank): one look-up
// in the table of the class texts' items (make_plans) where string_class
// scans every class text.  A value with a "/" may match across items and is
// classified by the texts themselves.  Pays in bench/run's run strings (20
// classes of names) and bench/peers' string classifier.
int string_value_class(const ClassifierPlan& p, const char* value, int length) {
  if (std::memchr(value, '/', static_cast<size_t>(length)) != nullptr)
    return text_class(p, value, length);
  return text_table_find(p.items, value, static_cast<size_t>(length), p.catch_all);
}

// The class of a value within the limits, by the rule of the limits.
int limits_class(const ClassifierPlan& p, double x) {
  if (p.sorted) return search_sorted(p.limits, p.classes, x, p.scale);
  return numeric_class(p.limits, p.classes, x, false);
}

// The class of a value within the limits; a whole number near the first
// limit is looked up in the table of those already classified (the table
// whole_number_class fills too).  Pays in bench/run's runs ab, abs, ab-weight,
// ab-ind, ab-cell and ab-select, whose B is a double holding whole numbers:
// one look-up instead of a search through the limits.  It costs the runs
// frac and float a little, whose values are seldom whole (bench/NOTES.md).
int numeric_value_class(ClassifierPlan& p, double x) {
  if (std::fabs(x) < INTEGER_RANGE) {
    const auto whole = static_cast<int64_t>(x);
    const int64_t at = whole - p.integer_base;
    if (static_cast<double>(whole) == x && at >= 0 && at < INTEGER_CLASSES) {
      int16_t& known = p.integers[1 + at];
      if (known == -2) known = static_cast<int16_t>(limits_class(p, x));
      return known;
    }
  }
  return limits_class(p, x);
}

// The class of a numeric value x by one classifier, -1 for none.
int numeric_class_of(ClassifierPlan& p, double x) {
  if (x == MISSING_VALUE) return -1;
  if (!(x >= p.limits[0] && x <= p.limits[p.classes])) return -1;  // also a NaN
  return numeric_value_class(p, x);
}

// The class of a whole number v stored in a field of type "1" or "2", -1
// for none (missing: v is the field's missing code): looked up in the table
// of those met (its class by numeric_class_of, -1 included), with no
// conversion to a double and no test of the limits on the way.  Pays in
// bench/run's runs a, ab, abs, ab-weight, ab-ind, ab-cell, ab-select, bytes
// and missing (a byte or a short classified).  The missing code takes slot
// 0 by a mask, not by a branch: where many values are missing (the run
// missing) that branch cannot be foreseen.
inline int whole_number_class(ClassifierPlan& p, int v, bool missing) {
  const auto slot =
      static_cast<uint64_t>(int64_t{v} - p.integer_base + 1) & (static_cast<uint64_t>(missing) - 1);
  if (slot > INTEGER_CLASSES) return numeric_class_of(p, double(v));
  int16_t& known = p.integers[slot];
  if (known == -2) known = static_cast<int16_t>(numeric_class_of(p, double(v)));
  return known;
}

// The class of a string value as loaded (stopping at a zero byte), -1 for
// none: the value without its trailing blanks.
int text_class_of(ClassifierPlan& p, const char* value, int size) {
  const void* zero = std::memchr(value, '\0', static_cast<size_t>(size));
  int length = zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - value) : size;
  while (length > 0 && value[length - 1] == ' ') --length;
  if (length == 0) return -1;
  return string_value_class(p, value, length);
}

// The class of a text field of one character, from the table of the
// characters met: a look-up where text_class_of would compare texts.  Pays
// in bench/run's run abs (S, one character).
int character_class(ClassifierPlan& p, const uint8_t* at_field) {
  int16_t& known = p.by_character[at_field[0]];
  if (known == -2)
    known = static_cast<int16_t>(text_class_of(p, reinterpret_cast<const char*>(at_field), 1));
  return known;
}

// The class of a text loaded through the door, -1 for none.
int loaded_text_class(ClassifierPlan& p, int32_t o) {
  char value[LINE_BYTES];
  value[0] = '\0';
  data_alpha_load(&tab_data, o, p.load.var, value);
  return text_class_of(p, value, LINE_BYTES);
}

// The class of x within sorted limits of at most COMPARED_LIMITS + 1 classes
// (ClassifierPlan::compared), -1 for none: the number of inner limits below
// x, counted without a branch on x.
inline int compared_class(const ClassifierPlan& p, double x) {
  int s = 0;
  for (int j = 0; j < p.classes - 1; ++j) s += x > p.inner[j];
  const bool within = x >= p.limits[0] && x <= p.limits[p.classes] && x != MISSING_VALUE;
  return within ? s : -1;
}

}  // namespace

int classify(ClassifierPlan& p, int32_t o, const uint8_t* record) {
  const int at = p.load.field.position;  // byte, short and text fields: in the record
  switch (p.way) {
    case ClassWay::byte_field:
      return whole_number_class(p, record[at], record[at] == DATA_FILE_MISSING_1);
    case ClassWay::short_field: {
      const int16_t v = le_get_i16(record + at);
      return whole_number_class(p, v, v == DATA_FILE_MISSING_2);
    }
    case ClassWay::float_field:
      return numeric_class_of(p, data_field_number(record + at, '4', 4, MISSING_VALUE));
    case ClassWay::double_field:
      return numeric_class_of(p, data_field_number(record + at, '8', 8, MISSING_VALUE));
    case ClassWay::matrix_value:
      return numeric_class_of(p, data_field_number(record + at, FIELD_MATRIX_VALUE, 8, 0));
    case ClassWay::number:  // a field of no numeric type gives no class
      return numeric_class_of(p, load_value(o, record, p.load, MISSING_VALUE));
    case ClassWay::character_field: return character_class(p, record + at);
    case ClassWay::text_field:
      return text_class_of(p, reinterpret_cast<const char*>(record + at), p.load.field.length);
    case ClassWay::loaded_text: return loaded_text_class(p, o);
  }
  return -1;
}

// The cell of observation o in the flat cell index, its classes in
// classes; -1 when a classifier gives it no class.
int64_t observation_cell(ClassifierPlan* plans_of, int16_t* classes, int32_t o,
                         const uint8_t* record, int b) {
  uint32_t m = 0;
  for (int q = 0; q < b; ++q) {
    const int s = classify(plans_of[q], o, record);
    if (s < 0) return -1;
    classes[q] = static_cast<int16_t>(s);
    m += static_cast<uint32_t>(s) * plans_of[q].stride;
  }
  return m;
}

void block_cells(ClassifierPlan* plans_of, int b, bool selecting, const uint8_t* records,
                 int32_t length, int rows, int64_t first, BlockCells& out) {
  int n = 0;
  for (int i = 0; i < rows; ++i) {
    const bool excluded = selecting && record_selection_excludes(static_cast<int32_t>(first + i),
                                                                 records + i * length);
    out.cell[i] = 0;
    out.selected[n] = i;
    n += !excluded;
  }
  out.selected_count = n;
  const int* live = out.selected;
  for (int q = 0; q < b && n > 0; ++q) {
    ClassifierPlan& p = plans_of[q];
    const int at = p.load.field.position;
    int kept = 0;
    if (p.compared) {
      const bool stored_missing = p.way == ClassWay::double_field;  // a data file's code
      for (int k = 0; k < n; ++k) {
        const int i = live[k];
        const uint8_t* field = records + i * length + at;
        double x;
        std::memcpy(&x, field, sizeof x);
        const int c = compared_class(p, x);
        out.cell[i] += static_cast<uint32_t>(c) * p.stride;
        out.counted[kept] = i;
        kept += c >= 0 && !(stored_missing && data_file_double_missing(field));
      }
    } else {
      for (int k = 0; k < n; ++k) {
        const int i = live[k];
        const int c = classify(p, static_cast<int32_t>(first + i), records + i * length);
        out.cell[i] += static_cast<uint32_t>(c) * p.stride;
        out.counted[kept] = i;
        kept += c >= 0;
      }
    }
    n = kept;
    live = out.counted;
  }
  if (live != out.counted) std::copy_n(live, n, out.counted);  // no classifier, or none left
  out.counted_count = n;
}

}  // namespace tab_pass

int numeric_class(const double* limits, int class_count, double x, bool sorted) {
  if (!(x >= limits[0] && x <= limits[class_count])) return -1;  // also a NaN
  if (sorted)
    return tab_pass::search_sorted(limits, class_count, x,
                                   tab_pass::guess_scale(limits, class_count));
  // The class is s - 1 for the smallest s >= 1 with x <= limits[s].
  for (int s = 1; s <= class_count; ++s)
    if (x <= limits[s]) return s - 1;
  return -1;  // only limits that are no numbers get here
}

int string_class(char* const* texts, int class_count, const char* value, int length) {
  for (int s = 0; s < class_count; ++s) {
    const char* t = texts[s];
    if (t[0] != '\0' && t[1] == '-' && t[2] == '\0') return s;  // catch-all, such as /-
    // The value must stand in t as one whole item: after a "/", before a
    // "/" or the end.
    for (const char* hit = std::strstr(t, value); hit != nullptr;
         hit = std::strstr(hit + 1, value)) {
      const char after = hit[length];
      if (hit > t && hit[-1] == '/' && (after == '/' || after == '\0')) return s;
    }
  }
  return -1;
}
