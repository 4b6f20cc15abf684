// tmk_book.cpp - a workbook's sheet as an import source (tmk_book.h): the
// kind told, the sheet chosen, its shape and its columns' kinds learnt in a
// first reading, then the cells handed over row by row.  The readers of the
// three kinds give the cells (tmk_book_cells.h); nothing here knows a library.
#include "tmk/book/tmk_book.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tmk/csv/csv.h"
#include "tmk/book/tmk_book_cells.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/book/tmk_zipxml.h"

namespace {

constexpr unsigned char OLE_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr char ODS_MIMETYPE[] = "application/vnd.oasis.opendocument.spreadsheet";

// Returns fewer than n bytes when the file ends sooner, and none when it cannot be opened or the
// seek fails, so callers check the size before they look at fixed positions.
std::string head_of(const std::string& path, size_t n, long at = 0) {
  std::string bytes(n, '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  const size_t got = std::fseek(f, at, SEEK_SET) == 0 ? std::fread(bytes.data(), 1, n, f) : 0;
  std::fclose(f);
  bytes.resize(got);
  return bytes;
}

// The size is tested first, so that a short or unreadable file is simply not OLE and memcmp never
// reads past the head.
bool is_ole(const std::string& head) {
  return head.size() >= 8 && std::memcmp(head.data(), OLE_MAGIC, 8) == 0;
}

TmkBookKind by_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot with a slash after it belongs to a directory: "data.v2/book" has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return TmkBookKind::none;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  // An .xlsb is given the xlsx kind as well, so it goes to tmk_xlsx_open like the others.
  if (ext == "xlsx" || ext == "xlsm" || ext == "xltx" || ext == "xltm" || ext == "xlsb")
    return TmkBookKind::xlsx;
  if (ext == "ods" || ext == "ots") return TmkBookKind::ods;
  if (ext == "xls" || ext == "xlt") return TmkBookKind::xls;
  return TmkBookKind::none;
}

// The names in the first directory sectors of an OLE compound file (the
// streams it holds, as "Workbook" or "EncryptionInfo"), in ASCII.
std::vector<std::string> ole_names(const std::string& path) {
  const std::string head = head_of(path, 512);
  std::vector<std::string> names;
  if (head.size() < 512 || !is_ole(head)) return names;
  // The sector size as a power of 2: 9 stands for 512 bytes, 12 for 4096. Any other shift is taken
  // as no readable directory, which also bounds the read below.
  const unsigned shift = static_cast<unsigned char>(head[0x1E]);
  uint32_t first = 0;
  std::memcpy(&first, head.data() + 0x30, 4);
  // Sector numbers from 0xFFFFFFFA up are marks such as "end of chain" or "free", not places in
  // the file.
  if ((shift != 9 && shift != 12) || first >= 0xFFFFFFFA) return names;
  const long size = 1L << shift;
  // The header takes the place of one sector, so sector n starts at (n + 1) * size: sector 0 of a
  // file with 512-byte sectors lies at 512. Four sectors are read in a row, without following the
  // chain: 16 entries of 128 bytes at 512, 128 entries at 4096.
  const std::string dir = head_of(path, size_t(4 * size), long(first + 1) * size);
  for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
    // The length counts bytes of UTF-16 with the closing NUL: "Workbook" has 8 * 2 + 2 = 18. Held
    // at 64, the size of the name's field, it cannot lead into the rest of the entry.
    const size_t length = std::min<size_t>(static_cast<unsigned char>(dir[at + 0x40]), 64);
    std::string name;
    // Taking the low byte of each unit gives the ASCII name; the closing NUL is left out by the
    // test for 0.
    for (size_t k = 0; k + 1 < length; k += 2)
      if (dir[at + k] != 0) name += dir[at + k];
    names.push_back(name);
  }
  return names;
}

bool has_name(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// An OLE compound file that holds an encrypted Office document (a
// password-protected .xlsx is kept so), not a workbook of its own.
bool encrypted_package(const std::string& path) {
  const std::vector<std::string> names = ole_names(path);
  return has_name(names, "EncryptionInfo") || has_name(names, "EncryptedPackage");
}

}  // namespace

