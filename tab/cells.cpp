// cells.cpp - the cells of a TAB table: their geometry, their arrays, and
// the sums of a chunk folded into them.
//
// compute_cell_geometry gives each classifier its stride in the flat cell
// index (the first classifier varies slowest); allocate_tables gets the
// arrays that the pass fills.
#include <algorithm>
#include <cstdlib>

#include "tab/frequency_pass.h"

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

namespace tab_pass {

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

}  // namespace tab_pass

void compute_cell_geometry() {
  // Products are kept in 64 bits and held at the limit, so a classification
  // too large for memory is recognised instead of wrapping.
  const auto capped = [](uint64_t v) {
    return v > tab_pass::CELL_LIMIT ? tab_pass::CELL_LIMIT + 1 : v;
  };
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
