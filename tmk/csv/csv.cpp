// csv.cpp - the CSV reader and writer of csv.h (in the data tool's library, so
// that the tests have it too).
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "text/text.h"
#include "tmk/csv/csv.h"

namespace {

constexpr size_t CHUNK = size_t{1} << 20;

// True when at least k bytes are there to read (fetching more when needed).
bool have(CsvReader* r, size_t k) {
  while (r->text.size() - r->at < k) {
    if (!r->fill) return false;
    std::string rest(r->text.substr(r->at));
    r->buffer.resize(rest.size() + CHUNK);
    std::copy(rest.begin(), rest.end(), r->buffer.begin());
    const size_t got = r->fill(r->buffer.data() + rest.size(), CHUNK);
    r->buffer.resize(rest.size() + got);
    r->text = r->buffer;
    r->at = 0;
    if (got == 0) return false;
  }
  return true;
}

char peek(CsvReader* r, size_t k = 0) { return r->text[r->at + k]; }

// "" while the record is within the limits, else why it is refused.
std::string beyond_limits(const CsvReader& r, size_t fields, size_t field_bytes,
                          size_t record_bytes) {
  const std::string at = "line " + std::to_string(r.line) + ": ";
  if (fields > r.limits.fields)
    return at + "a record has more than " + std::to_string(r.limits.fields) + " fields";
  if (field_bytes > r.limits.field_bytes)
    return at + "a field is longer than " + std::to_string(r.limits.field_bytes) + " bytes";
  if (record_bytes > r.limits.record_bytes)
    return at + "a record is longer than " + std::to_string(r.limits.record_bytes) + " bytes";
  return "";
}

// At the end of a field: a separator, a line end, or the end of the text.
bool field_ends(CsvReader* r) {
  if (!have(r, 1)) return true;
  const char c = peek(r);
  return c == r->separator || c == '\n' || c == '\r';
}

// Past the blanks at the reader's place, in a file of blank-separated fields;
// true when a line end or the end of the text follows them.
bool skip_blanks(CsvReader* r) {
  while (have(r, 1) && peek(r) == ' ') ++r->at;
  return !have(r, 1) || peek(r) == '\n' || peek(r) == '\r';
}

// Whether field, the count-th of its record after fields of before bytes,
// is beyond the limits (*why then says so).  Checked as the field grows, at
// every piece read (a quoted one every kilobyte), so that it never grows far
// past a limit.
bool too_long(const CsvReader& r, const std::string& field, size_t count, size_t before,
              std::string* why) {
  if (field.size() <= r.limits.field_bytes && before + field.size() <= r.limits.record_bytes)
    return false;
  *why = beyond_limits(r, count, field.size(), before + field.size());
  return true;
}

// A quoted field (at its opening quote) into field: false on a fault.
bool read_quoted(CsvReader* r, std::string& field, size_t count, size_t before, std::string* why) {
  const long start_line = r->line;
  ++r->at;
  for (;;) {
    if (!have(r, 1)) {
      *why = "line " + std::to_string(start_line) + ": a quoted field is not closed";
      return false;
    }
    const char c = r->text[r->at++];
    if (c == '"') {
      if (have(r, 1) && peek(r) == '"') {
        field += '"';
        ++r->at;
        continue;
      }
      break;
    }
    // a line break inside the field: LF, CR LF, or CR alone
    if (c == '\n' || (c == '\r' && !(have(r, 1) && peek(r) == '\n'))) ++r->line;
    field += c;
    if ((field.size() & 1023) == 0 && too_long(*r, field, count, before, why)) return false;
  }
  if (too_long(*r, field, count, before, why)) return false;
  if (!field_ends(r)) {
    *why = "line " + std::to_string(r->line) + ": text after a closing quote";
    return false;
  }
  return true;
}

// A field without quotes into field: false on a fault.
bool read_plain(CsvReader* r, std::string& field, size_t count, size_t before, std::string* why) {
  while (!field_ends(r)) {
    if (peek(r) == '"') {
      *why = "line " + std::to_string(r->line) + ": a quote inside an unquoted field";
      return false;
    }
    // the bytes up to the next one that may end the field, at once
    const char stops[] = {r->separator, '\n', '\r', '"'};
    const size_t end =
        std::min(r->text.find_first_of(std::string_view(stops, 4), r->at + 1), r->text.size());
    field.append(r->text.substr(r->at, end - r->at));
    r->at = end;
    if (too_long(*r, field, count, before, why)) return false;
  }
  return true;
}

// Past the record's end: LF, CR LF or CR alone (as old Mac programs write it).
void end_record(CsvReader* r) {
  if (have(r, 1) && (peek(r) == '\r' || peek(r) == '\n')) {
    if (peek(r) == '\r' && have(r, 2) && peek(r, 1) == '\n') ++r->at;
    ++r->at;
    ++r->line;
  }
}

}  // namespace

