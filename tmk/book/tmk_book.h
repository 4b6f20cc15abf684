// tmk_book.h - workbooks as an import source (tmk_source.h): Excel's Office
// Open XML (.xlsx, .xlsm), OpenDocument spreadsheets (.ods) and the older
// binary Excel format (.xls).  The chief header of tmk/book/, the one room
// that links libzip and expat (tmk_zipxml.*) and libfreexl (tmk_xls.cpp).
//
// One sheet is read as a table: the first row that holds a value gives the
// names (unless header is off; then every name is blank and becomes V and
// the column's number, as a blank CSV name does), the rows after it the
// observations, up to the last row that holds a value; the columns run from
// the leftmost to the rightmost that holds one.  A workbook keeps no empty
// cells, so a row shorter than the others (the last one too) has missing
// values at its end, and of merged cells the first holds the value, the
// others are empty.  Empty cells, texts of blanks only and the missing
// texts are missing values, as in a CSV; a formula counts by the value the
// workbook saved with it (one without, or an error such as #DIV/0!, is
// missing, and said).  A column whose other cells are all numbers (or
// texts that read as numbers, as a CSV's cells do) is numeric, any other a
// text column, its numbers written as texts.  Dates and times are numbers
// of days since 1899-12-30 (as Excel counts them: its days before
// 1900-03-01 are one less, for it counts a 29 February 1900), the column's
// FORMAT line saying so with the workbook's format; with dates_as_text they
// are texts, "2024-01-31", "13:45:00" or "2024-01-31 13:45:00".
//
// .xlsx and .ods are read as their parts inflate (tmk_zipxml.h: memory does
// not grow with the rows; the shared strings of an .xlsx are held), an .xls
// through libfreexl, which holds the sheet (at most 65536 rows of 256
// columns).  A password-protected (encrypted) workbook, an .xlsb and a
// damaged workbook are refused, saying which.
#pragma once
#include <string>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/import/tmk_source.h"

enum class TmkBookKind { none, xlsx, ods, xls };

// The kind of workbook at path, told by its first bytes (a zip archive that
// holds a workbook, an OLE compound file), else by its extension (.xlsx,
// .xlsm, .ods, .xls, in any case); none for any other file.
TmkBookKind tmk_book_kind(const std::string& path);
// "Excel workbook", "OpenDocument spreadsheet", "Excel 97-2003 workbook".
const char* tmk_book_kind_name(TmkBookKind kind);

struct TmkBookOptions {
  std::string sheet;          // a sheet's name, or its number from 1; "" the first worksheet
  bool header = true;         // the first row holds the names
  bool dates_as_text = false;  // dates and times as texts
  std::vector<std::string> missing_texts = {"NA"};
};

struct TmkBookSheet {
  std::string name;
  bool hidden = false;
  bool worksheet = true;  // false: a chart or dialog sheet, which holds no cells
};

// The sheets of the workbook, in its order; a failure (TOOL_BAD_INPUT) when
// it cannot be read.
ToolResult tmk_book_sheets(const std::string& path, TmkBookKind kind,
                           std::vector<TmkBookSheet>* sheets);

// The chosen sheet as an import source, read once ahead to learn its shape
// and its columns' kinds: a failure when the workbook cannot be read
// (TOOL_BAD_INPUT) or the sheet is not there or is empty (TOOL_FAILED).
ToolResult tmk_book_source(const std::string& path, TmkBookKind kind,
                           const TmkBookOptions& options, TmkSource* source);

// What a date's FORMAT line says it counts.
inline constexpr char TMK_BOOK_DATE_FORMAT[] = "days since 1899-12-30";
