// dataset.cpp - the door to every kind of data set: open by name, load a
// value as a number or a text, find a variable, close.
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

// The decimal value of a text: a sign, then digits up to the first other
// character; 0 when there are none.  Observation and variable numbers take
// no lead and wrap as 32-bit arithmetic does.
int32_t decimal_int(const char* text) { return int32_t(text_integer_wrapping(text, Lead::none)); }

// The active variables: those whose activation mark is not "-"; false when
// memory runs out.
bool active_vars_taken(DATA_SET* ds, char** types) {
  // At least one slot is asked for, because malloc of 0 bytes may return null, which here would
  // pass for memory running out.
  ds->owned_block = std::malloc(sizeof(int16_t) * size_t(ds->var_count > 0 ? ds->var_count : 1));
  if (!ds->owned_block) return false;
  ds->active_vars = static_cast<int16_t*>(ds->owned_block);
  ds->active_count = 0;
  // The mark is the second character of the type text. An empty type has no second character, so
  // the first test keeps the loop from reading past its zero; such a variable counts as active.
  for (int j = 0; j < ds->var_count; ++j)
    if (types[j][0] == 0 || types[j][1] != '-') ds->active_vars[ds->active_count++] = int16_t(j);
  return true;
}

int fill_active_vars(DATA_SET* ds, char** types) {
  if (active_vars_taken(ds, types)) return 1;
  report_no_memory();
  return -1;
}

// The data set of its open data file: the file's counts and tables, the
// active variables; false when memory runs out (the file is closed then).
bool file_taken(DATA_SET* ds) {
  DATA_FILE* df = &ds->file;
  ds->var_count = df->var_count;
  ds->obs_count = df->obs_count;
  if (!active_vars_taken(ds, df->var_types)) {
    data_file_close(df);
    return false;
  }
  ds->type_length = df->descriptor_head - 4;
  // These are the file's own tables, not copies: the pointers are good only while the file stays
  // open. Only active_vars has a block of its own.
  ds->var_names = df->var_names;
  ds->field_length = df->field_length;
  ds->var_types = df->var_types;
  ds->field_position = df->field_position;
  return true;
}

// The "DATA name IN file first last" form, given the definition line's words.
int open_file_range(DATA_SET* ds, char** words, int count, int reserve_all_slots, int full_names,
                    int with_text, int for_update) {
  // The open comes first because it clears the whole of ds and sets obs_count, which the limits
  // below are measured against.
  if (data_set_open_file(words[3], ds, reserve_all_slots, full_names, with_text, for_update) < 0)
    return -1;
  ds->first_obs = 1;
  ds->last_obs = ds->obs_count;
  if (count >= 5) {
    // With 100 observations, the limits "10 END-20" give 10 to 80. "10 5" gives 10 to 100, since a
    // last observation before the first, or past the end, is replaced by the file's last.
    ds->first_obs = observation_number(words[4], ds->obs_count);
    if (ds->first_obs < 1) ds->first_obs = 1;
  }
  if (count >= 6) {
    ds->last_obs = observation_number(words[5], ds->obs_count);
    if (ds->last_obs < ds->first_obs || ds->last_obs > ds->obs_count) ds->last_obs = ds->obs_count;
  }
  return 1;
}

}  // namespace

int32_t observation_number(const char* text, int32_t end_value) {
  char upper[LINE_BYTES];
  std::snprintf(upper, sizeof upper, "%s", text);
  text_to_upper(upper);
  if (std::strncmp(upper, "END", 3) != 0) return decimal_int(upper);
  // After END, an offset needs a sign and a digit, so a text of four characters or fewer means the
  // end itself.
  if (std::strlen(upper) <= 4) return end_value;
  // The sum is made unsigned because signed overflow is undefined in C++. "END-5" with an end
  // value of 100 gives 95.
  return int32_t(uint32_t(end_value) + uint32_t(decimal_int(upper + 3)));
}

const char* data_name_meant(const char* name) {
  return std::strcmp(name, "*") == 0 ? active_data_name : name;
}

namespace {
// The count only grows, so a caller compares its value before and after a call.
int no_memory_reports = 0;
}  // namespace