CsvReader csv_reader(std::string_view text) {
  CsvReader r;
  r.text = text;
  return r;
}

CsvReader csv_reader(std::function<size_t(char*, size_t)> fill) {
  CsvReader r;
  r.fill = std::move(fill);
  return r;
}

bool csv_next(CsvReader* r, CsvRecord* record, std::string* why) {
  if (!r->started) {
    r->started = true;
    if (have(r, 3) && r->text.substr(r->at, 3) == "\xEF\xBB\xBF") r->at += 3;
  }
  if (!have(r, 1)) {
    record->clear();
    return false;
  }
  const bool blanks = r->separator == CSV_BLANKS;
  if (blanks) skip_blanks(r);
  // the fields are read into the strings that record holds, to keep their room
  size_t count = 0, before = 0;  // the bytes of the fields before this one
  for (;;) {                     // one field per round
    if (count == r->limits.fields) {
      *why = beyond_limits(*r, count + 1, 0, 0);
      return false;
    }
    if (count == record->size()) record->emplace_back();
    std::string& field = (*record)[count++];
    field.clear();
    const bool read = peek(r) == '"' ? read_quoted(r, field, count, before, why)
                                     : read_plain(r, field, count, before, why);
    if (!read) return false;
    before += field.size();
    if (!(have(r, 1) && peek(r) == r->separator)) break;
    ++r->at;
    if (blanks && skip_blanks(r)) break;  // blanks at the line's end
    if (have(r, 1)) continue;
    record->resize(count);
    record->emplace_back();  // a comma at the very end: an empty last field
    return true;
  }
  record->resize(count);
  end_record(r);
  return true;
}

std::string csv_parse(std::string_view text, std::vector<CsvRecord>* records) {
  records->clear();
  CsvReader reader = csv_reader(text);
  CsvRecord record;
  std::string why;
  while (csv_next(&reader, &record, &why)) records->push_back(std::move(record));
  return why;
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

bool csv_number(std::string_view text, double* out, char decimal) {
  // "1, 2, 3" as many write it by hand: blanks around a number are not part of it
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
  if (decimal == '.') return text_whole_decimal(text, out);
  // a decimal comma: read as the point it stands for, and a point is no number's
  if (text.find('.') != std::string_view::npos) return false;
  std::string point(text);
  std::replace(point.begin(), point.end(), decimal, '.');
  return text_whole_decimal(point, out);
}

namespace {

// A decimal's sign, significant digits (no leading or trailing zeros, ""
// for zero) and exponent: the value is 0.DIGITS times ten to the exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

bool decimal_parts(std::string_view text, Decimal* d) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t i = 0;
  d->negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long point = -1, count = 0, lead = 0;
  bool significant = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && point < 0) {
      point = count;
    } else if (c >= '0' && c <= '9') {
      ++count;
      if (c == '0' && !significant) {
        ++lead;
        continue;
      }
      significant = true;
      d->digits += c;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  if (point < 0) point = count;
  long power = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    const bool down = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
    if (j == text.size()) return false;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
      power = std::min(power * 10 + (text[j] - '0'), 1000000L);
    if (down) power = -power;
    i = j;
  }
  if (i != text.size()) return false;
  while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
  d->exponent = point - lead + power;
  return true;
}

}  // namespace

bool csv_number_held(std::string_view text, double x) {
  // up to 15 digits a double gives back, where its precision is full
  size_t digits = 0;
  for (char c : text) digits += c >= '0' && c <= '9';
  if (digits <= 15 && std::fabs(x) >= DBL_MIN) return true;
  Decimal given;
  if (!decimal_parts(text, &given) || !std::isfinite(x)) return true;
  if (given.digits.empty()) return x == 0;
  if (given.digits.size() <= 15 && std::fabs(x) >= DBL_MIN) return true;
  if (given.digits.size() > 800) return false;  // a double has fewer
  char written[900];
  const auto [end, ec] = std::to_chars(written, written + sizeof written, x,
                                       std::chars_format::scientific,
                                       int(given.digits.size()) - 1);
  Decimal back;
  if (ec != std::errc() || !decimal_parts(std::string_view(written, size_t(end - written)), &back))
    return false;
  return back.digits == given.digits && back.exponent == given.exponent &&
         back.negative == given.negative;
}
