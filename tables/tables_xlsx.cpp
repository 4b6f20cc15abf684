// tables_xlsx.cpp - the --tables workbook, through libxlsxwriter (the one
// file that uses it): one sheet per table, laid out as the text table, with
// the numbers stored as numbers and N, N(missing) and the tests below.
#include <dlfcn.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tables/tables.h"
#include "toolkit/replace_file.h"
#include "text/text.h"

namespace {

// libxlsxwriter, loaded when the first workbook is made (XLSXWRITER_SONAME,
// from the build), so that a run that makes none loads neither it nor the
// libraries it needs: its functions, once loaded.
struct XlsxLibrary {
  void* handle = nullptr;
  decltype(&::workbook_new) workbook_new = nullptr;
  decltype(&::workbook_add_format) workbook_add_format = nullptr;
  decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
  decltype(&::workbook_close) workbook_close = nullptr;
  decltype(&::format_set_bold) format_set_bold = nullptr;
  decltype(&::format_set_num_format) format_set_num_format = nullptr;
  decltype(&::lxw_strerror) lxw_strerror = nullptr;
  decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
  decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
  decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
};
XlsxLibrary lxw;

template <typename Function>
bool take(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(::dlsym(handle, name));
  return *function != nullptr;
}

}  // namespace