void report_no_memory() {
  ++no_memory_reports;
  error_report_f("\n%s", DATA_NO_MEMORY);
}

int data_no_memory_reports() { return no_memory_reports; }

int data_open(const char* name, DATA_SET* ds) { return data_open_ex(name, ds, 0, 0, 0, 1); }

int data_open_options(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                      int with_text) {
  return data_open_ex(name, ds, reserve_all_slots, full_names, with_text, 1);
}

int data_open_read_only(const char* name, DATA_SET* ds) {
  return data_open_ex(name, ds, 0, 0, 0, 0);
}

// Tries the name as a matrix file, then as a DATA definition in the edit field, and last as a data
// file. A definition therefore hides a data file of the same name.
int data_open_ex(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                 int with_text, int for_update) {
  char working[LINE_BYTES];
  std::snprintf(working, sizeof working, "%s", data_name_meant(name));
  text_to_upper(working);
  // Only the part after the last separator is searched, so a directory with ".M" in its name does
  // not make a matrix file. Any extension that begins with M qualifies.
  if (std::strstr(file_name_part(working), ".M")) return matrix_open(working, ds);

  const size_t length = std::strlen(working);
  char line[LINE_BYTES];
  char* words[6];
  for (int k = 1; k <= work_lines; ++k) {
    read_edit_line(line, unsigned(k));
    if (split_words(line + 1, words, 2) != 2 || std::strcmp(words[0], "DATA") != 0) continue;
    text_to_upper(words[1]);
    // This compares only a prefix; the character after it decides. For TEST, "TEST:" opens a list,
    // "TEST" a table or a file range, and "TEST2" is passed over.
    if (std::strncmp(words[1], working, length) != 0) continue;
    if (words[1][length] == ':') return data_list_open(name, ds, k);
    if (words[1][length] != 0) continue;
    // Read again, because the first split took only two words and the name was put in capitals;
    // now up to six words are wanted.
    read_edit_line(line, unsigned(k));
    int count = split_words(line + 1, words, 6);
    if (count < 4 || std::strcmp(words[2], "IN") != 0)
      return data_set_open_table(working, ds, k);
    return open_file_range(ds, words, count, reserve_all_slots, full_names, with_text, for_update);
  }

  int result = data_set_open_file(working, ds, reserve_all_slots, full_names, with_text, for_update);
  if (result > 0) {
    ds->first_obs = 1;
    ds->last_obs = ds->obs_count;
  }
  return result;
}

// Leaves first_obs and last_obs at 0, so the caller sets the range after a successful open. When
// memory runs out the file is already closed, and the caller has nothing to release.
int data_set_open_file(const char* name, DATA_SET* ds, int reserve_all_slots, int full_names,
                       int with_text, int for_update) {
  std::memset(ds, 0, sizeof *ds);
  ds->kind = KIND_DATA_FILE;
  DATA_FILE* df = &ds->file;
  if (data_file_open(name, df, reserve_all_slots, full_names, with_text, for_update) < 0) return -1;
  if (file_taken(ds)) return 1;
  report_no_memory();
  return -1;
}

// Does not consult the edit field, and hands failures back in *failure. The directory is joined to
// the name as it stands, so it must end with its separator; a name containing ':' is taken as a
// full path.
int data_open_at(const char* dir, const char* name, DATA_SET* ds, int with_text,
                 DataFailure* failure) {
  char working[LINE_BYTES];
  std::snprintf(working, sizeof working, "%s", std::strcmp(name, "*") == 0 ? "" : name);
  text_to_upper(working);
  const std::string path = std::strchr(working, ':') ? working : std::string(dir) + working;
  if (std::strstr(file_name_part(working), ".M")) return matrix_open_at(path.c_str(), ds, failure);
  std::memset(ds, 0, sizeof *ds);
  ds->kind = KIND_DATA_FILE;
  if (data_file_open_at(path.c_str(), &ds->file, 0, with_text, failure) < 0) return -1;
  if (!file_taken(ds)) {
    *failure = DataFailure{0, true, DATA_NO_MEMORY};
    return -1;
  }
  ds->first_obs = 1;
  ds->last_obs = ds->obs_count;
  return 1;
}