TmkBookKind tmk_book_kind(const std::string& path) {
  // The 96 bytes reach past the end of an .ods file's media type, which starts at 38 and is 46
  // long, so one read serves all the tests below.
  const std::string head = head_of(path, 96);
  const TmkBookKind named = by_extension(path);
  // The content outranks the extension: a zip archive is never taken for an .xls, whatever its
  // name says.
  if (head.compare(0, 4, "PK\x03\x04") == 0) {
    // An OpenDocument package stores its "mimetype" entry first and uncompressed. The zip local
    // header is 30 bytes long, so the entry's name stands at 30 and its content at 38.
    if (head.compare(30, 8, "mimetype") == 0 &&
        head.compare(38, sizeof ODS_MIMETYPE - 1, ODS_MIMETYPE) == 0)
      return TmkBookKind::ods;
    if (named == TmkBookKind::ods) return TmkBookKind::ods;
    if (named != TmkBookKind::none) return TmkBookKind::xlsx;  // an .xls that is an .xlsx too
    // With no telling extension the archive is opened to look for a workbook part; a zip archive
    // without one is no workbook.
    TmkZip zip;
    if (tmk_zip_open(path, &zip).empty() &&
        (tmk_zip_has(zip, "xl/workbook.xml") || tmk_zip_has(zip, "xl/workbook.bin")))
      return TmkBookKind::xlsx;
    return TmkBookKind::none;
  }
  if (is_ole(head)) {
    const std::vector<std::string> names = ole_names(path);
    if (has_name(names, "Workbook") || has_name(names, "Book")) return TmkBookKind::xls;
    // An encrypted package still gets a kind, xlsx for want of a better one, so that open_book can
    // answer that it is password-protected instead of the file passing as unknown.
    if (encrypted_package(path)) return named == TmkBookKind::none ? TmkBookKind::xlsx : named;
  }
  // Neither a zip archive nor an OLE file with a known stream: the extension alone decides, and
  // the reader of that kind has to judge the content.
  return named;
}

const char* tmk_book_kind_name(TmkBookKind kind) {
  switch (kind) {
    case TmkBookKind::xlsx: return "Excel workbook";
    case TmkBookKind::ods: return "OpenDocument spreadsheet";
    case TmkBookKind::xls: return "Excel 97-2003 workbook";
    default: return "file of no known kind";
  }
}

// The reason is told apart by its text: one that contains TMK_ZIP_BOMB is worded as a refusal, any
// other as damage.
std::string tmk_book_damaged(const std::string& why) {
  const bool bomb = why.find(TMK_ZIP_BOMB) != std::string::npos;
  return (bomb ? "the workbook is refused: " : "the workbook is damaged: ") + why;
}

std::string tmk_book_encrypted() {
  return "the workbook is password-protected (encrypted), which tmk cannot read: save a copy "
         "without the password (File > Info > Protect Workbook in Excel, File > Properties > "
         "Security in LibreOffice) and import that";
}

