// conditions.cpp - the case selection: IND, CASES and SELECT.
//
// conditions_init reads the conditions once into a table of slots (0 IND,
// 1 CASES, 2 on the named conditions of SELECT); case_excluded then decides
// for each observation, loading only the values its decision needs.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "data/data_layer.h"
#include "data/record.h"
#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "text/text.h"
#include "text/text_table.h"

RecordSelection record_selection;
int cond_count = 0;
int16_t* cond_var = nullptr;
char* cond_kind = nullptr;
char* cond_op = nullptr;
double* cond_low = nullptr;
double* cond_high = nullptr;
const char** cond_list = nullptr;
const char** cond_last_item = nullptr;

namespace {

// Per slot: where a numeric condition's variable lies in each record of a
// data file (type 0 when it does not), found once at the parse instead of
// for every observation.
DataField* cond_field = nullptr;

// Per slot of a list condition: its texts (the items of cond_list between
// its commas), each with the value 1, for one look-up of a value.
std::vector<TextTable> cond_texts;

constexpr int16_t NO_CONDITION = -2;
constexpr int16_t OBSERVATION_NUMBER = -1;

// A numeric condition: low <= x <= high (a NaN limit never excludes).
bool in_interval(double low, double high, double x) { return !(low > x) && x <= high; }

// Copies a value into a LINE_BYTES buffer; a value that does not fit is
// refused rather than cut.
bool copy_value(char* buffer, const char* value) {
  static_assert(LINE_BYTES > SPEC_VALUE_LIMIT);
  if (spec_value_too_long(value)) return false;
  std::memcpy(buffer, value, std::strlen(value) + 1);
  return true;
}

void release_tables() {
  std::free(cond_var);
  std::free(cond_kind);
  std::free(cond_op);
  std::free(cond_low);
  std::free(cond_high);
  std::free(cond_list);
  std::free(cond_last_item);
  std::free(cond_field);
  cond_texts.clear();
  std::free(record_selection.tests);
  record_selection.tests = nullptr;
  record_selection.count = 0;
  cond_var = nullptr;
  cond_field = nullptr;
  cond_kind = cond_op = nullptr;
  cond_low = cond_high = nullptr;
  cond_list = cond_last_item = nullptr;
}

bool allocate_tables(int n) {
  size_t count = static_cast<size_t>(n);
  cond_var = static_cast<int16_t*>(std::malloc(count * sizeof(int16_t)));
  cond_kind = static_cast<char*>(std::calloc(count, 1));
  cond_op = static_cast<char*>(std::calloc(count, 1));
  cond_low = static_cast<double*>(std::calloc(count, sizeof(double)));
  cond_high = static_cast<double*>(std::calloc(count, sizeof(double)));
  cond_list = static_cast<const char**>(std::calloc(count, sizeof(char*)));
  cond_last_item = static_cast<const char**>(std::calloc(count, sizeof(char*)));
  cond_field = static_cast<DataField*>(std::calloc(count, sizeof(DataField)));
  if (!cond_var || !cond_kind || !cond_op || !cond_low || !cond_high || !cond_list ||
      !cond_last_item || !cond_field)
    return false;
  for (int i = 0; i < n; ++i) cond_var[i] = NO_CONDITION;
  cond_texts.assign(count, TextTable{});
  return true;
}

// A value too long for the buffers, as a coded error of the selection; -3.
int report_too_long(const char* name) {
  char text[SPEC_VALUE_LIMIT + 1];
  format_value_too_long(text, name);
  coded_error_report(10, "CONDITIONS", 0, "%s", text);
  return -3;
}

bool is_string_variable(DATA_SET* ds, int var) {
  return ds->var_types != nullptr && ds->var_types[var] != nullptr && ds->var_types[var][0] == 'S';
}

// A list condition var:s1,...,sk; colon is the ":" within the copy of the
// value, whose offsets are those of the stored value.
int parse_list(DATA_SET* ds, const char* stored, char* copy, char* word1, char* colon, int slot) {
  cond_kind[slot] = '1';
  *colon = '\0';
  const char* list = stored + (colon - copy) + 1;
  const char* last_comma = std::strrchr(list, ',');
  cond_list[slot] = list;
  cond_last_item[slot] = last_comma ? last_comma + 1 : list;
  const std::string_view items = list;
  for (size_t from = 0;;) {
    const size_t comma = items.find(',', from);
    text_table_add(cond_texts[static_cast<size_t>(slot)], items.substr(from, comma - from), 1);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  int var = varfind(ds, word1);
  if (var < 0) return -2;
  cond_var[slot] = static_cast<int16_t>(var);
  DataField& field = cond_field[slot];
  if (!data_record_field(ds, var, &field) ||
      (field.type != 'S' && field.type != FIELD_MATRIX_LABEL))
    field.type = 0;
  if (is_string_variable(ds, var)) return 1;
  coded_error_report(11, "CONDITIONS", 0, "Variable %s not a string!", word1);
  return -2;
}

int parse_numeric(DATA_SET* ds, char** words, int word_count, int slot) {
  cond_kind[slot] = '0';
  if (text_equal_ignoring_case(words[0], "ORDER")) {
    cond_var[slot] = OBSERVATION_NUMBER;
  } else {
    int var = varfind(ds, words[0]);
    if (var < 0) return -2;
    cond_var[slot] = static_cast<int16_t>(var);
    if (!data_record_field(ds, var, &cond_field[slot])) cond_field[slot].type = 0;
  }
  cond_low[slot] = cond_high[slot] = 1.0;
  if (word_count >= 2) cond_low[slot] = cond_high[slot] = text_decimal_prefix(words[1]);
  if (word_count >= 3) cond_high[slot] = text_decimal_prefix(words[2]);
  return 1;
}

// Whether the value v (n characters, no trailing blank) is one of the
// texts of the list condition of slot: v equals the last item, or the list
// begins with v and a comma, or holds a comma, v and a comma.  For a v
// without a comma that is whether v is one of the items, found in the
// slot's table; a v with a comma is compared with the list itself.
bool list_value_holds(int slot, const char* v, size_t n) {
  if (std::memchr(v, ',', n) == nullptr)
    return text_table_find(cond_texts[static_cast<size_t>(slot)], v, n, 0) != 0;
  // ',' + v + ',' + zero.
  char item[1 + LINE_BYTES + 2];
  item[0] = ',';
  std::memcpy(item + 1, v, n);
  item[1 + n] = '\0';
  const char* value = item + 1;
  if (std::strcmp(value, cond_last_item[slot]) == 0) return true;
  item[1 + n] = ',';
  item[2 + n] = '\0';
  const char* list = cond_list[slot];
  if (std::strncmp(list, value, n + 1) == 0) return true;  // v and its comma
  return std::strstr(list, item) != nullptr;
}

// The characters of a loaded text value that a list condition compares: up
// to the first zero (at most LINE_BYTES - 1), without trailing blanks.
size_t compared_length(const char* value, size_t size) {
  size_t n = size < LINE_BYTES - 1 ? size : LINE_BYTES - 1;
  const void* zero = std::memchr(value, '\0', n);
  if (zero != nullptr) n = static_cast<size_t>(static_cast<const char*>(zero) - value);
  while (n > 0 && value[n - 1] == ' ') --n;
  return n;
}

bool list_holds(DATA_SET* ds, int32_t obs, int slot) {
  // data_alpha_load fills up to LINE_BYTES bytes, a zero included.
  char value[LINE_BYTES + 2];
  value[0] = '\0';
  data_alpha_load(ds, obs, cond_var[slot], value);
  return list_value_holds(slot, value, compared_length(value, LINE_BYTES));
}

// record: the observation's record when the data set gives one (data_record).
bool interval_holds(DATA_SET* ds, int32_t obs, int slot, const uint8_t* record) {
  double x = MISSING_VALUE;
  if (cond_var[slot] == OBSERVATION_NUMBER)
    x = static_cast<double>(obs);
  else if (record != nullptr && cond_field[slot].type != 0)
    x = data_field_value(cond_field[slot], record, x);
  else
    data_load(ds, obs, cond_var[slot], &x);
  return in_interval(cond_low[slot], cond_high[slot], x);
}

bool condition_holds(DATA_SET* ds, int32_t obs, int slot, const uint8_t* record) {
  return cond_kind[slot] == '1' ? list_holds(ds, obs, slot) : interval_holds(ds, obs, slot, record);
}

// SELECT: the copied value is cut into pieces at "*" and "+", one slot each.
int parse_select(DATA_SET* ds, char* select) {
  cond_op[2] = '*';
  char* piece = select;
  for (int i = 2; i < cond_count; ++i) {
    char* end = piece + std::strcspn(piece, "*+");
    char op = *end;
    *end = '\0';
    if (op != '\0' && i + 1 < cond_count) cond_op[i + 1] = op;
    const int parsed = condition_parse(ds, piece, i);
    if (parsed < 0) {
      if (parsed != -3) conditions_report(piece);
      return -1;
    }
    piece = op != '\0' ? end + 1 : end;
  }
  return 1;
}

bool slot_by_record(int slot) {
  if (cond_var[slot] == NO_CONDITION || cond_var[slot] == OBSERVATION_NUMBER) return true;
  return cond_field[slot].type != 0;
}

RecordTest record_test_of(int slot, int n) {
  RecordTest t{};
  if (cond_var[slot] != OBSERVATION_NUMBER) t.field = cond_field[slot];
  t.low = cond_low[slot];
  t.high = cond_high[slot];
  t.bit = static_cast<uint8_t>(1u << n);
  t.slot = slot;
  t.on_list = cond_kind[slot] == '1';
  if (t.on_list && t.field.length == 1) {  // by the character: none for a zero or a blank
    t.by_bytes = true;
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t.by_byte[b] = list_value_holds(slot, &c, b == 0 || b == ' ' ? 0 : 1) ? t.bit : 0;
    }
  }
  if (!t.on_list && t.field.type == '1') {
    t.by_bytes = true;
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      const bool holds =
          in_interval(t.low, t.high, data_field_number(&byte, '1', 1, MISSING_VALUE));
      t.by_byte[b] = holds ? t.bit : 0;
    }
  }
  return t;
}

