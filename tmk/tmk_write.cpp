// tmk_write.cpp - writes data files from CSV text (see tmk_write.h).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "data/data_file_format.h"
#include "data/dataset.h"
#include "hostsim/latin1.h"
#include "hostsim/replace_file.h"
#include "text/text.h"
#include "tmk/csv.h"
#include "tmk/tmk_names.h"
#include "tmk/tmk_write.h"

namespace {

constexpr int NAME_WIDTH = DATA_FILE_USUAL_NAME_WIDTH;

std::string type_text(const TmkColumn& c) {
  return c.type == 'S' ? "S" + std::to_string(c.width) : std::string(1, c.type);
}

std::string at(size_t row, const TmkColumn& c) {
  return "row " + std::to_string(row + 2) + ", column " + c.name + ": ";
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

// Chooses the type of every column without an option: "8" when every
// non-empty cell is a number, otherwise "S" as wide as the longest text; a
// bare "S" option (width 0) also takes the longest text's width.
std::string choose_types(std::vector<TmkColumn>& columns, const std::vector<bool>& chosen,
                         const std::vector<std::vector<std::string>>& rows) {
  for (size_t k = 0; k < columns.size(); ++k) {
    TmkColumn& c = columns[k];
    if (chosen[k] && c.width > 0) continue;
    bool numeric = !chosen[k];
    size_t longest = 1;
    for (size_t r = 0; r < rows.size(); ++r) {
      double x;
      const std::string& cell = rows[r][k];
      if (numeric && !cell.empty() && !csv_number(cell, &x)) numeric = false;
      longest = std::max(longest, cell.size());
    }
    if (numeric) {
      c.type = '8';
      c.width = 8;
      continue;
    }
    c.type = 'S';
    if (longest > 255)
      for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r][k].size() > 255)
          return at(r, c) + "a text of " + std::to_string(rows[r][k].size()) +
                 " bytes is longer than a field can be (255)";
    c.width = int(longest);
  }
  return "";
}

// The texts of one row (row 1: the names) from UTF-8 to Latin-1; "" or
// which text cannot be.
std::string to_latin1(std::vector<std::string>* texts, size_t row,
                      const std::vector<std::string>& source_names) {
  for (size_t k = 0; k < texts->size(); ++k) {
    std::string& text = (*texts)[k];
    std::string converted;
    size_t bad = 0;
    if (latin1_from_utf8(text, &converted, &bad)) {
      text = std::move(converted);
      continue;
    }
    const std::string where = row == 0
                                  ? "row 1 (the names), column " + std::to_string(k + 1)
                                  : "row " + std::to_string(row) + ", column " + source_names[k];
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

std::string tmk_check_columns(const std::vector<TmkColumn>& columns, int* record_length) {
  if (columns.empty()) return "there are no columns";
  if (columns.size() > 32767) return "there are more than 32767 columns";
  int64_t length = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    const TmkColumn& c = columns[k];
    if (c.name.empty()) return "column " + std::to_string(k + 1) + " has no name";
    if (c.name.size() > NAME_WIDTH)
      return "column " + std::to_string(k + 1) + ": the name \"" + c.name + "\" is longer than " +
             std::to_string(NAME_WIDTH) + " characters";
    for (size_t j = 0; j < k; ++j)
      if (columns[j].name == c.name) return "two columns are named " + c.name;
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

std::string tmk_write_table(const std::vector<TmkColumn>& columns,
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
      if (!why.empty()) return at(r, columns[k]) + why;
    }
  }
  return write_file(columns, rows, record_length, text_lines, out_path);
}

std::string tmk_apply_type_options(const std::vector<std::string>& options,
                                   std::vector<TmkColumn>& columns, std::vector<bool>& chosen) {
  for (const std::string& option : options) {
    size_t eq = option.rfind('=');
    if (eq == std::string::npos || eq == 0)
      return "type option \"" + option + "\": write it as NAME=T (T: 1, 2, 4, 8, S or Sn)";
    std::string name = option.substr(0, eq), t = option.substr(eq + 1);
    size_t k = 0;
    while (k < columns.size() && columns[k].name != name) ++k;
    if (k == columns.size()) return "type option \"" + option + "\": no column is named " + name;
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
          return "type option \"" + option + "\": a text width must be 1 to 255";
        c.width = int(n);
      }
    } else {
      return "type option \"" + option + "\": the type must be 1, 2, 4, 8, S or Sn";
    }
    chosen[k] = true;
    if (c.width < 0) c.width = 0;  // a bare "S" takes its width from the texts
  }
  return "";
}

std::string tmk_import_csv(const std::string& csv_text, const TmkCsvOptions& options,
                           const std::string& out_path, std::vector<TmkRenamed>* renamed) {
  if (renamed) renamed->clear();
  std::vector<CsvRecord> records;
  std::string why = csv_parse(csv_text, &records);
  if (!why.empty()) return "bad CSV: " + why;
  if (records.empty()) return "bad CSV: there is no row of names";
  const std::vector<std::string> source_names = records[0];
  records.erase(records.begin());
  for (size_t r = 0; r < records.size(); ++r)
    if (records[r].size() != source_names.size())
      return "row " + std::to_string(r + 2) + " has " + std::to_string(records[r].size()) +
             " fields, the names row " + std::to_string(source_names.size());
  for (size_t k = 0; k < source_names.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (source_names[j] == source_names[k]) return "two columns are named " + source_names[k];
  // Missing texts first (they are compared as written), then the encoding.
  // A cell of blanks only is missing too (a text field holds it as missing).
  for (CsvRecord& record : records)
    for (std::string& cell : record) {
      if (cell.find_first_not_of(' ') == std::string::npos) cell.clear();
      for (const std::string& missing : options.missing_texts)
        if (cell == missing) cell.clear();
    }
  std::vector<std::string> names = source_names;
  if (options.from_utf8) {
    why = to_latin1(&names, 0, source_names);
    for (size_t r = 0; why.empty() && r < records.size(); ++r)
      why = to_latin1(&records[r], r + 2, source_names);
    if (!why.empty()) return why;
  }
  std::vector<TmkRenamed> shortened;
  names = tmk_short_names(names, &shortened);
  std::vector<TmkColumn> columns(names.size());
  for (size_t k = 0; k < columns.size(); ++k) columns[k].name = names[k];
  std::vector<bool> chosen(columns.size(), false);
  why = tmk_apply_type_options(file_names(options.types, source_names, names), columns, chosen);
  if (!why.empty()) return why;
  why = choose_types(columns, chosen, records);
  if (!why.empty()) return why;
  std::vector<std::string> text_lines;
  text_lines.reserve(shortened.size());
  for (const TmkRenamed& r : shortened) text_lines.push_back(tmk_name_line(r));
  why = tmk_write_table(columns, records, out_path, text_lines);
  if (why.empty() && renamed) *renamed = shortened;
  return why;
}

std::string tmk_write_csv(const std::string& csv_text, const std::vector<std::string>& type_options,
                          const std::string& out_path) {
  TmkCsvOptions options;
  options.types = type_options;
  return tmk_import_csv(csv_text, options, out_path, nullptr);
}
