// tables.h - the tables library: every table of a module run in a file of
// its own, as CSV, JSON, an Excel workbook or an HTML report with charts
// (edhost's --tables FILE).  It offers the module's tables read back
// (RunTables, through the JSON reader of json.h), laid out as the text table
// lays them out (TableGrid, by the layout of tab/table_schema.h, whose keys
// it reads), and rendered: tables_csv and tables_json here, tables_html
// (tables_html.cpp), tables_xlsx (tables_xlsx.cpp, the one file that uses
// libxlsxwriter), what every form says of a run (tables_about.cpp).
//
// The module writes each table it prints as one JSON object on a line of a
// scratch file that edhost names in its environment (TABLES_ENV); after the
// run edhost reads those lines and renders them into FILE in the format its
// extension chooses, replacing FILE at once.  A report may hold the tables
// of several commands (edhost run --all, every run of edhost edit), each
// under its command, and every form says what was run on what: the field,
// the commands, the data sets and the specifications, when, and by which
// program.  The JSON objects are the document's "tables" (the README
// describes their fields).
#pragma once
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "tab/table_schema.h"
#include "tables/json.h"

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

// A command line as a report shows it: after the control column, without
// trailing blanks.
std::string edhost_command_text(const std::string& line);

// One command of a report: its line in the field and its text (Latin-1),
// how it ended (the status `edhost run` gives for it, and the module's error
// report or edhost's message, "" for none) and its tables, tables
// [first, first + count) of the report.
struct ReportCommand {
  int line = 0;
  std::string command;
  int status = 0;
  std::string message;
  size_t first = 0, count = 0;
};

// The report's provenance besides what each table's object says of its
// data set and specifications: the field, when the report was made (ISO
// 8601 with the offset from UTC; $SOURCE_DATE_EPOCH, when set, gives the
// time in UTC), and its commands in the order they ran.
struct ReportAbout {
  std::string field_path;
  std::string created;
  std::vector<ReportCommand> commands;
};

// The tables of a report: the module's lines that hold a complete table (a
// line cut short by a module that was stopped is left out), and the same
// as parsed values, command after command.
struct RunTables {
  ReportAbout about;
  std::vector<std::string> lines;
  std::vector<Json> tables;
};

// The program's name and version, as every report names them.
extern const char* const EDHOST_VERSION_TEXT;
// The time for ReportAbout::created, now.
std::string tables_created_now();
// Adds a command to the report with the tables of its scratch file.
void tables_add_command(RunTables* run, const ReportCommand& command,
                        const std::string& scratch_path);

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
std::string tables_json(const RunTables& run, FieldEncoding encoding);
std::string tables_html(const RunTables& run, FieldEncoding encoding);
// The workbook's bytes (tables_xlsx.cpp, the one file that uses
// libxlsxwriter), or a failure; a table whose name a sheet cannot take is on
// a sheet named otherwise, said in the result's warnings.
ToolResult tables_xlsx(const RunTables& run, FieldEncoding encoding, std::string* bytes);
// Whether workbooks can be made: libxlsxwriter is loaded when first needed
// (not with the program), and a failure (EDHOST_BAD_INPUT) says that it
// cannot be.
ToolResult tables_xlsx_available();

// What the report says of a command and of a table, the same in every form.
// The field's file name and the data sets of the report ("field.txt: D").
std::string report_title(const RunTables& run, FieldEncoding encoding);
// The data set as a table's object names it: "D (edit table, 37
// observations)", "PEOPLE (data file /data/PEOPLE.TMK, 120 observations)".
std::string report_data_text(const Json& table);
// "weighted by Freq", "selected by IND=AGE,20,60", both with "; ", or "".
std::string report_flags(const Json& table);
// How a command ended: "status 0", "error report: ..." and the like.
std::string report_outcome(const ReportCommand& command);

// Numbers as the masks show them (tables_about.cpp).  A value of a table
// as its text table shows it, without the blanks around it: a count as an
// integer, a percentage by its mask, a CELL table's mean, SD or sum by the
// table's mask or, without one, as the width chooses for the value; "" for
// no number.
std::string shown_value(const Json& table, const std::string& statistic, const Json& value);
// The workbook's number format for that text: "0", "0.0", "0.00E+00" or
// "General".
std::string shown_number_format(const std::string& text);

// Renders the report into path in the format of its extension and replaces
// path, or a failure; its warnings say what the format changed (a sheet's
// name).
ToolResult tables_write(const RunTables& run, const std::string& path, FieldEncoding encoding);
