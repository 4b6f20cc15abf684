// frequencies.cpp - the cells of a TAB table and the one pass that fills them.
//
// compute_cell_geometry gives each classifier its stride in the flat cell
// index (the first classifier varies slowest), allocate_tables gets the
// arrays, and compute_frequencies loads, classifies and counts every
// selected observation, showing its number as it goes; a key press switches
// that display off and on.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "data/record.h"
#include "hostlink/hostlink.h"
#include "tab/tab_globals.h"
#include "text/text.h"

uint32_t cell_strides[MAX_CLASSIFIERS];
uint32_t number_of_cells;
int16_t case_classes[MAX_CLASSIFIERS];
uint32_t* cell_counts;
double* cell_sums;
double* cell_squares;
double* cell_weights;
double weight_total;
bool weights_fractional;
uint32_t n_total;
uint32_t n_missing;

namespace {

constexpr uint64_t CELL_LIMIT = MAX_CELLS;
constexpr double COUNT_RANGE = 4294967296.0;  // counts are kept below 2^32
constexpr int INTEGER_CLASSES = 1024;
constexpr double INTEGER_RANGE = 4.0e15;  // whole numbers below it convert exactly
constexpr int COMPARED_LIMITS = 15;

// (count + w) truncated toward zero, for a usable weight w (usable_weight).
// A count that would pass 2^32 - 1 stays there: counts never wrap.
uint32_t add_weight(uint32_t count, double w) {
  const double sum = static_cast<double>(count) + w;
  // the usual case, a sum in range, truncated by the conversion itself
  // rather than by std::trunc (bench/run's run ab-weight)
  if (sum < COUNT_RANGE) return static_cast<uint32_t>(sum);
  return UINT32_MAX;
}

// Whether a loaded weight counts: a missing, negative or infinite weight
// (or one that is no number) puts the observation nowhere.
bool usable_weight(double w) { return w != MISSING_VALUE && w >= 0 && w <= DBL_MAX; }

// Classes per unit of the limits' span: the first guess of search_sorted.
double guess_scale(const double* limits, int k) {
  const double span = limits[k] - limits[0];
  return span > 0 ? k / span : 0;
}

// A string value of at most KNOWN_TEXT_BYTES characters met by the pass, with
// its class (length 0: an empty entry).
constexpr int KNOWN_TEXTS = 64;  // a power of 2
constexpr int KNOWN_TEXT_BYTES = 22;
struct KnownText {
  uint8_t length;
  char text[KNOWN_TEXT_BYTES];
  int16_t class_number;
};

// A variable the pass loads: where its value lies in each record when the
// data set gives records (data_record).
struct LoadPlan {
  int var;
  bool in_record;
  DataField field;
};

LoadPlan load_plan(int var) {
  LoadPlan p{var, false, {}};
  p.in_record = data_record_field(&tab_data, var, &p.field);
  return p;
}

// How a classifier's value is found and classified: a byte or a short of
// the record by its stored whole number, a float or a double of the record
// (a matrix file's value too), another numeric value, a text of one
// character or a longer text of the record, a text loaded through the door.
enum class ClassWay : uint8_t {
  byte_field,
  short_field,
  float_field,
  double_field,
  matrix_value,
  number,
  character_field,
  text_field,
  loaded_text
};

// What the pass needs of one classifier, worked out once before it starts.
struct ClassifierPlan {
  LoadPlan load;
  ClassWay way;
  int classes;
  const double* limits;  // numeric: classes + 1 limits
  bool sorted;           // numeric: limits do not decrease
  double scale;          // numeric, sorted: classes per unit, for a first guess
  // a double of the record (or a matrix file's value) within sorted limits of
  // at most COMPARED_LIMITS + 1 classes: classified by compared_class, its
  // inner limits in inner (the rest +infinity)
  bool compared;
  double inner[COMPARED_LIMITS];
  char* const* texts;    // string: one text per class
  uint32_t stride;
  // numeric: the classes of whole numbers from integer_base on as they are
  // met, from integers[1] on (-2 not yet known; whole_number_class also keeps
  // -1 for none); integers[0] is -1, for a field's missing code and for
  // integer_base - 1, which has no class (whole_number_class)
  int64_t integer_base;
  int16_t integers[1 + INTEGER_CLASSES];
  // string: the classes of the values met so far (KnownText); of a text
  // field of one character, by the character (-2 not yet known)
  KnownText known[KNOWN_TEXTS];
  int16_t by_character[256];
};

ClassifierPlan plans[MAX_CLASSIFIERS];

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
    for (KnownText& k : p.known) k.length = 0;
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

// The class of a string value (length > 0, no trailing blank), from the
// values already met where it is one of them: string_class scans every class
// text.  Pays in bench/run's run strings (20 classes of names, each
// observation's name compared with all of them).  The values are kept in a
// small open-addressing table; one too long or met when its probes find no
// room is classified afresh.
// string_class on length characters that need not end in a zero.
int text_class(const ClassifierPlan& p, const char* value, int length) {
  char text[LINE_BYTES];
  std::memcpy(text, value, static_cast<size_t>(length));
  text[length] = '\0';
  return string_class(p.texts, p.classes, text, length);
}

int string_value_class(ClassifierPlan& p, const char* value, int length) {
  if (length > KNOWN_TEXT_BYTES) return text_class(p, value, length);
  const auto byte = [value](int i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(value[i]));
  };
  const uint32_t hash =
      static_cast<uint32_t>(length) * 7u + byte(0) * 3u + byte(length - 1) * 5u + byte(length / 2);
  for (int probe = 0; probe < 8; ++probe) {
    KnownText& k = p.known[(hash + static_cast<uint32_t>(probe)) & (KNOWN_TEXTS - 1)];
    if (k.length == 0) {
      k.class_number = static_cast<int16_t>(text_class(p, value, length));
      std::memcpy(k.text, value, static_cast<size_t>(length));
      k.length = static_cast<uint8_t>(length);
      return k.class_number;
    }
    if (k.length == length && std::memcmp(k.text, value, static_cast<size_t>(length)) == 0)
      return k.class_number;
  }
  return text_class(p, value, length);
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

// A numeric value of observation o through the door; otherwise for a field
// of no numeric type.
double door_value(int32_t o, const LoadPlan& p, double otherwise) {
  double x = otherwise;
  data_load(&tab_data, o, p.var, &x);
  return x;
}

// A numeric value of observation o, from its record when the data set gives
// one (data_record); otherwise for a field of no numeric type.  The record's
// bytes are decoded in place, the door called only for other data sets.
inline double load_value(int32_t o, const uint8_t* record, const LoadPlan& p, double otherwise) {
  if (record != nullptr && p.in_record) return data_field_value(p.field, record, otherwise);
  return door_value(o, p, otherwise);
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

// The class of observation o by one classifier, -1 for none; record is the
// observation's record when the data set gives one (data_record).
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

// The class of x within sorted limits of at most COMPARED_LIMITS + 1 classes
// (ClassifierPlan::compared), -1 for none: the number of inner limits below
// x, counted without a branch on x.
inline int compared_class(const ClassifierPlan& p, double x) {
  int s = 0;
  for (int j = 0; j < p.classes - 1; ++j) s += x > p.inner[j];
  const bool within = x >= p.limits[0] && x <= p.limits[p.classes] && x != MISSING_VALUE;
  return within ? s : -1;
}

// The cells of a block of rows records (each length bytes, observation first
// on): the records the selection keeps (all of them when not selecting),
// and of these, in order, those with a cell and their cells.  One
// classifier after the other over the records still in the running, each
// list kept without a branch, a double within a few limits (compared) by
// compared_class, any other by classify: the same cells as
// observation_cell record by record, without a branch that the values
// decide.  Pays in bench/peers' TAB runs and bench/run's runs ab, abs,
// ab-ind, ab-select and missing (bench/NOTES.md).
constexpr int BLOCK_ROWS = 256;
struct BlockCells {
  int selected_count, counted_count;
  int selected[BLOCK_ROWS];  // the records' indices in the block, in order
  int counted[BLOCK_ROWS];
  uint32_t cell[BLOCK_ROWS];  // by index: the cell, where counted
};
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

// The text " %ld" of the observation number, brought up to date when it is
// shown by adding the observations passed since, in decimal, so the display
// costs no conversion and the observations not shown cost nothing.  Pays in
// bench/run's every run: one message per observation.  The text is shown
// from where it is kept: copying it into message_buffer first would load it
// whole just after its digits were stored one by one, a stall
// (bench/NOTES.md).
struct ObservationText {
  char text[16] = {};  // " ", the digits, a zero
  int length = 0;      // characters before the zero
  int64_t value = 0;

  void set(int64_t o) {
    value = o;
    length = std::snprintf(text, sizeof text, " %ld", static_cast<long>(o));
  }
  void next() {
    if (value < 1 || length >= 15) return set(value + 1);  // no carry rule for signs
    ++value;
    int i = length - 1;
    while (text[i] == '9') text[i--] = '0';
    if (i > 0) {
      ++text[i];
    } else {  // 9...9 became 10...0
      text[1] = '1';
      text[length++] = '0';
      text[length] = '\0';
    }
  }
  // Observation o, from value on: the next one counted on, a later one by
  // adding the digits with their carries; a text that would need one digit
  // more, or a sign, is made afresh.
  void move_to(int64_t o) {
    if (o == value + 1) return next();
    int64_t step = o - value;
    if (step == 0) return;
    if (value < 1 || step < 0 || length >= 15) return set(o);
    int carry = 0;
    for (int i = length - 1; step > 0 || carry > 0; --i) {
      if (i < 1) return set(o);
      const int digit = text[i] - '0' + static_cast<int>(step % 10) + carry;
      step /= 10;
      carry = digit / 10;
      text[i] = static_cast<char>('0' + digit % 10);
    }
    value = o;
  }
  // Returns whether a key is waiting after the message's check.
  int show(int64_t o) {
    move_to(o);
    return print_progress_number(text, length);
  }
};

// The number of records data_records may give from observation o on.
int32_t records_wanted(int64_t o, int64_t last) {
  const int64_t rest = last - o + 1;
  return rest < INT32_MAX ? static_cast<int32_t>(rest) : INT32_MAX;
}

int32_t pass_chunk = PASS_CHUNK;
int pass_threads = 0;

constexpr double WEIGHT_ALONE_FRACTION = 1 - 0x1p-20;

// Whether adding the usable weight w to any count gives the count plus w
// truncated, held at 2^32 - 1, as add_weight does, whatever the count: then
// weighted counts can be summed in any order (a sum held at a limit does not
// depend on the order of its non-negative terms).  So for a weight whose
// fraction lies more than 2^-20 below 1, since the sum of a count and w then
// rounds to a double below the next whole number, and for one of 2^32 or
// more, which holds every count at the limit.
inline bool weight_adds_alone(double w) {
  return w >= COUNT_RANGE || w - std::floor(w) <= WEIGHT_ALONE_FRACTION;
}
// What the usable weight w adds to a count when weight_adds_alone(w).
inline uint32_t weight_step(double w) {
  return w < COUNT_RANGE ? static_cast<uint32_t>(w) : UINT32_MAX;
}
// a + b held at 2^32 - 1, as add_weight holds a count.
inline uint32_t held_sum(uint32_t a, uint32_t b) {
  const uint32_t sum = a + b;
  return sum < a ? UINT32_MAX : sum;
}

// How the pass goes, worked out before it starts.
struct PassSetup {
  int b;
  bool weighted, with_cell, cell_is_one, selecting;
  bool by_blocks;  // every value from the record, the selection too
  bool folding;    // CELL's sums and the weights summed within chunks, then chunk after chunk
  LoadPlan weight, cell_value;
  int32_t length;  // of a record, when by_blocks
  int64_t first, last;
  int64_t chunk;  // observations per chunk
};

// What one counting of observations fills: the cell tables, N and
// N(missing); sums, squares (CELL's) and weights are those of the chunk
// when folding, and weight_total (the exact sum of the weights in N) is
// that of the chunk always: the pass adds it chunk after chunk.
// summed_alone: the weighted counts are summed by weight_step (threads),
// and unsafe is set when a weight does not add alone.
struct PassCounts {
  uint32_t* counts;
  double* sums;
  double* squares;
  double* weights;
  int16_t* classes;
  uint32_t total = 0, missing = 0;
  double weight_total = 0;
  bool unsafe = false;
  bool fractional = false;  // a weight that is not a whole number
};

// Counts observation o (record: its record when the pass reads records),
// whose cell cell_of() gives (negative: none); true when it is counted in a
// cell, so that its number is shown.
template <bool summed_alone, typename CellOf>
inline bool count_observation(const PassSetup& s, PassCounts& t, int32_t o, const uint8_t* record,
                              CellOf&& cell_of) {
  double w = 1;
  if (!s.weighted) {
    ++t.total;
  } else {
    w = load_value(o, record, s.weight, MISSING_VALUE);  // as for the classifiers
    if (!usable_weight(w)) return false;
    t.weight_total += w;
    t.fractional |= w != std::floor(w);
    if constexpr (summed_alone) {
      t.unsafe |= !weight_adds_alone(w);
      t.total = held_sum(t.total, weight_step(w));
    } else {
      t.total = add_weight(t.total, w);
    }
  }
  const int64_t cell = cell_of();
  if (cell < 0) {
    ++t.missing;
    return false;
  }
  const auto m = static_cast<uint32_t>(cell);
  double y = 1;
  if (s.with_cell && !s.cell_is_one) {
    y = load_value(o, record, s.cell_value, MISSING_VALUE);
    if (y == MISSING_VALUE) return false;
  }
  if (!s.weighted) ++t.counts[m];
  else if constexpr (summed_alone) t.counts[m] = held_sum(t.counts[m], weight_step(w));
  else t.counts[m] = add_weight(t.counts[m], w);
  if (s.with_cell) {
    t.sums[m] += y * w;
    t.squares[m] += y * y * w;
  }
  if (s.weighted) t.weights[m] += w;
  return true;
}

// Counts a block's records (block_cells) as count_observation would, one by
// one in order; without WEIGHT, N and N(missing) at once for the block and
// only the records with a cell one by one.
template <bool summed_alone, typename Shown>
inline void count_block(const PassSetup& s, PassCounts& t, const uint8_t* records, int64_t first,
                        const BlockCells& block, Shown&& shown) {
  if (s.weighted) {
    int k = 0;  // the next of the counted
    for (int j = 0; j < block.selected_count; ++j) {
      const int i = block.selected[j];
      const bool has_cell = k < block.counted_count && block.counted[k] == i;
      k += has_cell;
      const int64_t cell = has_cell ? int64_t{block.cell[i]} : -1;
      const auto o = static_cast<int32_t>(first + i);
      if (count_observation<summed_alone>(s, t, o, records + i * s.length, [cell] { return cell; }))
        shown(first + i);
    }
    return;
  }
  t.total += static_cast<uint32_t>(block.selected_count);
  t.missing += static_cast<uint32_t>(block.selected_count - block.counted_count);
  for (int k = 0; k < block.counted_count; ++k) {
    const int i = block.counted[k];
    const uint32_t m = block.cell[i];
    double y = 1;
    if (s.with_cell && !s.cell_is_one) {
      y = load_value(static_cast<int32_t>(first + i), records + i * s.length, s.cell_value,
                     MISSING_VALUE);
      if (y == MISSING_VALUE) continue;
    }
    ++t.counts[m];
    if (s.with_cell) {
      t.sums[m] += y;
      t.squares[m] += y * y;
    }
    shown(first + i);
  }
}

// Counts the observations from to to (a chunk, or all of them), their
// records from records(o, count, &got) when by_blocks, else through the
// door; shown(o) for each one counted in a cell.
template <bool summed_alone, typename Records, typename Shown>
inline void count_range(const PassSetup& s, ClassifierPlan* plans_of, PassCounts& t, int64_t from,
                        int64_t to, Records&& records, Shown&& shown) {
  BlockCells block;
  for (int64_t next = from; next <= to;) {
    if (s.by_blocks) {  // a block of records, their cells found by block_cells
      int32_t got = 1;
      const uint8_t* record = records(static_cast<int32_t>(next), records_wanted(next, to), &got);
      for (const int64_t end = next + got; next < end;) {
        const int rows = static_cast<int>(std::min<int64_t>(BLOCK_ROWS, end - next));
        block_cells(plans_of, s.b, s.selecting, record, s.length, rows, next, block);
        count_block<summed_alone>(s, t, record, next, block, shown);
        next += rows;
        record += rows * s.length;
      }
      continue;
    }
    // one observation's record when it is selected
    const auto o = static_cast<int32_t>(next++);
    if (s.selecting && case_excluded(&tab_data, o) != 0) continue;
    const uint8_t* record = data_record(&tab_data, o);
    if (count_observation<summed_alone>(s, t, o, record, [&] {
          return observation_cell(plans_of, t.classes, o, record, s.b);
        }))
      shown(o);
  }
}

// A chunk's sums: CELL's sums and squares and the weights, one table of
// number_of_cells after the other.
constexpr size_t CHUNK_SUM_TABLES = 3;

// Adds a chunk's sums to the cells' and empties them for the next chunk.
void fold_chunk_sums(double* chunk) {
  const size_t cells = number_of_cells;
  if (cell_sums != nullptr)
    for (size_t m = 0; m < cells; ++m) {
      cell_sums[m] += chunk[m];
      cell_squares[m] += chunk[cells + m];
    }
  if (cell_weights != nullptr)
    for (size_t m = 0; m < cells; ++m) cell_weights[m] += chunk[2 * cells + m];
  std::fill_n(chunk, CHUNK_SUM_TABLES * cells, 0.0);
}

// The counts of a cell from one thread added to those of the others: held
// at 2^32 - 1 when weighted, as add_weight holds them.
inline uint32_t merged_count(uint32_t a, uint32_t b, bool weighted) {
  return weighted ? held_sum(a, b) : a + b;
}

// The data set's records, a block at a time.
const uint8_t* data_set_records(int32_t o, int32_t count, int32_t* got) {
  return data_records(&tab_data, o, count, got);
}

void show_chunk(const std::vector<uint64_t>& shown, int64_t from, ObservationText& number,
                bool& show_numbers, std::string& texts);

// The pass by the program's thread alone, in order: each chunk counted, its
// sums folded in.  With display, the numbers shown and the keys read: for a
// pass by blocks of records a chunk at a time as the pass in threads shows
// them (show_chunk), else as they come (ObservationText); without, the
// counting only (the pass once more after threads met a weight that does not
// add alone).
void sequential_pass(const PassSetup& s, bool display) {
  const size_t cells = number_of_cells;
  std::vector<double> chunk(s.folding ? CHUNK_SUM_TABLES * cells : 0);
  PassCounts t{cell_counts, s.folding ? chunk.data() : cell_sums,
               s.folding ? chunk.data() + cells : cell_squares,
               s.folding ? chunk.data() + 2 * cells : cell_weights, case_classes};
  bool show_numbers = true;
  ObservationText number;
  number.set(s.first);
  const auto show = [&](int64_t o) {
    if ((show_numbers ? number.show(o) : key_waiting()) != 0) {
      read_key();
      if (key_waiting()) read_key();
      show_numbers = !show_numbers;
    }
  };
  const bool by_chunks = display && s.by_blocks;
  std::vector<uint64_t> shown(by_chunks ? (static_cast<size_t>(s.chunk) + 63) / 64 : 0);
  std::string texts;
  for (int64_t from = s.first; from <= s.last; from += s.chunk) {
    const int64_t to = std::min(s.last, from + s.chunk - 1);
    if (by_chunks) {
      std::fill(shown.begin(), shown.end(), 0);
      uint64_t* bits = shown.data();
      count_range<false>(s, plans, t, from, to, data_set_records, [bits, from](int64_t o) {
        const auto at = static_cast<uint64_t>(o - from);
        bits[at >> 6] |= uint64_t{1} << (at & 63);
      });
      show_chunk(shown, from, number, show_numbers, texts);
    } else if (display) {
      count_range<false>(s, plans, t, from, to, data_set_records, show);
    } else {
      count_range<false>(s, plans, t, from, to, data_set_records, [](int64_t) {});
    }
    if (s.folding) fold_chunk_sums(chunk.data());
    weight_total += t.weight_total;
    t.weight_total = 0;
  }
  n_total = t.total;
  n_missing = t.missing;
  weights_fractional = t.fractional;
}

// ---- The pass in threads --------------------------------------------------------
//
// Workers take the chunks in order, each counting into cell tables of its
// own, and leave in a slot the bits of the observations counted in a cell
// (and the chunk's sums).  The program's thread takes the slots chunk after
// chunk: shows those observations' numbers and reads the keys as the pass by
// itself would, folds the sums in, and frees the slot for a later chunk.

// Slots: two per worker at least, more while they take no more than
// SLOT_BYTES, so that the workers seldom wait for the program's thread to
// take a chunk back (a machine busy with other work may keep that thread
// from running for a while); a worker wakes that thread only for the chunk
// it waits for.  Pays in bench/peers' TAB run on all threads (bench/NOTES.md).
constexpr int SLOTS_PER_WORKER = 2;
constexpr size_t SLOT_BYTES = size_t{4} << 20;

struct ChunkSlot {
  int64_t chunk = -1;  // the chunk it holds once counted
  std::vector<uint64_t> shown;
  std::vector<double> sums;  // CHUNK_SUM_TABLES tables, when folding
  double weight_total = 0;   // the chunk's
};

struct Worker {
  std::thread thread;
  std::vector<ClassifierPlan> plans_of;
  std::vector<uint32_t> counts;
  int16_t classes[MAX_CLASSIFIERS];
  PassCounts t{};
  DataRecordReader reader;
};

struct ThreadPass {
  const PassSetup* setup;
  int64_t chunks;
  std::vector<ChunkSlot> slots;
  std::vector<std::unique_ptr<Worker>> workers;
  std::mutex lock;
  std::condition_variable counted, freed;
  int64_t next_chunk = 0;  // the next chunk a worker takes
  int64_t taken_back = 0;  // the chunks the program's thread is done with
  int waiting = 0;         // workers waiting for a slot
  bool stopping = false;
};

ThreadPass* running_pass = nullptr;

void stop_workers(ThreadPass& pass) {
  {
    std::lock_guard<std::mutex> hold(pass.lock);
    pass.stopping = true;
  }
  pass.freed.notify_all();
  for (auto& w : pass.workers)
    if (w->thread.joinable()) w->thread.join();
}

// end_module during the pass (the answer N to the interruption question):
// the workers stop before the program ends.
void stop_running_pass() {
  if (running_pass != nullptr) stop_workers(*running_pass);
}

void count_chunk(ThreadPass& pass, Worker& w, ChunkSlot& slot, int64_t c) {
  const PassSetup& s = *pass.setup;
  const int64_t from = s.first + c * s.chunk;
  const int64_t to = std::min(s.last, from + s.chunk - 1);
  std::fill(slot.shown.begin(), slot.shown.end(), 0);
  const size_t cells = number_of_cells;
  w.t.sums = slot.sums.data();
  w.t.squares = slot.sums.data() + (s.folding ? cells : 0);
  w.t.weights = slot.sums.data() + (s.folding ? 2 * cells : 0);
  uint64_t* bits = slot.shown.data();
  w.t.weight_total = 0;
  count_range<true>(
      s, w.plans_of.data(), w.t, from, to,
      [&w](int32_t o, int32_t count, int32_t* got) {
        return data_record_reader_read(&w.reader, o, count, got);
      },
      [bits, from](int64_t o) {
        const auto at = static_cast<uint64_t>(o - from);
        bits[at >> 6] |= uint64_t{1} << (at & 63);
      });
  slot.weight_total = w.t.weight_total;
}

void work(ThreadPass* pass, Worker* w) {
  const auto slot_count = static_cast<int64_t>(pass->slots.size());
  for (;;) {
    int64_t c;
    {
      std::unique_lock<std::mutex> hold(pass->lock);
      if (pass->stopping || pass->next_chunk >= pass->chunks) return;
      c = pass->next_chunk++;
      // the slot is free once the chunk it held before has been taken back
      ++pass->waiting;
      pass->freed.wait(hold, [&] { return pass->stopping || c < pass->taken_back + slot_count; });
      --pass->waiting;
      if (pass->stopping) return;
    }
    ChunkSlot& slot = pass->slots[static_cast<size_t>(c % slot_count)];
    count_chunk(*pass, *w, slot, c);
    bool awaited;  // the program's thread waits for this chunk (or will, next)
    {
      std::lock_guard<std::mutex> hold(pass->lock);
      slot.chunk = c;
      awaited = c == pass->taken_back;
    }
    if (awaited) pass->counted.notify_one();
  }
}

// Starts the workers; false (none running) when not even two could be had.
bool start_workers(ThreadPass& pass, int threads) {
  const PassSetup& s = *pass.setup;
  const size_t cells = number_of_cells;
  try {
    const size_t words = (static_cast<size_t>(s.chunk) + 63) / 64;
    const size_t slot_bytes = words * 8 + (s.folding ? CHUNK_SUM_TABLES * cells * 8 : 0);
    const auto chunks = static_cast<size_t>(pass.chunks);
    pass.slots.resize(std::max(static_cast<size_t>(threads) * SLOTS_PER_WORKER,
                               std::min(chunks, SLOT_BYTES / slot_bytes)));
    for (ChunkSlot& slot : pass.slots) {
      slot.shown.resize(words);
      if (s.folding) {
        slot.sums.assign(CHUNK_SUM_TABLES * cells, 0.0);
      }
    }
    for (int i = 0; i < threads; ++i) {
      auto w = std::make_unique<Worker>();
      if (!data_record_reader_open(&tab_data, &w->reader)) break;
      w->plans_of.assign(plans, plans + s.b);
      w->counts.assign(cells, 0);
      w->t.counts = w->counts.data();
      w->t.classes = w->classes;
      pass.workers.push_back(std::move(w));
    }
    if (pass.workers.size() < 2) throw std::bad_alloc();
    for (auto& w : pass.workers) w->thread = std::thread(work, &pass, w.get());
  } catch (const std::exception&) {
    stop_workers(pass);
    for (auto& w : pass.workers) data_record_reader_close(&w->reader);
    return false;
  }
  return true;
}

// The characters " %ld" takes for observation o.
int number_text_length(int64_t o) {
  if (o < 1) return std::snprintf(nullptr, 0, " %ld", static_cast<long>(o));
  int digits = 1;
  for (int64_t v = o; v >= 10; v /= 10) ++digits;
  return 1 + digits;
}

// Shows the numbers of a chunk's observations counted in a cell (bits from
// observation from on) and reads the keys, as the pass by itself would have
// done for them.  While no key waits, they are shown all at once
// (print_progress_numbers; with the screen off only their length counts), and
// the keys are asked for once, after the last; with a key waiting, one by one.
// Pays in bench/peers' TAB run on all threads and in bench/run's every run on
// one thread (bench/NOTES.md).
void show_chunk(const std::vector<uint64_t>& shown, int64_t from, ObservationText& number,
                bool& show_numbers, std::string& texts) {
  if (key_waiting() == 0) {
    if (!show_numbers) return;  // nothing to show, no key to read
    int64_t length = 0, last = 0;
    texts.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
      const uint64_t word = shown[i];
      if (word == 0) continue;
      const int64_t base = from + static_cast<int64_t>(i * 64);
      last = base + 63 - std::countl_zero(word);
      if (screen_off) {
        const int low = number_text_length(base + std::countr_zero(word));
        if (low == number_text_length(last)) {
          length += std::popcount(word) * int64_t{low};
          continue;
        }
      }
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const int64_t o = base + std::countr_zero(bits);
        if (screen_off) {
          length += number_text_length(o);
        } else {
          number.move_to(o);
          texts.append(number.text, static_cast<size_t>(number.length));
        }
      }
    }
    if (last == 0) return;  // no observation shown, no key asked for
    if (screen_off) {
      print_progress_numbers(nullptr, length);
      number.move_to(last);
    } else {
      print_progress_numbers(texts.data(), static_cast<int64_t>(texts.size()));
    }
    if (check_interruption_key_waiting() != 0) {
      read_key();
      if (key_waiting()) read_key();
      show_numbers = false;
    }
    return;
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    for (uint64_t bits = shown[i]; bits != 0; bits &= bits - 1) {
      const int64_t o = from + static_cast<int64_t>(i * 64) + std::countr_zero(bits);
      if ((show_numbers ? number.show(o) : key_waiting()) != 0) {
        read_key();
        if (key_waiting()) read_key();
        show_numbers = !show_numbers;
      }
    }
  }
}