// Row and column count from 0. The letters are a base 26 without a zero, hence the - 1 at each
// step: column 27 starts with c = 28, gives 'B', goes on with c = 1, gives 'A', and so is "AB".
std::string tmk_book_cell_name(int64_t row, int64_t column) {
  std::string letters;
  for (int64_t c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(0, 1, char('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

void tmk_book_cut(std::string* text) {
  if (text->size() <= TMK_BOOK_TEXT_BYTES) return;
  // The byte at the limit is the first to be dropped. While it is a UTF-8 continuation byte
  // (10xxxxxx) the cut moves back to the character's lead byte, so a character that straddles the
  // limit goes as a whole.
  size_t at = TMK_BOOK_TEXT_BYTES;
  while (at > 0 && (static_cast<unsigned char>((*text)[at]) & 0xC0) == 0x80) --at;
  text->resize(at);
}

bool tmk_book_number(std::string_view text, double* x) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars takes neither leading blanks nor a '+', so both are removed before it is called.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *x);
  // The number must fill the whole text and be finite, for from_chars also reads "inf" and "nan".
  // As it stores what it has read before this test, x may be changed even when the answer is
  // false.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*x);
}

namespace {

// Days from 1970-01-01 of a civil date, and the date of such a count.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is made to begin in March, which puts the leap day at its end: January and February
  // belong to the year before.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to get the floor; yoe is
  // then from 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The day of the March year: (153 * mp + 2) / 5 gives the days before month mp, with March as 0.
  // For 1 January mp is 10, so 1532 / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, through the same eras and March years; the year goes up by one
// again for January and February.
void civil_from_days(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The terms take out the leap days before the division by 365, so that the last day of a leap
  // year does not count as the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

constexpr int64_t DAYS_1899_12_30 = -25569;  // from 1970-01-01

// A civil day as Excel counts it: days since 1899-12-30, but one less
// before 1900-03-01 (Excel's 1900-02-29, which was not, is 60).
double excel_day(int64_t civil_since_1899) {
  // For example 1900-01-01 lies 2 days after 1899-12-30 and becomes 1, 1900-02-28 goes from 60 to
  // 59, and 1900-03-01 stays 61. The number 60 is left free; 1899-12-30 and 1899-12-31 both come
  // to 0.
  return double(civil_since_1899 >= 1 && civil_since_1899 < 61 ? civil_since_1899 - 1
                                                              : civil_since_1899);
}

// Reads a run of digits (at most max) at *at: false when there is none.
bool digits(std::string_view text, size_t* at, size_t max, int64_t* value) {
  // Digits past max are left where they are, for the caller's next test to meet. Callers ask for
  // at most 9, so v cannot overflow. Without a digit neither at nor value is changed.
  size_t k = *at;
  int64_t v = 0;
  while (k < text.size() && k - *at < max && text[k] >= '0' && text[k] <= '9')
    v = v * 10 + (text[k++] - '0');
  if (k == *at) return false;
  *at = k;
  *value = v;
  return true;
}

// "HH:MM[:SS[.f]]" at *at as seconds.
bool clock(std::string_view text, size_t* at, double* seconds) {
  int64_t h = 0, m = 0, s = 0;
  // The position moves on even when the clock is refused, so a caller must give up on false. Hour
  // 24 is let through: "24:00" is 86400 seconds, one whole day.
  if (!digits(text, at, 2, &h) || *at >= text.size() || text[(*at)++] != ':' ||
      !digits(text, at, 2, &m) || h > 24 || m > 59)
    return false;
  double fraction = 0;
  if (*at < text.size() && text[*at] == ':') {
    ++*at;
    if (!digits(text, at, 2, &s) || s > 60) return false;
    if (*at < text.size() && text[*at] == '.') {
      const size_t from = *at;
      ++*at;
      int64_t f = 0;
      // The result is not needed: after a bare '.' nothing is read, from_chars fails below and the
      // fraction stays 0.
      digits(text, at, 9, &f);
      double x = 0;
      // The point is read together with its digits, ".25" as 0.25. Digits after the ninth are
      // stepped over and do not count.
      std::from_chars(text.data() + from, text.data() + *at, x);
      fraction = x;
      while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') ++*at;
    }
  }
  *seconds = double(h * 3600 + m * 60 + s) + fraction;
  return true;
}

}  // namespace

// Stores days only on success, but time may be set before a later part of the text is refused;
// read both only after true.
bool tmk_book_iso_days(std::string_view text, double* days, TmkBookTime* time) {
  size_t at = 0;
  double seconds = 0;
  // A colon in third place marks a clock without a date, for a year is followed by '-'. It is
  // stored as a fraction of a day: "18:00" is 0.75.
  if (text.size() >= 3 && text[2] == ':') {
    if (!clock(text, &at, &seconds) || at != text.size()) return false;
    *days = seconds / 86400;
    *time = TmkBookTime::time;
    return true;
  }
  const bool minus = !text.empty() && text[0] == '-';
  at = minus ? 1 : 0;
  int64_t y = 0, m = 0, d = 0;
  if (!digits(text, &at, 6, &y) || at >= text.size() || text[at++] != '-' ||
      !digits(text, &at, 2, &m) || at >= text.size() || text[at++] != '-' ||
      !digits(text, &at, 2, &d) || m < 1 || m > 12 || d < 1 || d > 31)
    return false;
  *time = TmkBookTime::date;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!clock(text, &at, &seconds)) return false;
    *time = TmkBookTime::datetime;
  }
  // A closing 'Z' is passed over without shifting the time. Any other zone, such as "+01:00", is
  // left over and makes the next test refuse the text.
  if (at < text.size() && text[at] == 'Z') ++at;
  if (at != text.size()) return false;
  *days = excel_day(days_from_civil(minus ? -y : y, m, d) - DAYS_1899_12_30) + seconds / 86400;
  return true;
}

// Adds up the parts in days: "P1DT12H" is 1 + 12 / 24 = 1.5, and so is "PT36H". Years, months and
// weeks are refused.
bool tmk_book_duration_days(std::string_view text, double* days) {
  size_t at = 0;
  const bool minus = !text.empty() && text[0] == '-';
  if (minus) ++at;
  if (at >= text.size() || text[at++] != 'P') return false;
  double total = 0;
  bool in_time = false, any = false;
  while (at < text.size()) {
    // What follows 'T' is a time. The mark is needed because 'M' means minutes after it but months
    // before it, and months have no fixed length.
    if (text[at] == 'T') {
      in_time = true;
      ++at;
      continue;
    }
    double x = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), x);
    // A number must have a unit after it; this test also keeps the read of the unit inside the
    // text.
    if (ec != std::errc() || end == text.data() + text.size()) return false;
    at = size_t(end - text.data());
    const char unit = text[at++];
    if (unit == 'D' && !in_time) total += x;
    else if (unit == 'H' && in_time) total += x / 24;
    else if (unit == 'M' && in_time) total += x / 1440;
    else if (unit == 'S' && in_time) total += x / 86400;
    else return false;
    any = true;
  }
  *days = minus ? -total : total;
  // "P" or "PT" alone holds no part and is refused, though days has been set to 0 by then.
  return any;
}

