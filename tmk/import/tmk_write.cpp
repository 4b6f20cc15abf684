// tmk_write.cpp - writes data files from CSV text (see tmk_write.h).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "data/data_file_format.h"
#include "data/dataset.h"
#include "toolkit/latin1.h"
#include "toolkit/replace_file.h"
#include "text/text.h"
#include "tmk/csv/csv.h"
#include "tmk/csv/csv_import.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"
#include "tmk/import/tmk_source.h"
#include "tmk/import/tmk_write.h"

namespace {

constexpr int NAME_WIDTH = DATA_FILE_USUAL_NAME_WIDTH;
constexpr size_t MAX_COLUMNS = DATA_FILE_MAX_VARIABLES;
constexpr const char* TOO_MANY_COLUMNS = CSV_TOO_MANY_COLUMNS;

std::string type_text(const TmkColumn& c) {
  return c.type == 'S' ? "S" + std::to_string(c.width) : std::string(1, c.type);
}

// Where a value is at fault: the CSV's row and the column's name as written
// there (a shortened name is the data file's, not the reader's).
std::string at(size_t row, const std::string& column) {
  return "row " + std::to_string(row + 2) + ", column " + column + ": ";
}

// A CSV column as a message names it: by its name, or by its number when the
// name is blank.
std::string column_named(const std::vector<std::string>& source_names, size_t k) {
  return tmk_blank_name(source_names[k]) ? std::to_string(k + 1) + " (no name)" : source_names[k];
}

// The texts of one row (row 1: the names) from UTF-8 to Latin-1; "" or
// which text cannot be.
std::string to_latin1(std::vector<std::string>* texts, size_t row,
                      const std::vector<std::string>& source_names) {
  for (size_t k = 0; k < texts->size(); ++k) {
    std::string& text = (*texts)[k];
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
      continue;  // ASCII is Latin-1 as it is
    std::string converted;
    size_t bad = 0;
    if (latin1_from_utf8(text, &converted, &bad)) {
      text = std::move(converted);
      continue;
    }
    const std::string where =
        row == 0 ? "row 1 (the names), column " + std::to_string(k + 1)
                 : "row " + std::to_string(row) + ", column " + column_named(source_names, k);
    return csv_not_latin1(where, text, bad);
  }
  return "";
}

// Type options naming a column by its name in the CSV, as options naming it
// by its name in the file.
std::vector<std::string> file_names(const std::vector<std::string>& options,
                                    const std::vector<std::string>& source_names,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> out = options;
  for (std::string& option : out) {
    const size_t eq = option.rfind('=');
    if (eq == std::string::npos) continue;
    for (size_t k = 0; k < source_names.size(); ++k)
      if (option.compare(0, eq, source_names[k]) == 0 && eq == source_names[k].size()) {
        option = names[k] + option.substr(eq);
        break;
      }
  }
  return out;
}

}  // namespace

std::string tmk_encode_cell(const std::string& cell, const TmkColumn& c, uint8_t* field,
                            char decimal) {
  if (c.type == 'S') {
    if (int(cell.size()) > c.width)
      return "the text \"" + cell + "\" is " + std::to_string(cell.size()) + " bytes long, type " +
             type_text(c) + " holds " + std::to_string(c.width);
    tmk_encode_text(cell, c, field);
    return "";
  }
  if (cell.empty()) {  // missing
    tmk_encode_missing(c, field);
    return "";
  }
  double x;
  if (!csv_number(cell, &x, decimal)) return "\"" + cell + "\" is not a number";
  std::string why = tmk_encode_number(x, c, field);
  return why.empty() ? "" : "the value " + cell + " " + why;
}

void tmk_encode_missing(const TmkColumn& c, uint8_t* field) {
  switch (c.type) {
    case '1': field[0] = DATA_FILE_MISSING_1; break;
    case '2': le_put16(field, DATA_FILE_MISSING_2); break;
    case '4': std::memset(field, DATA_FILE_MISSING_BYTE, 4); break;
    case 'S': std::memset(field, ' ', size_t(c.width)); break;
    default: std::memset(field, DATA_FILE_MISSING_BYTE, 8); break;
  }
}