// The program's thread during the pass in threads: the slots chunk after
// chunk, their observations shown as the pass by itself shows them.
void take_back_chunks(ThreadPass& pass) {
  const PassSetup& s = *pass.setup;
  const auto slot_count = static_cast<int64_t>(pass.slots.size());
  bool show_numbers = true;
  ObservationText number;
  number.set(s.first);
  std::string texts;
  for (int64_t c = 0; c < pass.chunks; ++c) {
    ChunkSlot& slot = pass.slots[static_cast<size_t>(c % slot_count)];
    {
      std::unique_lock<std::mutex> hold(pass.lock);
      pass.counted.wait(hold, [&] { return slot.chunk == c; });
    }
    show_chunk(slot.shown, s.first + c * s.chunk, number, show_numbers, texts);
    if (s.folding) fold_chunk_sums(slot.sums.data());
    weight_total += slot.weight_total;
    bool waited_for;  // a worker waits for a slot
    {
      std::lock_guard<std::mutex> hold(pass.lock);
      pass.taken_back = c + 1;
      waited_for = pass.waiting > 0;
    }
    if (waited_for) pass.freed.notify_all();
  }
}

// The pass in threads; false when the workers could not be started (nothing
// counted, nothing shown).
bool thread_pass(const PassSetup& s, int threads) {
  ThreadPass pass;
  pass.setup = &s;
  pass.chunks = (s.last - s.first) / s.chunk + 1;
  if (!start_workers(pass, threads)) return false;
  running_pass = &pass;
  set_module_end_hook(stop_running_pass);
  take_back_chunks(pass);
  set_module_end_hook(nullptr);
  running_pass = nullptr;
  stop_workers(pass);
  uint32_t total = 0, missing = 0;
  bool unsafe = false;
  for (auto& w : pass.workers) {
    for (uint32_t m = 0; m < number_of_cells; ++m)
      cell_counts[m] = merged_count(cell_counts[m], w->counts[m], s.weighted);
    total = merged_count(total, w->t.total, s.weighted);
    missing += w->t.missing;
    unsafe = unsafe || w->t.unsafe;
    weights_fractional = weights_fractional || w->t.fractional;
    data_record_reader_close(&w->reader);
  }
  n_total = total;
  n_missing = missing;
  if (unsafe) {  // counted once more, in order, with nothing shown
    std::fill_n(cell_counts, number_of_cells, 0u);
    if (s.with_cell) {
      std::fill_n(cell_sums, number_of_cells, 0.0);
      std::fill_n(cell_squares, number_of_cells, 0.0);
    }
    if (cell_weights != nullptr) std::fill_n(cell_weights, number_of_cells, 0.0);
    weight_total = 0;
    sequential_pass(s, false);
  }
  return true;
}

}  // namespace

