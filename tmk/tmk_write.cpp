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
#include "hostsim/latin1.h"
#include "hostsim/replace_file.h"
#include "text/text.h"
#include "tmk/csv.h"
#include "tmk/tmk_meta.h"
#include "tmk/tmk_names.h"
#include "tmk/tmk_write.h"

namespace {

constexpr int NAME_WIDTH = DATA_FILE_USUAL_NAME_WIDTH;
constexpr size_t MAX_COLUMNS = 32767;  // the variable count is 16-bit
constexpr char TOO_MANY_COLUMNS[] = "there are more than 32767 columns";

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

// Encodes one cell into its field; returns "" or why the value does not fit.
std::string encode(const std::string& cell, const TmkColumn& c, uint8_t* field) {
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
  if (!csv_number(cell, &x)) return "\"" + cell + "\" is not a number";
  std::string why = tmk_encode_number(x, c, field);
  return why.empty() ? "" : "the value " + cell + " " + why;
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
    return where + ": the text \"" + text + "\" has a character at byte " +
           std::to_string(bad + 1) +
           " that is not Latin-1 (or is not UTF-8); --encoding bytes keeps the bytes as they are";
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

std::string write_file(const std::vector<TmkColumn>& columns,
                       const std::vector<std::vector<std::string>>& rows, int record_length,
                       const std::vector<std::string>& text_lines, const std::string& out_path) {
  const int var_count = int(columns.size());
  std::string head;
  std::string why = tmk_file_head(columns, text_lines, int64_t(rows.size()), &head);
  if (!why.empty()) return why;

  return tmk_replace_file(out_path, [&](FILE* out) {
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::string record(size_t(record_length), '\0');
    for (size_t r = 0; ok && r < rows.size(); ++r) {
      uint8_t* field = reinterpret_cast<uint8_t*>(record.data());
      for (int k = 0; k < var_count; ++k) {
        encode(rows[r][k], columns[k], field);  // checked before
        field += columns[k].width;
      }
      ok = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    }
    return ok;
  });
}

}  // namespace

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
      return "";
    case '2':
      if (x != std::trunc(x) || x < -32768 || x > 32766)
        return "does not fit type 2 (whole numbers -32768 to 32766)";
      le_put16(field, int(x));
      return "";
    case '4': {
      float f = float(x);
      uint8_t bytes[4];
      std::memcpy(bytes, &f, 4);
      if (!std::isfinite(f) || data_file_single_missing(bytes, f))
        return "does not fit type 4 (single precision, -1.7e38 to 1e37)";
      std::memcpy(field, bytes, 4);
      return "";
    }
    default: {
      uint8_t bytes[8];
      std::memcpy(bytes, &x, 8);
      if (x == MISSING_VALUE || data_file_double_missing(bytes))
        return "does not fit type 8 (it reads back as a missing value)";
      std::memcpy(field, bytes, 8);
      return "";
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
    if (c.width < 1 || c.width > 255)
      return "column " + c.name + ": a field must be 1 to 255 bytes wide";
    length += c.width;
  }
  if (length > 32767) return "a record would be longer than 32767 bytes";
  *record_length = int(length);
  return "";
}

std::string tmk_file_head(const std::vector<TmkColumn>& columns,
                          const std::vector<std::string>& text_lines, int64_t obs_count,
                          std::string* head) {
  int record_length = 0;
  std::string why = tmk_check_columns(columns, &record_length);
  if (!why.empty()) return why;
  if (text_lines.size() > 32767) return "there are more than 32767 text lines";
  int text_width = 0;
  for (const std::string& line : text_lines) text_width = std::max(text_width, int(line.size()));
  if (text_width > 32767) return "a text line is longer than 32767 bytes";
  const int var_count = int(columns.size());
  if (obs_count > INT32_MAX) return "the data file would be larger than 2 GiB";
  DataFileHeader header = data_file_usual_header(var_count, record_length, int32_t(obs_count));
  // the text lines between the header and the descriptors
  const int64_t text_bytes = int64_t(text_lines.size()) * text_width;
  header.text_count = int32_t(text_lines.size());
  header.text_width = text_width;
  const int64_t var_offset = int64_t{header.var_offset} + text_bytes;
  const int64_t data_offset = int64_t{header.data_offset} + text_bytes;
  const int64_t total = data_offset + obs_count * record_length;
  if (total > INT32_MAX) return "the data file would be larger than 2 GiB";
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
  int error = 0;
  switch (replace_file(path, {path + ".XXXXXX", 0666 & ~mask, false}, write, &error)) {
    case ReplaceFailure::none: return "";
    case ReplaceFailure::create:
      return "cannot create a file beside " + path + ": " + std::strerror(error);
    case ReplaceFailure::write: break;
  }
  return "cannot write " + path + ": " + std::strerror(error);
}

