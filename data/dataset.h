// dataset.h - the one door to every kind of data set: what a command needs.
//
// A DATA_SET is an open rectangle of observations (from 1) by variables (from
// 0), whatever holds it: a data file, a table written in the edit field, a
// list written in the edit field or a matrix file.  data_open chooses the
// kind from the name; data_load and data_alpha_load load one value; varfind
// finds a variable; data_close ends it all.  The case selection answers for
// each observation whether it is left out.
//
// The records of the kinds are here because a DATA_SET holds them; their
// fields and operations belong to the data layer (data_layer.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The code of a missing observation, whatever the kind of data set.
inline constexpr double MISSING_VALUE = 1e306;

// The bytes of a data file's or a matrix file's full path with its
// terminating zero: a longer path is not opened.
inline constexpr int DATA_PATH_BYTES = 256;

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
  char path[DATA_PATH_BYTES];  // the full path the file was opened by
};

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
  char path[DATA_PATH_BYTES];  // the path the file was opened by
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
int data_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out);  // out: LINE_BYTES
int varfind(DATA_SET* ds, const char* name);
int find_activated(DATA_SET* ds, char mark);
// The memory failure: "\nNot enough memory!" as an error report.
// data_no_memory_reports counts them, so that a caller in the same process
// (tmk) can tell a failure for memory from the others without reading the
// report's text.
void report_no_memory();
int data_no_memory_reports();
int32_t observation_number(const char* text, int32_t end_value);

// ---- Case selection (conditions.cpp) ----------------------------------------------
int conditions_init(DATA_SET* ds);
int case_excluded(DATA_SET* ds, int32_t obs);
// Whether a case selection is active (case_excluded can exclude a case).
bool case_selection_active();
