// tables.cpp - the --tables file: the module's tables read back, and written
// as CSV (long form) or as one JSON document.
#include "tables/tables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/csv_field.h"
#include "toolkit/replace_file.h"
#include "text/text.h"

namespace {

// ---- CSV ------------------------------------------------------------------

// Whether a spreadsheet would take the text of a cell for a formula: it
// begins with =, +, @, a tab or a CR, or with - not followed by a digit.
bool looks_like_formula(const std::string& text) {
  if (text.empty()) return false;
  const char first = text[0];
  if (first == '-') return text.size() < 2 || text[1] < '0' || text[1] > '9';
  return first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r';
}

// A text cell; one that a spreadsheet would evaluate is written after a ',
// which keeps it a text there.
std::string csv_text(const std::string& text) {
  return csv_field(looks_like_formula(text) ? "'" + text : text, CsvQuoting::for_readers);
}

// The names of the classifiers of all tables, in the order first met.
std::vector<std::string> classifier_columns(const RunTables& run) {
  std::vector<std::string> names;
  for (const Json& t : run.tables)
    for (const Json& c : t[table_key::classifiers].items) {
      const std::string& name = c[table_key::name].text;
      bool known = false;
      for (const std::string& n : names) known = known || n == name;
      if (!known) names.push_back(name);
    }
  return names;
}

struct CsvWriter {
  std::string out;
  std::vector<std::string> columns;
  FieldEncoding encoding;

  // tab, CR and LF stay: the quotes and the formula guard take care of them
  std::string text(const std::string& s) const {
    return csv_text(edhost_text_shown(s, encoding, "\t\r\n"));
  }

  std::string line;  // the command's line in the field, the first column

  // One row: the command's line, the table, the classes (null for a
  // classifier summed over or for a value of the whole table), the
  // statistic and its value.
  void row(const Json& table, const Json* classes, const std::string& statistic,
           const std::string& value) {
    out += line + ',' + text(table[table_key::name].text);
    const Json& classifiers = table[table_key::classifiers];
    for (const std::string& column : columns) {
      out += ',';
      if (classes == nullptr) continue;
      for (size_t q = 0; q < classifiers.items.size() && q < classes->items.size(); ++q)
        if (classifiers.items[q][table_key::name].text == column &&
            classes->items[q].type == Json::Type::string) {
          out += text(classes->items[q].text);
          break;
        }
    }
    out += ',' + text(statistic) + ',' + value + "\n";
  }

  // The values of one cell or sum: every member but its classes.
  void values(const Json& table, const Json& entry) {
    for (const auto& [key, v] : entry.members)
      if (key != "classes" && v.type == Json::Type::number)
        row(table, &entry[table_key::classes], key, v.text);
  }

  void table(const Json& t) {
    for (const Json& cell : t[table_key::cells].items) values(t, cell);
    for (const char* sums : {table_key::row_sums, table_key::column_sums})
      for (const Json& sum : t[sums].items) values(t, sum);
    if (t.has(table_key::total)) values(t, t[table_key::total]);
    static const char* const whole[][2] = {
        {table_key::n, "N"},
        {table_key::n_missing, "N(missing)"},
        {table_key::weights_sum, "weights_sum"},
        {table_key::chi_square, "chi_square"},
        {table_key::df, "df"},
        {table_key::p, "P"},
        {table_key::expected_below_5, "expected_below_5"},
        {table_key::expected_below_5_share, "expected_below_5_share"},
        {table_key::cramers_v, "cramers_v"},
        {table_key::fisher_p, "fisher_P"},
    };
    for (const auto& [key, statistic] : whole)
      if (t[key].type == Json::Type::number) row(t, nullptr, statistic, t[key].text);
  }
};

}  // namespace