void tmk_encode_text(std::string_view text, const TmkColumn& c, uint8_t* field) {
  std::memset(field, ' ', size_t(c.width));
  if (!text.empty())  // an empty view may hold no pointer at all
    std::memcpy(field, text.data(), std::min(text.size(), size_t(c.width)));
}

std::string tmk_encode_number(double x, const TmkColumn& c, uint8_t* field) {
  switch (c.type) {
    case '1':
      if (x != std::trunc(x) || x < 0 || x > 254)
        return "does not fit type 1 (whole numbers 0 to 254)";
      field[0] = uint8_t(x);
      return {};
    case '2':
      if (x != std::trunc(x) || x < -32768 || x > 32766)
        return "does not fit type 2 (whole numbers -32768 to 32766)";
      le_put16(field, int(x));
      return {};
    case '4': {
      float f = float(x);
      uint8_t bytes[4];
      std::memcpy(bytes, &f, 4);
      if (!std::isfinite(f) || data_file_single_missing(bytes, f))
        return "does not fit type 4 (single precision, -1.7e38 to 1e37)";
      std::memcpy(field, bytes, 4);
      return {};
    }
    default: {
      uint8_t bytes[8];
      std::memcpy(bytes, &x, 8);
      if (x == MISSING_VALUE || data_file_double_missing(bytes))
        return "does not fit type 8 (it reads back as a missing value)";
      std::memcpy(field, bytes, 8);
      return {};
    }
  }
}

bool tmk_number_exact(double x, const TmkColumn& c) {
  double back = x;
  if (c.type == '1' || c.type == '2') back = std::trunc(x) + 0.0;  // a whole number, -0 as 0
  if (c.type == '4') back = double(float(x));
  return std::memcmp(&back, &x, sizeof x) == 0;
}

std::string tmk_check_columns(const std::vector<TmkColumn>& columns, int* record_length) {
  if (columns.empty()) return "there are no columns";
  if (columns.size() > MAX_COLUMNS) return TOO_MANY_COLUMNS;
  int64_t length = 0;
  std::set<std::string> seen;
  for (size_t k = 0; k < columns.size(); ++k) {
    const TmkColumn& c = columns[k];
    if (c.name.empty()) return "column " + std::to_string(k + 1) + " has no name";
    if (c.name.size() > NAME_WIDTH)
      return "column " + std::to_string(k + 1) + ": the name \"" + c.name + "\" is longer than " +
             std::to_string(NAME_WIDTH) + " characters";
    if (!seen.insert(c.name).second) return "two columns are named " + c.name;
    if (c.width < 1 || c.width > DATA_FILE_MAX_FIELD)
      return "column " + c.name + ": a field must be 1 to 255 bytes wide";
    length += c.width;
  }
  if (length > DATA_FILE_MAX_RECORD) return "a record would be longer than 32767 bytes";
  *record_length = int(length);
  return "";
}