namespace {

// A date or time as a text: "2024-01-31", "13:45:00" (a duration past a day
// as "36:00:00"), "2024-01-31 13:45:00"; seconds with their thousandths
// when it has them.
std::string date_text(double days, TmkBookTime time) {
  // Rounding to whole milliseconds comes before the split into day and clock, so that a second of
  // 59.9996 carries into the minute, the hour and the day instead of showing as 60.
  const int64_t ms = std::llround(days * 86400000.0);
  // The day is rounded down for negative counts too, which keeps in_day from 0 to 86399999: ms =
  // -1 is day -1 with 86399999 left.
  int64_t day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t in_day = ms - day * 86400000;
  // A time alone keeps all its hours and its sign: 1.5 is "36:00:00" and -0.5 is "-12:00:00".
  if (time == TmkBookTime::time) in_day = ms, day = 0;
  char text[96];
  std::string out;
  if (time != TmkBookTime::time) {
    // Excel's day 60 is a date no calendar has, so civil_from_days could not give it.
    if (day == 60) {
      out = "1900-02-29";
    } else {
      int64_t y = 0, m = 0, d = 0;
      // Undoes excel_day: the days from 0 to 59 are one short, so 1 becomes 2, which is
      // 1900-01-01. Day 0 comes out as 1899-12-31.
      civil_from_days((day >= 0 && day < 60 ? day + 1 : day) + DAYS_1899_12_30, &y, &m, &d);
      std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", (long long)y, (long long)m,
                    (long long)d);
      out = text;
    }
  }
  if (time == TmkBookTime::date) return out;
  const bool negative = in_day < 0;
  const int64_t t = negative ? -in_day : in_day;
  std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld", negative ? "-" : "",
                (long long)(t / 3600000), (long long)(t / 60000 % 60), (long long)(t / 1000 % 60));
  out += (out.empty() ? "" : " ") + std::string(text);
  // The zeros at the end are dropped, 250 thousandths being ".25". As the thousandths are not 0
  // here, the loop stops at a digit before it gets to the point.
  if (t % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03lld", (long long)(t % 1000));
    std::string f = text;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out;
}

const char* time_word(TmkBookTime time) {
  switch (time) {
    case TmkBookTime::date: return "a date";
    case TmkBookTime::time: return "a time";
    default: return "a date and time";
  }
}

// What the first reading learns of one of the sheet's columns.
struct Column {
  std::string name;
  bool named = false;  // the names' row holds something here
  // Starts true and can only be lost, so a column that holds nothing but missing values stays
  // numeric.
  bool numeric = true;
  TmkBookTime time = TmkBookTime::none;  // of its first date or time
  // Taken from the same cell as time, so the two belong together.
  std::string format;
};

