// pass_threads.cpp - the pass in threads.
//
// Workers take the chunks in order, each counting into cell tables of its
// own, and leave in a slot the bits of the observations counted in a cell
// (and the chunk's sums).  The program's thread takes the slots chunk after
// chunk: shows those observations' numbers and reads the keys as the pass by
// itself would, folds the sums in, and frees the slot for a later chunk.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tab/frequency_pass.h"

namespace tab_pass {
namespace {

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

}  // namespace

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

}  // namespace tab_pass