std::string tmk_file_head(const std::vector<TmkColumn>& columns,
                          const std::vector<std::string>& text_lines, int64_t obs_count,
                          std::string* head) {
  int record_length = 0;
  std::string why = tmk_check_columns(columns, &record_length);
  if (!why.empty()) return why;
  if (text_lines.size() > size_t(DATA_FILE_MAX_TEXT_LINES))
    return "there are more than 32767 text lines";
  int text_width = 0;
  for (const std::string& line : text_lines) text_width = std::max(text_width, int(line.size()));
  if (text_width > DATA_FILE_MAX_TEXT_WIDTH) return "a text line is longer than 32767 bytes";
  const int var_count = int(columns.size());
  if (obs_count > DATA_FILE_MAX_BYTES) return "the data file would be larger than 2 GiB";
  DataFileHeader header = data_file_usual_header(var_count, record_length, int32_t(obs_count));
  // the text lines between the header and the descriptors
  const int64_t text_bytes = int64_t(text_lines.size()) * text_width;
  header.text_count = int32_t(text_lines.size());
  header.text_width = text_width;
  const int64_t var_offset = int64_t{header.var_offset} + text_bytes;
  const int64_t data_offset = int64_t{header.data_offset} + text_bytes;
  const int64_t total = data_offset + obs_count * record_length;
  if (total > DATA_FILE_MAX_BYTES) return "the data file would be larger than 2 GiB";
  header.var_offset = int32_t(var_offset);
  header.data_offset = int32_t(data_offset);

  head->assign(size_t(header.data_offset), '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(head->data());
  data_file_header_encode(header, h);
  for (size_t k = 0; k < text_lines.size(); ++k) {
    char* line = head->data() + header.text_offset + int64_t(k) * text_width;
    std::memset(line, ' ', size_t(text_width));
    std::memcpy(line, text_lines[k].data(), text_lines[k].size());
  }
  int position = 0;
  for (int k = 0; k < var_count; ++k) {
    const char type[] = {columns[k].type, 'A'};  // filled out with blanks: "8A  "
    data_file_descriptor_encode({position, columns[k].width, {type, 2}, columns[k].name}, header,
                                h + data_file_descriptor_at(header, k));
    position += columns[k].width;
  }
  return "";
}

std::string tmk_replace_file(const std::string& path, const std::function<bool(FILE*)>& write) {
  const mode_t mask = umask(0);
  umask(mask);
  return replace_file(path,
                      {path + ".XXXXXX", 0666 & ~mask, false, TOOL_FAILED,
                       "cannot create a file beside " + path, "cannot write " + path},
                      write)
      .message;
}

std::string tmk_apply_type_options(const std::vector<std::string>& options,
                                   std::vector<TmkColumn>& columns, std::vector<bool>& chosen,
                                   const std::vector<std::string>* written) {
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    const std::string& shown = written ? (*written)[i] : option;
    size_t eq = option.rfind('=');
    if (eq == std::string::npos || eq == 0)
      return "type option \"" + shown + "\": write it as NAME=T (T: 1, 2, 4, 8, S or Sn)";
    std::string name = option.substr(0, eq), t = option.substr(eq + 1);
    size_t k = 0;
    while (k < columns.size() && columns[k].name != name) ++k;
    if (k == columns.size()) return "type option \"" + shown + "\": no column is named " + name;
    TmkColumn& c = columns[k];
    if (t == "1" || t == "2" || t == "4" || t == "8") {
      c.type = t[0];
      c.width = t[0] - '0';
    } else if (!t.empty() && (t[0] == 'S' || t[0] == 'A')) {  // A, An: SPSS's spelling
      c.type = 'S';
      c.width = -1;
      if (t.size() > 1) {
        int64_t n = 0;
        if (!text_whole_integer(std::string_view(t).substr(1), 1, DATA_FILE_MAX_FIELD, Lead::none,
                                false, &n))
          return "type option \"" + shown + "\": a text width must be 1 to 255";
        c.width = int(n);
      }
    } else {
      return "type option \"" + shown + "\": the type must be 1, 2, 4, 8, S or Sn";
    }
    chosen[k] = true;
    if (c.width < 0) c.width = 0;  // a bare "S" takes its width from the texts
  }
  return "";
}