// What learn_shape fills in and the second reading relies on. The limits start crossed, first
// beyond last, so that the first cell sets both; a first_row still at -1 means an empty sheet.
struct Shape {
  int64_t first_row = -1, last_row = -1;  // the rows that hold something
  int64_t first_column = TMK_BOOK_MAX_COLUMNS, last_column = -1;
  std::vector<Column> columns;  // by the sheet's column
  int64_t errors = 0, no_values = 0;
  std::string first_error, first_no_value;  // "C5 (#DIV/0!)", "D2"
};

// The state both readings share. Rows and columns in it count from 0 in the sheet, while
// observations count from 0 at first_data_row.
struct Book {
  std::string path;
  TmkBookOptions options;
  TmkBookReader reader;
  size_t sheet = 0;
  Shape shape;
  int64_t first_data_row() const {
    return options.header ? shape.first_row + 1 : shape.first_row;
  }
  // With names in row 2 and the last value in row 5 it is 5 - 3 + 1 = 3; with a row of names alone
  // it is 0.
  int64_t observations() const { return shape.last_row - first_data_row() + 1; }
};

// Errors, formulas without a value and texts of blanks count as something: they read as missing
// but still widen the table.
bool holds_something(const TmkBookCell& cell) {
  return cell.kind != TmkBookCell::Kind::empty &&
         !(cell.kind == TmkBookCell::Kind::text && cell.text.empty());
}

bool missing_text(std::string_view text, const TmkBookOptions& options) {
  // The search finds nothing in an empty text either, so that is missing too. The other missing
  // texts must match exactly, in case and in blanks.
  if (text.find_first_not_of(' ') == std::string_view::npos) return true;
  return std::find(options.missing_texts.begin(), options.missing_texts.end(), text) !=
         options.missing_texts.end();
}

// A cell as a text column (or a name) shows it.
std::string shown(const TmkBookCell& cell, const TmkBookOptions& options) {
  switch (cell.kind) {
    case TmkBookCell::Kind::text:
    case TmkBookCell::Kind::error: return std::string(cell.text);
    case TmkBookCell::Kind::boolean: return cell.number != 0 ? "TRUE" : "FALSE";
    case TmkBookCell::Kind::number:
      return cell.time != TmkBookTime::none && options.dates_as_text
                 ? date_text(cell.number, cell.time)
                 : tmk_number_text(cell.number);
    default: return "";
  }
}

// A cell of a data row in what the first reading learns.
void see_cell(const TmkBookCell& cell, int64_t row, int64_t column, Book* b) {
  Shape& s = b->shape;
  Column& c = s.columns[size_t(column)];
  const std::string where = tmk_book_cell_name(row, column);
  switch (cell.kind) {
    case TmkBookCell::Kind::error:
      if (s.errors++ == 0) s.first_error = where + " (" + std::string(cell.text) + ")";
      break;
    case TmkBookCell::Kind::no_value:
      if (s.no_values++ == 0) s.first_no_value = where;
      break;
    case TmkBookCell::Kind::number:
      // The first dated cell settles the column's time and format; later cells with another format
      // do not change them.
      if (cell.time != TmkBookTime::none && c.time == TmkBookTime::none) {
        c.time = cell.time;
        c.format = cell.format;
      }
      // When dates are wanted as texts, one dated cell is enough to make the whole column text.
      if (cell.time != TmkBookTime::none && b->options.dates_as_text) c.numeric = false;
      break;
    case TmkBookCell::Kind::text: {
      double x;
      // Missing texts do not count against a numeric column, and once the column is text the
      // costlier number test is skipped.
      if (c.numeric && !missing_text(cell.text, b->options) &&
          !csv_number(std::string(cell.text), &x))
        c.numeric = false;
      break;
    }
    // Booleans leave the column as it is: in a numeric one value_of hands over their number, in a
    // text one "TRUE" or "FALSE".
    default: break;
  }
}

