// table_model.h - the classifiers of a TAB run and the tables it prints, as
// records.
//
// A CLASSIFIER is one variable of VARIABLES with its classes: string classes
// or numeric class limits, each class with its label.  A TAB_TABLE is one
// printed table with everything it shows: the classifiers, the counts and
// their totals, the percentages, N and N(missing) and the chi-square test,
// or the counts, sums, means and SDs of a CELL table.  The text printers lay
// a TAB_TABLE out as lines; table_json writes it as one JSON object with the
// values as computed, together with the statistics of a two-way table of
// counts that only the structured form carries.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a classifier's classes are given.
enum class CLASS_KIND : uint8_t {
  strings,  // "/" classes: one entry per class
  limits,   // numeric class limits: class s lies between entries s and s + 1
};

struct CLASSIFIER {
  const char* name = "";  // as written in VARIABLES
  int var = -1;           // the variable in the run's data set
  CLASS_KIND kind = CLASS_KIND::limits;
  int class_count = 0;
  int first_entry = 0;             // its first class entry
  char* const* labels = nullptr;   // labels[s]: the label of class s
  char* const* texts = nullptr;    // the entries' texts (strings: one per class)
  const double* limits = nullptr;  // limits: class_count + 1 values
};

// The label of class s ("" when there is none).
const char* classifier_label(const CLASSIFIER& c, int s);

// The mask of every percentage a frequency table shows.
inline constexpr const char* PERCENT_MASK = "###.#";

enum class TABLE_KIND : uint8_t { counts, column_percent, row_percent, total_percent };
enum class SUM_OPTION : uint8_t { none, column_sums, row_sums, both };
enum class CELL_STAT : uint8_t { means, sums, counts_and_sums };  // FMS, SUM, FSUM

inline bool has_column_sums(SUM_OPTION s) {
  return s == SUM_OPTION::column_sums || s == SUM_OPTION::both;
}
inline bool has_row_sums(SUM_OPTION s) {
  return s == SUM_OPTION::row_sums || s == SUM_OPTION::both;
}

// The chi-square test of a two-way table of counts.
struct CHI_SQUARE_TEST {
  bool present = false;
  double statistic = 0;
  uint64_t df = 0;
  double p = 0;           // 1 - F(statistic; df), as the text line prints it
  double upper_tail = 0;  // the same computed as the upper tail, for the structured form
};

// What a run read to make its tables, for the structured form: the data
// set (its name as the command gives it, its kind, the file it lies in and
// its observations), the specifications that applied, by name, with their
// values as the module read them, the WEIGHT variable and whether a case
// selection was in force.
struct TAB_SOURCE {
  std::string data_name;
  const char* data_kind = "";
  std::string data_file;  // "" for data in the edit field
  int64_t observations = 0;
  std::vector<std::pair<std::string, std::string>> specifications;
  std::string weight;  // "" when not weighted
  bool selected = false;
};

struct TAB_TABLE {
  std::string name;
  const TAB_SOURCE* source = nullptr;  // the structured form's provenance, when known
  bool cell_table = false;  // a CELL table, else a frequency table
  TABLE_KIND kind = TABLE_KIND::counts;
  SUM_OPTION sums = SUM_OPTION::none;
  CELL_STAT stat = CELL_STAT::means;
  std::string cell_name;  // the CELL variable ("1" for CELL=1)
  std::string cell_mask;
  std::vector<CLASSIFIER> classifiers;
  int column_classifiers = 0;  // classifiers 0 .. g-1 span the columns
  uint64_t rows = 1, columns = 1;
  // One value per cell; cell c * rows + r is column c, row r.
  const uint32_t* counts = nullptr;
  const double* cell_sums = nullptr;     // CELL tables
  const double* cell_squares = nullptr;  // CELL tables
  // With WEIGHT: each cell's exact sum of weights, which a CELL table's
  // means and SDs divide by; none: the counts are the numbers of observations.
  const double* cell_weights = nullptr;
  uint32_t n_total = 0, n_missing = 0;
  // With WEIGHT: the exact sum of the weights counted in N, and whether they
  // were all whole numbers (else the counts lost their fractions).
  bool weighted = false;
  double weight_total = 0;
  bool weights_whole = true;
  // A CELL table's widest value text that is wider than its mask (printed
  // into the column before it); empty when every value fits.
  std::string wider_than_mask;
  // Totals of the counts, in 64 bits (a sum of counts never wraps); the
  // vectors are empty when there was no memory for them.
  uint64_t grand = 0;
  std::vector<uint64_t> column_totals, row_totals;
  bool totals_kept = false;
  CHI_SQUARE_TEST chi_square;
  // The line labels of its heading once printed into the edit field.
  char label_a = ' ', label_b = ' ';
  bool labelled = false;
};

