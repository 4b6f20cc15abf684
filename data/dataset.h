// dataset.h - the one door to every kind of data set.
//
// A DATA_SET is an open rectangle of observations (from 1) by variables (from
// 0), whatever holds it: a data file (data_file.cpp), a table written in the
// edit field (data_table.cpp), a list written in the edit field
// (data_list.cpp) or a matrix file (matrix_file.cpp).  data_open chooses the
// kind from the name; data_load and data_alpha_load load one value; varfind
// finds a variable; data_close ends it all.  The case selection
// (conditions.cpp) answers for each observation whether it is left out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The code of a missing observation, whatever the kind of data set.
inline constexpr double MISSING_VALUE = 1e306;

enum DataKind : int16_t {
  KIND_EDIT_TABLE = 1,
  KIND_DATA_FILE = 2,
  KIND_DATA_LIST = 3,
  KIND_MATRIX_FILE = 4,
};

// An open data file.  The header fields are those of the file, checked at
// open so that every access stays inside the record and the buffers.
struct DATA_FILE {
  FILE* stream;
  int32_t position;  // file position after the last transfer
  int16_t last_op;   // 0 none, 1 write, 2 read
  int32_t record_length;
  int32_t slot_count;
  int32_t var_count;
  int32_t obs_count;
  int32_t name_width;
  int32_t descriptor_head;
  int32_t text_count;
  int32_t text_width;
  int32_t text_offset;
  int32_t var_offset;
  int32_t data_offset;
  char** text_lines;  // nullptr unless requested
  char** var_names;
  int16_t* field_length;
  char** var_types;
  int16_t* field_position;
  uint8_t* record_buffer;
  // The read window: a copy of the file's bytes from window_start on (bytes
  // past the end of the file as 255), so that consecutive reads need no
  // stream call.  A write empties it.
  uint8_t* window;
  int64_t window_start;
  int32_t window_length;
  int16_t write_pending;  // the stream holds written bytes not yet flushed
};

// The number of seeks the position cache did not save (every transfer that
// did not start where the previous transfer of the same kind ended).
extern int64_t data_file_seek_count;

// An open edit-field table.
struct TAMIK_DATA_MATRIX {
  char* storage;
  int16_t var_count;
  int32_t obs_count;   // 0 when the last data line stands before the first
  int32_t first_line;
  char** var_names;
  int16_t* field_length;    // nullptr without a mask
  char** var_types;
  int16_t* field_position;  // nullptr without a mask
  char** mask_words;        // nullptr without a mask
  char* value_text;         // 256 characters
};

// An open matrix file.  Loads are served from a window of file bytes that
// is read again whenever a load falls outside it.
struct MATRIX_FILE {
  FILE* stream;
  int32_t label_offset;  // L
  int32_t rows_offset;   // R
  int64_t file_length;
  uint8_t* window;       // window_capacity bytes, allocated by the open
  int64_t window_start;
  int32_t window_length;
  int32_t window_capacity;
};

struct DATA_SET {
  TAMIK_DATA_MATRIX table_state;  // kind 1
  DATA_FILE file;                 // kind 2
  MATRIX_FILE matrix;             // kind 4
  int16_t kind;
  void* owned_block;
  int var_count;
  int32_t obs_count;
  int active_count;
  int32_t first_obs;
  int32_t last_obs;
  int type_length;
  int16_t* active_vars;
  char** var_names;
  int16_t* field_length;
  char** var_types;
  int16_t* field_position;
};

// ---- The door (dataset.cpp) -------------------------------------------------
int data_open(const char* name, DATA_SET* ds);
int data_open_ex(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                 int with_text, int for_update);
int data_open_options(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                      int with_text);
int data_open_read_only(const char* name, DATA_SET* ds);
int data_set_open_file(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                       int with_text, int for_update);
int data_set_open_file_update(const char* name, DATA_SET* ds, int reserve_all_slots,
                              int full_names, int with_text);
int data_set_open_table(const char* name, DATA_SET* ds, int line);
int data_reopen_for_update(const char* name, DATA_SET* ds);
void data_close(DATA_SET* ds);
int data_load(DATA_SET* ds, int32_t obs, int var, double* out);
int data_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out);  // out: 256 bytes
int varfind(DATA_SET* ds, const char* name);
int find_activated(DATA_SET* ds, char mark);
int32_t observation_number(const char* text, int32_t end_value);
void report_no_memory();