namespace {

using ColumnSeen = CsvColumnSeen;

constexpr size_t MAX_FIELD = DATA_FILE_MAX_FIELD;

// A record's cells as they are stored: a cell of blanks only or one of the
// missing texts (compared as written) is missing, the others are converted
// from UTF-8; "" or which text cannot be.
std::string stored_cells(CsvRecord* record, size_t r, const TmkCsvOptions& options,
                         const std::vector<std::string>& source_names) {
  for (std::string& cell : *record) {
    if (cell.find_first_not_of(' ') == std::string::npos) cell.clear();
    for (const std::string& missing : options.missing_texts)
      if (cell == missing) cell.clear();
  }
  return options.from_utf8 ? to_latin1(record, r + 2, source_names) : "";
}

// Whether a codes option's name is the column's: its name in the CSV, as
// stored or as shortened.
bool names_column(const std::string& name, const std::string& source_name,
                  const std::string& stored_name, const std::string& short_name) {
  return name == source_name || name == stored_name || name == short_name;
}
// The first pass: the names, the count of records and what each column
// holds; "" or the first fault (faults of the CSV itself first, then a
// record of the wrong length, then a text that is not UTF-8).
std::string scan_csv(CsvReader reader, const TmkCsvOptions& options, CsvScan* scan) {
  CsvRecord record;
  std::string why, length_why, text_why;
  const char decimal = options.dialect.decimal;
  reader.separator = options.dialect.separator;
  if (!csv_next(&reader, &record, &why))
    return "bad CSV: " + (why.empty() ? "there is no row of names" : why);
  csv_column_names(options.dialect, &record);
  scan->source_names = record;
  const size_t n = record.size();
  scan->seen.assign(n, {});
  if (options.codes_all || !options.codes.empty()) {
    std::vector<std::string> stored = record;
    if (options.from_utf8) to_latin1(&stored, 0, record);  // a fault is told later
    const std::vector<std::string> short_names = tmk_short_names(stored, nullptr);
    for (const std::string& name : options.codes) {
      bool found = false;
      for (size_t k = 0; k < n; ++k)
        if (names_column(name, record[k], stored[k], short_names[k]))
          found = scan->seen[k].named = true;
      if (!found) return "--codes " + name + ": no column is named " + name;
    }
    for (ColumnSeen& c : scan->seen) c.coded = options.codes_all || c.named;
  }
  while (csv_next(&reader, &record, &why)) {
    const size_t r = scan->rows++;
    if (record.size() != n && length_why.empty())
      length_why = "row " + std::to_string(r + 2) + " has " + std::to_string(record.size()) +
                   " fields, the names row " + std::to_string(n);
    if (!length_why.empty() || !text_why.empty()) continue;  // that fault is told
    text_why = stored_cells(&record, r, options, scan->source_names);
    if (!text_why.empty()) continue;
    for (size_t k = 0; k < n; ++k) {
      ColumnSeen& c = scan->seen[k];
      const std::string& cell = record[k];
      double x;
      if (c.numeric && !cell.empty()) {
        if (!csv_number(cell, &x, decimal)) c.numeric = false;
        else csv_see_rounded(cell, x, r + 1, &c);
      }
      if (c.coded && !cell.empty()) tmk_see_code_text(&c.texts, cell);
      c.longest = std::max(c.longest, cell.size());
      if (cell.size() > MAX_FIELD && c.long_row == 0) {
        c.long_row = r + 1;
        c.long_size = cell.size();
      }
    }
  }
  if (!why.empty()) return "bad CSV: " + why;
  if (!length_why.empty()) return length_why;
  // a data file holds at most 32767 variables; and the names once each
  if (n > MAX_COLUMNS) return TOO_MANY_COLUMNS;
  std::set<std::string> names;  // blank ones are named after their columns
  for (const std::string& name : scan->source_names)
    if (!tmk_blank_name(name) && !names.insert(name).second) return "two columns are named " + name;
  return text_why;
}

// Chooses the type of every column without an option: "8" when every
// non-empty cell is a number, otherwise "S" as wide as the longest text; a
// bare "S" option (width 0) also takes the longest text's width.
std::string choose_types(std::vector<TmkColumn>& columns, const std::vector<bool>& chosen,
                         const std::vector<ColumnSeen>& seen,
                         const std::vector<std::string>& source_names) {
  for (size_t k = 0; k < columns.size(); ++k) {
    TmkColumn& c = columns[k];
    if (seen[k].coded) {  // the narrowest whole-number type of its codes
      const size_t n = seen[k].texts.size();
      c.type = tmk_coded_type(n);
      c.width = c.type - '0';
      continue;
    }
    if (chosen[k] && c.width > 0) continue;
    if (!chosen[k] && seen[k].numeric) {
      c.type = '8';
      c.width = 8;
      continue;
    }
    c.type = 'S';
    if (seen[k].long_row != 0)
      return at(seen[k].long_row - 1, column_named(source_names, k)) + "a text of " +
             std::to_string(seen[k].long_size) + " bytes is longer than a field can be (" +
             std::to_string(MAX_FIELD) + ")";
    c.width = int(seen[k].longest);
  }
  return "";
}

// Numbers the texts of the coded columns 1, 2, ... in the order asked for
// (tmk_codes.h).  A column that "--codes" without a name chose is coded only
// when it holds texts; a named one whatever it holds, but not with a type of
// its own as well.
std::string number_codes(const std::vector<bool>& chosen, TmkCodesOrder order, CsvScan* scan) {
  for (size_t k = 0; k < scan->seen.size(); ++k) {
    ColumnSeen& c = scan->seen[k];
    if (!c.coded) continue;
    if (chosen[k] && c.named)
      return tmk_codes_and_type("column", column_named(scan->source_names, k));
    if (chosen[k] || (!c.named && c.numeric)) {
      c.coded = false;
      c.texts.clear();
      continue;
    }
    tmk_number_codes(&c.texts, order);
  }
  return "";
}

// The text lines of the coded columns: a CODES line, and a value label per
// code that gives its text.
std::vector<std::string> code_text_lines(const std::vector<TmkColumn>& columns,
                                         const std::vector<ColumnSeen>& seen) {
  TmkFileMeta meta;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!seen[k].coded) continue;
    TmkVariableMeta v;
    v.name = columns[k].name;
    v.coded = true;
    v.labels = tmk_code_labels(seen[k].texts);
    meta.vars.push_back(v);
  }
  return tmk_meta_lines(meta, TMK_TEXT_LINE_WIDTH);
}

