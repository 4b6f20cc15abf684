// data_file.cpp - the data file: open, check, read and write values, close.
//
// A data file is a 64-byte header, text lines, one descriptor per variable
// and fixed-length records, each region found through the header (the
// layout is in data_file_format.h).  Every
// transfer goes through the position cache (position, last_op); reads are
// served from a window of the file read in large blocks, so that the fields
// of consecutive records cost no stream call.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "data/record.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

int64_t data_file_seek_count = 0;

namespace {

constexpr int32_t WINDOW_BYTES = 64 * 1024;
constexpr int64_t TABLE_LIMIT = 65535;  // the largest table the module allocates
constexpr int TYPE_STRING_LIMIT = 255;  // the longest type string a descriptor can mean

// Copies the file's bytes [position, position + count) into out; bytes that
// lie past the end of the file (or before its start) are 255.
void fetch(DATA_FILE* df, uint8_t* out, int64_t count, int64_t position) {
  int64_t skip = position < 0 ? (-position < count ? -position : count) : 0;
  std::memset(out, 255, size_t(skip));
  size_t got = 0;
  if (df->stream && df->write_pending) {
    std::fflush(df->stream);
    df->write_pending = 0;
  }
  // (no stream after a failed reopen: every byte is 255)
  if (df->stream && skip < count && std::fseek(df->stream, long(position + skip), SEEK_SET) == 0) {
    got = std::fread(out + skip, 1, size_t(count - skip), df->stream);
    if (got < size_t(count - skip)) std::clearerr(df->stream);
  }
  std::memset(out + skip + got, 255, size_t(count - skip) - got);
}

// The cache's bookkeeping of a transfer: a seek unless the transfer starts
// where the previous one of the same kind ended.
void note_transfer(DATA_FILE* df, int64_t position, int count, int16_t kind) {
  if (position != df->position || df->last_op != kind) ++data_file_seek_count;
  df->position = int32_t(position + count);
  df->last_op = kind;
}

// The count bytes at position, from the window (refilled when they are not
// all in it).  count is at most WINDOW_BYTES.
const uint8_t* window_bytes(DATA_FILE* df, int count, int64_t position) {
  if (position < df->window_start || position + count > df->window_start + df->window_length) {
    fetch(df, df->window, WINDOW_BYTES, position);
    df->window_start = position;
    df->window_length = WINDOW_BYTES;
  }
  return df->window + (position - df->window_start);
}

// Reads count bytes at position into buffer, with a terminating zero.
void read_at(DATA_FILE* df, char* buffer, int count, int64_t position) {
  if (count < 0) count = 0;
  note_transfer(df, position, count, 2);
  if (count <= WINDOW_BYTES)
    std::memcpy(buffer, window_bytes(df, count, position), size_t(count));
  else
    fetch(df, reinterpret_cast<uint8_t*>(buffer), count, position);
  buffer[count] = 0;
}

void write_at(DATA_FILE* df, const char* bytes, int count, int64_t position) {
  if (count <= 0 || !df->stream) return;
  if (position < 0 || position + count > INT32_MAX) return;  // not addressable
  if (position != df->position || df->last_op != 1) {
    ++data_file_seek_count;
    std::fseek(df->stream, long(position), SEEK_SET);
  }
  std::fwrite(bytes, 1, size_t(count), df->stream);
  df->position = int32_t(position + count);
  df->last_op = 1;
  df->write_pending = 1;
  df->window_length = 0;
}

// The file position of a field, in 64 bits so that no number overflows.
int64_t field_at(const DATA_FILE* df, int32_t obs, int var) {
  return int64_t(df->data_offset) + (int64_t(obs) - 1) * df->record_length +
         df->field_position[var];
}

bool valid_var(const DATA_FILE* df, int var) { return var >= 0 && var < df->var_count; }

// A table of count strings in one allocation: the pointers, then the slots.
char** string_table(int32_t count, int32_t slot) {
  size_t bytes = size_t(count) * (sizeof(char*) + size_t(slot));
  char** table = static_cast<char**>(std::calloc(1, bytes ? bytes : 1));
  if (!table) return nullptr;
  char* text = reinterpret_cast<char*>(table + count);
  for (int32_t i = 0; i < count; ++i) table[i] = text + size_t(i) * size_t(slot);
  return table;
}

// The bytes of a table of count type strings with their pointers.
int64_t type_table_bytes(const DATA_FILE* df, int32_t count) {
  return int64_t(count) * (df->descriptor_head - 3 + 4);
}

// What the header says must be possible: counts, offsets and widths that are
// not negative, a descriptor with room for position and length, every region
// addressable with 32-bit positions, and a text table of sound size.  A type
// table too large for memory is the memory failure (variable_tables_fit),
// except when its strings are longer than any line the module holds: such a
// descriptor head is no true one.
bool header_sound(const DATA_FILE* df, int32_t count, int with_text) {
  if (df->record_length < 0 || df->slot_count < 0 || df->var_count < 0 || df->obs_count < 0 ||
      df->name_width < 0 || df->descriptor_head < 4 || df->text_count < 0 ||
      df->text_width < 0 || df->text_offset < 0 || df->var_offset < 0 || df->data_offset < 0)
    return false;
  if (df->var_count > df->slot_count) return false;
  if (df->record_length < 1 && df->obs_count > 0) return false;
  int64_t descriptor = int64_t(df->descriptor_head) + df->name_width;
  if (df->var_offset + int64_t(df->slot_count) * descriptor > INT32_MAX) return false;
  if (df->text_offset + int64_t(df->text_count) * df->text_width > INT32_MAX) return false;
  if (df->data_offset + int64_t(df->obs_count) * df->record_length > INT32_MAX) return false;
  if (df->descriptor_head - 4 > TYPE_STRING_LIMIT && type_table_bytes(df, count) > TABLE_LIMIT)
    return false;
  if (with_text && int64_t(df->text_count) * (df->text_width + 1 + 4) > TABLE_LIMIT) return false;
  return true;
}

// The variable tables of count variables, names of width characters: the
// name table with its pointers and the positions and lengths (the format's
// rule), and the type table, each within the largest table allocated.
bool variable_tables_fit(const DATA_FILE* df, int32_t count, int32_t width) {
  return (int64_t(width) + 1) * count + 4 * int64_t(count) <= TABLE_LIMIT &&
         type_table_bytes(df, count) <= TABLE_LIMIT;
}

// A field must lie inside the record and be wide enough for its type.
bool descriptor_sound(const DATA_FILE* df, int var) {
  int position = df->field_position[var], length = df->field_length[var];
  if (length < 1 || length > 255 || position < 0) return false;
  if (position + length > df->record_length) return false;
  return length >= data_file_storage_width(df->var_types[var][0]);
}

void free_tables(DATA_FILE* df) {
  std::free(df->text_lines);
  std::free(df->var_names);
  std::free(df->field_length);
  std::free(df->var_types);
  std::free(df->field_position);
  std::free(df->record_buffer);
  std::free(df->window);
  df->text_lines = df->var_names = df->var_types = nullptr;
  df->field_length = df->field_position = nullptr;
  df->record_buffer = df->window = nullptr;
}

void close_stream(DATA_FILE* df) {
  if (df->stream) std::fclose(df->stream);
  df->stream = nullptr;
}

// An open that failed: the file closed, its tables freed, and the report it
// makes kept in *failure (code 0: the memory failure).  Returns -1.
int failed(DATA_FILE* df, DataFailure* failure, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int failed(DATA_FILE* df, DataFailure* failure, int code, const char* format, ...) {
  close_stream(df);
  free_tables(df);
  char text[LINE_BYTES];  // cut as the report cuts its message
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *failure = DataFailure{code, code == 0, text};
  return -1;
}

int memory_failure(DATA_FILE* df, DataFailure* failure) {
  return failed(df, failure, 0, "%s", DATA_NO_MEMORY);
}

// The bytes the header says the file holds: the header itself, the text
// lines, the descriptors in use and (with_records) every record; a region of
// nothing needs no bytes, wherever it is said to lie.
int64_t data_file_bytes_needed(const DATA_FILE* df, bool with_records) {
  int64_t needed = DATA_FILE_HEADER_BYTES;
  const auto region = [&needed](int64_t offset, int64_t count, int64_t bytes) {
    if (count > 0 && bytes > 0 && offset + count * bytes > needed) needed = offset + count * bytes;
  };
  region(df->text_offset, df->text_count, df->text_width);
  region(df->var_offset, df->var_count, int64_t(df->descriptor_head) + df->name_width);
  if (with_records) region(df->data_offset, df->obs_count, df->record_length);
  return needed;
}

// The length of the open file: -1 when the stream cannot tell it (a pipe, a
// device), which no data file is.
int64_t stream_length(DATA_FILE* df) {
  if (!df->stream || std::fseek(df->stream, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(df->stream);
  data_file_rewind(df);
  return length;
}

int not_a_data_file(DATA_FILE* df, const char* path, DataFailure* failure) {
  return failed(df, failure, 2, "%s is not a Tamik data file!", path);
}

int cut_off(DATA_FILE* df, const char* path, int64_t length, int64_t needed, DataFailure* failure) {
  return failed(df, failure, 2, DATA_FILE_CUT_OFF, path, (long long)length, (long long)needed);
}

bool all_blanks(const uint8_t* field, int length) {
  return std::memcmp(field, blank_line, size_t(length)) == 0;
}

}  // namespace

// Kept out of line, so that the numeric decodings, inlined into a pass
// (data/record.h), need no work buffer.
[[gnu::noinline]] double data_text_value(const uint8_t* p, int length) {
  if (all_blanks(p, length)) return MISSING_VALUE;
  char text[LINE_BYTES];
  std::memcpy(text, p, size_t(length));
  text[length] = 0;
  return text_decimal_prefix(text);
}

namespace {

void decode(const uint8_t* p, char type, int length, double* out) {
  *out = data_field_number(p, type, length, *out);
}

// x rounded to single precision; values beyond its range become infinity.
float to_single(double x) {
  const double overflow = double(FLT_MAX) + std::ldexp(1.0, 103);  // rounds up to infinity
  if (std::fabs(x) >= overflow) return std::copysign(HUGE_VALF, float(x > 0 ? 1 : -1));
  return float(x);
}

// Reads what the open needs: the text lines, the names, positions, lengths
// and type strings of the descriptors.
void read_tables(DATA_FILE* df, int width, int with_text) {
  const int64_t descriptor = int64_t(df->descriptor_head) + df->name_width;
  char work[LINE_BYTES];
  if (with_text)
    for (int k = 0; k < df->text_count; ++k) {
      data_file_rewind(df);
      read_at(df, df->text_lines[k], df->text_width, df->text_offset + int64_t(k) * df->text_width);
    }
  for (int i = 0; i < df->var_count; ++i) {
    int64_t at = df->var_offset + i * descriptor;
    data_file_rewind(df);
    read_at(df, df->var_names[i], width, at + df->descriptor_head);
    data_file_rewind(df);
    read_at(df, work, 4, at);
    df->field_position[i] = le_get_i16(work + data_file_at::FIELD_POSITION);
    df->field_length[i] = le_get_i16(work + data_file_at::FIELD_LENGTH);
    data_file_rewind(df);
    read_at(df, df->var_types[i], df->descriptor_head - 4, at + int64_t(data_file_at::TYPE_TEXT));
  }
}

// The header's fields into the open file's record.
void take_header(const DataFileHeader& h, DATA_FILE* df) {
  df->record_length = h.record_length;
  df->slot_count = h.slot_count;
  df->var_count = h.var_count;
  df->obs_count = h.obs_count;
  df->name_width = h.name_width;
  df->descriptor_head = h.descriptor_head;
  df->text_count = h.text_count;
  df->text_width = h.text_width;
  df->text_offset = h.text_offset;
  df->var_offset = h.var_offset;
  df->data_offset = h.data_offset;
}

// The tables of count variables with names of width characters, the text
// lines when asked for, and the record buffer; false when memory runs out.
bool allocate_tables(DATA_FILE* df, int32_t count, int32_t width, int with_text) {
  if (with_text && !(df->text_lines = string_table(df->text_count, df->text_width + 1)))
    return false;
  df->var_names = string_table(count, width + 1);
  df->field_position = static_cast<int16_t*>(std::calloc(size_t(count) + 1, sizeof(int16_t)));
  df->field_length = static_cast<int16_t*>(std::calloc(size_t(count) + 1, sizeof(int16_t)));
  df->var_types = string_table(count, df->descriptor_head - 3);
  df->record_buffer = static_cast<uint8_t*>(std::malloc(size_t(df->record_length) + 1));
  return df->var_names && df->field_position && df->field_length && df->var_types &&
         df->record_buffer;
}

}  // namespace

int data_file_path(const char* name, DATA_FILE* df, char* path, int for_update) {
  char work[LINE_BYTES];
  std::snprintf(work, sizeof work, "%s", name);
  constexpr size_t bytes = DATA_PATH_BYTES;
  int n = std::strchr(work, ':') ? std::snprintf(path, bytes, "%s", work)
                                 : std::snprintf(path, bytes, "%s%s", data_path, work);
  if (n < DATA_PATH_BYTES && data_file_needs_extension(path))
    n += std::snprintf(path + n, bytes - size_t(n), "%s", DATA_FILE_EXTENSION.data());
  df->stream = nullptr;
  if (n >= DATA_PATH_BYTES) return -1;  // a path that does not fit is not opened
  df->stream = open_file_any_case(path, for_update ? "r+b" : "rb");
  return df->stream ? 1 : -1;
}

namespace {

// The checks and tables of a data file whose stream is open (df->stream),
// path as the messages name it: 1, or -1 with the report in *failure.
int open_checked(DATA_FILE* df, const char* path, int reserve_all_slots, int full_names,
                 int with_text, DataFailure* failure) {
  df->window = static_cast<uint8_t*>(std::malloc(WINDOW_BYTES));
  if (!df->window) return memory_failure(df, failure);
  df->window_start = 0;
  df->window_length = 0;

  char header[DATA_FILE_HEADER_BYTES + 1];
  read_at(df, header, DATA_FILE_HEADER_BYTES, 0);
  DataFileHeader h;
  if (!data_file_header_decode(header, &h)) return not_a_data_file(df, path, failure);
  take_header(h, df);

  const int32_t count = reserve_all_slots ? df->slot_count : df->var_count;
  const int32_t width = full_names ? df->name_width : 8;
  if (!header_sound(df, count, with_text)) return not_a_data_file(df, path, failure);
  if (!variable_tables_fit(df, count, width)) return memory_failure(df, failure);
  // A file cut off (or a header that claims more than the file holds) is
  // refused before a byte of it is taken for a value: the descriptors and
  // text lines before they are read, the records once the descriptors are
  // known to be sound.
  const int64_t length = stream_length(df);
  if (length < 0) return not_a_data_file(df, path, failure);
  if (length < data_file_bytes_needed(df, false))
    return cut_off(df, path, length, data_file_bytes_needed(df, true), failure);

  if (!allocate_tables(df, count, width, with_text)) return memory_failure(df, failure);

  read_tables(df, width, with_text);
  for (int i = 0; i < df->var_count; ++i)
    if (!descriptor_sound(df, i)) return not_a_data_file(df, path, failure);
  if (length < data_file_bytes_needed(df, true))
    return cut_off(df, path, length, data_file_bytes_needed(df, true), failure);
  return 1;
}

}  // namespace

int data_failure_report(const DataFailure& failure, const char* topic) {
  if (failure.no_memory) {
    report_no_memory();
    return -1;
  }
  if (failure.code != 0)
    return coded_error_report(failure.code, topic, 1, "%s", failure.text.c_str());
  return error_report_f("\n%s", failure.text.c_str());
}

int data_file_open(const char* name, DATA_FILE* df, int reserve_all_slots, int full_names,
                   int with_text, int for_update) {
  char used[LINE_BYTES], path[DATA_PATH_BYTES];
  std::snprintf(used, sizeof used, "%s", data_name_meant(name));
  std::memset(df, 0, sizeof *df);
  if (data_file_path(used, df, path, for_update) < 0)
    return coded_error_report(1, "FILE OPEN", 1, "Cannot open Tamik data file %s!", path);
  std::snprintf(df->path, sizeof df->path, "%s", path);
  std::snprintf(active_data_name, HOST_STRING_BYTES, "%s", used);
  DataFailure failure;
  if (open_checked(df, path, reserve_all_slots, full_names, with_text, &failure) > 0) return 1;
  return data_failure_report(failure, "FILE OPEN");
}

int data_file_open_at(const char* path, DATA_FILE* df, int full_names, int with_text,
                      DataFailure* failure) {
  std::string whole = path;
  if (data_file_needs_extension(path)) whole += DATA_FILE_EXTENSION;
  std::memset(df, 0, sizeof *df);
  df->stream = open_file_any_case(whole.c_str(), "rb");
  if (!df->stream) return failed(df, failure, 1, "Cannot open Tamik data file %s!", whole.c_str());
  std::snprintf(df->path, sizeof df->path, "%s", whole.c_str());
  return open_checked(df, whole.c_str(), 0, full_names, with_text, failure);
}

void data_file_close(DATA_FILE* df) {
  close_stream(df);
  free_tables(df);
}

int data_file_reopen_for_update(const char* name, DATA_FILE* df) {
  char used[LINE_BYTES], path[DATA_PATH_BYTES];
  std::snprintf(used, sizeof used, "%s", data_name_meant(name));
  close_stream(df);
  df->position = 0;
  df->last_op = 0;
  df->window_length = 0;
  df->write_pending = 0;
  if (data_file_path(used, df, path, 1) < 0)
    return coded_error_report(1, "FILE OPEN", 0, "Cannot write to data %s", path);
  std::snprintf(df->path, sizeof df->path, "%s", path);
  return 1;
}

void data_file_rewind(DATA_FILE* df) {
  if (df->stream) std::rewind(df->stream);
  df->position = 0;
  df->last_op = 0;
}

int32_t data_file_read_bytes(DATA_FILE* df, char* buffer, int count, int32_t position) {
  read_at(df, buffer, count, position);
  return position + count;
}

int32_t data_file_write_bytes(DATA_FILE* df, const char* bytes, int count, int32_t position) {
  write_at(df, bytes, count, position);
  return position + count;
}

void data_file_read_value(DATA_FILE* df, int32_t obs, int var, double* out) {
  if (!valid_var(df, var)) return;
  const int length = df->field_length[var];
  const int64_t at = field_at(df, obs, var);
  note_transfer(df, at, length, 2);
  decode(window_bytes(df, length, at), df->var_types[var][0], length, out);
}

const uint8_t* data_file_record(DATA_FILE* df, int32_t obs) {
  const int64_t at = int64_t(df->data_offset) + (int64_t(obs) - 1) * df->record_length;
  note_transfer(df, at, df->record_length, 2);
  return window_bytes(df, df->record_length, at);
}

const uint8_t* data_file_records(DATA_FILE* df, int32_t obs, int32_t count, int32_t* got) {
  const int32_t length = df->record_length;
  if (count <= 1 || length <= 0 || length > WINDOW_BYTES) {
    *got = 1;
    return data_file_record(df, obs);
  }
  const int32_t fit = WINDOW_BYTES / length;
  *got = count < fit ? count : fit;
  const int64_t at = int64_t(df->data_offset) + (int64_t(obs) - 1) * length;
  const int bytes = *got * length;
  note_transfer(df, at, bytes, 2);  // as *got transfers of one record each
  return window_bytes(df, bytes, at);
}

void data_file_read_field(DATA_FILE* df, int32_t obs, int var, char* buffer) {
  if (!valid_var(df, var)) {
    buffer[0] = 0;
    return;
  }
  read_at(df, buffer, df->field_length[var], field_at(df, obs, var));
}

void data_file_write_field(DATA_FILE* df, int32_t obs, int var, const char* bytes) {
  if (!valid_var(df, var)) return;
  write_at(df, bytes, df->field_length[var], field_at(df, obs, var));
}

void data_file_write_value(DATA_FILE* df, int32_t obs, int var, const void* value) {
  if (obs < 1) {
    print_message("TAMIK 61B saving error!");
    read_key();
    return;
  }
  if (!valid_var(df, var)) return;
  const char type = df->var_types[var][0];
  uint8_t bytes[8];
  int count;
  if (type == 'S') {
    write_at(df, static_cast<const char*>(value), df->field_length[var], field_at(df, obs, var));
    return;
  }
  const double x = *static_cast<const double*>(value);
  switch (type) {
    case '1':
      bytes[0] = (x >= 0 && x <= 255) ? uint8_t(x) : DATA_FILE_MISSING_1;
      count = 1;
      break;
    case '2': {
      int16_t v = (x >= -32768 && x <= 32767) ? int16_t(x) : DATA_FILE_MISSING_2;
      le_put16(bytes, v);
      count = 2;
      break;
    }
    case '4': {
      float f = to_single(x);
      std::memcpy(bytes, &f, 4);
      count = 4;
      break;
    }
    case '8':
      std::memcpy(bytes, &x, 8);
      count = 8;
      break;
    default:
      return;  // no numeric writing for this type
  }
  write_at(df, reinterpret_cast<const char*>(bytes), count, field_at(df, obs, var));
}

bool data_record_reader_open(const DATA_SET* ds, DataRecordReader* r) {
  *r = DataRecordReader{};
  const int32_t length = data_record_length(ds);
  if (!data_has_records(ds) || length <= 0) return false;
  r->record_length = length;
  if (ds->kind == KIND_DATA_LIST) {  // in memory: read where they lie
    r->rows = static_cast<const uint8_t*>(ds->owned_block);
    r->capacity = INT32_MAX;
    return true;
  }
  const bool matrix = ds->kind == KIND_MATRIX_FILE;
  r->stream = open_file_any_case(matrix ? ds->matrix.path : ds->file.path, "rb");
  if (r->stream == nullptr) return false;
  r->data_offset = matrix ? ds->matrix.rows_offset : ds->file.data_offset;
  r->record_length = length;
  const int32_t fit = DATA_RECORD_READER_BYTES / length;
  r->capacity = fit > 0 ? fit : 1;
  r->buffer.resize(size_t(r->capacity) * size_t(length));
  return true;
}

const uint8_t* data_record_reader_read(DataRecordReader* r, int32_t obs, int32_t count,
                                       int32_t* got) {
  *got = count < r->capacity ? (count > 0 ? count : 1) : r->capacity;
  if (r->rows != nullptr) return r->rows + (int64_t(obs) - 1) * r->record_length;
  const int64_t at = r->data_offset + (int64_t(obs) - 1) * r->record_length;
  const size_t bytes = size_t(*got) * size_t(r->record_length);
  uint8_t* out = r->buffer.data();
  size_t done = 0;
  if (at >= 0 && std::fseek(r->stream, long(at), SEEK_SET) == 0) {
    done = std::fread(out, 1, bytes, r->stream);
    if (done < bytes) std::clearerr(r->stream);
  }
  std::memset(out + done, 255, bytes - done);  // past the end of the file
  return out;
}

void data_record_reader_close(DataRecordReader* r) {
  if (r->stream != nullptr) std::fclose(r->stream);
  *r = DataRecordReader{};
}