ToolResult tables_xlsx_available() {
  if (lxw.handle != nullptr) return {};
  void* handle = ::dlopen(XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
  const bool all =
      handle != nullptr && take(handle, "workbook_new", &lxw.workbook_new) &&
      take(handle, "workbook_add_format", &lxw.workbook_add_format) &&
      take(handle, "workbook_add_worksheet", &lxw.workbook_add_worksheet) &&
      take(handle, "workbook_close", &lxw.workbook_close) &&
      take(handle, "format_set_bold", &lxw.format_set_bold) &&
      take(handle, "format_set_num_format", &lxw.format_set_num_format) &&
      take(handle, "lxw_strerror", &lxw.lxw_strerror) &&
      take(handle, "worksheet_set_column", &lxw.worksheet_set_column) &&
      take(handle, "worksheet_write_number", &lxw.worksheet_write_number) &&
      take(handle, "worksheet_write_string", &lxw.worksheet_write_string);
  if (all) {
    lxw.handle = handle;
    return {};
  }
  const char* error = ::dlerror();
  const std::string why = error != nullptr ? error
                          : handle != nullptr ? "it lacks a function"
                                              : "it is not found";
  if (handle != nullptr) ::dlclose(handle);
  lxw = XlsxLibrary{};
  return tool_failure(EDHOST_BAD_INPUT, std::string("a workbook (.xlsx) needs the library ") +
                                            XLSXWRITER_SONAME +
                                            " (the package libxlsxwriter4), which cannot be "
                                            "loaded: " +
                                            why);
}

namespace {

// A sheet name as a workbook takes it: at most 31 characters, none of
// []:*?/\ nor a control character, no ' at either end, not "History", and
// unique in the book (letters compared without regard to case).  used holds
// the names taken, in lower case.
std::string sheet_name(const std::string& utf8, std::set<std::string>* used) {
  std::vector<std::string> characters;  // each of the name's UTF-8 characters
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool bad = byte < 0x20 || byte == 0x7F || std::strchr("[]:*?/\\", byte) != nullptr;
    if ((byte & 0xC0) == 0x80 && !characters.empty()) characters.back() += utf8[i];
    else characters.emplace_back(bad ? "_" : std::string(1, utf8[i]));
  }
  if (characters.size() > 31) characters.resize(31);
  if (!characters.empty() && characters.front() == "'") characters.front() = "_";
  if (!characters.empty() && characters.back() == "'") characters.back() = "_";
  std::string base;
  for (const std::string& c : characters) base += c;
  if (base.empty()) base = "table";
  if (text_to_lower(base) == "history") base += "_";
  std::string name = base;
  for (int n = 2; used->count(text_to_lower(name)) != 0; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    const size_t keep = std::min(characters.size(), 31 - suffix.size());
    name.clear();
    for (size_t k = 0; k < keep; ++k) name += characters[k];
    name += suffix;
  }
  used->insert(text_to_lower(name));
  return name;
}

// The book's number formats, one per format text, made when first needed.
struct NumberFormats {
  lxw_workbook* book = nullptr;
  std::map<std::string, lxw_format*> made;
  lxw_format* get(const std::string& code) {
    if (code == "General") return nullptr;
    auto [at, fresh] = made.emplace(code, nullptr);
    if (fresh) {
      at->second = lxw.workbook_add_format(book);
      lxw.format_set_num_format(at->second, code.c_str());
    }
    return at->second;
  }
};

struct Sheet {
  lxw_worksheet* sheet;
  FieldEncoding encoding;
  lxw_format* bold;
  NumberFormats* formats;

  void text(lxw_row_t row, lxw_col_t column, const std::string& s, lxw_format* format = nullptr) {
    lxw.worksheet_write_string(sheet, row, column, edhost_text_shown(s, encoding).c_str(), format);
  }
  // A number where the value is one; nothing otherwise.
  void number(lxw_row_t row, lxw_col_t column, const Json& v) {
    if (v.type == Json::Type::number) lxw.worksheet_write_number(sheet, row, column, v.number, nullptr);
  }
  // A value of the table at full precision, with the number format of the
  // decimals its text table shows it with.
  void shown(lxw_row_t row, lxw_col_t column, const Json& table, const std::string& statistic,
             const Json& v) {
    if (v.type != Json::Type::number) return;
    const bool as_it_is = statistic == table_key::weighted_count;  // no mask is the weights'
    lxw.worksheet_write_number(sheet, row, column, v.number,
                           as_it_is ? nullptr
                                    : formats->get(
                                          shown_number_format(shown_value(table, statistic, v))));
  }
};

lxw_col_t column_at(size_t c) { return static_cast<lxw_col_t>(c); }
lxw_row_t row_at(size_t r) { return static_cast<lxw_row_t>(r); }

// Each part of a table's sheet is written from a row on and gives the row
// after it.  stub: the columns before the cells (the row classifiers' labels,
// at least one for the lines' names).
size_t stub_columns(const TableGrid& grid) {
  return static_cast<size_t>(std::max(grid.b - grid.g, 1));
}

// The heading line of the text table.
size_t write_heading(Sheet* s, const Json& t, size_t row) {
  const std::string statistic = t[table_key::statistic].text;
  std::string heading = "TABLE " + t[table_key::name].text;
  if (t.has(table_key::line_labels)) heading += " " + t[table_key::line_labels].text + "," + t[table_key::code].text;
  if (t[table_key::n].number != 0) heading += "   N=" + t[table_key::n].text;
  if (t[table_key::n_missing].number != 0) heading += " N(missing)=" + t[table_key::n_missing].text;
  if (t[table_key::kind].text == "cell")
    heading += (statistic == "FMS" ? " Mean and SD of " : " Sums of ") + t[table_key::variable].text;
  const std::string flags = report_flags(t);
  if (!flags.empty()) heading += "   (" + flags + ")";
  s->text(row_at(row++), 0, heading, s->bold);
  return row;
}

// The column classifiers' names and labels over the columns, then the row
// classifiers' names over the stub.
size_t write_column_heads(Sheet* s, const TableGrid& grid, size_t row) {
  const size_t stub = stub_columns(grid);
  const bool row_sums = grid.table->has("row_sums");
  for (int q = 0; q < grid.g; ++q, ++row) {
    s->text(row_at(row), column_at(stub - 1), grid.names[static_cast<size_t>(q)], s->bold);
    for (size_t c = 0; c < grid.columns; ++c)
      s->text(row_at(row), column_at(stub + c),
              grid.labels[static_cast<size_t>(q)][grid.column_class(c, q)], s->bold);
    if (row_sums && q == grid.g - 1)
      s->text(row_at(row), column_at(stub + grid.columns), "sum", s->bold);
  }
  for (int q = grid.g; q < grid.b; ++q)
    s->text(row_at(row), column_at(static_cast<size_t>(q - grid.g)),
            grid.names[static_cast<size_t>(q)], s->bold);
  return row + 1;
}

// The lines of one row of the classification: (name, the cell's value).
// With WEIGHT a line of the exact sums of the weights follows each count line.
std::vector<std::pair<std::string, std::string>> row_lines(const Json& t) {
  const std::string statistic = t[table_key::statistic].text;
  const bool weighted = t.has(table_key::weights_sum);
  std::vector<std::pair<std::string, std::string>> lines;
  if (t[table_key::kind].text != "cell") lines = {{"", statistic}};
  else if (statistic == "FMS")
    lines = {{"", table_key::count}, {"Mean", table_key::mean}, {"SD", table_key::sd}};
  else if (statistic == "SUM") lines = {{"Sum", table_key::sum}};
  else lines = {{"", table_key::count}, {"Sum", table_key::sum}};
  if (weighted && (lines[0].second == table_key::count || t[table_key::kind].text != "cell"))
    lines.insert(lines.begin() + 1, {"Weights", table_key::weighted_count});
  return lines;
}

// The rows of the classification with their labels, then the column sums.
size_t write_cells(Sheet* s, const TableGrid& grid, size_t row) {
  const Json& t = *grid.table;
  const std::string statistic = t[table_key::statistic].text;
  const size_t stub = stub_columns(grid);
  const bool row_sums = t.has(table_key::row_sums);
  const auto lines = row_lines(t);
  for (size_t r = 0; r < grid.rows; ++r) {
    for (size_t k = 0; k < lines.size(); ++k, ++row) {
      if (k == 0)
        for (int q = grid.g; q < grid.b; ++q)
          s->text(row_at(row), column_at(static_cast<size_t>(q - grid.g)),
                  grid.labels[static_cast<size_t>(q)][grid.row_class(r, q)]);
      if (!lines[k].first.empty()) s->text(row_at(row), column_at(stub - 1), lines[k].first);
      for (size_t c = 0; c < grid.columns; ++c)
        s->shown(row_at(row), column_at(stub + c), t, lines[k].second,
                 grid.cell(c, r)[lines[k].second]);
      if (row_sums)
        s->shown(row_at(row), column_at(stub + grid.columns), t,
                 k == 0 ? statistic : lines[k].second,
                 t[table_key::row_sums].items[r][k == 0 ? statistic : lines[k].second]);
    }
  }
  if (t.has(table_key::column_sums)) {
    s->text(row_at(row), column_at(stub - 1), "sum", s->bold);
    for (size_t c = 0; c < grid.columns; ++c)
      s->shown(row_at(row), column_at(stub + c), t, statistic,
               t[table_key::column_sums].items[c][statistic]);
    if (row_sums)
      s->shown(row_at(row), column_at(stub + grid.columns), t, statistic, t[table_key::total][statistic]);
    ++row;
  }
  return row;
}

// N, N(missing) and the tests, each with its name, where the table has them.
size_t write_whole_values(Sheet* s, const Json& t, size_t row) {
  static const char* const whole[][2] = {
      {table_key::n, "N"},
      {table_key::n_missing, "N(missing)"},
      {table_key::weights_sum, "Sum of the weights"},
      {table_key::chi_square, "Chi_square"},
      {table_key::df, "df"},
      {table_key::p, "P"},
      {table_key::cramers_v, "Cramer's V"},
      {table_key::expected_below_5, "Cells with expected count < 5"},
      {table_key::expected_below_5_share, "Share of cells with expected count < 5"},
      {table_key::fisher_p, "Fisher's exact P (two-sided)"},
  };
  for (const auto& [key, name] : whole) {
    if (t[key].type != Json::Type::number) continue;
    s->text(row_at(row), 0, name, s->bold);
    s->number(row_at(row++), 1, t[key]);
  }
  return row;
}

// The expected counts and the adjusted residuals, as two more grids.
void write_test_grids(Sheet* s, const TableGrid& grid, size_t row) {
  const size_t stub = stub_columns(grid);
  for (const char* key : {table_key::expected, table_key::residual}) {
    ++row;
    s->text(row_at(row++), 0,
            std::string(key) == table_key::expected ? "Expected counts" : "Adjusted standardized residuals",
            s->bold);
    for (size_t c = 0; c < grid.columns; ++c)
      s->text(row_at(row), column_at(stub + c), grid.column_label(c), s->bold);
    ++row;
    for (size_t r = 0; r < grid.rows; ++r, ++row) {
      s->text(row_at(row), 0, grid.row_label(r));
      for (size_t c = 0; c < grid.columns; ++c)
        s->number(row_at(row), column_at(stub + c), grid.cell(c, r)[key]);
    }
  }
}

void write_table(Sheet* s, const TableGrid& grid) {
  const Json& t = *grid.table;
  size_t row = write_heading(s, t, 0);
  row = write_column_heads(s, grid, row);
  row = write_cells(s, grid, row);
  row = write_whole_values(s, t, row + 1);  // after an empty row
  if (t[table_key::cramers_v].type == Json::Type::number) write_test_grids(s, grid, row);
}

// The sheet "About": what the book holds, run on what, when, by which
// program; then each command with its data set, its specifications, its
// outcome and the sheets of its tables.
void write_about(Sheet* s, const RunTables& run, const std::vector<std::string>& sheets) {
  size_t row = 0;
  // name and value as the book holds them (UTF-8 when the field is)
  const auto item = [s, &row](const std::string& name, const std::string& value) {
    lxw.worksheet_write_string(s->sheet, row_at(row), 0, name.c_str(), s->bold);
    lxw.worksheet_write_string(s->sheet, row_at(row++), 1, value.c_str(), nullptr);
  };
  const auto text = [s](const std::string& t) { return edhost_text_shown(t, s->encoding); };
  lxw.worksheet_write_string(s->sheet, row_at(row++), 0,
                         ("Tables of " + report_title(run, s->encoding)).c_str(), s->bold);
  item("Field", run.about.field_path);
  item("Made", run.about.created);
  item("Program", EDHOST_VERSION_TEXT);
  for (const ReportCommand& c : run.about.commands) {
    ++row;
    s->text(row_at(row), 0, "Line " + std::to_string(c.line), s->bold);
    s->text(row_at(row++), 1, c.command, s->bold);
    if (c.count > 0) {
      const Json& t = run.tables[c.first];
      item("Data set", text(report_data_text(t)));
      for (const auto& [name, value] : t[table_key::specifications].members)
        item(text(name), text(value.text));
      if (!report_flags(t).empty()) item("Cases", text(report_flags(t)));
    }
    item("Outcome", text(report_outcome(c)));
    std::string names;
    for (size_t k = 0; k < c.count; ++k) names += (k > 0 ? ", " : "") + sheets[c.first + k];
    item("Sheets", c.count > 0 ? names : "none (no table)");
  }
  lxw.worksheet_set_column(s->sheet, 0, 0, 16, nullptr);
  lxw.worksheet_set_column(s->sheet, 1, 1, 60, nullptr);
}

}  // namespace

