// pass.cpp - the one pass over the observations that fills the cells, and
// the screen during it.
//
// compute_frequencies loads, classifies and counts every selected
// observation, showing its number as it goes; a key press switches that
// display off and on.  The pass is made by the program's thread alone
// (sequential_pass) or in threads (pass_threads.cpp), which show the same
// numbers and read the same keys.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "tab/frequency_pass.h"
#include "text/text.h"

namespace tab_pass {

int32_t pass_chunk = PASS_CHUNK;
int pass_threads = 0;

// The data set's records, a block at a time.
const uint8_t* data_set_records(int32_t o, int32_t count, int32_t* got) {
  return data_records(&tab_data, o, count, got);
}

namespace {

// The characters " %ld" takes for observation o.
int number_text_length(int64_t o) {
  if (o < 1) return std::snprintf(nullptr, 0, " %ld", static_cast<long>(o));
  int digits = 1;
  for (int64_t v = o; v >= 10; v /= 10) ++digits;
  return 1 + digits;
}

}  // namespace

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

}  // namespace tab_pass

void set_pass_chunk(int32_t observations) {
  tab_pass::pass_chunk = observations > 0 ? observations : PASS_CHUNK;
}
void set_pass_threads(int threads) { tab_pass::pass_threads = threads > 0 ? threads : 0; }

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
  using namespace tab_pass;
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
  for (int q = 0; q < s.b; ++q)  // (a text loaded through the door is read by the door alone)
    s.by_blocks = s.by_blocks && plans[q].load.in_record && plans[q].way != ClassWay::loaded_text;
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