// The first reading: the shape, the names and the columns' kinds.
std::string learn_shape(Book* b) {
  Shape& s = b->shape;
  // The width is known only at the end of the reading, so there is a place for each possible
  // column from the start.
  s.columns.resize(size_t(TMK_BOOK_MAX_COLUMNS));
  const std::string why =
      b->reader.cells(b->sheet, [b, &s](int64_t row, int64_t column, const TmkBookCell& cell) {
        if (!holds_something(cell) || column < 0 || column >= TMK_BOOK_MAX_COLUMNS) return true;
        // The first cell that holds something fixes the first row, so the reader has to give the
        // rows from top to bottom.
        if (s.first_row < 0) s.first_row = row;
        s.first_column = std::min(s.first_column, column);
        s.last_column = std::max(s.last_column, column);
        // The names' row returns before see_cell, or its texts would turn the columns into text
        // columns.
        if (b->options.header && row == s.first_row) {
          s.columns[size_t(column)].name = shown(cell, b->options);
          s.columns[size_t(column)].named = true;
          return true;
        }
        s.last_row = row;
        see_cell(cell, row, column, b);
        return true;
      });
  // With names and no data last_row is still -1; raising it to first_row makes observations() 0
  // rather than negative.
  s.last_row = std::max(s.last_row, b->options.header ? s.first_row : s.last_row);
  return why;
}

// What the import says of the sheet beside its values.
std::vector<std::string> shape_notes(const Book& b, const std::string& sheet) {
  const Shape& s = b.shape;
  std::vector<std::string> notes;
  if (s.no_values > 0)
    notes.push_back("sheet " + sheet + ": " + std::to_string(s.no_values) +
                    (s.no_values == 1 ? " formula has no value saved with it"
                                      : " formulas have no values saved with them") +
                    " (the first: " + s.first_no_value +
                    "), read as missing: the program that wrote the workbook did not compute "
                    "them; open it in a spreadsheet program and save it");
  if (s.errors > 0)
    notes.push_back("sheet " + sheet + ": " + std::to_string(s.errors) +
                    (s.errors == 1 ? " cell holds" : " cells hold") +
                    " an error (the first: " + s.first_error + "), read as missing");
  std::string unnamed;
  int64_t count = 0;
  // Counts all the unnamed columns but lists the first five. The letters are the name of the cell
  // in row 0 without its closing "1": "AB1" gives "AB".
  for (int64_t c = s.first_column; b.options.header && c <= s.last_column; ++c)
    if (!s.columns[size_t(c)].named && count++ < 5)
      unnamed += (unnamed.empty() ? "" : ", ") + tmk_book_cell_name(0, c).substr(
                                                     0, tmk_book_cell_name(0, c).size() - 1);
  if (count > 0)
    notes.push_back("sheet " + sheet + ": " + std::to_string(count) +
                    (count == 1 ? " column has" : " columns have") + " no name in row " +
                    std::to_string(s.first_row + 1) + " (" + unnamed + (count > 5 ? ", ..." : "") +
                    "): named V and the column's number, as a blank CSV name is");
  return notes;
}

}  // namespace

namespace {

// A cell of the row being handed over.
struct Slot {
  TmkBookCell::Kind kind = TmkBookCell::Kind::empty;
  double number = 0;
  TmkBookTime time = TmkBookTime::none;
  std::string text;
};

// A slot as the value of a column of its kind.
TmkForeignValue value_of(const Slot& slot, const Column& column, const TmkBookOptions& options,
                         std::string* text) {
  TmkForeignValue v;
  TmkBookCell cell;
  cell.kind = slot.kind;
  cell.number = slot.number;
  cell.time = slot.time;
  cell.text = slot.text;
  using Kind = TmkBookCell::Kind;
  // These go out as v was made, which is the missing value; the same holds for the missing texts
  // below.
  if (slot.kind == Kind::empty || slot.kind == Kind::error || slot.kind == Kind::no_value)
    return v;
  if (slot.kind == Kind::text && missing_text(slot.text, options)) return v;
  // The same csv_number test as in see_cell, so a text that let the column stay numeric is read as
  // a number here; it stores the value straight into v.
  if (column.numeric && slot.kind == Kind::text && csv_number(slot.text, &v.number)) {
    v.kind = TmkForeignValue::Kind::number;
  } else if (column.numeric && slot.kind != Kind::text) {
    v.kind = TmkForeignValue::Kind::number;
    v.number = slot.number;
  } else {
    *text = shown(cell, options);
    v.kind = TmkForeignValue::Kind::text;
    v.text = *text;
  }
  return v;
}

// The second reading: every value, observation by observation.
struct Handing {
  const Book& b;
  const TmkForeignSink& sink;
  // Its rows field is both the count of observations handed over and the index of the next one.
  TmkForeignResult* result;
  std::vector<Slot> slots;
  int64_t buffered = -1;  // the observation the slots hold, or -1
  std::string text;

