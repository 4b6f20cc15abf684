// frequency_pass.h - what the four files of the TAB pass share: the plan of
// each classifier (classification.cpp), the cells and the weighted counts
// (cells.cpp), the counting of observations and the screen during the pass
// (pass.cpp) and the pass in threads (pass_threads.cpp).  The operations a
// command calls are in tab.h; this header is the pass's own.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/record.h"
#include "hostlink/hostlink.h"
#include "tab/tab_globals.h"
#include "text/text_table.h"

namespace tab_pass {

constexpr uint64_t CELL_LIMIT = MAX_CELLS;
constexpr double COUNT_RANGE = 4294967296.0;  // counts are kept below 2^32
constexpr int INTEGER_CLASSES = 1024;
constexpr double INTEGER_RANGE = 4.0e15;  // whole numbers below it convert exactly
constexpr int COMPARED_LIMITS = 15;

// (count + w) truncated toward zero, for a usable weight w (usable_weight).
// A count that would pass 2^32 - 1 stays there: counts never wrap.
inline uint32_t add_weight(uint32_t count, double w) {
  const double sum = static_cast<double>(count) + w;
  // the usual case, a sum in range, truncated by the conversion itself
  // rather than by std::trunc (bench/run's run ab-weight)
  if (sum < COUNT_RANGE) return static_cast<uint32_t>(sum);
  return UINT32_MAX;
}

// Whether a loaded weight counts: a missing, negative or infinite weight
// (or one that is no number) puts the observation nowhere.
inline bool usable_weight(double w) { return w != MISSING_VALUE && w >= 0 && w <= DBL_MAX; }

// Classes per unit of the limits' span: the first guess of search_sorted.
inline double guess_scale(const double* limits, int k) {
  const double span = limits[k] - limits[0];
  return span > 0 ? k / span : 0;
}

// A variable the pass loads: where its value lies in each record when the
// data set gives records (data_record).
struct LoadPlan {
  int var;
  bool in_record;
  DataField field;
};

inline LoadPlan load_plan(int var) {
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
  char* const* texts;  // string: one text per class
  uint32_t stride;
  // numeric: the classes of whole numbers from integer_base on as they are
  // met, from integers[1] on (-2 not yet known; whole_number_class also keeps
  // -1 for none); integers[0] is -1, for a field's missing code and for
  // integer_base - 1, which has no class (whole_number_class)
  int64_t integer_base;
  int16_t integers[1 + INTEGER_CLASSES];
  // string: the items of the class texts with their classes, and the first
  // catch-all class (-1 none), for string_value_class; the classes of a text
  // field of one character, by the character (-2 not yet known)
  TextTable items;
  int catch_all;
  int16_t by_character[256];
};

extern ClassifierPlan plans[MAX_CLASSIFIERS];

// Works out the plans of the run's classifiers (plans) before the pass.
void make_plans();

// A numeric value of observation o through the door; otherwise for a field
// of no numeric type.
inline double door_value(int32_t o, const LoadPlan& p, double otherwise) {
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

// The class of observation o by one classifier, -1 for none; record is the
// observation's record when the data set gives one (data_record).
int classify(ClassifierPlan& p, int32_t o, const uint8_t* record);

// The cell of observation o in the flat cell index, its classes in
// classes; -1 when a classifier gives it no class.
int64_t observation_cell(ClassifierPlan* plans_of, int16_t* classes, int32_t o,
                         const uint8_t* record, int b);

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
                 int32_t length, int rows, int64_t first, BlockCells& out);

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
inline int32_t records_wanted(int64_t o, int64_t last) {
  const int64_t rest = last - o + 1;
  return rest < INT32_MAX ? static_cast<int32_t>(rest) : INT32_MAX;
}

extern int32_t pass_chunk;
extern int pass_threads;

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
void fold_chunk_sums(double* chunk);

// The counts of a cell from one thread added to those of the others: held
// at 2^32 - 1 when weighted, as add_weight holds them.
inline uint32_t merged_count(uint32_t a, uint32_t b, bool weighted) {
  return weighted ? held_sum(a, b) : a + b;
}

// The data set's records, a block at a time.
const uint8_t* data_set_records(int32_t o, int32_t count, int32_t* got);

// Shows the numbers of a chunk's observations counted in a cell (bits from
// observation from on) and reads the keys, as the pass by itself would have
// done for them (pass.cpp).
void show_chunk(const std::vector<uint64_t>& shown, int64_t from, ObservationText& number,
                bool& show_numbers, std::string& texts);

// The pass by the program's thread alone, in order: each chunk counted, its
// sums folded in.  With display, the numbers shown and the keys read: for a
// pass by blocks of records a chunk at a time as the pass in threads shows
// them (show_chunk), else as they come (ObservationText); without, the
// counting only (the pass once more after threads met a weight that does not
// add alone).
void sequential_pass(const PassSetup& s, bool display);

// The pass in threads (pass_threads.cpp); false when the workers could not
// be started (nothing counted, nothing shown).
bool thread_pass(const PassSetup& s, int threads);

}  // namespace tab_pass
