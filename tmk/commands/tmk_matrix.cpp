// tmk_matrix.cpp - "tmk matrix CSV MATFILE": a matrix file made from a CSV
// whose first row holds the column labels (its first cell is ignored) and
// whose first column holds the row labels; and tmk_info_matrix, which shows
// what a matrix file holds as the reading side sees it.
//
// The file written (matrix_file_format.h): no skipped blocks, the column
// labels 8 bytes each (W = 8), then per row 8 bytes of row label and the
// doubles.  Labels are read as UTF-8 and kept in Latin-1, as data files keep
// their texts, and shown in UTF-8 again.  Nothing is written unless
// every cell is sound: the file goes to a temporary file beside MATFILE and
// is renamed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "data/matrix_file_format.h"
#include "tmk/csv/csv.h"
#include "tmk/commands/tmk.h"
#include "tmk/import/tmk_write.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr size_t LABEL_BYTES = MATRIX_FILE_LABEL_BYTES;
constexpr size_t MAX_COLUMNS = MATRIX_FILE_MAX_COLUMNS;
constexpr int64_t MAX_FILE_BYTES = MATRIX_FILE_MAX_BYTES;

std::string label_bytes(const std::string& label) {
  std::string out = label;
  out.resize(LABEL_BYTES, ' ');
  return out;
}

// A label of the CSV (UTF-8) as the matrix file holds it (Latin-1, as the
// modules read it): "" or why it cannot be.
std::string stored_label(const std::string& where, std::string* label) {
  std::string stored;
  if (tmk_stored(*label, &stored)) {
    *label = std::move(stored);
    return "";
  }
  return where + ": the label \"" + *label +
         "\" has a character that is not Latin-1 (or is not UTF-8)";
}

std::string cell_name(size_t row, size_t column, const CsvRecord& labels) {
  std::string name = "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
  if (column > 0 && column < labels.size() && !labels[column].empty())
    name += " (" + tmk_shown(labels[column], true) + ")";  // labels are Latin-1 here
  return name;
}

// Builds the file's bytes from the records; "" or the reason it cannot be.
std::string matrix_bytes(std::vector<CsvRecord> records, std::string* out) {
  std::vector<size_t> rows;  // indices of the data records; blank lines are passed over
  for (size_t r = 1; r < records.size(); ++r)
    if (!(records[r].size() == 1 && records[r][0].empty())) rows.push_back(r);
  if (records.empty()) return "there is no row of column labels";
  CsvRecord& labels = records[0];
  const size_t cols = labels.size() - 1;
  if (cols > MAX_COLUMNS) return "more than " + std::to_string(MAX_COLUMNS) + " columns";
  for (size_t k = 1; k <= cols; ++k) {
    std::string why = stored_label("row 1, column " + std::to_string(k + 1), &labels[k]);
    if (!why.empty()) return why;
    if (labels[k].size() > LABEL_BYTES)
      return "row 1, column " + std::to_string(k + 1) + ": the label \"" +
             tmk_shown(labels[k], true) + "\" is longer than 8 characters";
  }
  MatrixFileHeader header;
  header.rows = int64_t(rows.size());
  header.cols = int64_t(cols);
  int64_t total = matrix_file_rows_offset(header) + header.rows * matrix_file_row_bytes(header);
  if (total > MAX_FILE_BYTES) return "the matrix needs more than 2 GB";

  std::string bytes = matrix_file_header_encode(header);
  for (size_t k = 1; k <= cols; ++k) bytes += label_bytes(labels[k]);
  for (size_t r : rows) {
    CsvRecord& record = records[r];
    if (record.size() != cols + 1)
      return "row " + std::to_string(r + 1) + " has " + std::to_string(record.size()) +
             " fields, the labels row " + std::to_string(cols + 1);
    std::string why = stored_label(cell_name(r, 0, labels), &record[0]);
    if (!why.empty()) return why;
    if (record[0].size() > LABEL_BYTES)
      return cell_name(r, 0, labels) + ": the row label \"" + tmk_shown(record[0], true) +
             "\" is longer than 8 characters";
    bytes += label_bytes(record[0]);
    for (size_t k = 1; k <= cols; ++k) {
      double value = 0;
      if (!csv_number(record[k], &value))
        return cell_name(r, k, labels) + ": \"" + record[k] + "\" is not a number";
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  *out = std::move(bytes);
  return "";
}

}  // namespace

int tmk_matrix(int argc, char** argv) {
  if (argc != 2 || !tmk_names_a_file(argv[1])) {
    std::fputs("usage: tmk matrix CSV MATFILE\n", stderr);
    return TOOL_BAD_INPUT;
  }
  std::string text;
  if (const int status = tmk_report("matrix", tmk_read_file(argv[0], &text))) return status;
  std::vector<CsvRecord> records;
  std::string why = csv_parse(text, &records);
  if (!why.empty()) why = "bad CSV: " + why;
  std::string bytes;
  if (why.empty()) why = matrix_bytes(records, &bytes);
  if (why.empty()) {
    why = tmk_replace_file(argv[1], [&bytes](FILE* out) {
      return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    });
  }
  if (!why.empty()) {
    std::fprintf(stderr, "tmk matrix: %s: %s\n", argv[0], why.c_str());
    return TOOL_FAILED;
  }
  return 0;
}

int tmk_info_matrix(const char* path) {
  std::string name = path;
  if (name.size() > 255) {
    std::fprintf(stderr, "tmk info: the name %s is too long\n", path);
    return TOOL_FAILED;
  }
  DATA_SET ds{};
  DataFailure failure;
  if (matrix_open_at(name.c_str(), &ds, &failure) < 0) {  // any fault of a matrix file: status 1
    tmk_report("info", tmk_data_failure(failure));
    return TOOL_FAILED;
  }
  const MATRIX_FILE& mf = ds.matrix;
  int cols = ds.var_count - 1;
  std::printf("file: %s (matrix file)\n", path);
  std::printf("rows: %d\ncolumns: %d\n", static_cast<int>(ds.obs_count), cols);
  std::printf("skipped_blocks: %d\n",
              static_cast<int>(mf.label_offset / MATRIX_FILE_HEADER_BYTES - 1));
  std::printf("label_offset: %d\nrows_offset: %d\n", static_cast<int>(mf.label_offset),
              static_cast<int>(mf.rows_offset));
  std::printf("%-5s %-8s %-6s %s\n", "var", "name", "type", "active");
  for (int i = 0; i < ds.var_count; ++i) {
    std::printf("%-5d %s %-6s %s\n", i, tmk_shown_padded(tmk_trimmed(ds.var_names[i]), 8).c_str(),
                tmk_trimmed(ds.var_types[i]).c_str(), i == 0 ? "no (row label)" : "yes");
  }
  std::printf("row labels:");
  int32_t shown = std::min<int32_t>(ds.obs_count, 20);
  for (int32_t j = 1; j <= shown; ++j) {
    char label[MATRIX_FILE_LABEL_BYTES + 1] = "";  // a row label and its NUL
    matrix_alpha_load(&ds, j, 0, label);
    std::printf(" %s", tmk_shown(tmk_trimmed(label), true).c_str());
  }
  std::printf("%s\n", ds.obs_count > shown ? " ..." : "");
  matrix_close(&ds);
  std::free(ds.owned_block);
  return tmk_report("info", tmk_output_written());
}