TableGrid table_grid(const Json& table) {
  TableGrid grid;
  grid.table = &table;
  const Json& classifiers = table[table_key::classifiers];
  grid.b = static_cast<int>(classifiers.items.size());
  grid.g = std::min(static_cast<int>(table[table_key::column_classifiers].number), grid.b);
  for (int q = 0; q < grid.b; ++q) {
    const Json& c = classifiers.items[static_cast<size_t>(q)];
    grid.names.push_back(c[table_key::name].text);
    std::vector<std::string> labels;
    for (const Json& label : c[table_key::labels].items) labels.push_back(label.text);
    if (labels.empty()) labels.push_back("");
    if (q < grid.g) grid.columns *= labels.size();
    else grid.rows *= labels.size();
    grid.labels.push_back(std::move(labels));
  }
  // a table whose cells do not fill the grid shows the ones there are
  const size_t cells = table[table_key::cells].items.size();
  if (grid.rows * grid.columns != cells) {
    grid.rows = cells;
    grid.columns = 1;
  }
  return grid;
}

const Json& TableGrid::cell(size_t column, size_t row) const {
  const auto& cells = (*table)[table_key::cells].items;
  const auto i = static_cast<size_t>(table_cell_index(column, row, rows));
  static const Json none{};
  return i < cells.size() ? cells[i] : none;
}

size_t TableGrid::column_class(size_t column, int q) const {
  return static_cast<size_t>(table_class_at(column, q, g - 1, [this](int p) {
    return static_cast<uint64_t>(labels[static_cast<size_t>(p)].size());
  }));
}

size_t TableGrid::row_class(size_t row, int q) const {
  return static_cast<size_t>(table_class_at(row, q, b - 1, [this](int p) {
    return static_cast<uint64_t>(labels[static_cast<size_t>(p)].size());
  }));
}

std::string TableGrid::column_label(size_t column) const {
  std::string label;
  for (int q = 0; q < g; ++q)
    label += (q > 0 ? " / " : "") + labels[static_cast<size_t>(q)][column_class(column, q)];
  return label;
}

std::string TableGrid::row_label(size_t row) const {
  std::string label;
  for (int q = g; q < b; ++q)
    label += (q > g ? " / " : "") + labels[static_cast<size_t>(q)][row_class(row, q)];
  return label;
}

ToolResult tables_format(const std::string& path, TablesFormat* format) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                              ? ""
                              : path.substr(dot);
  extension = text_to_lower(extension);
  if (extension == ".csv") *format = TablesFormat::csv;
  else if (extension == ".json") *format = TablesFormat::json;
  else if (extension == ".xlsx") *format = TablesFormat::xlsx;
  else if (extension == ".html" || extension == ".htm") *format = TablesFormat::html;
  else
    return tool_failure(EDHOST_BAD_INPUT,
                        "the option --tables takes a file ending in .csv, .json, .xlsx or .html, "
                        "not \"" +
                            path + "\"");
  return {};
}

TablesScratch::~TablesScratch() {
  if (path.empty()) return;
  ::unlink(path.c_str());
  temp_file_forget(path);
}

ToolResult TablesScratch::create() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/edhost-tables-XXXXXX";
  const int fd = temp_file_make(&pattern);  // removed on an interrupt too
  if (fd < 0)
    return tool_failure(EDHOST_BAD_INPUT,
                        "cannot make the scratch file " + pattern + ": " + std::strerror(errno));
  ::close(fd);
  path = pattern;
  return {};
}