// The record tests of a selection that every condition's slot allows, and
// the table of decisions (record_selection); none (the slot tables decide)
// when a slot does not allow it, when there are more than RECORD_TESTS
// tests, or when memory is short.
void compile_record_tests() {
  if (cond_count <= 0) return;
  int n = 0;
  for (int slot = 0; slot < cond_count; ++slot) {
    if (!slot_by_record(slot)) return;
    if (cond_var[slot] != NO_CONDITION) ++n;
  }
  if (n > RECORD_TESTS) return;
  auto* tests = static_cast<RecordTest*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(RecordTest)));
  if (tests == nullptr) return;
  unsigned leads = 0, groups[RECORD_TESTS] = {};
  int group_count = 0;
  n = 0;
  for (int slot = 0; slot < cond_count; ++slot) {
    if (cond_var[slot] == NO_CONDITION) continue;
    tests[n] = record_test_of(slot, n);
    const unsigned bit = tests[n++].bit;
    if (slot < 2) {
      leads |= bit;
    } else {
      if (slot == 2 || cond_op[slot] != '*') groups[group_count++] = 0;  // a new and-group
      groups[group_count - 1] |= bit;
    }
  }
  for (unsigned held = 0; held < (1u << RECORD_TESTS); ++held) {
    bool selected = group_count == 0;
    for (int g = 0; g < group_count; ++g) selected = selected || (held & groups[g]) == groups[g];
    record_selection.selected_by_bits[held] = selected && (held & leads) == leads;
  }
  record_selection.tests = tests;
  record_selection.count = n;
}