// The second pass: every record encoded and written after head; false when
// a write fails or a value does not fit (*why then says where).
bool write_records(CsvReader reader, const TmkCsvOptions& options, const CsvScan& scan,
                   const std::vector<TmkColumn>& columns, int record_length,
                   const std::string& head, FILE* out, std::string* why) {
  if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
  CsvRecord record;
  std::string fault;
  reader.separator = options.dialect.separator;
  csv_next(&reader, &record, &fault);  // the names
  std::string bytes(size_t(record_length), '\0');
  size_t r = 0;
  for (; csv_next(&reader, &record, &fault); ++r) {
    if (r >= scan.rows || record.size() != columns.size() ||
        !stored_cells(&record, r, options, scan.source_names).empty())
      break;
    uint8_t* field = reinterpret_cast<uint8_t*>(bytes.data());
    for (size_t k = 0; k < columns.size(); ++k) {
      const ColumnSeen& seen = scan.seen[k];
      if (seen.coded && !record[k].empty()) {
        const auto code = seen.texts.find(record[k]);
        if (code == seen.texts.end()) break;  // a text the first pass did not meet
        record[k] = std::to_string(code->second);
      }
      *why = tmk_encode_cell(record[k], columns[k], field, options.dialect.decimal);
      if (!why->empty()) {
        *why = at(r, column_named(scan.source_names, k)) + *why;
        return false;
      }
      field += columns[k].width;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return false;
  }
  if (r != scan.rows || !fault.empty()) {
    *why = "the CSV changed while it was read";
    return false;
  }
  return true;
}

}  // namespace

std::string csv_lay_out(const TmkCsvOptions& options, CsvScan* scan, CsvLayout* layout) {
  std::vector<std::string> names = scan->source_names;
  std::string why;
  if (options.from_utf8) {
    why = to_latin1(&names, 0, scan->source_names);
    if (!why.empty()) return why;
  }
  names = tmk_short_names(names, &layout->shortened);
  std::vector<TmkColumn>& columns = layout->columns;
  columns.assign(names.size(), TmkColumn{});
  for (size_t k = 0; k < columns.size(); ++k) columns[k].name = names[k];
  std::vector<bool> chosen(columns.size(), false);
  // row names are texts ("1", "2", ... as R numbers rows), unless an option says otherwise
  std::vector<std::string> types = options.types;
  if (options.dialect.row_names) types.insert(types.begin(), std::string(CSV_ROW_NAMES) + "=S");
  why =
      tmk_apply_type_options(file_names(types, scan->source_names, names), columns, chosen, &types);
  if (!why.empty()) return why;
  why = number_codes(chosen, options.codes_order, scan);
  if (!why.empty()) return why;
  why = choose_types(columns, chosen, scan->seen, scan->source_names);
  if (!why.empty()) return why;
  std::vector<std::string> text_lines;
  text_lines.reserve(layout->shortened.size());
  for (const TmkRenamed& r : layout->shortened) text_lines.push_back(tmk_name_line(r));
  const std::vector<std::string> code_lines = code_text_lines(columns, scan->seen);
  text_lines.insert(text_lines.end(), code_lines.begin(), code_lines.end());
  why = tmk_check_columns(columns, &layout->record_length);
  if (!why.empty()) return why;
  if (scan->rows > size_t(INT32_MAX)) return "there are too many rows";
  return tmk_file_head(columns, text_lines, int64_t(scan->rows), &layout->head);
}


