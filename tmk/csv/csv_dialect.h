// csv_dialect.h - how a CSV file is written, found from its first bytes as
// fread and DuckDB find it: which separator (',' ';' tab '|' or runs of
// blanks) cuts its records into the most fields, the same number on every
// record; its decimal mark ('.', or ',' where the separator is not a comma
// and the numbers hold commas but no points); and whether its names row
// lacks the first column's name (R's write.table with row names: the names
// quoted, and one field fewer than the records).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "tmk/csv/csv.h"

// The bytes a file's dialect is found from: its first ones.
inline constexpr size_t CSV_SAMPLE_BYTES = size_t{64} << 10;

// The dialect of the file that sample begins (whole: sample is all of it).
// separator and decimal, when not 0, are the user's: they are taken as they
// are, and only the rest is found.
CsvDialect csv_find_dialect(std::string_view sample, bool whole, char separator = 0,
                            char decimal = 0);
// What a note says of a dialect that is not the plain one (',' and '.', no
// row names), or "" for the plain one.
std::string csv_dialect_note(const CsvDialect& dialect);
// A separator as the user writes it for --delimiter: "," ";" "|", "tab" or
// "blank" (runs of blanks); and read back, false for none that is taken.
std::string csv_separator_name(char separator);
bool csv_separator_option(std::string_view text, char* separator);
// When the first line of sample holds a likely separator other than the one
// used, a hint that names it ("" otherwise), for the message of a refused
// file.
std::string csv_separator_hint(std::string_view sample, char used);
