// data_table.cpp - data tables written in the edit field.
//
// A definition line DATA name (2 words), DATA name first last labels (5) or
// DATA name first last labels mask (6) says where the labels line, the data
// lines and the optional mask line lie.  The open describes the table in a
// TAMIK_DATA_MATRIX; every load reads the edit field afresh.  Values are
// texts; as numbers they go through text_decimal_prefix, and a missing text loads
// as MISSING_VALUE.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/data_layer.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr int MAX_LABELS = 100;
constexpr int LABEL_WIDTH = 9;  // shorter labels are filled out with blanks

bool is_blank_char(char c) { return c == ' ' || c == '\0'; }

// A line is blank for the 2-word form when its first result_width text
// columns hold blanks only.
bool line_is_blank(int line) {
  char buffer[LINE_BYTES];
  read_edit_line(buffer, static_cast<unsigned>(line));
  int columns = std::min(result_width, edit_width - 1);
  for (int c = 1; c <= columns; ++c) {
    if (!is_blank_char(buffer[c])) return false;
  }
  return true;
}

// The bytes of the one allocation behind a table of m labels whose texts
// (each filled out to 9 characters and terminated) take label_bytes.
struct TableLayout {
  size_t names, types, masks;       // pointer tables
  size_t lengths, positions;        // int16 tables
  size_t labels, type_text, mask_copy, value_text;
  size_t total;
};

TableLayout table_layout(int m, size_t label_bytes) {
  TableLayout t{};
  BlockOffsets at;
  t.names = at.take(sizeof(char*) * m);
  t.types = at.take(sizeof(char*) * m);
  t.masks = at.take(sizeof(char*) * m);
  t.lengths = at.take(sizeof(int16_t) * m);
  t.positions = at.take(sizeof(int16_t) * m);
  t.labels = at.take(label_bytes);
  t.type_text = at.take(5 * static_cast<size_t>(m));
  t.mask_copy = at.take(LINE_BYTES);
  t.value_text = at.take(LINE_BYTES);
  t.total = at.total;
  return t;
}

void empty_active_data_name() {
  if (active_data_name != nullptr) active_data_name[0] = '\0';
}

// Resolves a line reference of the definition line; 0 after the report.
int resolve_reference(const char* reference) {
  return static_cast<int>(resolve_line_label(reference, 1, 1));
}

// Finds the lines of the table: the labels line, the first and the last data
// line, and the text that names the labels line in the labels message.
int table_lines(char** words, int word_count, int line, int* labels, int* first, int* last,
                std::string* labels_name) {
  if (word_count == 2) {
    *labels = line + 1;
    *first = line + 2;
    int j = *first;
    int end = std::min(work_lines, edit_lines);
    while (j <= end && !line_is_blank(j)) ++j;
    *last = j - 1;
    *labels_name = std::to_string(*labels);
    return 1;
  }
  *first = resolve_reference(words[2]);
  if (*first == 0) return -1;
  *last = resolve_reference(words[3]);
  if (*last == 0) return -1;
  *labels = resolve_reference(words[4]);
  if (*labels == 0) return -1;
  *labels_name = words[4];
  return 1;
}

}  // namespace

int text_is_missing(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return 1;
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) return 0;
  char next = dash[1];
  return (next == ' ' || next == '-' || next == '\0') ? 1 : 0;
}

namespace {

// The labels of the labels line into labels (cut in place in text): their
// number, or -1 after "Labels missing on line" was shown.
int read_labels(int labels_line, const std::string& labels_name, char* text, char** labels) {
  int m = 0;
  if (labels_line >= 1 && labels_line <= edit_lines) {
    read_edit_line(text, static_cast<unsigned>(labels_line));
    m = split_words(text + 1, labels, MAX_LABELS);
  }
  if (m == 0) {
    std::snprintf(message_buffer, sizeof message_buffer, "\nLabels missing on line '%s'!",
                  labels_name.c_str());
    print_message(message_buffer);
    return -1;
  }
  return m;
}

// The variables' names (the labels filled out to LABEL_WIDTH) and their
// types "SA" in the table's storage.
void store_labels(TAMIK_DATA_MATRIX* tm, const TableLayout& layout, char** labels, int m) {
  char* label = tm->storage + layout.labels;
  char* type = tm->storage + layout.type_text;
  for (int i = 0; i < m; ++i) {
    size_t length = std::strlen(labels[i]);
    size_t held = std::max<size_t>(length, LABEL_WIDTH);
    std::memset(label, ' ', held);
    std::memcpy(label, labels[i], length);
    label[held] = '\0';
    tm->var_names[i] = label;
    label += held + 1;
    std::memcpy(type, "SA  ", 5);
    tm->var_types[i] = type;
    type += 5;
  }
}

// The mask line of the 6-word form: a word per variable gives its field's
// position, length and type.  1, or -1 with the table closed.
int read_mask_line(TAMIK_DATA_MATRIX* tm, const TableLayout& layout, const char* name,
                   const char* reference) {
  const int m = tm->var_count;
  int mask_line = resolve_reference(reference);
  char* mask_copy = tm->storage + layout.mask_copy;
  char** mask_words = reinterpret_cast<char**>(tm->storage + layout.masks);
  int mask_count = 0;
  if (mask_line != 0) {
    read_edit_line(mask_copy, static_cast<unsigned>(mask_line));
    mask_count = split_words(mask_copy + 1, mask_words, m);
  }
  if (mask_line == 0 || mask_count < m) {
    if (mask_line != 0) error_report_f("\nIncorrect mask line for DATA %s", name);
    data_table_close(tm);
    return -1;
  }
  tm->mask_words = mask_words;
  tm->field_length = reinterpret_cast<int16_t*>(tm->storage + layout.lengths);
  tm->field_position = reinterpret_cast<int16_t*>(tm->storage + layout.positions);
  for (int i = 0; i < m; ++i) {
    tm->field_position[i] = static_cast<int16_t>(mask_words[i] - mask_copy);
    tm->field_length[i] = static_cast<int16_t>(std::strlen(mask_words[i]));
    tm->var_types[i][1] = mask_words[i][0];
  }
  return 1;
}

}  // namespace

