// csv.h - a small reader and writer of comma-separated values (RFC 4180), and
// of the other separators people write them with.
//
// The chief header of tmk/csv/, the CSV room: this record reader, the dialect
// found from a file's first bytes (csv_dialect.h), the block reader that
// imports a file in chunks on every thread (csv_blocks.cpp, declared in
// tmk_write.h) and what the two readers share (csv_import.h).
//
// Records end with LF, CR LF or CR alone; a field may be quoted with '"', a quote inside
// a quoted field is doubled, and a quoted field may hold commas and line
// breaks.  The terminator of the last record is optional; a UTF-8 byte order
// mark at the start is skipped.  The separator is a comma unless the reader
// is given another (';', a tab, '|', ...) or CSV_BLANKS: runs of blanks, as R's
// write.table writes by default, where blanks at the start and end of a line
// separate nothing.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/csv_field.h"

using CsvRecord = std::vector<std::string>;

// The separator that stands for runs of blanks.
inline constexpr char CSV_BLANKS = ' ';

// The largest record a reader takes: a record with more fields, a field of
// more bytes, or more bytes in all, is refused as soon as the limit is
// passed, so that a hostile file costs no more memory than these.  A data
// file holds at most 32767 variables and a text of 255 bytes; a number
// written out needs a few dozen.
struct CsvLimits {
  size_t fields = 32767;
  size_t field_bytes = size_t{1} << 16;
  size_t record_bytes = size_t{16} << 20;
};

// How a file writes its table: the separator of its fields, the decimal
// mark of its numbers ('.' or ','), and whether its names row lacks the
// first column's name (as R's write.table writes row names), which is then
// the column CSV_ROW_NAMES.
struct CsvDialect {
  char separator = ',';  // or CSV_BLANKS
  char decimal = '.';
  bool row_names = false;
};
inline constexpr char CSV_ROW_NAMES[] = "row_names";

// Reads records one at a time, so that a file of any length is read in
// memory of one record: from text, or from what fill gives (it puts up to n
// bytes at its first argument and returns how many; 0 at the end).
struct CsvReader {
  std::function<size_t(char*, size_t)> fill;  // null: text is all there is
  std::string_view text;                      // the bytes not yet read start at at
  size_t at = 0;
  long line = 1;
  bool started = false;  // the byte order mark is behind
  char separator = ',';  // or CSV_BLANKS
  std::string buffer;    // holds text when fill gives it
  CsvLimits limits;
};
CsvReader csv_reader(std::string_view text);
CsvReader csv_reader(std::function<size_t(char*, size_t)> fill);
// The next record into *record: true when there was one; false at the end
// or on a fault (*why then says which).
bool csv_next(CsvReader* reader, CsvRecord* record, std::string* why);

// Cuts the text into records.  Returns "" or a message naming the line of
// the fault (an unclosed quote, text after a closing quote).
std::string csv_parse(std::string_view text, std::vector<CsvRecord>* records);

// One field is written by the tools' one CSV quoting (toolkit/csv_field.h).
// The fields joined by commas, ending with "\n"; a record of one empty field
// is written as "" (many readers skip a blank line).
std::string csv_line(const CsvRecord& fields);

// A cell as a number: the whole text but the blanks around it, an optional
// "+", finite, its decimal mark decimal ('.' or ','; with ',' a text that
// holds a '.' is none).  False for any other text.
bool csv_number(std::string_view text, double* out, char decimal = '.');

// Whether the number x read from text (a decimal, as csv_number takes it)
// keeps every digit the text gives: x written with as many significant
// digits as the text has (leading and trailing zeros aside) gives them back.
// 9007199254740993 (beyond 2^53) and a decimal of 21 digits do not; 0.1,
// 1.50000000000000000000 and 0.10000000000000001 do.  A text that is no
// decimal is taken as held.
bool csv_number_held(std::string_view text, double x);
