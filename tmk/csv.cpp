// hostsim_csv.cpp - the CSV reader and writer of csv.h (compiled into the
// host library, so that both the data tool and the tests have it).
#include <string>

#include "text/text.h"
#include "tmk/csv.h"

std::string csv_parse(std::string_view text, std::vector<CsvRecord>* records) {
  records->clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t i = 0;
  long line = 1;
  const size_t n = text.size();
  while (i < n) {
    CsvRecord record;
    std::string field;
    for (;;) {  // one field per round
      field.clear();
      if (i < n && text[i] == '"') {
        const long start_line = line;
        ++i;
        for (;;) {
          if (i >= n) return "line " + std::to_string(start_line) + ": a quoted field is not closed";
          char c = text[i++];
          if (c == '"') {
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < n && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n'))
          return "line " + std::to_string(line) + ": text after a closing quote";
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"')
            return "line " + std::to_string(line) + ": a quote inside an unquoted field";
          field += text[i++];
        }
      }
      record.push_back(field);
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') {
      ++i;
      ++line;
    }
    records->push_back(std::move(record));
  }
  return "";
}

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_line(const CsvRecord& fields) {
  if (fields.size() == 1 && fields[0].empty())
    return "\"\"\n";  // a blank line is skipped by readers
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) out += ',';
    out += csv_field(fields[k]);
  }
  out += '\n';
  return out;
}

bool csv_number(const std::string& text, double* out) {
  // "1, 2, 3" as many write it by hand: blanks around a number are not part of it
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(' ');
  return text_whole_decimal(text.substr(first, last - first + 1), out);
}