int numeric_class(const double* limits, int class_count, double x, bool sorted) {
  if (!(x >= limits[0] && x <= limits[class_count])) return -1;  // also a NaN
  if (sorted) return search_sorted(limits, class_count, x, guess_scale(limits, class_count));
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

void compute_cell_geometry() {
  // Products are kept in 64 bits and held at the limit, so a classification
  // too large for memory is recognised instead of wrapping.
  const auto capped = [](uint64_t v) { return v > CELL_LIMIT ? CELL_LIMIT + 1 : v; };
  const int b = classifier_count;
  uint64_t total = 1;
  if (b > 0) cell_strides[b - 1] = 1;
  for (int q = b - 2; q >= 0; --q) {
    total = capped(total * static_cast<uint64_t>(tab_classifiers[q + 1].class_count));
    cell_strides[q] = static_cast<uint32_t>(total);
  }
  if (b > 0) total = capped(total * static_cast<uint64_t>(tab_classifiers[0].class_count));
  number_of_cells = static_cast<uint32_t>(total);
}

int allocate_tables() {
  // The program allocates once; a second call (tests) gives the old arrays
  // back first.
  std::free(cell_counts);
  std::free(cell_sums);
  std::free(cell_squares);
  std::free(cell_weights);
  cell_counts = nullptr;
  cell_sums = nullptr;
  cell_squares = nullptr;
  cell_weights = nullptr;
  const size_t cells = number_of_cells > 0 ? number_of_cells : 1;
  if (number_of_cells > MAX_CELLS ||
      (cell_counts = static_cast<uint32_t*>(std::malloc(cells * sizeof(uint32_t)))) == nullptr)
    return error_report("\nNot enough memory for frequencies!");
  if (weight_var >= 0) cell_weights = static_cast<double*>(std::malloc(cells * sizeof(double)));
  if (cell_var < 0) {
    if (weight_var >= 0 && cell_weights == nullptr)
      return error_report("\nNot enough memory for frequencies!");
    return 1;
  }
  cell_sums = static_cast<double*>(std::malloc(cells * sizeof(double)));
  cell_squares = static_cast<double*>(std::malloc(cells * sizeof(double)));
  if (cell_sums == nullptr || cell_squares == nullptr ||
      (weight_var >= 0 && cell_weights == nullptr))
    return error_report("\nNot enough memory for cell means etc.!");
  return 1;
}

void set_pass_chunk(int32_t observations) {
  pass_chunk = observations > 0 ? observations : PASS_CHUNK;
}
void set_pass_threads(int threads) { pass_threads = threads > 0 ? threads : 0; }

// The records of the pass are taken a block at a time (data_records) where
// each observation's record would be taken by itself: the same bytes, noted
// as the same transfers.  Only when the pass reads nothing but the record, so
// that no other read of the data set comes between: every loaded variable a
// field, and a case selection decided from the record (which then takes the
// record from here, not once more by itself).  Pays in bench/run's every run,
// ab-ind and ab-select the more (bench/NOTES.md).  Such a pass (of a data
// file or a matrix file) is counted in threads (thread_pass) when there are
// two chunks at least and the machine or TABSTAT_THREADS gives more than one.
int compute_frequencies() {
  std::fill_n(cell_counts, number_of_cells, 0u);
  if (cell_var >= 0) {
    std::fill_n(cell_sums, number_of_cells, 0.0);
    std::fill_n(cell_squares, number_of_cells, 0.0);
  }
  if (cell_weights != nullptr) std::fill_n(cell_weights, number_of_cells, 0.0);
  weight_total = 0;
  weights_fractional = false;
  make_plans();
  PassSetup s{};
  s.b = classifier_count;
  s.weighted = weight_var >= 0;
  s.with_cell = cell_var >= 0;
  s.cell_is_one = cell_var == CELL_CONSTANT_ONE;
  s.selecting = case_selection_active();
  s.weight = load_plan(weight_var);
  s.cell_value = load_plan(cell_var);
  s.by_blocks = data_has_records(&tab_data) && case_selection_by_record() &&
                (!s.weighted || s.weight.in_record) &&
                (!s.with_cell || s.cell_is_one || s.cell_value.in_record);
  for (int q = 0; q < s.b; ++q) s.by_blocks = s.by_blocks && plans[q].load.in_record;
  s.length = s.by_blocks ? data_record_length(&tab_data) : 0;
  s.first = tab_data.first_obs;
  s.last = tab_data.last_obs;
  const bool few_cells = number_of_cells <= PASS_THREAD_CELLS;
  s.folding = (s.with_cell || s.weighted) && few_cells;
  s.chunk = s.folding || s.by_blocks ? pass_chunk : std::max<int64_t>(s.last - s.first + 1, 1);
  const int threads = pass_threads > 0 ? pass_threads : tabstat_threads();
  const int64_t chunks = s.last >= s.first ? (s.last - s.first) / s.chunk + 1 : 0;
  const int workers = static_cast<int>(std::min<int64_t>(threads, chunks));

  print_message("\nComputing frequencies etc.: ");
  screen_hold_scrolls(true);  // the numbers scroll the message area: many scrolls at once
  if (!(s.by_blocks && few_cells && workers >= 2 && thread_pass(s, workers)))
    sequential_pass(s, true);
  screen_hold_scrolls(false);
  return 1;
}