// A frequency table of the classification; the classifiers are b records,
// classifiers 0 .. g-1 over the columns.  Totals and (for a two-way table
// of counts) the chi-square test are worked out here.
TAB_TABLE make_frequency_table(const char* name, int classifier_count,
                               const CLASSIFIER* classifiers, int column_classifiers,
                               const uint32_t* counts, uint32_t n_total, uint32_t n_missing,
                               SUM_OPTION sums, TABLE_KIND kind);
// A CELL table of the classification.
TAB_TABLE make_means_table(const char* name, int classifier_count, const CLASSIFIER* classifiers,
                           int column_classifiers, const uint32_t* counts, uint32_t n_total,
                           uint32_t n_missing, const char* cell_name, const char* cell_mask,
                           const double* cell_sums, const double* cell_squares, CELL_STAT stat,
                           const double* cell_weights = nullptr);

// The structure code after the line labels: F or %, then C and R; FMS, SUM
// or FSUM for a CELL table.
std::string table_code(const TAB_TABLE& t);

uint64_t table_cell(const TAB_TABLE& t, uint64_t column, uint64_t row);
uint64_t table_column_total(const TAB_TABLE& t, uint64_t column);
uint64_t table_row_total(const TAB_TABLE& t, uint64_t row);
// The numbers of columns and of rows that hold an observation.
uint64_t table_filled_columns(const TAB_TABLE& t);
uint64_t table_filled_rows(const TAB_TABLE& t);
// 100 * value / base, 0 when the base is 0.
double table_percent_of(uint64_t value, uint64_t base);
// The value a frequency table shows in a cell: the count, or its percentage
// of the column, row or grand total.
double table_cell_value(const TAB_TABLE& t, uint64_t column, uint64_t row);
// The row-sum column of row r, the sum line's column c, and the corner.
double table_row_sum_value(const TAB_TABLE& t, uint64_t row);
double table_column_sum_value(const TAB_TABLE& t, uint64_t column);
double table_corner_value(const TAB_TABLE& t);

// A CELL table's mean (weight n > 0) and SD (n > 1) of a cell, n being the
// count or, with WEIGHT, the sum of the weights; false when the table shows
// "-" there.
bool table_cell_mean(const TAB_TABLE& t, uint64_t cell, double* mean);
bool table_cell_sd(const TAB_TABLE& t, uint64_t cell, double* sd);

// What a two-way table of counts gains in the structured form: per cell the
// expected count and the adjusted standardized residual, the cells whose
// expected count lies below 5, Cramer's V and, for 2 x 2, Fisher's exact
// test (two-sided).
struct TWO_WAY_STATISTICS {
  bool present = false;
  std::vector<double> expected;  // by cell
  std::vector<double> residual;  // by cell; NaN where not defined
  uint64_t expected_below_5 = 0;
  double expected_below_5_share = 0;
  double cramers_v = 0;
  bool fisher_present = false;
  double fisher_p = 0;
};
TWO_WAY_STATISTICS two_way_statistics(const TAB_TABLE& t);
// Fisher's exact test of the 2 x 2 table (a b / c d), two-sided: the sum of
// the probabilities, given the margins, of the tables no more likely than
// the one seen.
double fisher_exact_p(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// The table as one JSON object on one line, values at full precision.
std::string table_json(const TAB_TABLE& t);
// Appends table_json and a line end to the file that TABLES_ENV
// (protocol.h) names, when it names one; nothing otherwise.  The host reads
// the lines after the run.
void record_table(const TAB_TABLE& t);