int data_table_open(const char* name, TAMIK_DATA_MATRIX* tm, int line) {
  *tm = TAMIK_DATA_MATRIX{};
  if (line == 0) line = find_line_by_words("DATA", name, 1);
  if (line < 1 || line > edit_lines) {
    return error_report_f("\nDATA %s not found in the edit field", name);
  }
  char definition[LINE_BYTES];
  read_edit_line(definition, static_cast<unsigned>(line));
  char* words[6];
  int word_count = split_words(definition + 1, words, 6);
  if (word_count < 2 || word_count == 3 || word_count == 4) {
    return error_report("\nIncomplete DATA definition!");
  }

  int labels_line = 0, first = 0, last = 0;
  std::string labels_name;
  if (table_lines(words, word_count, line, &labels_line, &first, &last, &labels_name) < 0) {
    return -1;
  }
  char labels_text[LINE_BYTES];
  char* labels[MAX_LABELS];
  const int m = read_labels(labels_line, labels_name, labels_text, labels);
  if (m < 0) return -1;

  size_t label_bytes = 0;
  for (int i = 0; i < m; ++i) {
    label_bytes += std::max<size_t>(std::strlen(labels[i]), LABEL_WIDTH) + 1;
  }
  TableLayout layout = table_layout(m, label_bytes);
  char* storage = static_cast<char*>(std::calloc(1, layout.total));
  if (storage == nullptr) return error_report("\nNot enough memory (TAMIK_DATA_MATRIX)!");

  tm->storage = storage;
  tm->var_count = static_cast<int16_t>(m);
  tm->first_line = first;
  tm->obs_count = std::max(0, last - first + 1);
  tm->var_names = reinterpret_cast<char**>(storage + layout.names);
  tm->var_types = reinterpret_cast<char**>(storage + layout.types);
  tm->value_text = storage + layout.value_text;
  store_labels(tm, layout, labels, m);
  if (word_count == 6 && read_mask_line(tm, layout, name, words[5]) < 0) return -1;

  empty_active_data_name();
  return 1;
}

void data_table_close(TAMIK_DATA_MATRIX* tm) {
  std::free(tm->storage);
  *tm = TAMIK_DATA_MATRIX{};
}

int data_table_load(TAMIK_DATA_MATRIX* tm, int32_t obs, int var, void* out, int as_text) {
  int64_t line = static_cast<int64_t>(tm->first_line) + obs - 1;
  if (obs < 1 || line > edit_lines || var < 0 || var >= tm->var_count) {
    return error_report_f("\nInvalid data line %d", static_cast<int>(line));
  }
  char* text = tm->value_text;
  if (tm->field_position != nullptr) {
    char buffer[LINE_BYTES];
    read_edit_line(buffer, static_cast<unsigned>(line));
    int position = tm->field_position[var];
    int length = tm->field_length[var];
    int after = position + length;
    bool free_before = position <= 1 || is_blank_char(buffer[position - 1]);
    bool free_after = after >= edit_width || is_blank_char(buffer[after]);
    if (!free_before || !free_after) {
      return error_report_f("\nIncorrect mask for data on edit line %d!", static_cast<int>(line));
    }
    std::memcpy(text, buffer + position, length);
    text[length] = '\0';
  } else {
    read_edit_line(text, static_cast<unsigned>(line));
    char* words[MAX_LABELS];
    int count = split_words(text + 1, words, var + 1);
    if (count < var + 1) {
      return error_report_f("\nInvalid data line %d", static_cast<int>(line));
    }
    text = words[var];
  }
  if (as_text) {
    std::memmove(static_cast<char*>(out), text, std::strlen(text) + 1);
  } else {
    *static_cast<double*>(out) = text_is_missing(text) ? MISSING_VALUE : text_decimal_prefix(text);
  }
  return 1;
}
