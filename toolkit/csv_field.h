// csv_field.h - the one CSV quoting of the host tools' writers (tmk export,
// the --tables CSV).
#pragma once
#include <string>
#include <string_view>

// Which fields are quoted besides those holding a comma, a quote, a CR or a
// LF: none (plain), or also those holding "#" and those beginning or ending
// with a blank (for_readers), so that readers which take "#" for a comment
// (R's comment.char, pandas' comment) or trim blanks read them whole.
enum class CsvQuoting { plain, for_readers };

// One field as written: quoted as quoting says, a quote doubled inside; an
// empty field stays empty.
std::string csv_field(std::string_view text, CsvQuoting quoting = CsvQuoting::plain);
