// csv_field.cpp - the one CSV quoting of the host tools' writers.
#include "toolkit/csv_field.h"

// Text that needs no quotes comes back unchanged. Otherwise it is copied byte by byte between
// quotes, so a"b becomes "a""b"; a lone blank is quoted only for_readers.
std::string csv_field(std::string_view text, CsvQuoting quoting) {
  const bool readers = quoting == CsvQuoting::for_readers;
  const bool quoted =
      text.find_first_of(readers ? ",\"\r\n#" : ",\"\r\n") != std::string_view::npos ||
      (readers && !text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return std::string(text);
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}
