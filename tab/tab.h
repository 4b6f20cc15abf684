// tab.h - the TAB command: cross-tabulation of a data set by classifiers.
//
// tab_main (driver.cpp) runs the steps in their fixed order: the output line,
// the data set, the specifications, the case selection, the classifiers
// (classifiers.cpp), WEIGHT and CELL (options.cpp), the cell geometry, the
// arrays and the pass (cells.cpp, classification.cpp, pass.cpp and
// pass_threads.cpp, sharing frequency_pass.h), the tables (frequency_table.cpp,
// means_table.cpp, with table_layout.cpp) and the chi-square probability
// (chi_square.cpp).
//
// The module's globals (the classifier records and class entries, the
// options, the cells) are declared in tab_globals.h, for the steps that fill
// them.  The tables themselves are records (table_model.h): print_results
// makes one per table, the printers lay it out as lines, and record_table
// hands it to the host in structured form when the host asks for that.
#pragma once
#include <cstdint>
#include <vector>

#include "data/dataset.h"
#include "tab/table_model.h"

inline constexpr int MAX_CLASSIFIERS = 20;
inline constexpr int MAX_CLASS_ENTRIES = 200;
inline constexpr int CLASS_TEXT_BYTES = 2000;
inline constexpr int CELL_CONSTANT_ONE = 32767;

// ---- Driver (driver.cpp) ------------------------------------------------------
int tab_main(int argc, char** argv);
int print_results();
void make_table_name(char* buffer, const char* word, int number);  // buffer: 64 bytes

// ---- Classifiers (classifiers.cpp) -------------------------------------------
int read_classifiers();
int expand_class_range(char* work, char** list, int max_limits);
void report_no_space();
inline constexpr int MAX_CLASS_WORDS = 100;  // words of one class specification

// ---- WEIGHT and CELL (options.cpp) -------------------------------------------
int read_weight();
int read_cell_spec();

// ---- Cells and the pass (cells.cpp, pass.cpp) -----------------------------------
// Counts and totals are unsigned 32-bit.  A classification of more than
// MAX_CELLS cells is refused by allocate_tables as too large for memory;
// compute_cell_geometry then leaves number_of_cells above MAX_CELLS (it
// saturates instead of wrapping).
inline constexpr uint32_t MAX_CELLS = 1u << 28;
void compute_cell_geometry();
int allocate_tables();
int compute_frequencies();
// The pass takes the observations in chunks of PASS_CHUNK from first_obs on:
// worker threads count chunks of a data file or a matrix file
// (tabstat_threads() of them) while the program's own thread shows the
// observation numbers chunk after chunk and reads the keys.  CELL's sums are
// summed within a chunk and then added chunk after chunk, so they come out
// the same for every number of threads.  A classification of more than
// PASS_THREAD_CELLS cells, or a pass that reads through the door (a
// selection on strings, the edit field's tables and lists), is counted by
// the program's thread alone, as are weights whose truncated sums depend on
// the order they are added in (negative, beyond 2^31, or within 2^-20 below a
// whole number): the pass then counts once more by itself, in order.
inline constexpr int32_t PASS_CHUNK = 1 << 16;
inline constexpr uint32_t PASS_THREAD_CELLS = 1u << 16;
// For the tests: the chunk (0: PASS_CHUNK) and the threads (0: as the
// environment says).
void set_pass_chunk(int32_t observations);
void set_pass_threads(int threads);
// The class rules of the pass, -1 for no class.  numeric_class: limits[0..k]
// of k classes; sorted says the limits do not decrease (a faster search with
// the same result).  string_class: the value without its trailing blanks.
int numeric_class(const double* limits, int class_count, double x, bool sorted);
int string_class(char* const* texts, int class_count, const char* value, int length);

// ---- Frequency tables (frequency_table.cpp) ----------------------------------
// print_frequency_table and print_means_table take the classification as
// the arrays of their arguments; print_frequency_lines and
// print_means_lines print a table record (and note its line labels in it).
// All return the edit line after the table (first_line not 0) or 1; -1
// after a report.
int print_frequency_lines(TAB_TABLE* table, unsigned first_line, const char* output_name,
                          int count_width);
int print_means_lines(TAB_TABLE* table, unsigned first_line, const char* output_name,
                      int count_width);
// Classifier records of a classification given as arrays: the label of
// class s of classifier q is class_labels[label_first[q] + label_skip[q] + s].
std::vector<CLASSIFIER> classifier_records(int classifier_count, const int16_t* class_counts,
                                           const int16_t* label_first, const int16_t* label_skip,
                                           char* const* classifier_names,
                                           char* const* class_labels);
int print_frequency_table(const char* table_name, unsigned first_line, const char* output_name,
                          int classifier_count, const int16_t* class_counts,
                          const int16_t* label_first, const int16_t* label_skip,
                          const uint32_t* cell_counts, uint32_t n_total, uint32_t n_missing,
                          char* const* classifier_names, char* const* class_labels,
                          int column_classifiers, int count_width, int sum_option,
                          int table_kind);
void clear_line_buffer(char* buffer);
void place_text(const char* text, char* line, int position);
const char* skip_blanks(const char* text);
int chi_square_statistic(const uint32_t* counts, uint32_t rows, uint32_t columns, double* out);

// ---- Means, SDs and sums (means_table.cpp) -----------------------------------
// cell_weights: with WEIGHT, each cell's exact sum of weights, which the
// means and SDs divide by (the count lines show cell_counts); none: the
// counts are the numbers of observations.
int print_means_table(const char* table_name, unsigned first_line, const char* output_name,
                      int classifier_count, const int16_t* class_counts, const int16_t* label_first,
                      const int16_t* label_skip, const uint32_t* cell_counts, uint32_t n_total,
                      uint32_t n_missing, char* const* classifier_names, char* const* class_labels,
                      int column_classifiers, int count_width, const char* cell_name,
                      const char* cell_mask, const double* cell_sums, const double* cell_squares,
                      int cell_stat, const double* cell_weights = nullptr);

// ---- Chi-square probability (chi_square.cpp) ---------------------------------
double chi_square_cdf(double x, double df, double rel_error);
// 1 - chi_square_cdf(x, df) computed as the upper tail itself, to a relative
// error within 1e-12 for df >= 1 down to the smallest normal double (0 only
// below it); 1 for x <= 0; MISSING_VALUE (with entry 1) unless df > 0.  The
// structured tables carry it as their P.
double chi_square_upper_tail(double x, double df);
double log_gamma(double x);
void report_distribution_error(int entry);