std::string tmk_import_csv_from(const std::function<CsvReader()>& start,
                                const TmkCsvOptions& options, const std::string& out_path,
                                std::vector<TmkRenamed>* renamed,
                                std::vector<std::string>* notes) {
  if (renamed) renamed->clear();
  if (notes) notes->clear();
  CsvScan scan;
  std::string why = scan_csv(start(), options, &scan);
  if (!why.empty()) return why;
  CsvLayout layout;
  why = csv_lay_out(options, &scan, &layout);
  if (!why.empty()) return why;
  std::string value_why;
  why = tmk_replace_file(out_path, [&](FILE* out) {
    return write_records(start(), options, scan, layout.columns, layout.record_length, layout.head,
                         out, &value_why);
  });
  if (!value_why.empty()) return value_why;
  if (why.empty() && renamed) *renamed = layout.shortened;
  if (why.empty() && notes) *notes = csv_rounded_notes(scan, layout);
  return why;
}

std::string csv_value_at(size_t row, const std::string& column) { return at(row, column); }

void csv_see_rounded(std::string_view cell, double x, size_t row, CsvColumnSeen* c) {
  if (csv_number_held(cell, x) || c->rounded++ != 0) return;
  c->rounded_row = row;
  c->rounded_text = std::string(cell);
  c->rounded_number = x;
}

std::vector<std::string> csv_rounded_notes(const CsvScan& scan, const CsvLayout& layout) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < scan.seen.size(); ++k) {
    const CsvColumnSeen& c = scan.seen[k];
    if (c.rounded == 0 || c.coded || layout.columns[k].type == 'S') continue;
    const std::string text = c.rounded_text.substr(c.rounded_text.find_first_not_of(' '));
    notes.push_back(tmk_rounded_note(column_named(scan.source_names, k), int64_t(c.rounded),
                                     "row " + std::to_string(c.rounded_row + 1),
                                     text_trim_right(text), c.rounded_number));
  }
  return notes;
}

std::string csv_column_named(const std::vector<std::string>& source_names, size_t k) {
  return column_named(source_names, k);
}

std::string csv_type_text(const TmkColumn& c) { return type_text(c); }

bool csv_number_at(std::string_view cell, double* x, char decimal) {
  return csv_number(cell, x, decimal);
}

void csv_column_names(const CsvDialect& dialect, std::vector<std::string>* names_row) {
  if (dialect.row_names) names_row->insert(names_row->begin(), CSV_ROW_NAMES);
}

namespace {

// The bytes of the UTF-8 character at the start of text, or 0 where none is.
size_t utf8_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  const size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || text.size() < n) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string csv_not_latin1(const std::string& where, std::string_view text, size_t bad) {
  const std::string head = where + ": the text \"" + std::string(text) + "\" ";
  const std::string at = std::to_string(bad + 1);
  if (const size_t n = utf8_character_length(text.substr(std::min(bad, text.size()))))
    return head + "has a character outside Latin-1 at byte " + at + " (\"" +
           std::string(text.substr(bad, n)) +
           "\"), which a data file cannot hold; --encoding bytes keeps the bytes as they are";
  return head + "is not UTF-8 at byte " + at +
         " (a Latin-1 or Windows CSV? --encoding bytes keeps the bytes as they are)";
}
