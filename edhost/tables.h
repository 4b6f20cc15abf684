// tables.h - every table of a module run in a file of its own, as CSV, JSON,
// an Excel workbook or an HTML report with charts (--tables FILE).
//
// The module writes each table it prints as one JSON object on a line of a
// scratch file that edhost names in its environment (TABLES_ENV); after the
// run edhost reads those lines and renders them into FILE in the format its
// extension chooses, replacing FILE at once.  The JSON objects are the
// document's "tables" (the README describes their fields).
#pragma once
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "edhost/json.h"

enum class TablesFormat { csv, json, xlsx, html };

// The format that the file's extension (.csv, .json, .xlsx, .html or .htm,
// in any case) chooses; a failure (EDHOST_BAD_INPUT) for another one.
ToolResult tables_format(const std::string& path, TablesFormat* format);

// The scratch file the module appends its tables to, removed however the
// run ends.
struct TablesScratch {
  std::string path;
  ~TablesScratch();
  ToolResult create();
};

// The tables of a run: the lines of the scratch file that hold a complete
// table (a line cut short by a module that was stopped is left out), and
// the same as parsed values.
struct RunTables {
  std::vector<std::string> lines;
  std::vector<Json> tables;
};
RunTables tables_read(const std::string& scratch_path);

// A table's cells laid out as the text table lays them out: the column
// classifiers (0 .. g-1) over the columns, the others down the rows, the
// first of each varying slowest.
struct TableGrid {
  const Json* table = nullptr;
  int b = 0, g = 0;
  size_t rows = 1, columns = 1;
  std::vector<std::string> names;                // of the classifiers
  std::vector<std::vector<std::string>> labels;  // of each classifier's classes
  const Json& cell(size_t column, size_t row) const;
  // The class of column classifier q in a column, of row classifier q in a row.
  size_t column_class(size_t column, int q) const;
  size_t row_class(size_t row, int q) const;
  // The labels of a column's or a row's classes, joined by " / ".
  std::string column_label(size_t column) const;
  std::string row_label(size_t row) const;
};
TableGrid table_grid(const Json& table);

// The documents; strings as encoding says (UTF-8: Latin-1 converted).
std::string tables_csv(const RunTables& run, FieldEncoding encoding);
std::string tables_json(const RunTables& run);
std::string tables_html(const RunTables& run, FieldEncoding encoding);
// The workbook's bytes (tables_xlsx.cpp, the one file that uses
// libxlsxwriter), or a failure; a table whose name a sheet cannot take is on
// a sheet named otherwise, said in the result's warnings.
ToolResult tables_xlsx(const RunTables& run, FieldEncoding encoding, std::string* bytes);

// Renders the scratch file's tables into path in its format and replaces
// path, or a failure; its warnings say what the format changed (a sheet's
// name).
ToolResult tables_write(const std::string& scratch_path, const std::string& path,
                        FieldEncoding encoding);