// Opens a file; when no file of the exact name exists, its last path
// component is matched without regard to case (the exact name wins, then the
// first candidate in byte order).  (file_names.cpp)
FILE* open_file_any_case(const char* path, const char* mode);
// The file-name part of a path: what follows its last "/", "\\" or ":".
const char* file_name_part(const char* path);
// True when none of the last four characters of the path's file-name part
// (all of it when it is shorter) is ".": a data file's name then gets ".TMK".
bool lacks_extension(const char* path);

// ---- Data files (data_file.cpp) ------------------------------------------------
int data_file_open(const char* name, DATA_FILE* df, int reserve_all_slots, int full_names,
                   int with_text, int for_update);
int data_file_path(const char* name, DATA_FILE* df, char* path, int for_update);
void data_file_close(DATA_FILE* df);
int data_file_reopen_for_update(const char* name, DATA_FILE* df);
void data_file_read_value(DATA_FILE* df, int32_t obs, int var, double* out);
void data_file_write_value(DATA_FILE* df, int32_t obs, int var, const void* value);
void data_file_read_field(DATA_FILE* df, int32_t obs, int var, char* buffer);
const uint8_t* data_file_record(DATA_FILE* df, int32_t obs);  // data/record.h
void data_file_write_field(DATA_FILE* df, int32_t obs, int var, const char* bytes);
int32_t data_file_read_bytes(DATA_FILE* df, char* buffer, int count, int32_t position);
int32_t data_file_write_bytes(DATA_FILE* df, const char* bytes, int count, int32_t position);
void data_file_rewind(DATA_FILE* df);

// ---- Edit-field tables (data_table.cpp) ------------------------------------------
int data_table_open(const char* name, TAMIK_DATA_MATRIX* tm, int line);
void data_table_close(TAMIK_DATA_MATRIX* tm);
// out: a double* when as_text is 0, else a char buffer of 256 bytes
int data_table_load(TAMIK_DATA_MATRIX* tm, int32_t obs, int var, void* out, int as_text);
int text_is_missing(const char* text);

// ---- Edit-field lists (data_list.cpp) -------------------------------------------
int data_list_open(const char* name, DATA_SET* ds, int line);
void data_list_load(DATA_SET* ds, int32_t obs, int var, double* out);

// ---- Matrix files (matrix_file.cpp) ----------------------------------------------
int matrix_open(const char* name, DATA_SET* ds);
void matrix_load(DATA_SET* ds, int32_t obs, int var, double* out);
void matrix_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out);
void matrix_close(DATA_SET* ds);

// ---- Data sets in one block of their own (data_set_fill.cpp) ----------------------
// The offsets of the parts of one allocation, laid out one after the other,
// each starting on an 8-byte boundary.
struct BlockOffsets {
  size_t total = 0;           // the bytes taken so far
  size_t take(size_t bytes);  // the offset of the next part, of that many bytes
};

// Describes a data list or a matrix file: its kind, the block it owns (freed
// by data_close), var_count variables with their tables, the first
// active_count entries of active_vars active, observations 1 to obs_count,
// type texts of 4 characters and no field positions; the active data name is
// emptied.
void data_set_fill(DATA_SET* ds, int16_t kind, void* block, int var_count, int32_t obs_count,
                   int active_count, int16_t* active_vars, char** var_names,
                   int16_t* field_length, char** var_types);

// ---- Case selection (conditions.cpp) ----------------------------------------------
extern int cond_count;         // slots; 0 = no selection active
extern int16_t* cond_var;      // per slot: variable, -1 observation number, -2 none
extern char* cond_kind;        // per slot: '0' interval, '1' list of strings
extern char* cond_op;          // per slot from 2: '*' or '+' joining it to the one before
extern double* cond_low;       // per slot: interval of a numeric condition
extern double* cond_high;
extern const char** cond_list;       // per slot: accepted texts, in the specification table
extern const char** cond_last_item;  // per slot: the last text of cond_list
int conditions_init(DATA_SET* ds);
int case_excluded(DATA_SET* ds, int32_t obs);
void conditions_free();
// 1 parsed; -1 no specification of the name; -2 an error the caller reports
// as "Error in NAME specification!"; -3 a value too long, already reported.
int condition_parse(DATA_SET* ds, const char* name, int slot);
int condition_fails(DATA_SET* ds, int32_t obs, int slot);
void conditions_report(const char* name);
