// csv_dialect.cpp - a CSV file's dialect found from its first bytes
// (csv_dialect.h).
#include "tmk/csv/csv_dialect.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/csv/csv.h"

namespace {

// The separators looked for, the first preferred where two cut alike.
constexpr std::array<char, 5> CANDIDATES = {',', '\t', ';', '|', CSV_BLANKS};
constexpr size_t SAMPLE_RECORDS = 1000;

// What one separator makes of a sample's records.
struct Shape {
  size_t names = 0;   // the fields of the names row
  size_t fields = 0;  // the fields of most records after it (of the names row when none is)
  bool usable = false;
  bool row_names = false;
};

// The sample without a byte order mark.
std::string_view without_mark(std::string_view sample) {
  return sample.substr(0, 3) == "\xEF\xBB\xBF" ? sample.substr(3) : sample;
}

// The field counts of the sample's records read with separator; a blank
// line is no record here, and a last record the sample's end may cut short
// is left out.  Empty when the first two records cannot be read so.
std::vector<size_t> field_counts(std::string_view sample, bool whole, char separator) {
  CsvReader reader = csv_reader(sample);
  reader.separator = separator;
  CsvRecord record;
  std::string why;
  std::vector<size_t> counts;
  while (counts.size() < SAMPLE_RECORDS && csv_next(&reader, &record, &why))
    if (!(record.size() == 1 && record[0].empty()) || counts.empty())
      counts.push_back(record.size());
  if (!why.empty() && counts.size() < 2) return {};  // a fault at once: not this separator
  if (!whole && why.empty() && reader.at >= reader.text.size() && counts.size() > 1)
    counts.pop_back();
  return counts;
}

// The count most records after the names have, and how many have it.
std::pair<size_t, size_t> most_records(const std::vector<size_t>& counts) {
  std::map<size_t, size_t> seen;
  for (size_t k = 1; k < counts.size(); ++k) ++seen[counts[k]];
  std::pair<size_t, size_t> most = {counts[0], 0};
  for (const auto& [fields, records] : seen)
    if (records > most.second) most = {fields, records};
  return most;
}

// A separator fits when at least half the records (a record of the wrong
// length is then told as a fault) have the names row's fields, or one more
// where the names are quoted, as R's write.table writes row names.  Blanks
// separate a names row of one field only where R quotes it.
Shape shape_of(std::string_view sample, bool whole, char separator) {
  Shape s;
  const std::vector<size_t> counts = field_counts(sample, whole, separator);
  if (counts.empty()) return s;
  s.names = counts[0];
  const auto [fields, records] = most_records(counts);
  s.fields = fields;
  const size_t first = sample.find_first_not_of(' ');
  const bool names_quoted = first != std::string_view::npos && sample[first] == '"';
  s.row_names = fields == s.names + 1 && names_quoted;
  s.usable = 2 * records >= counts.size() - 1 && (fields == s.names || s.row_names) &&
             fields >= 2 && (separator != CSV_BLANKS || s.names >= 2 || names_quoted);
  return s;
}

// The decimal mark of the numbers in the records after the names: ',' when
// some hold a decimal comma and none a decimal point.
char decimal_of(std::string_view sample, char separator) {
  CsvReader reader = csv_reader(sample);
  reader.separator = separator;
  CsvRecord record;
  std::string why;
  size_t commas = 0, points = 0;
  double x;
  csv_next(&reader, &record, &why);  // the names
  for (size_t r = 0; r < SAMPLE_RECORDS && csv_next(&reader, &record, &why); ++r)
    for (const std::string& cell : record) {
      if (cell.find(',') != std::string::npos && csv_number(cell, &x, ',')) ++commas;
      if (cell.find('.') != std::string::npos && csv_number(cell, &x, '.')) ++points;
    }
  return commas > 0 && points == 0 ? ',' : '.';
}

// A separator as a message shows it.
std::string shown(char separator) {
  if (separator == '\t') return "tabs";
  if (separator == CSV_BLANKS) return "blanks";
  return std::string("\"") + separator + "\"";
}

}  // namespace

CsvDialect csv_find_dialect(std::string_view sample, bool whole, char separator, char decimal) {
  sample = without_mark(sample);
  CsvDialect d;
  Shape best;
  if (separator != 0) {
    d.separator = separator;
    best = shape_of(sample, whole, separator);
  } else {
    for (char candidate : CANDIDATES) {
      const Shape s = shape_of(sample, whole, candidate);
      if (!s.usable) continue;
      if (!best.usable || s.fields > best.fields ||
          (s.fields == best.fields && best.row_names && !s.row_names)) {
        best = s;
        d.separator = candidate;
      }
    }
  }
  d.row_names = best.row_names && best.names >= 1;
  if (decimal != 0) d.decimal = decimal;
  else if (d.separator != ',') d.decimal = decimal_of(sample, d.separator);
  return d;
}

std::string csv_dialect_note(const CsvDialect& d) {
  std::string note;
  if (d.separator != ',' || d.decimal != '.') {
    note = "columns separated by " + shown(d.separator);
    if (d.decimal != '.') note += std::string(", decimal mark \"") + d.decimal + "\"";
    note += " (--delimiter and --decimal choose others)";
  }
  if (d.row_names) {
    if (!note.empty()) note += "; ";
    note += std::string(
                "the names row does not name the first column (row names, as R writes "
                "them): it is the variable ") +
            CSV_ROW_NAMES;
  }
  return note;
}

std::string csv_separator_name(char separator) {
  if (separator == '\t') return "tab";
  if (separator == CSV_BLANKS) return "blank";
  return std::string(1, separator);
}

bool csv_separator_option(std::string_view text, char* separator) {
  if (text == "tab" || text == "\\t" || text == "\t") *separator = '\t';
  else if (text == "blank" || text == "blanks" || text == " ") *separator = CSV_BLANKS;
  else if (text.size() == 1 && text[0] > ' ' && text[0] < 0x7F && text[0] != '"' &&
           text[0] != '.' && text[0] != '-' && text[0] != '+' &&
           !(text[0] >= '0' && text[0] <= '9') && !(text[0] >= 'A' && text[0] <= 'Z') &&
           !(text[0] >= 'a' && text[0] <= 'z'))
    *separator = text[0];
  else return false;
  return true;
}

std::string csv_separator_hint(std::string_view sample, char used) {
  sample = without_mark(sample);
  size_t count[256] = {};
  bool quoted = false;
  for (size_t i = 0; i < sample.size(); ++i) {
    const char c = sample[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    // "a" "b": blanks between quoted names
    if (c == ' ' && i > 0 && sample[i - 1] == '"' && i + 1 < sample.size() && sample[i + 1] == '"')
      ++count[uint8_t(CSV_BLANKS)];
    else if (c != ' ') ++count[uint8_t(c)];
  }
  char likely = 0;
  for (char candidate : CANDIDATES)
    if (candidate != used && count[uint8_t(candidate)] > 0 &&
        (likely == 0 || count[uint8_t(candidate)] > count[uint8_t(likely)]))
      likely = candidate;
  if (likely == 0) return "";
  const std::string option = likely == '\t' || likely == CSV_BLANKS
                                 ? csv_separator_name(likely)
                                 : "\"" + csv_separator_name(likely) + "\"";
  return "the names row holds " + shown(likely) + ", a likely separator: --delimiter " + option;
}