int data_set_open_file_update(const char* name, DATA_SET* ds, int reserve_all_slots,
                              int full_names, int with_text) {
  return data_set_open_file(name, ds, reserve_all_slots, full_names, with_text, 1);
}

int data_set_open_table(const char* name, DATA_SET* ds, int line) {
  std::memset(ds, 0, sizeof *ds);
  ds->kind = KIND_EDIT_TABLE;
  TAMIK_DATA_MATRIX* tm = &ds->table_state;
  if (data_table_open(name, tm, line) < 0) return -1;
  ds->var_count = tm->var_count;
  ds->obs_count = tm->obs_count;
  ds->first_obs = 1;
  ds->last_obs = ds->obs_count;
  // The failure has already been reported by this call, so only the table is left to close.
  if (fill_active_vars(ds, tm->var_types) < 0) {
    data_table_close(tm);
    return -1;
  }
  ds->type_length = 4;
  ds->var_names = tm->var_names;
  // Null for a table without a mask, as is field_position, so code that reads them must test
  // first.
  ds->field_length = tm->field_length;
  ds->var_types = tm->var_types;
  ds->field_position = tm->field_position;
  return 1;
}

// Kinds other than a data file have nothing to reopen and count as success.
int data_reopen_for_update(const char* name, DATA_SET* ds) {
  if (ds->kind != KIND_DATA_FILE) return 1;
  return data_file_reopen_for_update(name, &ds->file);
}

// Also drops the case selection. For files and tables active_vars points into the freed block, so
// it must not be read after the close.
void data_close(DATA_SET* ds) {
  conditions_free();
  std::free(ds->owned_block);
  ds->owned_block = nullptr;
  switch (ds->kind) {
    case KIND_DATA_FILE: data_file_close(&ds->file); break;
    case KIND_EDIT_TABLE: data_table_close(&ds->table_state); break;
    case KIND_MATRIX_FILE: matrix_close(ds); break;
    default: break;  // a list lay wholly in owned_block
  }
}

// Only the edit table can answer with something other than 1; the other kinds return nothing to
// pass on. The last argument of data_table_load asks for a number (0) or a text (1).
int data_load(DATA_SET* ds, int32_t obs, int var, double* out) {
  switch (ds->kind) {
    case KIND_DATA_FILE: data_file_read_value(&ds->file, obs, var, out); return 1;
    case KIND_DATA_LIST: data_list_load(ds, obs, var, out); return 1;
    case KIND_MATRIX_FILE: matrix_load(ds, obs, var, out); return 1;
    default: return data_table_load(&ds->table_state, obs, var, out, 0);
  }
}

int data_alpha_load(DATA_SET* ds, int32_t obs, int var, char* out) {
  switch (ds->kind) {
    case KIND_DATA_FILE: data_file_read_field(&ds->file, obs, var, out); return 1;
    // A list keeps its values as doubles, so there is no text to give, and out is left as it was.
    case KIND_DATA_LIST: print_message("\ndata_alpha_load not in samples!"); return -1;
    case KIND_MATRIX_FILE: matrix_alpha_load(ds, obs, var, out); return 1;
    default: return data_table_load(&ds->table_state, obs, var, out, 1);
  }
}

const uint8_t* data_record(DATA_SET* ds, int32_t obs) {
  int32_t got = 1;
  switch (ds->kind) {
    case KIND_DATA_FILE: return data_file_record(&ds->file, obs);
    case KIND_MATRIX_FILE: return matrix_records(ds, obs, 1, &got);
    case KIND_DATA_LIST: return data_list_records(ds, obs, 1, &got);
    default: return nullptr;
  }
}

// Fewer records than asked may come back, so callers step on by *got. A matrix with 40-byte rows
// and a 65536-byte window gives at most 1638 at a time. Its pointer leads into that window, which
// a later load may refill, so the records must be used before the next read.
const uint8_t* data_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got) {
  *got = 1;
  switch (ds->kind) {
    case KIND_DATA_FILE: return data_file_records(&ds->file, obs, count, got);
    case KIND_MATRIX_FILE: return matrix_records(ds, obs, count, got);
    case KIND_DATA_LIST: return data_list_records(ds, obs, count, got);
    default: return nullptr;
  }
}

