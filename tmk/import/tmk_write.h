// tmk_write.h - creating a data file from CSV text.
//
// The core of "tmk import" (tests and benches make small data files through
// it too: tests/support/data_files.h).  The first CSV record holds the variable names; options.dialect gives the
// separator, the decimal mark and whether the first column is unnamed row
// names (csv_dialect.h finds them in a file).  Empty cells, and cells that
// hold one of the missing texts (NA unless told otherwise), are missing
// values.  A column whose other cells are all numbers gets storage type "8",
// any other column "S" as wide as its longest text; a type option "NAME=T"
// with T one of 1, 2, 4, 8, S or Sn (a text field of n bytes) chooses the
// type.  Nothing is written unless every value fits: the file is written to a
// temporary file beside out_path and renamed.
//
// The layout: a 64-byte header, the text lines, one 16-byte descriptor per
// variable (descriptor_head 8: field position, field length, a type string of
// 4 characters such as "8A  "; a name part of 8 bytes), then the records, the
// fields in column order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/csv/csv.h"
#include "tmk/import/tmk_codes.h"
#include "tmk/import/tmk_names.h"

// How CSV text becomes a data file.
struct TmkCsvOptions {
  std::vector<std::string> types;                   // "NAME=T" (the CSV's or the file's name)
  std::vector<std::string> missing_texts = {"NA"};  // cells that are missing besides the empty one
  bool from_utf8 = true;  // texts and names are UTF-8, stored as Latin-1; else bytes as they are
  // Columns stored as codes 1, 2, ... of their texts (in codes_order), the
  // texts kept as value labels: every text column, and those named (the
  // CSV's or the file's name).
  bool codes_all = false;
  std::vector<std::string> codes;
  TmkCodesOrder codes_order = TmkCodesOrder::natural;
  CsvDialect dialect;  // the separator, the decimal mark, row names (csv_dialect.h finds them)
};

// A CSV that start reads from its beginning (each call starts again), as a
// data file: "" on success, otherwise the reason (naming row and column where
// a value is at fault; rows are counted as in the CSV, the names row being 1).
// Names longer than 8 characters are shortened (tmk_names.h); renamed (may be
// null) gets them, and the file's text lines keep them.  It is read twice, first for the names, the count of records
// and what each column holds, then for the records, so that a file of any
// length takes the memory of one record.
// notes (may be null) gets what the import says on standard error: the
// columns whose numbers kept not every digit (csv_rounded_notes).
std::string tmk_import_csv_from(const std::function<CsvReader()>& start,
                                const TmkCsvOptions& options, const std::string& out_path,
                                std::vector<TmkRenamed>* renamed,
                                std::vector<std::string>* notes = nullptr);
// tmk_import_csv_from for a CSV file (a regular file): cut into chunks that
// begin where a record begins, each chunk's records cut in place and parsed
// where they lie, in threads (tabstat_threads()), the records written where
// they go; the same file, names, types and faults, in memory of a few pieces
// of the file per thread, byte for byte the same for every number of
// threads.  quotes: quoted fields are taken too (else a file that holds a
// quote is not).  *taken is false, and nothing is made, when the file holds
// a fault of the CSV itself (an unclosed quote and the like) or a record
// beyond CsvLimits, has no row of names or cannot be read, or codes are asked
// for: then tmk_import_csv_from reads it (and tells the fault at its line).
// in_place: out_path is a scratch file of the caller's, written in place (the
// caller removes it when this fails) rather than replaced.
std::string tmk_import_csv_blocks(FILE* in, const TmkCsvOptions& options,
                                  const std::string& out_path, std::vector<TmkRenamed>* renamed,
                                  bool* taken, bool quotes = false, bool in_place = false,
                                  std::vector<std::string>* notes = nullptr);
// The storage of one column: type '1', '2', '4', '8' or 'S', and its width.
struct TmkColumn {
  std::string name;
  char type = '8';
  int width = 8;
};
// Reads "NAME=T" options into the columns whose name is NAME, marking them
// chosen; a bare "S" leaves the width 0 for the caller to choose.  Returns ""
// or what is wrong with an option, quoting it as written holds it (when
// given, one text per option: the option as the user wrote it) or as it is.
std::string tmk_apply_type_options(const std::vector<std::string>& options,
                                   std::vector<TmkColumn>& columns, std::vector<bool>& chosen,
                                   const std::vector<std::string>* written = nullptr);

// The parts of a data file that any writer of one shares.  tmk_file_head
// gives the bytes ahead of the records of obs_count observations: the header,
// the text lines (as wide as the longest, blank-filled) and the descriptors;
// tmk_check_columns the record length of sound columns.  Each returns "" or
// why the file cannot be written.
std::string tmk_check_columns(const std::vector<TmkColumn>& columns, int* record_length);
std::string tmk_file_head(const std::vector<TmkColumn>& columns,
                          const std::vector<std::string>& text_lines, int64_t obs_count,
                          std::string* head);
// A value into its field: a number (returns "" or why it does not fit the
// column's type, as "does not fit type 1 (...)"), the missing code of the
// type (blanks for "S"), or a text cut to the field and filled with blanks.
std::string tmk_encode_number(double x, const TmkColumn& c, uint8_t* field);
void tmk_encode_missing(const TmkColumn& c, uint8_t* field);
// Whether a number that tmk_encode_number takes reads back from the column's
// type bit for bit (0.1 and 16777217 do not from type 4, -0 not from 1 or 2).
bool tmk_number_exact(double x, const TmkColumn& c);
void tmk_encode_text(std::string_view text, const TmkColumn& c, uint8_t* field);
// A CSV cell into its field: into an "S" field as a text (refused when longer
// than the field), "" as the missing code, else as a number (csv_number with
// this decimal mark) that tmk_encode_number takes.  Returns "" or why not.
std::string tmk_encode_cell(const std::string& cell, const TmkColumn& c, uint8_t* field,
                            char decimal = '.');

// Writes a file the way the data tool writes every file: write puts the bytes
// into a new temporary file beside path (made with the permissions the umask
// gives a new file) and says whether every write went through; the file is
// then flushed, closed and renamed to path.  Returns "" on success, otherwise
// the reason; a failed write leaves no temporary file and path as it was.
std::string tmk_replace_file(const std::string& path, const std::function<bool(FILE*)>& write);
