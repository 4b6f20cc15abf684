// csv_import.h - what the two readers of "tmk import"'s CSV share: the
// record reader (tmk_import_csv_from, tmk_write.cpp) and the block reader
// (tmk_import_csv_blocks, csv_blocks.cpp).  Both learn the same of every
// column in a first pass, lay the data file out through csv_lay_out and word
// their faults alike, so that they make the same file or the same fault.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "tmk/import/tmk_codes.h"
#include "tmk/import/tmk_names.h"
#include "tmk/import/tmk_write.h"

// the bytes of a text field, and the columns: a data file's limits
inline constexpr size_t CSV_MAX_FIELD = DATA_FILE_MAX_FIELD;
inline constexpr size_t CSV_MAX_COLUMNS = DATA_FILE_MAX_VARIABLES;
inline constexpr char CSV_TOO_MANY_COLUMNS[] = "there are more than 32767 columns";

// What the first pass over the records learns of one column.
struct CsvColumnSeen {
  bool coded = false;                // its texts become codes: they are gathered in texts
  bool named = false;                // a codes option names it
  TmkCodeTexts texts;                // the texts (stored) and, once numbered, their codes
  bool numeric = true;               // every cell that is not missing is a number
  size_t longest = 1;                // the bytes of its longest text
  size_t long_row = 0;               // the first record (from 1) with a text over 255 bytes, or 0
  size_t long_size = 0;              // that text's bytes
  // Numbers with more digits than a double holds (csv_number_held): how
  // many, and the first (its record from 1, its text and its double).
  size_t rounded = 0, rounded_row = 0;
  std::string rounded_text;
  double rounded_number = 0;
};

// Counts in c a number x read from cell that keeps not every digit of it;
// row: the record, from 1.
void csv_see_rounded(std::string_view cell, double x, size_t row, CsvColumnSeen* c);

// The first pass's findings: the names, the count of records and what each
// column holds.
struct CsvScan {
  std::vector<std::string> source_names;
  std::vector<CsvColumnSeen> seen;
  size_t rows = 0;
};

// The columns, their text lines and the file's head that a scanned CSV gives.
struct CsvLayout {
  std::vector<TmkColumn> columns;
  std::vector<TmkRenamed> shortened;
  int record_length = 0;
  std::string head;
};

// The layout of a scanned CSV (names converted and shortened, type options
// applied, codes numbered, types chosen): "" or why there is none.
std::string csv_lay_out(const TmkCsvOptions& options, CsvScan* scan, CsvLayout* layout);
// What the import says on standard error of the numbers it rounded, one line
// per column stored as numbers (tmk_rounded_note).
std::vector<std::string> csv_rounded_notes(const CsvScan& scan, const CsvLayout& layout);
// Where a value is at fault, ahead of its message: "row R, column NAME: ",
// row counted from the first record after the names (0).
std::string csv_value_at(size_t row, const std::string& column);
// A CSV column as a message names it: by its name, or by its number when the
// name is blank.
std::string csv_column_named(const std::vector<std::string>& source_names, size_t k);
// A column's type as an option writes it ("8", "S12").
std::string csv_type_text(const TmkColumn& c);
// A cell as a number (csv_number), where it lies.
bool csv_number_at(std::string_view cell, double* x, char decimal);
// The names of a file's columns from its names row: with row names, the
// first column's (CSV_ROW_NAMES) ahead of them.
void csv_column_names(const CsvDialect& dialect, std::vector<std::string>* names_row);
// The message of a text in row (counted as the CSV counts, the names row 1)
// that is not UTF-8 or not Latin-1, its first such character at byte bad.
std::string csv_not_latin1(const std::string& where, std::string_view text, size_t bad);
