// csv.h - a small reader and writer of comma-separated values (RFC 4180).
//
// Records end with LF or CRLF; a field may be quoted with '"', a quote inside
// a quoted field is doubled, and a quoted field may hold commas and line
// breaks.  The terminator of the last record is optional; a UTF-8 byte order
// mark at the start is skipped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

using CsvRecord = std::vector<std::string>;

// Cuts the text into records.  Returns "" or a message naming the line of
// the fault (an unclosed quote, text after a closing quote).
std::string csv_parse(std::string_view text, std::vector<CsvRecord>* records);

// One field as written: quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view value);
// The fields joined by commas, ending with "\n"; a record of one empty field
// is written as "" (many readers skip a blank line).
std::string csv_line(const CsvRecord& fields);

// A cell as a number: the whole text but the blanks around it, an optional
// "+", finite.  False for any other text.
bool csv_number(const std::string& text, double* out);
