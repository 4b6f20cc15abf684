// tmk_book_cells.h - what the three workbook readers give the table reader
// (tmk_book.cpp): the sheets of a workbook and the cells of one, row by row.
// Office Open XML is read in tmk_xlsx.cpp and OpenDocument in tmk_ods.cpp
// (both through tmk_zipxml.h), the older binary Excel format in tmk_xls.cpp
// (the one file that knows libfreexl).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/book/tmk_book.h"

// The most rows and columns a sheet holds (Excel's and LibreOffice's
// bounds); a cell beyond them is a fault of the file.
inline constexpr int64_t TMK_BOOK_MAX_ROWS = 1048576;
inline constexpr int64_t TMK_BOOK_MAX_COLUMNS = 16384;
// The bytes of a cell's text that are kept (the data file keeps 255): a
// longer one is cut, at a character's start.
inline constexpr size_t TMK_BOOK_TEXT_BYTES = size_t{1} << 16;

// What a number stands for: itself, or a date, a time of day (or a
// duration), a date with a time.
enum class TmkBookTime { none, date, time, datetime };

// One cell.  Dates and times are numbers of days since 1899-12-30, as
// spreadsheets count them.
struct TmkBookCell {
  enum class Kind { empty, number, text, boolean, error, no_value } kind = Kind::empty;
  double number = 0;       // number, boolean (1 or 0), a date or time
  std::string_view text;   // text; error: what the sheet shows (#DIV/0!); valid during the call
  TmkBookTime time = TmkBookTime::none;  // a number shown as a date or time
  std::string_view format;  // its number format as the workbook writes it, "" when none
};

// The cells that hold something, rows and columns counted from 0, the rows
// ascending and within a row the columns ascending; returns false to stop.
using TmkBookCellSink = std::function<bool(int64_t row, int64_t column, const TmkBookCell&)>;

// An open workbook: its sheets, and the cells of one (from 0), read from
// the start at each call: "" or what is wrong (a whole message: "the
// workbook is damaged: ...").
struct TmkBookReader {
  std::vector<TmkBookSheet> sheets;
  std::function<std::string(size_t sheet, const TmkBookCellSink&)> cells;
};

// The readers: "" with *reader ready, or why the file cannot be read.
std::string tmk_xlsx_open(const std::string& path, TmkBookReader* reader);
std::string tmk_ods_open(const std::string& path, TmkBookReader* reader);
std::string tmk_xls_open(const std::string& path, TmkBookReader* reader);

// What the readers share (tmk_book.cpp).
// "the workbook is damaged: " + why (or "refused" for a zip bomb).
std::string tmk_book_damaged(const std::string& why);
// The refusal of a workbook that is encrypted.
std::string tmk_book_encrypted();
// An ISO 8601 date, date and time ("T" or a blank between) or time
// ("HH:MM:SS[.f]") as days since 1899-12-30 (a time alone as the share of a
// day), with *time saying which it was: false for any other text.
bool tmk_book_iso_days(std::string_view text, double* days, TmkBookTime* time);
// An ISO 8601 duration ("PT13H45M00S", "-P1DT2H") in days: false for any other text.
bool tmk_book_duration_days(std::string_view text, double* days);
// A number's text as a workbook writes it ("3.5", "1E-3", " 12 "): false
// for any other text.
bool tmk_book_number(std::string_view text, double* x);
// A cell's name as a spreadsheet shows it: "B12" for row 11, column 1.
std::string tmk_book_cell_name(int64_t row, int64_t column);
// A text cut to TMK_BOOK_TEXT_BYTES at a character's start.
void tmk_book_cut(std::string* text);
