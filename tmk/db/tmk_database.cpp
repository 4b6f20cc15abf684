// tmk_database.cpp - what the database sources and targets share (see
// tmk_database.h).
#include "tmk/db/tmk_database.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "tmk/csv/csv.h"
#include "tmk/import/tmk_meta.h"

namespace {

// Turns the texts of database cells into import values, and prepares the column names, label keys,
// URLs and messages that go with them. A cell enters through tmk_db_value, which picks a parser by
// the column's kind. The date and time parsers work on a shared string_view: each cuts off what it
// has read, so their calls must follow the order of the text, and the caller checks that nothing
// is left over. Dates become days and timestamps seconds, both counted from 1970-01-01; a time is
// the seconds since midnight. Nothing is kept between calls.
constexpr double SECONDS_PER_DAY = 86400.0;

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The days from 1970-01-01 to a day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to begin in March, so January and February belong to the year before and a
  // leap day falls at the year's end, where it shifts no other month.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first to round down: year -1 gives
  // (-1 - 399) / 400 = -1, and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The days before a month counted from March: April is 1, and (153 + 2) / 5 = 31, the length of
  // March.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself, era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Digits at the start of text into *out (at least min_digits, at most
// max_digits of them); the text then begins after them.
bool digits(std::string_view* text, size_t min_digits, size_t max_digits, int64_t* out) {
  size_t n = 0;
  int64_t value = 0;
  while (n < text->size() && n < max_digits &&
         std::isdigit(static_cast<unsigned char>((*text)[n]))) {
    value = value * 10 + ((*text)[n] - '0');
    ++n;
  }
  // On failure neither text nor *out has changed. Callers ask for at most 9 digits, so value
  // cannot overflow.
  if (n < min_digits) return false;
  text->remove_prefix(n);
  *out = value;
  return true;
}

bool take(std::string_view* text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

// "Y-MM-DD" at the start of text: the days since 1970-01-01 (bc: the year is
// before 1, as " BC" at the end says).
bool date_part(std::string_view* text, bool bc, double* days) {
  int64_t y = 0, m = 0, d = 0;
  // A failure partway leaves text partly consumed, so after false the caller must give up rather
  // than try another form on it.
  if (!digits(text, 1, 9, &y) || !take(text, '-') || !digits(text, 2, 2, &m) || !take(text, '-') ||
      !digits(text, 2, 2, &d))
    return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (bc) y = 1 - y;  // 1 BC is the year 0
  *days = double(days_from_civil(y, unsigned(m), unsigned(d)));
  return true;
}

// "HH:MM:SS[.fraction]" at the start of text: the seconds since midnight.
bool clock_part(std::string_view* text, double* seconds) {
  int64_t h = 0, m = 0, s = 0;
  if (!digits(text, 2, 2, &h) || !take(text, ':') || !digits(text, 2, 2, &m) || !take(text, ':') ||
      !digits(text, 2, 2, &s))
    return false;
  // Hour 24 and second 60 are let through: 24:00:00 becomes 86400, the midnight that ends the day.
  if (h > 24 || m > 59 || s > 60) return false;
  double fraction = 0;
  if (!text->empty() && text->front() == '.') {
    // n counts the point too, so n == 1 is a point without digits, which is refused. The point is
    // passed on to from_chars, which reads ".25" as 0.25.
    size_t n = 1;
    while (n < text->size() && std::isdigit(static_cast<unsigned char>((*text)[n]))) ++n;
    if (n == 1) return false;
    std::from_chars(text->data(), text->data() + n, fraction);
    text->remove_prefix(n);
  }
  *seconds = double(h * 3600 + m * 60 + s) + fraction;
  return true;
}

// An offset from UTC at the start of text ("Z", "+HH", "+HH:MM", "+HHMM",
// "+HH:MM:SS"), in seconds; none is 0.
bool offset_part(std::string_view* text, double* seconds) {
  *seconds = 0;
  if (text->empty()) return true;
  if (take(text, 'Z')) return true;
  const char sign = text->front();
  if (sign != '+' && sign != '-') return false;
  text->remove_prefix(1);
  int64_t h = 0, m = 0, s = 0;
  if (!digits(text, 2, 2, &h)) return false;
  // The colon is optional: "+05:30" and "+0530" both give 19800, and "-03" gives -10800.
  take(text, ':');
  if (!text->empty() && !digits(text, 2, 2, &m)) return false;
  if (take(text, ':') && !digits(text, 2, 2, &s)) return false;
  *seconds = double(h * 3600 + m * 60 + s) * (sign == '-' ? -1 : 1);
  return true;
}

// from_chars takes no leading plus, so it is dropped first. The whole text must be used up: "12a",
// " 12" and an empty text fail, as does a number out of a double's range. "NaN" is read, and
// tmk_db_value makes it missing.
bool number_value(std::string_view text, double* x) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *x);
  return ec == std::errc() && end == text.data() + text.size();
}