namespace {

// The table checked and written: "" or why not.
std::string write_checked_table(const std::vector<TmkColumn>& columns,
                                const std::vector<std::vector<std::string>>& rows,
                                const std::string& out_path,
                                const std::vector<std::string>& text_lines) {
  int record_length = 0;
  std::string why = tmk_check_columns(columns, &record_length);
  if (!why.empty()) return why;
  if (rows.size() > size_t(INT32_MAX)) return "there are too many rows";

  uint8_t field[256];
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != columns.size())
      return "row " + std::to_string(r + 2) + " has " + std::to_string(rows[r].size()) +
             " fields, the names row " + std::to_string(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      why = encode(rows[r][k], columns[k], field);
      if (!why.empty()) return at(r, columns[k].name) + why;
    }
  }
  return write_file(columns, rows, record_length, text_lines, out_path);
}

}  // namespace

ToolResult tmk_write_table(const std::vector<TmkColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::string& out_path,
                           const std::vector<std::string>& text_lines) {
  std::string why = write_checked_table(columns, rows, out_path, text_lines);
  if (why.empty()) return {};
  return tool_failure(TOOL_FAILED, why);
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
    } else if (!t.empty() && t[0] == 'S') {
      c.type = 'S';
      c.width = -1;
      if (t.size() > 1) {
        int64_t n = 0;
        if (!text_whole_integer(std::string_view(t).substr(1), 1, 255, Lead::none, false, &n))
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

// What the first pass over the records learns of one column.
struct ColumnSeen {
  bool coded = false;                // its texts become codes: they are gathered in texts
  bool named = false;                // a codes option names it
  std::map<std::string, int> texts;  // the texts (stored) and, once numbered, their codes
  bool numeric = true;    // every cell that is not missing is a number
  size_t longest = 1;     // the bytes of its longest text
  size_t long_row = 0;    // the first record (from 1) with a text over 255 bytes, or 0
  size_t long_size = 0;   // that text's bytes
};

constexpr size_t MAX_FIELD = 255;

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

// The first pass: the names, the count of records and what each column
// holds; "" or the first fault (faults of the CSV itself first, then a
// record of the wrong length, then a text that is not UTF-8).
struct CsvScan {
  std::vector<std::string> source_names;
  std::vector<ColumnSeen> seen;
  size_t rows = 0;
};

// Whether a codes option's name is the column's: its name in the CSV, as
// stored or as shortened.
bool names_column(const std::string& name, const std::string& source_name,
                  const std::string& stored_name, const std::string& short_name) {
  return name == source_name || name == stored_name || name == short_name;
}
std::string scan_csv(CsvReader reader, const TmkCsvOptions& options, CsvScan* scan) {
  CsvRecord record;
  std::string why, length_why, text_why;
  if (!csv_next(&reader, &record, &why))
    return "bad CSV: " + (why.empty() ? "there is no row of names" : why);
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
      if (c.numeric && !cell.empty() && !csv_number(cell, &x)) c.numeric = false;
      if (c.coded && !cell.empty()) c.texts.emplace(cell, 0);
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
      c.type = n <= 254 ? '1' : n <= 32766 ? '2' : '8';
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

// Numbers the texts of the coded columns 1, 2, ... in byte order.  A column
// that "--codes" without a name chose is coded only when it holds texts; a
// named one whatever it holds, but not with a type of its own as well.
std::string number_codes(const std::vector<bool>& chosen, CsvScan* scan) {
  for (size_t k = 0; k < scan->seen.size(); ++k) {
    ColumnSeen& c = scan->seen[k];
    if (!c.coded) continue;
    if (chosen[k] && c.named)
      return "column " + column_named(scan->source_names, k) +
             ": --codes and --type both choose its storage";
    if (chosen[k] || (!c.named && c.numeric)) {
      c.coded = false;
      c.texts.clear();
      continue;
    }
    int code = 0;
    for (auto& [text, number] : c.texts) number = ++code;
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
    for (const auto& [text, code] : seen[k].texts) {
      TmkValueLabel l;
      l.number = code;
      l.label = text;
      v.labels.push_back(l);
    }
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
      *why = encode(record[k], columns[k], field);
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

// The columns, their text lines and the file's head that a scanned CSV
// gives; both readers lay their file out through it.
struct CsvLayout {
  std::vector<TmkColumn> columns;
  std::vector<TmkRenamed> shortened;
  int record_length = 0;
  std::string head;
};

std::string lay_out_csv(const TmkCsvOptions& options, CsvScan* scan, CsvLayout* layout) {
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
  why = tmk_apply_type_options(file_names(options.types, scan->source_names, names), columns,
                               chosen, &options.types);
  if (!why.empty()) return why;
  why = number_codes(chosen, scan);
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

}  // namespace

std::string tmk_import_csv_from(const std::function<CsvReader()>& start,
                                const TmkCsvOptions& options, const std::string& out_path,
                                std::vector<TmkRenamed>* renamed) {
  if (renamed) renamed->clear();
  CsvScan scan;
  std::string why = scan_csv(start(), options, &scan);
  if (!why.empty()) return why;
  CsvLayout layout;
  why = lay_out_csv(options, &scan, &layout);
  if (!why.empty()) return why;
  std::string value_why;
  why = tmk_replace_file(out_path, [&](FILE* out) {
    return write_records(start(), options, scan, layout.columns, layout.record_length, layout.head,
                         out, &value_why);
  });
  if (!value_why.empty()) return value_why;
  if (why.empty() && renamed) *renamed = layout.shortened;
  return why;
}

std::string tmk_import_csv(const std::string& csv_text, const TmkCsvOptions& options,
                           const std::string& out_path, std::vector<TmkRenamed>* renamed) {
  return tmk_import_csv_from([&] { return csv_reader(csv_text); }, options, out_path, renamed);
}

std::string tmk_write_csv(const std::string& csv_text, const std::vector<std::string>& type_options,
                          const std::string& out_path) {
  TmkCsvOptions options;
  options.types = type_options;
  return tmk_import_csv(csv_text, options, out_path, nullptr);
}

// ---- CSV files without quotes, in blocks of whole lines ---------------------------
//
// Where no field is quoted, every CR and LF ends a record, so the file can be
// cut into blocks of whole lines and each block's records cut in place and
// parsed by a thread of its own; the blocks' findings are taken in file order,
// so the names, types, faults and records are those of the reader of csv.h.
// Memory: a block per thread, whatever the number of rows.

namespace {

constexpr size_t CSV_BLOCK = size_t{2} << 20;  // bytes read at a time per thread

// Reads a file in blocks that end after a line end (the last block at the end
// of the file); a UTF-8 byte order mark at the start is dropped.
struct LineBlocks {
  FILE* in = nullptr;
  std::string carry;  // the bytes after the last line end of the block before
  bool at_end = false, failed = false, started = false;
  bool too_long = false;  // a line longer than two blocks

  // The next block into *block: false at the end (or after a failed read).
  bool next(std::string* block) {
    block->swap(carry);
    carry.clear();
    for (;;) {
      if (!at_end) {
        const size_t old = block->size();
        block->resize(old + CSV_BLOCK);
        const size_t got = std::fread(block->data() + old, 1, CSV_BLOCK, in);
        block->resize(old + got);
        if (got < CSV_BLOCK) {
          at_end = true;
          if (std::ferror(in)) failed = true;
        }
      }
      if (!started) {
        started = true;
        if (block->compare(0, 3, "\xEF\xBB\xBF") == 0) block->erase(0, 3);
      }
      if (failed) return false;
      if (at_end) return !block->empty();
      // cut after the last line end, but not after a CR that may have its LF next
      size_t end = block->size();
      if (end > 0 && (*block)[end - 1] == '\r') --end;
      const size_t cut = block->find_last_of("\r\n", end == 0 ? 0 : end - 1);
      if (cut != std::string::npos && end > 0) {
        carry.assign(*block, cut + 1, std::string::npos);
        block->resize(cut + 1);
        return true;
      }
      // no line end yet: a line longer than a block, read on up to twice a block
      // (a longer one is left to the record reader, which reads it in little memory)
      if (block->size() > 2 * CSV_BLOCK) {
        too_long = true;
        std::string().swap(*block);
        return false;
      }
    }
  }
};

// The records of text, each as its fields (views into text) to each, which
// returns false to stop.
template <typename Each>
void each_record(std::string_view text, std::vector<std::string_view>& fields, Each&& each) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    fields.clear();
    for (;;) {
      const char* q = p;
      while (q < end && *q != ',' && *q != '\n' && *q != '\r') ++q;
      fields.emplace_back(p, size_t(q - p));
      p = q + 1;
      if (q < end && *q == ',') continue;
      if (q < end && *q == '\r' && p < end && *p == '\n') ++p;
      break;
    }
    if (!each(fields)) return;
  }
}

// Whether a cell is a number (csv_number), most often told from its
// characters alone: digits with at most one point, a sign before them, no
// exponent and not over 300 digits is a finite number; a character that no
// number holds (a letter but e or E, and the like) makes none.  Otherwise
// the number is read.  Pays in bench/peers' import (the first pass reads
// every cell of a numeric column only to tell that it is one).
bool is_number_at(std::string_view cell);

// A cell as a number (csv_number) where it lies.
bool number_at(std::string_view cell, double* x) {
  const size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const size_t last = cell.find_last_not_of(' ');
  return text_whole_decimal(cell.substr(first, last - first + 1), x);
}

bool is_number_at(std::string_view cell) {
  size_t i = 0, n = cell.size();
  while (i < n && cell[i] == ' ') ++i;
  while (n > i && cell[n - 1] == ' ') --n;
  if (i < n && (cell[i] == '+' || cell[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  bool plain = i < n;
  for (size_t j = i; j < n; ++j) {
    const char c = cell[j];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else if (c == 'e' || c == 'E' || c == '+' || c == '-') {
      plain = false;
    } else {
      return false;  // no number holds it
    }
  }
  if (plain && points <= 1 && digits >= 1 && digits <= 300) return true;
  double x;
  return number_at(cell, &x);
}

// A cell as it is stored (stored_cells): "" for a missing one, the Latin-1
// text (in scratch) for one in UTF-8; false with bad set when it is not.
// Whether text holds no byte from 0x80 on, eight bytes at a time, so that a
// block's cells need no look for UTF-8 each.  Pays in bench/peers' import.
bool all_ascii(std::string_view text) {
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// ascii: the cell's block holds no byte from 0x80 on (all_ascii), so no
// cell of it needs converting.
bool stored_cell(std::string_view* cell, const TmkCsvOptions& options, bool ascii,
                 std::string* scratch, size_t* bad) {
  if (cell->empty()) return true;
  if ((*cell)[0] == ' ' && cell->find_first_not_of(' ') == std::string_view::npos) {
    *cell = {};
    return true;
  }
  for (const std::string& missing : options.missing_texts)
    if (!missing.empty() && missing[0] == (*cell)[0] && *cell == missing) {
      *cell = {};
      return true;
    }
  if (ascii || !options.from_utf8 ||
      std::all_of(cell->begin(), cell->end(), [](char c) { return (c & 0x80) == 0; }))
    return true;
  if (!latin1_from_utf8(*cell, scratch, bad)) return false;
  *cell = *scratch;
  return true;
}

// What the first pass finds in one block (rows counted from the block's first).
struct BlockScan {
  size_t rows = 0;
  bool quoted = false;  // the block holds a quote: the reader of csv.h reads the file
  bool beyond = false;  // a record beyond CsvLimits: the reader of csv.h refuses it
  size_t length_row = 0, length_fields = 0;  // the first record of the wrong length (from 1)
  size_t text_row = 0, text_column = 0, text_bad = 0;  // the first text not in UTF-8 (from 1)
  std::string text;
  std::vector<ColumnSeen> seen;  // long_row from 1 within the block
};

void scan_block(std::string_view text, size_t n, const TmkCsvOptions& options, BlockScan* b) {
  *b = BlockScan{};
  b->seen.assign(n, {});
  if (text.find('"') != std::string_view::npos) {
    b->quoted = true;
    return;
  }
  std::vector<std::string_view> fields;
  std::string scratch;
  const bool ascii = all_ascii(text);
  const CsvLimits limits;
  each_record(text, fields, [&](std::vector<std::string_view>& cells) {
    const size_t r = ++b->rows;
    const size_t bytes = size_t(cells.back().data() + cells.back().size() - cells[0].data());
    // (a field can pass its limit only in a record that passes it too)
    if (cells.size() > limits.fields ||
        (bytes > limits.field_bytes &&
         (bytes > limits.record_bytes ||
          std::any_of(cells.begin(), cells.end(),
                      [&](std::string_view cell) { return cell.size() > limits.field_bytes; })))) {
      b->beyond = true;
      return false;
    }
    if (cells.size() != n) {
      if (b->length_row == 0) {
        b->length_row = r;
        b->length_fields = cells.size();
      }
      return true;
    }
    if (b->length_row != 0 || b->text_row != 0) return true;  // that fault is told
    for (size_t k = 0; k < n; ++k) {
      std::string_view cell = cells[k];
      size_t bad = 0;
      if (!stored_cell(&cell, options, ascii, &scratch, &bad)) {
        b->text_row = r;
        b->text_column = k;
        b->text_bad = bad;
        b->text.assign(cells[k]);
        return true;
      }
      ColumnSeen& c = b->seen[k];
      if (c.numeric && !cell.empty() && !is_number_at(cell)) c.numeric = false;
      c.longest = std::max(c.longest, cell.size());
      if (cell.size() > MAX_FIELD && c.long_row == 0) {
        c.long_row = r;
        c.long_size = cell.size();
      }
    }
    return true;
  });
}

// The second pass over one block: its records encoded one after another.
struct BlockRecords {
  size_t rows = 0;
  std::string bytes;
  size_t fault_row = 0;  // the first record with a value that does not fit (from 1), or 0
  size_t fault_column = 0;
  std::string fault;
};

// encode on a cell where it lies: true, or false with *why.
bool encode_view(std::string_view cell, const TmkColumn& c, uint8_t* field, std::string* why) {
  if (c.type == 'S') {
    if (int(cell.size()) > c.width) {
      *why = "the text \"" + std::string(cell) + "\" is " + std::to_string(cell.size()) +
             " bytes long, type " + type_text(c) + " holds " + std::to_string(c.width);
      return false;
    }
    tmk_encode_text(cell, c, field);
    return true;
  }
  if (cell.empty()) {
    tmk_encode_missing(c, field);
    return true;
  }
  double x;
  if (!number_at(cell, &x)) {
    *why = "\"" + std::string(cell) + "\" is not a number";
    return false;
  }
  if (c.type == '8' && x != MISSING_VALUE) {  // the usual case, without a text made
    uint8_t bytes[8];
    std::memcpy(bytes, &x, 8);
    if (!data_file_double_missing(bytes)) {
      std::memcpy(field, bytes, 8);
      return true;
    }
  }
  *why = tmk_encode_number(x, c, field);
  if (why->empty()) return true;
  *why = "the value " + std::string(cell) + " " + *why;
  return false;
}

void encode_block(std::string_view text, const std::vector<TmkColumn>& columns, int record_length,
                  const TmkCsvOptions& options, BlockRecords* b) {
  const size_t n = columns.size();
  std::vector<std::string_view> fields;
  std::string scratch;
  const bool ascii = all_ascii(text);
  b->rows = 0;
  b->fault_row = 0;
  b->bytes.clear();
  each_record(text, fields, [&](std::vector<std::string_view>& cells) {
    const size_t r = ++b->rows;
    if (cells.size() != n) {  // the file changed since the first pass
      b->fault_row = r;
      b->fault.clear();
      return false;
    }
    const size_t at_record = b->bytes.size();
    b->bytes.resize(at_record + size_t(record_length));
    uint8_t* field = reinterpret_cast<uint8_t*>(b->bytes.data() + at_record);
    for (size_t k = 0; k < n; ++k) {
      std::string_view cell = cells[k];
      size_t bad = 0;
      if (!stored_cell(&cell, options, ascii, &scratch, &bad)) {
        b->fault_row = r;
        b->fault.clear();
        return false;
      }
      if (!encode_view(cell, columns[k], field, &b->fault)) {
        b->fault_row = r;
        b->fault_column = k;
        return false;
      }
      field += columns[k].width;
    }
    return true;
  });
}

// Runs work(i) for i from 0 to count - 1, in threads of their own but the
// first, which the calling thread runs.
template <typename Work>
void in_threads(size_t count, Work&& work) {
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < count; ++i) threads.emplace_back(work, i);
  } catch (const std::system_error&) {
    for (size_t i = threads.size() + 1; i < count; ++i) work(i);  // no thread to be had
  }
  if (count > 0) work(0);
  for (std::thread& t : threads) t.join();
}

// Reads the blocks of the file, threads at a time, and gives each batch to
// batch(blocks, count) in file order; false when the file could not be read.
template <typename Batch>
bool each_batch(FILE* in, size_t threads, Batch&& batch) {
  std::rewind(in);
  LineBlocks reader;
  reader.in = in;
  std::vector<std::string> blocks(threads);
  for (;;) {
    size_t count = 0;
    while (count < threads && reader.next(&blocks[count])) ++count;
    if (reader.failed || reader.too_long) return false;
    if (count == 0) return true;
    if (!batch(blocks, count)) return true;
    if (count < threads) return true;
  }
}

}  // namespace

std::string tmk_import_csv_blocks(FILE* in, const TmkCsvOptions& options,
                                  const std::string& out_path, std::vector<TmkRenamed>* renamed,
                                  bool* taken) {
  *taken = false;
  if (renamed) renamed->clear();
  if (options.codes_all || !options.codes.empty()) return "";  // codes: the record reader
  const size_t threads = size_t(tabstat_threads());
  // the first pass: the names row, then what every block holds
  CsvScan scan;
  size_t n = 0;
  bool names_read = false, quoted = false;
  size_t length_row = 0, length_fields = 0, text_row = 0, text_column = 0, text_bad = 0;
  std::string text;
  std::vector<BlockScan> found(threads);
  const bool read = each_batch(in, threads, [&](std::vector<std::string>& blocks, size_t count) {
    if (!names_read) {
      std::string& first = blocks[0];
      if (first.find('"') != std::string::npos) {
        quoted = true;
        return false;
      }
      std::vector<std::string_view> fields;
      size_t names_end = first.size();
      each_record(first, fields, [&](std::vector<std::string_view>& cells) {
        for (std::string_view cell : cells) scan.source_names.emplace_back(cell);
        const size_t line_end = first.find_first_of("\r\n");
        names_end = line_end == std::string::npos ? first.size() : line_end + 1;
        if (line_end != std::string::npos && first[line_end] == '\r' &&
            line_end + 1 < first.size() && first[line_end + 1] == '\n')
          ++names_end;
        return false;
      });
      first.erase(0, names_end);
      names_read = true;
      n = scan.source_names.size();
      scan.seen.assign(n, {});
    }
    in_threads(count, [&](size_t i) { scan_block(blocks[i], n, options, &found[i]); });
    for (size_t i = 0; i < count; ++i) {
      const BlockScan& b = found[i];
      if (b.quoted || b.beyond) {
        quoted = true;
        return false;
      }
      if (length_row == 0 && b.length_row != 0) {
        length_row = scan.rows + b.length_row;
        length_fields = b.length_fields;
      }
      if (text_row == 0 && b.text_row != 0) {
        text_row = scan.rows + b.text_row;
        text_column = b.text_column;
        text_bad = b.text_bad;
        text = b.text;
      }
      for (size_t k = 0; k < n; ++k) {
        ColumnSeen& c = scan.seen[k];
        const ColumnSeen& s = b.seen[k];
        c.numeric = c.numeric && s.numeric;
        c.longest = std::max(c.longest, s.longest);
        if (c.long_row == 0 && s.long_row != 0) {
          c.long_row = scan.rows + s.long_row;
          c.long_size = s.long_size;
        }
      }
      scan.rows += b.rows;
    }
    return true;
  });
  if (!read || quoted || !names_read) return "";  // the reader of csv.h reads it
  *taken = true;
  if (length_row != 0)
    return "row " + std::to_string(length_row + 1) + " has " + std::to_string(length_fields) +
           " fields, the names row " + std::to_string(n);
  if (n > MAX_COLUMNS) return TOO_MANY_COLUMNS;
  std::set<std::string> seen_names;
  for (const std::string& name : scan.source_names)
    if (!tmk_blank_name(name) && !seen_names.insert(name).second)
      return "two columns are named " + name;
  if (text_row != 0)
    return "row " + std::to_string(text_row + 1) + ", column " +
           column_named(scan.source_names, text_column) + ": the text \"" + text +
           "\" has a character at byte " + std::to_string(text_bad + 1) +
           " that is not Latin-1 (or is not UTF-8); --encoding bytes keeps the bytes as they are";

  // the names, the types and the head, as tmk_import_csv_from makes them
  CsvLayout layout;
  std::string why = lay_out_csv(options, &scan, &layout);
  if (!why.empty()) return why;
  const std::vector<TmkColumn>& columns = layout.columns;
  const int record_length = layout.record_length;
  const std::string& head = layout.head;

  // the second pass: the blocks encoded in threads, written in file order
  std::string value_why;
  why = tmk_replace_file(out_path, [&](FILE* out) {
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
    std::vector<BlockRecords> made(threads);
    size_t rows = 0;
    bool first = true, ok = true;
    const bool again = each_batch(in, threads, [&](std::vector<std::string>& blocks, size_t count) {
      if (first) {  // the names row
        const size_t line_end = blocks[0].find_first_of("\r\n");
        size_t names_end = line_end == std::string::npos ? blocks[0].size() : line_end + 1;
        if (line_end != std::string::npos && blocks[0][line_end] == '\r' &&
            line_end + 1 < blocks[0].size() && blocks[0][line_end + 1] == '\n')
          ++names_end;
        blocks[0].erase(0, names_end);
        first = false;
      }
      in_threads(count, [&](size_t i) {
        encode_block(blocks[i], columns, record_length, options, &made[i]);
      });
      for (size_t i = 0; i < count; ++i) {
        const BlockRecords& b = made[i];
        if (b.fault_row != 0) {
          value_why = b.fault.empty() ? "the CSV changed while it was read"
                                      : at(rows + b.fault_row - 1,
                                           column_named(scan.source_names, b.fault_column)) +
                                            b.fault;
          ok = false;
          return false;
        }
        if (std::fwrite(b.bytes.data(), 1, b.bytes.size(), out) != b.bytes.size()) {
          ok = false;
          return false;
        }
        rows += b.rows;
      }
      return true;
    });
    if (ok && (!again || rows != scan.rows)) {
      value_why = "the CSV changed while it was read";
      ok = false;
    }
    return ok;
  });
  if (!value_why.empty()) return value_why;
  if (why.empty() && renamed) *renamed = layout.shortened;
  return why;
}
