// matrix_file.cpp - a matrix file read as a data set.
//
// The file's layout is in matrix_file_format.h.  Rows are observations;
// variable 0 is CASE, the row label, and variable k is column k.  The open
// checks that every offset the loads can reach lies inside the file; loads
// are then served from a window of file bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/data_layer.h"
#include "data/matrix_file_format.h"
#include "data/record.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr int HEADER_BYTES = MATRIX_FILE_HEADER_BYTES;
constexpr int LABEL_BYTES = MATRIX_FILE_LABEL_BYTES;
constexpr int64_t MAX_OFFSET = MATRIX_FILE_MAX_BYTES;
constexpr int64_t MAX_COLUMNS = MATRIX_FILE_MAX_COLUMNS;
constexpr int32_t WINDOW_BYTES = 64 * 1024;

struct MatrixHeader {
  int64_t rows, cols, label_offset, rows_offset;
};

// Reads and checks the header.  False when the file is no matrix file or
// its numbers cannot be true for a file of that length.
bool read_header(FILE* stream, int64_t file_length, MatrixHeader* h) {
  char header[HEADER_BYTES + 1];
  size_t got = std::fread(header, 1, HEADER_BYTES, stream);
  header[got] = '\0';
  MatrixFileHeader f;
  if (!matrix_file_header_decode(header, &f)) return false;
  if (f.last != 0 || f.label_bytes != LABEL_BYTES) return false;
  if (f.rows < 0 || f.cols < 0 || f.blocks < 0 || f.width < 0 || f.cols > MAX_COLUMNS) return false;
  int64_t label_offset = matrix_file_label_offset(f);
  int64_t rows_offset = matrix_file_rows_offset(f);
  int64_t labels_end = label_offset + f.cols * LABEL_BYTES;
  int64_t end = rows_offset + f.rows * matrix_file_row_bytes(f);
  int64_t limit = std::min(MAX_OFFSET, file_length);
  if (label_offset > limit || rows_offset > limit || labels_end > limit || end > limit) return false;
  *h = MatrixHeader{f.rows, f.cols, label_offset, rows_offset};
  return true;
}

// Reads 8 bytes at the offset; bytes past the end of the file read as 255.
void read_at(FILE* stream, int64_t offset, unsigned char* bytes) {
  std::memset(bytes, 255, LABEL_BYTES);
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0) {
    size_t got = std::fread(bytes, 1, LABEL_BYTES, stream);
    if (got < LABEL_BYTES) std::memset(bytes + got, 255, LABEL_BYTES - got);
  }
}

// Fills the window with the file's bytes from offset on (bytes past the end
// of the file as 255).
void fill_window(MATRIX_FILE* mf, int64_t offset) {
  mf->window_start = offset;
  size_t got = 0;
  if (offset >= 0 && std::fseek(mf->stream, static_cast<long>(offset), SEEK_SET) == 0) {
    got = std::fread(mf->window, 1, static_cast<size_t>(mf->window_capacity), mf->stream);
    if (got < static_cast<size_t>(mf->window_capacity)) std::clearerr(mf->stream);
  }
  std::memset(mf->window + got, 255, static_cast<size_t>(mf->window_capacity) - got);
  mf->window_length = mf->window_capacity;
}

// The same through the matrix's window: a load outside the window reads a
// new window that starts at the load's offset.
void load_bytes(MATRIX_FILE* mf, int64_t offset, unsigned char* bytes) {
  if (mf->window == nullptr || offset < 0) {
    read_at(mf->stream, offset, bytes);
    return;
  }
  int64_t from = offset - mf->window_start;
  if (from < 0 || from + LABEL_BYTES > mf->window_length) {
    fill_window(mf, offset);
    from = 0;
  }
  std::memcpy(bytes, mf->window + from, LABEL_BYTES);
}

// A column label with its blanks (and any zero bytes) removed, filled out
// with blanks to 8 characters.
void hold_label(const unsigned char* bytes, char* held) {
  int k = 0;
  for (int i = 0; i < LABEL_BYTES; ++i) {
    if (bytes[i] != ' ' && bytes[i] != '\0') held[k++] = static_cast<char>(bytes[i]);
  }
  while (k < LABEL_BYTES) held[k++] = ' ';
  held[LABEL_BYTES] = '\0';
}

int64_t stream_length(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  long length = std::ftell(stream);
  std::rewind(stream);
  return length;
}

// The data set of an open matrix file of header h and file_length bytes:
// its variable tables in block (of vars variables), its window.
void take_tables(FILE* stream, const MatrixHeader& h, int64_t file_length, char* block, size_t vars,
                 const std::string& path, DATA_SET* ds) {
  const VarTables tables = var_tables_in(block, 0, vars, LABEL_BYTES);
  std::memcpy(tables.var_names[0], "CASE    ", LABEL_BYTES + 1);
  for (size_t k = 0; k < vars; ++k) {
    if (k > 0) {
      unsigned char bytes[LABEL_BYTES];
      read_at(stream, h.label_offset + static_cast<int64_t>(k - 1) * LABEL_BYTES, bytes);
      hold_label(bytes, tables.var_names[k]);
    }
    std::memcpy(tables.var_types[k], k == 0 ? "SA--" : "8A- ", 5);
    tables.field_length[k] = LABEL_BYTES;
    if (k > 0) tables.active_vars[k - 1] = static_cast<int16_t>(k);
  }

  ds->matrix.stream = stream;
  std::snprintf(ds->matrix.path, sizeof ds->matrix.path, "%s", path.c_str());
  ds->matrix.label_offset = static_cast<int32_t>(h.label_offset);
  ds->matrix.rows_offset = static_cast<int32_t>(h.rows_offset);
  ds->matrix.file_length = file_length;
  // room for a row at least, so that rows can be given as records
  const auto window_bytes = static_cast<int32_t>(
      std::max<int64_t>(WINDOW_BYTES, static_cast<int64_t>(vars) * LABEL_BYTES));
  ds->matrix.window = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(window_bytes)));
  ds->matrix.window_capacity = ds->matrix.window != nullptr ? window_bytes : 0;
  data_set_fill(ds, KIND_MATRIX_FILE, block, static_cast<int>(vars), static_cast<int32_t>(h.rows),
                static_cast<int>(h.cols), tables);
}