// " BC" stands at the very end, after any clock and offset, so it is removed before the date is
// read from the front. A timestamp is brought to UTC by subtracting its offset: "1970-01-02
// 01:00:00+02" gives 86400 + 3600 - 7200 = 82800.
bool time_value(TmkDbKind kind, std::string_view text, double* x) {
  const bool bc = text.size() > 3 && text.substr(text.size() - 3) == " BC";
  if (bc) text.remove_suffix(3);
  double days = 0, seconds = 0, offset = 0;
  if (kind == TmkDbKind::time) {
    if (!clock_part(&text, &seconds) || !text.empty()) return false;
    *x = seconds;
    return true;
  }
  if (!date_part(&text, bc, &days)) return false;
  if (kind == TmkDbKind::date) {
    if (!text.empty()) return false;
    *x = days;
    return true;
  }
  // a timestamp: a date alone is its midnight
  if (!text.empty() && (take(&text, ' ') || take(&text, 'T')) && !clock_part(&text, &seconds))
    return false;
  if (!offset_part(&text, &offset) || !text.empty()) return false;
  *x = days * SECONDS_PER_DAY + seconds - offset;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool tmk_names_sqlite(const std::string& where) { return starts_with(where, TMK_SQLITE_PREFIX); }

bool tmk_names_postgres(const std::string& where) {
  return starts_with(where, "postgresql://") || starts_with(where, "postgres://");
}

bool tmk_names_url(const std::string& where) {
  const size_t scheme = where.find("://");
  if (scheme == std::string::npos || scheme == 0 ||
      !std::isalpha(static_cast<unsigned char>(where[0])))
    return false;
  return std::all_of(where.begin(), where.begin() + std::ptrdiff_t(scheme), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

TmkUrlPassword tmk_url_password(const std::string& text) {
  const size_t start = text.find("://");
  if (start == std::string::npos) return {};
  const size_t slash = text.find('/', start + 3);
  const size_t at = text.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < start + 3) return {};
  const size_t colon = text.find(':', start + 3);
  if (colon >= at) return {};
  return {colon + 1, at};
}

std::string tmk_url_shown(const std::string& text) {
  const TmkUrlPassword p = tmk_url_password(text);
  if (p.begin == std::string::npos) return text;
  return text.substr(0, p.begin - 1) + text.substr(p.end);
}

std::string tmk_url_decoded(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    unsigned byte = 0;
    // Both characters after '%' must be hex digits: "%41" becomes "A", while "%4" at the end or
    // "%4g" is kept as written. A '+' is not turned into a blank.
    if (text[k] == '%' && k + 2 < text.size() &&
        std::from_chars(text.data() + k + 1, text.data() + k + 3, byte, 16).ptr ==
            text.data() + k + 3) {
      out += char(byte);
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

std::string_view tmk_db_format(TmkDbKind kind) {
  switch (kind) {
    case TmkDbKind::date: return TMK_DATE_FORMAT;
    case TmkDbKind::time: return TMK_TIME_FORMAT;
    case TmkDbKind::timestamp: return TMK_TIMESTAMP_FORMAT;
    case TmkDbKind::timestamptz: return TMK_TIMESTAMPTZ_FORMAT;
    default: return "";
  }
}

// False means that text does not fit kind, and v is then left untouched.
bool tmk_db_value(TmkDbKind kind, std::string_view text, TmkForeignValue* v) {
  double x = 0;
  switch (kind) {
    case TmkDbKind::text:
      v->kind = TmkForeignValue::Kind::text;
      v->text = text;
      return true;
    case TmkDbKind::boolean:
      if (text == "t" || text == "true" || text == "1") x = 1;
      else if (text == "f" || text == "false" || text == "0") x = 0;
      else return false;
      break;
    case TmkDbKind::number:
      if (!number_value(text, &x)) return false;
      // Decimals with more digits than a double holds keep their text as well, so that the digits
      // are not lost.
      if (!csv_number_held(text, x)) v->exact = text;
      break;
    default:
      if (text == "infinity" || text == "-infinity") {  // no number counts to it
        v->kind = TmkForeignValue::Kind::missing;
        return true;
      }
      if (!time_value(kind, text, &x)) return false;
      break;
  }
  v->kind = std::isnan(x) ? TmkForeignValue::Kind::missing : TmkForeignValue::Kind::number;
  v->number = x;
  return true;
}

TmkForeignVariable tmk_db_variable(const std::string& name, TmkDbKind kind) {
  TmkForeignVariable v;
  v.name = name;
  v.is_text = kind == TmkDbKind::text;
  v.numbers_in_text = v.is_text;
  v.format = std::string(tmk_db_format(kind));
  return v;
}

TmkValueLabel tmk_db_label(bool is_text, const std::string& value, const std::string& label) {
  TmkValueLabel l;
  l.is_text = is_text;
  l.label = label;
  if (is_text) l.text = value;
  else if (!number_value(value, &l.number)) l.is_text = true, l.text = value;  // kept, unused
  return l;
}

// Numbers are written out anew rather than kept as the database spelled them, so labels read from
// "1" and "1.0" get the same key.
std::string tmk_db_label_key(const TmkValueLabel& label) {
  return label.is_text ? label.text : tmk_db_number_text(label.number);
}

// Names must differ even when case is ignored: "Age", "age", "AGE" become "Age", "age_2", "AGE_3".
// An empty name is made from its position, V3 for the third column.
std::vector<std::string> tmk_db_column_names(const std::vector<TmkForeignColumn>& columns) {
  std::vector<std::string> names, taken;
  for (const TmkForeignColumn& c : columns) {
    std::string name = c.name.empty() ? "V" + std::to_string(names.size() + 1) : c.name;
    const std::string base = name;
    // Each try starts from base, so suffixes do not pile up, and a made name is itself checked
    // against the names already taken.
    for (int n = 2; std::find(taken.begin(), taken.end(), lower(name)) != taken.end(); ++n)
      name = base + "_" + std::to_string(n);
    taken.push_back(lower(name));
    names.push_back(name);
  }
  return names;
}

bool tmk_db_labelled(const std::vector<TmkForeignColumn>& columns) {
  return std::any_of(columns.begin(), columns.end(),
                     [](const TmkForeignColumn& c) { return !c.labels.empty(); });
}

std::string tmk_db_labels_taken(const std::string& labels, const std::string& table) {
  return "the table " + labels +
         " is one of your own, not a table of value labels (the text columns variable, value "
         "and label), so the value labels of " +
         table +
         " cannot be written beside it: rename it, or export under another --table (it is "
         "left as it is)";
}

bool tmk_db_integer_column(const TmkForeignColumn& column) {
  // The type is compared with the characters '1' and '2', not with the numbers.
  return !column.is_text && (column.type == '1' || column.type == '2');
}

std::string tmk_db_number_text(double x) { return tmk_number_text(x); }

std::string tmk_db_message(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty() && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "; ") == 0))
        out += "; ";
      blank = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    // A run of blanks is only remembered until the next visible character, so it shrinks to one
    // space and adds none at the start or after a "; ".
    if (blank && !out.empty() && out.back() != ' ') out += ' ';
    blank = false;
    out += c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}
