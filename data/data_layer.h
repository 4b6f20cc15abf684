// data_layer.h - the data layer's own header: the kinds' operations, the
// blocks of data sets that own their tables, and the case selection's
// slots.  The commands use dataset.h; the kinds, the tools that look inside
// files, the tests and the benches use this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/dataset.h"

// ---- The door's helpers (dataset.cpp) ----------------------------------------
// The data name that name means: the active data name for "*", else name.
const char* data_name_meant(const char* name);

// Opens a file; when no file of the exact name exists, its last path
// component is matched without regard to case (the exact name wins, then the
// first candidate in byte order).  (file_names.cpp)
FILE* open_file_any_case(const char* path, const char* mode);
// The file-name part of a path: what follows its last "/", "\\" or ":".
const char* file_name_part(const char* path);

// ---- Opens for callers in the same process, without a host ----------------------
// A tool that reads data files in its own process (tmk) opens them here: no
// host is asked for a data path or an active data name, and no report goes
// to a screen or a host.  A failed open hands its report to the caller: the
// coded error's code (1 the file cannot be opened, 2 it is no sound data
// file; 0 a report without a code: the memory failure, a matrix file's
// faults) and the message as the door's report gives it (cut to 255
// characters, without its leading new-line).
inline constexpr const char* DATA_NO_MEMORY = "Not enough memory!";
struct DataFailure {
  int code = 0;
  bool no_memory = false;  // the memory failure (its text is DATA_NO_MEMORY)
  std::string text;
};
// The data file at path (any length; ".TMK" added as the door adds it), read
// only, its names full_names wide (else 8), its text lines with_text:
// 1, or -1 with *failure.  (data_file.cpp)
int data_file_open_at(const char* path, DATA_FILE* df, int full_names, int with_text,
                      DataFailure* failure);
// The matrix file at path as a data set: 1, or -1 with *failure.  (matrix_file.cpp)
int matrix_open_at(const char* path, DATA_SET* ds, DataFailure* failure);
// What data_open_ex(name, ds, 0, 0, with_text, 0) opens when its data path is
// dir ("" or ending in "/") and the edit field defines no data: the matrix
// file or the data file that the name means (in upper case; "*", the active
// data name, is the empty name, as no name is active here).  (dataset.cpp)
int data_open_at(const char* dir, const char* name, DATA_SET* ds, int with_text,
                 DataFailure* failure);
// The report of a failed open through the door, as the kinds make it: the
// memory failure, a coded error of topic (shade 55), or an error report.
int data_failure_report(const DataFailure& failure, const char* topic);

// ---- Data files (data_file.cpp) ------------------------------------------------
// The number of seeks the position cache did not save (every transfer that
// did not start where the previous transfer of the same kind ended).
extern int64_t data_file_seek_count;
int data_file_open(const char* name, DATA_FILE* df, int reserve_all_slots, int full_names,
                   int with_text, int for_update);
int data_file_path(const char* name, DATA_FILE* df, char* path, int for_update);
void data_file_close(DATA_FILE* df);
int data_file_reopen_for_update(const char* name, DATA_FILE* df);
void data_file_read_value(DATA_FILE* df, int32_t obs, int var, double* out);
void data_file_write_value(DATA_FILE* df, int32_t obs, int var, const void* value);
void data_file_read_field(DATA_FILE* df, int32_t obs, int var, char* buffer);
const uint8_t* data_file_record(DATA_FILE* df, int32_t obs);  // data/record.h
const uint8_t* data_file_records(DATA_FILE* df, int32_t obs, int32_t count, int32_t* got);  // data/record.h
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
// The rows of a list as records: its doubles as stored, up to count rows
// from observation obs on (*got of them, at least 1).
const uint8_t* data_list_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got);

// ---- Matrix files (matrix_file.cpp) ----------------------------------------------
int matrix_open(const char* name, DATA_SET* ds);
void matrix_load(DATA_SET* ds, int32_t obs, int var, double* out);
void matrix_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out);
void matrix_close(DATA_SET* ds);
// The bytes of a row: its label and its values.
int32_t matrix_row_bytes(const DATA_SET* ds);
// Whether a row fits the matrix's window, so that rows can be given as
// records (data/record.h).
bool matrix_has_records(const DATA_SET* ds);
// Up to count rows (count >= 1) from row obs on, from the window; *got is how
// many (at least 1).  nullptr when the rows do not fit the window.
const uint8_t* matrix_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got);

// ---- Data sets in one block of their own (data_set_fill.cpp) ----------------------
// The offsets of the parts of one allocation, laid out one after the other,
// each starting on an 8-byte boundary.
struct BlockOffsets {
  size_t total = 0;           // the bytes taken so far
  size_t take(size_t bytes);  // the offset of the next part, of that many bytes
};

// The variable tables of a data list or a matrix file, kept in a block of
// the data set's own: after the kind's leading bytes (a list's values), the
// names (name_bytes and a zero each), the type texts (4 characters and a
// zero each), the tables that point at them, the field lengths and the
// active variables.
struct VarTables {
  char** var_names;
  char** var_types;
  int16_t* field_length;
  int16_t* active_vars;
};
size_t var_tables_bytes(size_t leading, size_t vars, size_t name_bytes);
// The tables in block (of var_tables_bytes), names and types pointing at
// their slots; the slots, lengths and active variables are the caller's.
VarTables var_tables_in(char* block, size_t leading, size_t vars, size_t name_bytes);

// Describes a data list or a matrix file: its kind, the block it owns (freed
// by data_close), var_count variables with their tables, the first
// active_count entries of active_vars active, observations 1 to obs_count,
// type texts of 4 characters and no field positions; the active data name is
// emptied.
void data_set_fill(DATA_SET* ds, int16_t kind, void* block, int var_count, int32_t obs_count,
                   int active_count, const VarTables& tables);

// ---- Case selection (conditions.cpp) ----------------------------------------------
extern int cond_count;         // slots; 0 = no selection active
extern int16_t* cond_var;      // per slot: variable, -1 observation number, -2 none
extern char* cond_kind;        // per slot: '0' interval, '1' list of strings
extern char* cond_op;          // per slot from 2: '*' or '+' joining it to the one before
extern double* cond_low;       // per slot: interval of a numeric condition
extern double* cond_high;
extern const char** cond_list;       // per slot: accepted texts, in the specification table
extern const char** cond_last_item;  // per slot: the last text of cond_list
void conditions_free();
// 1 parsed; -1 no specification of the name; -2 an error the caller reports
// as "Error in NAME specification!"; -3 a value too long, already reported.
int condition_parse(DATA_SET* ds, const char* name, int slot);
int condition_fails(DATA_SET* ds, int32_t obs, int slot);
void conditions_report(const char* name);