// A report of the open kept in *failure, formatted as the error report
// formats it (its leading new-line included in the 255 characters).  -1.
int failed(DataFailure* failure, const char* format, const std::string& path) {
  char text[LINE_BYTES];
  std::snprintf(text, sizeof text, format, path.c_str());
  *failure = DataFailure{0, false, text + 1};
  return -1;
}

// The open of the matrix file at path (not opened at all unless openable):
// 1, or -1 with the report in *failure.
int open_matrix(const std::string& path, bool openable, DATA_SET* ds, DataFailure* failure) {
  std::memset(ds, 0, sizeof *ds);
  FILE* stream = openable ? open_file_any_case(path.c_str(), "rb") : nullptr;
  if (stream == nullptr) return failed(failure, "\nMatrix file %s not found!", path);
  MatrixHeader h{};
  int64_t file_length = stream_length(stream);
  if (file_length < 0 || !read_header(stream, file_length, &h)) {
    std::fclose(stream);
    return failed(failure, "\n%s is not a (suitable) matrix file!", path);
  }
  size_t vars = static_cast<size_t>(h.cols) + 1;
  char* block = static_cast<char*>(std::malloc(var_tables_bytes(0, vars, LABEL_BYTES)));
  if (block == nullptr) {
    std::fclose(stream);
    *failure = DataFailure{0, true, DATA_NO_MEMORY};
    return -1;
  }
  take_tables(stream, h, file_length, block, vars, path, ds);
  return 1;
}

}  // namespace

int matrix_open(const char* name, DATA_SET* ds) {
  std::string path = std::strchr(name, ':') != nullptr
                         ? std::string(name)
                         : std::string(data_path ? data_path : "") + name;
  DataFailure failure;
  const bool fits = path.size() < static_cast<size_t>(DATA_PATH_BYTES);
  if (open_matrix(path, fits, ds, &failure) > 0) return 1;
  return data_failure_report(failure, "FILE OPEN");
}

int matrix_open_at(const char* path, DATA_SET* ds, DataFailure* failure) {
  return open_matrix(path, true, ds, failure);
}

void matrix_load(DATA_SET* ds, int32_t obs, int var, double* out) {
  int64_t offset = ds->matrix.rows_offset +
                   ((static_cast<int64_t>(obs) - 1) * ds->var_count + var) * 8;
  unsigned char bytes[LABEL_BYTES];
  load_bytes(&ds->matrix, offset, bytes);
  if (var == 0) {
    *out = data_label_value(bytes);
  } else {
    std::memcpy(out, bytes, sizeof(double));
  }
}

void matrix_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out) {
  if (var != 0) {
    error_report("\nOnly CASE to be used as string variable!");
    return;
  }
  int64_t offset =
      ds->matrix.rows_offset + (static_cast<int64_t>(obs) - 1) * ds->var_count * 8;
  load_bytes(&ds->matrix, offset, reinterpret_cast<unsigned char*>(out));
  out[LABEL_BYTES] = '\0';
}

int32_t matrix_row_bytes(const DATA_SET* ds) { return ds->var_count * LABEL_BYTES; }

bool matrix_has_records(const DATA_SET* ds) {
  return ds->matrix.window != nullptr && matrix_row_bytes(ds) <= ds->matrix.window_capacity;
}

const uint8_t* matrix_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got) {
  *got = 1;
  if (!matrix_has_records(ds)) return nullptr;
  MATRIX_FILE* mf = &ds->matrix;
  const int32_t length = matrix_row_bytes(ds);
  const int32_t fit = mf->window_capacity / length;
  *got = count < 1 ? 1 : count < fit ? count : fit;
  const int64_t offset = mf->rows_offset + (static_cast<int64_t>(obs) - 1) * length;
  const int64_t from = offset - mf->window_start;
  if (offset < 0 || from < 0 || from + int64_t{*got} * length > mf->window_length) {
    fill_window(mf, offset);
    return mf->window;
  }
  return mf->window + from;
}

double data_label_value(const uint8_t* p) {
  char label[LABEL_BYTES + 1];
  std::memcpy(label, p, LABEL_BYTES);
  label[LABEL_BYTES] = '\0';
  return text_decimal_prefix(label);
}

void matrix_close(DATA_SET* ds) {
  if (ds->matrix.stream != nullptr) std::fclose(ds->matrix.stream);
  std::free(ds->matrix.window);
  ds->matrix = MATRIX_FILE{};
}