  // The observations up to (not with) obs handed over: false when the sink stopped.
  bool hand_up_to(int64_t obs) {
    const int64_t first = b.shape.first_column;
    for (; result->rows < obs; ++result->rows) {
      for (size_t k = 0; k < slots.size(); ++k) {
        const Slot empty;
        // An observation the slots do not hold is a row without cells in the sheet, and is handed
        // over as all missing.
        const Slot& slot = result->rows == buffered ? slots[k] : empty;
        const TmkForeignValue v =
            value_of(slot, b.shape.columns[size_t(first) + k], b.options, &text);
        // When the sink stops inside an observation, rows has not been raised, so the unfinished
        // one is not counted.
        if (sink.value && !sink.value(result->rows, int(k), v)) return false;
      }
      if (sink.progress && result->rows % 4096 == 0)
        sink.progress(double(result->rows) / double(std::max<int64_t>(b.observations(), 1)));
    }
    return true;
  }

  bool cell(int64_t row, int64_t column, const TmkBookCell& cell) {
    const int64_t obs = row - b.first_data_row();
    if (obs < 0 || column < b.shape.first_column || column > b.shape.last_column) return true;
    // Returning false here asks for no more cells but leaves stopped unset, so read_book still
    // hands over what is buffered.
    if (obs >= b.observations()) return false;  // nothing lies beyond the last row
    if (obs != buffered) {
      // A cell of another row shows that the buffered one is complete. With 2 buffered and a cell
      // for 5, the first call hands over 2 from the slots and the second hands over 3 and 4 as
      // missing.
      if (!hand_up_to(buffered >= 0 ? buffered + 1 : 0) || !hand_up_to(obs))
        return result->stopped = true, false;
      // Resetting the kind is enough, as value_of returns on an empty one before it uses the other
      // fields; the strings keep their storage for the next row.
      for (Slot& s : slots) s.kind = TmkBookCell::Kind::empty;
      buffered = obs;
    }
    Slot& s = slots[size_t(column - b.shape.first_column)];
    s.kind = cell.kind;
    s.number = cell.number;
    s.time = cell.time;
    // A copy is kept because the row is handed over later, when this call has long returned.
    s.text.assign(cell.text);
    return true;
  }
};

TmkForeignResult read_book(const Book& b, const std::string& sheet, const TmkForeignSink& sink) {
  TmkForeignResult result;
  result.notes = shape_notes(b, sheet);
  const Shape& s = b.shape;
  // The variables all go to the sink before the first value, in the order of the slots, so that
  // index k of a value is the k-th variable.
  for (int64_t c = s.first_column; c <= s.last_column; ++c) {
    const Column& column = s.columns[size_t(c)];
    TmkForeignVariable v;
    v.name = b.options.header ? column.name : "";
    v.is_text = !column.numeric;
    // A text column gets no such line, for its dates are written out. A numeric one may read "days
    // since 1899-12-30 (a date, shown as yyyy-mm-dd)".
    if (column.numeric && column.time != TmkBookTime::none)
      v.format = std::string(TMK_BOOK_DATE_FORMAT) + " (" + time_word(column.time) +
                 (column.format.empty() ? "" : ", shown as " + column.format) + ")";
    if (sink.variable && !sink.variable(v)) return result.stopped = true, result;
  }
  Handing h{b, sink, &result, std::vector<Slot>(size_t(s.last_column - s.first_column + 1)), -1, {}};
  result.damage = b.reader.cells(b.sheet, [&h](int64_t row, int64_t column, const TmkBookCell& c) {
    return h.cell(row, column, c);
  });
  // No later cell pushes out the last buffered row, so it is handed over here, then any rows
  // missing up to the count. After damage or a stop nothing more goes out.
  if (result.damage.empty() && !result.stopped &&
      (!h.hand_up_to(h.buffered + 1) || !h.hand_up_to(b.observations())))
    result.stopped = true;
  return result;
}

std::string sheet_list(const std::vector<TmkBookSheet>& sheets) {
  std::string list;
  for (size_t k = 0; k < sheets.size(); ++k)
    list += (k ? ", " : "") + std::to_string(k + 1) + " " + sheets[k].name;
  return list;
}

// The sheet that options name: "" or why there is none.
std::string choose_sheet(const std::vector<TmkBookSheet>& sheets, const std::string& wanted,
                         size_t* chosen) {
  *chosen = sheets.size();
  // The size of the list stands for "none yet". A name goes before a number, so a sheet called "2"
  // is found even when it is not the second.
  for (size_t k = 0; k < sheets.size() && *chosen == sheets.size(); ++k)
    if (wanted.empty() ? sheets[k].worksheet : sheets[k].name == wanted) *chosen = k;
  // An empty wanted fails in from_chars, so it cannot pick a sheet by number; "2x" fails because
  // the number must fill the text.
  size_t number = 0;
  const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
  if (*chosen == sheets.size() && ec == std::errc() && end == wanted.data() + wanted.size() &&
      number >= 1 && number <= sheets.size())
    *chosen = number - 1;
  if (*chosen == sheets.size())
    return wanted.empty() ? "the workbook holds no worksheet"
                          : "no sheet is named " + wanted + " (its sheets: " + sheet_list(sheets) +
                                ")";
  // A name or a number can lead to a sheet without cells; the default choice cannot, as it looks
  // for worksheets.
  if (!sheets[*chosen].worksheet)
    return "sheet " + std::to_string(*chosen + 1) + ", " + sheets[*chosen].name +
           ", is a chart sheet, which holds no cells";
  return "";
}

// The workbook opened by its kind's reader: "" or why it cannot be read.
std::string open_book(const std::string& path, TmkBookKind kind, TmkBookReader* reader) {
  const std::string head = head_of(path, 8);
  // An .xlsx or .ods file is a zip archive, so an OLE head under either kind is taken for the
  // encrypted form.
  if (kind != TmkBookKind::xls && is_ole(head)) return tmk_book_encrypted();
  // An .xls file is an OLE file itself, so here the names of its streams have to tell.
  if (kind == TmkBookKind::xls && is_ole(head) && encrypted_package(path))
    return tmk_book_encrypted();
  if (kind == TmkBookKind::xlsx) return tmk_xlsx_open(path, reader);
  if (kind == TmkBookKind::ods) return tmk_ods_open(path, reader);
  return tmk_xls_open(path, reader);
}

}  // namespace

