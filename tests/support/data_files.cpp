// data_files.cpp - small data files for tests and benches (data_files.h).
#include "tests/support/data_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "tmk/csv/csv.h"
#include "tmk/csv/csv_import.h"

// Makes small data files by two routes. CSV text goes to the CSV import as a callable that builds
// a reader over it on request. A table of cells is checked in full first, columns, then row count,
// then cells, and encoded again while it is written, so a value that does not fit is reported
// before tmk_replace_file is called. Reasons travel up as text, empty for success.
std::string tmk_write_csv(const std::string& csv_text, const std::vector<std::string>& type_options,
                          const std::string& out_path) {
  TmkCsvOptions options;
  options.types = type_options;
  return tmk_import_csv_from([&] { return csv_reader(csv_text); }, options, out_path, nullptr);
}

namespace {

// Every cell checked against its column: "" or why one does not fit.
std::string check_cells(const std::vector<TmkColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows) {
  // Scratch space: each cell overwrites the last one's bytes, as only the reason returned by
  // tmk_encode_cell matters here.
  uint8_t field[DATA_FILE_MAX_FIELD];
  for (size_t r = 0; r < rows.size(); ++r) {
    // The names row counts as row 1, so rows[0] is reported as row 2. The sizes must match before
    // the loop below indexes the row by column.
    if (rows[r].size() != columns.size())
      return "row " + std::to_string(r + 2) + " has " + std::to_string(rows[r].size()) +
             " fields, the names row " + std::to_string(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      const std::string why = tmk_encode_cell(rows[r][k], columns[k], field);
      if (!why.empty()) return csv_value_at(r, columns[k].name) + why;
    }
  }
  return "";
}

// The checked table written: "" or why not.
std::string write_checked_table(const std::vector<TmkColumn>& columns,
                                const std::vector<std::vector<std::string>>& rows,
                                const std::string& out_path,
                                const std::vector<std::string>& text_lines) {
  int record_length = 0;
  std::string why = tmk_check_columns(columns, &record_length);
  if (!why.empty()) return why;
  if (rows.size() > size_t(INT32_MAX)) return "there are too many rows";
  why = check_cells(columns, rows);
  if (!why.empty()) return why;
  std::string head;
  why = tmk_file_head(columns, text_lines, int64_t(rows.size()), &head);
  if (!why.empty()) return why;
  return tmk_replace_file(out_path, [&](FILE* out) {
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    // One buffer serves all records, with fields back to back: for widths 8 and 4 the second cell
    // starts at byte 8. The widths must add up to record_length, or field would run past the
    // buffer.
    std::string record(size_t(record_length), '\0');
    for (size_t r = 0; ok && r < rows.size(); ++r) {
      uint8_t* field = reinterpret_cast<uint8_t*>(record.data());
      for (size_t k = 0; k < columns.size(); ++k) {
        tmk_encode_cell(rows[r][k], columns[k], field);  // checked before
        field += columns[k].width;
      }
      ok = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    }
    return ok;
  });
}

}  // namespace

ToolResult tmk_write_table(const std::vector<TmkColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::string& out_path,
                           const std::vector<std::string>& text_lines) {
  const std::string why = write_checked_table(columns, rows, out_path, text_lines);
  if (why.empty()) return {};
  return tool_failure(TOOL_FAILED, why);
}