// An edit table has no records. A matrix file has them only when its window was allocated and
// holds a whole row.
bool data_has_records(const DATA_SET* ds) {
  return ds->kind == KIND_DATA_FILE || (ds->kind == KIND_MATRIX_FILE && matrix_has_records(ds)) ||
         (ds->kind == KIND_DATA_LIST && ds->owned_block != nullptr && ds->var_count > 0);
}

int32_t data_record_length(const DATA_SET* ds) {
  if (ds->kind == KIND_DATA_FILE) return ds->file.record_length;
  if (ds->kind == KIND_DATA_LIST) return data_has_records(ds) ? ds->var_count * 8 : 0;
  // Edit tables end here too and get 0, the answer for no records.
  return data_has_records(ds) ? matrix_row_bytes(ds) : 0;
}

namespace {

// A data file's storage type as the pass decodes it.
char field_type(char stored) {
  // strchr also finds the terminating zero of its string, so an empty type has to be ruled out
  // first.
  return stored != '\0' && std::strchr("1248S", stored) != nullptr ? stored : FIELD_NO_NUMBER;
}

}  // namespace

// Gives a variable's place, length and type within a record; on false *field is untouched. In a
// list, variable 2 lies at byte 16 and is 8 bytes long. In a matrix file variable 0 is the row
// label, a text to be decoded, and the others are doubles.
bool data_record_field(const DATA_SET* ds, int var, DataField* field) {
  if (ds->kind == KIND_DATA_LIST) {  // a row of doubles as stored
    if (!data_has_records(ds) || var < 0 || var >= ds->var_count) return false;
    *field = DataField{var * 8, 8, FIELD_MATRIX_VALUE};
    return true;
  }
  if (ds->kind == KIND_MATRIX_FILE) {
    if (!data_has_records(ds) || var < 0 || var >= ds->var_count) return false;
    *field = DataField{var * MATRIX_FILE_LABEL_BYTES, MATRIX_FILE_LABEL_BYTES,
                       var == 0 ? FIELD_MATRIX_LABEL : FIELD_MATRIX_VALUE};
    return true;
  }
  const DATA_FILE& df = ds->file;
  if (ds->kind != KIND_DATA_FILE || var < 0 || var >= df.var_count) return false;
  *field =
      DataField{df.field_position[var], df.field_length[var], field_type(df.var_types[var][0])};
  return true;
}

// "#3" means the third variable, index 2; "#0" is reported as illegal. Other names are matched
// with regard to case, and the first match wins.
int varfind(DATA_SET* ds, const char* name) {
  if (name[0] == '#') {
    const int64_t k = int64_t(decimal_int(name + 1)) - 1;  // "#-2147483648" must not overflow
    if (k >= 0 && k <= ds->var_count - 1) return int(k);
    error_report_f("\nIllegal var %s", name);
    return -1;
  }
  // Only the first 8 characters count, so longer names that agree in those 8 are the same here.
  const size_t length = std::min<size_t>(std::strlen(name), 8);
  for (int i = 0; i < ds->var_count; ++i) {
    const char* v = ds->var_names[i];
    if (std::strncmp(v, name, length) != 0) continue;
    // A shorter name must end where the stored one does, or where its filling blanks begin: "AGE"
    // finds "AGE     " but not "AGES".
    if (length == 8 || std::strlen(v) == length || v[length] == ' ') return i;
  }
  return coded_error_report(3, "VARFIND", 0, "Variable %.8s not found!", name);
}

// Looks through all the variables, not just the active ones, and returns the first with this mark.
// Finding none gives -1 without a report, unlike varfind.
int find_activated(DATA_SET* ds, char mark) {
  for (int i = 0; i < ds->var_count; ++i)
    if (ds->var_types[i][0] != 0 && ds->var_types[i][1] == mark) return i;
  return -1;
}