// The list is written only on success; after a failure sheets is as the caller left it.
ToolResult tmk_book_sheets(const std::string& path, TmkBookKind kind,
                           std::vector<TmkBookSheet>* sheets) {
  TmkBookReader reader;
  const std::string why = open_book(path, kind, &reader);
  if (!why.empty()) return tool_failure(TOOL_BAD_INPUT, why);
  *sheets = reader.sheets;
  return {};
}

ToolResult tmk_book_source(const std::string& path, TmkBookKind kind,
                           const TmkBookOptions& options, TmkSource* source) {
  // Shared, because source->read holds on to the book after this function has returned and works
  // on the shape and the reader kept in it.
  auto b = std::make_shared<Book>();
  b->path = path;
  b->options = options;
  std::string why = open_book(path, kind, &b->reader);
  if (!why.empty()) return tool_failure(TOOL_BAD_INPUT, why);
  why = choose_sheet(b->reader.sheets, options.sheet, &b->sheet);
  if (!why.empty()) return tool_failure(TOOL_FAILED, why);
  const std::string sheet = b->reader.sheets[b->sheet].name;
  // The whole sheet is read once here, so damage in its cells is reported before source is
  // touched.
  why = learn_shape(b.get());
  if (!why.empty()) return tool_failure(TOOL_BAD_INPUT, why);
  // A sheet with a row of names and nothing below it is not empty: it passes and gives variables
  // with 0 observations.
  if (b->shape.first_row < 0) return tool_failure(TOOL_FAILED, "the sheet " + sheet + " is empty");
  source->name = tmk_book_kind_name(kind);
  source->damaged = "";
  // The size is an extra: when it cannot be had, bytes keeps its value and the source is still
  // good.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) source->bytes = std::ftell(f);
    std::fclose(f);
  }
  source->lines = {"SOURCE " + path, "SHEET " + sheet};
  // Each call reads the cells again through the same reader, with a result and slots of its own.
  source->read = [b, sheet](const TmkForeignSink& sink) { return read_book(*b, sheet, sink); };
  return {};
}