// case_excluded by the slot tables: IND and CASES, then SELECT, a
// disjunction of and-groups ("+" starts a group).
int excluded_by_slots(DATA_SET* ds, int32_t obs, const uint8_t* record) {
  if (cond_var[0] != NO_CONDITION && !condition_holds(ds, obs, 0, record)) return 1;
  if (cond_var[1] != NO_CONDITION && !condition_holds(ds, obs, 1, record)) return 1;
  if (cond_count == 2) return 0;
  bool held = false;
  int i = 2;
  while (i < cond_count) {
    if (held && cond_op[i] == '+') return 0;
    if (condition_holds(ds, obs, i, record)) {
      held = true;
      ++i;
      continue;
    }
    ++i;
    while (i < cond_count && cond_op[i] == '*') ++i;
    if (i == cond_count) return 1;
    held = false;
  }
  return 0;
}

}  // namespace

bool record_number_test_holds(const RecordTest& t, int32_t obs, const uint8_t* record) {
  const double x = t.field.type == 0 ? static_cast<double>(obs)
                                     : data_field_value(t.field, record, MISSING_VALUE);
  return in_interval(t.low, t.high, x);
}

bool record_text_test_holds(const RecordTest& t, const uint8_t* record) {
  const char* value = reinterpret_cast<const char*>(record + t.field.position);
  return list_value_holds(t.slot, value,
                          compared_length(value, static_cast<size_t>(t.field.length)));
}