namespace {

// A line of the report's head: "# " and the text, on one line.
void csv_comment(std::string* out, const std::string& text) {
  *out += "# " + edhost_one_line(text) + "\n";
}

// The head of the CSV: "#" lines that say what was run on what (readers
// skip them: read.csv(comment.char = "#"), read_csv(comment = "#")).
void csv_about(const RunTables& run, FieldEncoding encoding, std::string* out) {
  const auto text = [encoding](const std::string& s) { return edhost_text_shown(s, encoding); };
  csv_comment(out, "Tables of " + report_title(run, encoding));
  csv_comment(out, "field: " + run.about.field_path);
  csv_comment(out, "made: " + run.about.created + " by " + EDHOST_VERSION_TEXT);
  for (const ReportCommand& c : run.about.commands) {
    csv_comment(out, "line " + std::to_string(c.line) + ": " + text(c.command) + " (" +
                         text(report_outcome(c)) + ")");
    if (c.count == 0) continue;
    const Json& t = run.tables[c.first];
    csv_comment(out, "  data: " + text(report_data_text(t)));
    for (const auto& [name, value] : t[table_key::specifications].members)
      csv_comment(out, "  " + text(name) + "=" + text(value.text));
    const std::string flags = report_flags(t);
    if (!flags.empty()) csv_comment(out, "  " + text(flags));
  }
}

// A JSON string of UTF-8 (or byte) text: quotes, backslashes and control
// characters escaped.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string json_about(const RunTables& run, FieldEncoding encoding) {
  const auto text = [encoding](const std::string& s) {
    return json_text(edhost_text_out(s, encoding));
  };
  std::string out = "{\"title\": " + json_text(report_title(run, encoding)) +
                    ", \"program\": " + json_text(EDHOST_VERSION_TEXT) +
                    ", \"created\": " + json_text(run.about.created) +
                    ", \"field\": " + json_text(run.about.field_path) + ", \"commands\": [";
  for (size_t i = 0; i < run.about.commands.size(); ++i) {
    const ReportCommand& c = run.about.commands[i];
    out += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"line\": " + std::to_string(c.line) +
           ", \"command\": " + text(c.command) + ", \"status\": " + std::to_string(c.status) +
           ", \"outcome\": " + text(report_outcome(c)) + ", \"tables\": [";
    for (size_t k = 0; k < c.count; ++k) out += (k > 0 ? ", " : "") + std::to_string(c.first + k);
    out += "]}";
  }
  return out + "]}";
}

}  // namespace

std::string tables_csv(const RunTables& run, FieldEncoding encoding) {
  CsvWriter w;
  w.encoding = encoding;
  w.columns = classifier_columns(run);
  csv_about(run, encoding, &w.out);
  w.out += "line,table";
  for (const std::string& c : w.columns) w.out += ',' + w.text(c);
  w.out += ",statistic,value\n";
  for (const ReportCommand& c : run.about.commands) {
    w.line = std::to_string(c.line);
    for (size_t k = 0; k < c.count; ++k) w.table(run.tables[c.first + k]);
  }
  return w.out;
}

std::string tables_json(const RunTables& run, FieldEncoding encoding) {
  // The module's objects as they stand: ASCII, with \u escapes for the
  // characters beyond it; "about" before them (what was run on what), and
  // in each command the numbers of its tables in "tables".
  std::string out = "{\"about\": " + json_about(run, encoding) + ",\n\"tables\": [";
  for (size_t i = 0; i < run.lines.size(); ++i) out += (i > 0 ? ",\n" : "\n") + run.lines[i];
  out += run.lines.empty() ? "]}\n" : "\n]}\n";
  return out;
}

ToolResult tables_write(const RunTables& run, const std::string& path, FieldEncoding encoding) {
  TablesFormat format = TablesFormat::csv;
  ToolResult done = tables_format(path, &format);
  if (done.status != 0) return done;
  std::string bytes;
  switch (format) {
    case TablesFormat::csv: bytes = tables_csv(run, encoding); break;
    case TablesFormat::json: bytes = tables_json(run, encoding); break;
    case TablesFormat::html: bytes = tables_html(run, encoding); break;
    case TablesFormat::xlsx:
      if ((done = tables_xlsx(run, encoding, &bytes)).status != 0) return done;
      break;
  }
  ToolResult written = edhost_replace_file(path, bytes);
  written.warnings = std::move(done.warnings);  // what the format changed, said either way
  return written;
}