ToolResult tables_xlsx(const RunTables& run, FieldEncoding encoding, std::string* bytes) {
  if (const ToolResult loaded = tables_xlsx_available(); loaded.status != 0) return loaded;
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/edhost-book-XXXXXX";
  const int fd = temp_file_make(&path);  // removed on an interrupt too
  if (fd < 0)
    return tool_failure(EDHOST_BAD_INPUT,
                        "cannot make a scratch file " + path + ": " + std::strerror(errno));
  ::close(fd);
  struct Remove {
    const std::string& path;
    ~Remove() {
      ::unlink(path.c_str());
      temp_file_forget(path);
    }
  } remove{path};

  lxw_workbook* book = lxw.workbook_new(path.c_str());
  if (book == nullptr) return tool_failure(EDHOST_BAD_INPUT, "cannot make the workbook " + path);
  lxw_format* bold = lxw.workbook_add_format(book);
  lxw.format_set_bold(bold);
  NumberFormats formats{book, {}};
  std::set<std::string> used = {"about"};
  lxw_worksheet* about = lxw.workbook_add_worksheet(book, "About");
  std::vector<std::string> sheets;
  ToolResult done;
  for (const Json& t : run.tables) {
    const std::string table = edhost_text_shown(t[table_key::name].text, encoding);
    sheets.push_back(sheet_name(table, &used));
    const std::string& name = sheets.back();
    if (name != table)
      done.warnings.push_back("the table " + table + " is on the sheet " + name +
                              " (a sheet's name holds at most 31 characters, none of []:*?/\\, "
                              "neither begins nor ends with ' and is unique in the workbook)");
    lxw_worksheet* sheet = lxw.workbook_add_worksheet(book, name.c_str());
    if (sheet == nullptr) {
      lxw.workbook_close(book);
      return tool_failure(EDHOST_BAD_INPUT, "the workbook takes no sheet named " + name);
    }
    Sheet s{sheet, encoding, bold, &formats};
    write_table(&s, table_grid(t));
  }
  if (about != nullptr) {
    Sheet s{about, encoding, bold, &formats};
    write_about(&s, run, sheets);
  }
  const lxw_error error = lxw.workbook_close(book);
  if (error != LXW_NO_ERROR)
    return tool_failure(EDHOST_BAD_INPUT,
                        std::string("cannot write the workbook: ") + lxw.lxw_strerror(error));
  const ToolResult read = edhost_read_file(path, bytes);
  if (read.status != 0) return read;
  return done;
}