void conditions_report(const char* name) {
  coded_error_report(10, "CONDITIONS", 0, "Error in %s specification!", name);
}

int condition_parse(DATA_SET* ds, const char* name, int slot) {
  int k = spec_find(name);
  if (k < 0) return -1;
  char copy[LINE_BYTES];
  if (!copy_value(copy, spec_values[k])) return report_too_long(name);
  char* words[3];
  int word_count = split_words(copy, words, 3);
  if (word_count == 0) return -2;
  char* colon = std::strchr(words[0], ':');
  if (colon) return parse_list(ds, spec_values[k], copy, words[0], colon, slot);
  return parse_numeric(ds, words, word_count, slot);
}

int condition_fails(DATA_SET* ds, int32_t obs, int slot) {
  return condition_holds(ds, obs, slot, data_record(ds, obs)) ? 0 : 1;
}

int conditions_init(DATA_SET* ds) {
  cond_count = 0;
  bool has_ind = spec_find("IND") >= 0;
  bool has_cases = spec_find("CASES") >= 0;
  char select[LINE_BYTES];
  int s = spec_find("SELECT");
  if (s >= 0) {
    if (!copy_value(select, spec_values[s])) {
      report_too_long("SELECT");
      return -1;
    }
    int ops = 0;
    for (const char* c = select; *c; ++c)
      if (*c == '*' || *c == '+') ++ops;
    cond_count = ops + 1;
  }
  if (cond_count == 0 && !has_ind && !has_cases) return 1;

  cond_count += 2;
  if (!allocate_tables(cond_count)) {
    release_tables();
    cond_count = 0;
    report_no_memory();
    return -1;
  }
  for (int slot = 0; slot < 2; ++slot) {
    const char* name = slot == 0 ? "IND" : "CASES";
    const int parsed = condition_parse(ds, name, slot);
    if (parsed == -2) conditions_report(name);
    if (parsed <= -2) return -1;
  }
  const int parsed = cond_count == 2 ? 1 : parse_select(ds, select);
  if (parsed == 1) compile_record_tests();
  return parsed;
}

bool case_selection_active() { return cond_count != 0; }

bool case_selection_by_record() { return cond_count == 0 || record_selection.tests != nullptr; }

int case_excluded(DATA_SET* ds, int32_t obs) {
  if (cond_count == 0) return 0;
  // The conditions' numbers come from the observation's record, taken once
  // (data/record.h; bench/run's runs ab-ind and ab-select).
  const uint8_t* record = data_record(ds, obs);
  if (record_selection.tests != nullptr && record != nullptr)
    return record_selection_excludes(obs, record) ? 1 : 0;
  return excluded_by_slots(ds, obs, record);
}

void conditions_free() {
  if (cond_count == 0) return;
  release_tables();
  cond_count = 0;
}
