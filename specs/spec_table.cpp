// spec_table.cpp - the specification table: collects the NAME=value pairs of
// the command line, of its block and of the global first block, once per run.
//
// Every stored string (name, value, shades) lies in the one text space
// spec_text, one after another; the three tables point into it.  spec_find
// returns the first match, so the order of storing is the precedence.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/hostlink.h"
#include "specs/specs.h"

char* spec_text = nullptr;
char* spec_free = nullptr;
char** spec_names = nullptr;
char** spec_values = nullptr;
char** spec_shades = nullptr;
int spec_count = 0;
int global_pending = 0;

namespace {

constexpr char BLOCK_SEPARATOR[] = "*..........";
constexpr char GLOBAL_MARKER[] = "*GLOBAL*";

// An overflow is always negative, also before the first entry is stored.
int overflow_result() { return spec_count > 0 ? -spec_count : -1; }

int bytes_in_use() { return static_cast<int>(spec_free - spec_text); }

// Room for a string of length n and its terminator, with one byte to spare.
bool text_space_holds(int n) { return bytes_in_use() + n + 2 <= spec_text_size; }

// Stores n characters and a terminator at spec_free; returns their start.
char* store_text(const char* from, int n) {
  char* start = spec_free;
  std::memcpy(start, from, static_cast<size_t>(n));
  start[n] = '\0';
  spec_free += n + 1;
  return start;
}

// Length of the line text as delivered: edit_width characters at most,
// shorter when the line held a zero byte.
int line_length(const char* text) {
  int width = edit_width < 0 ? 0 : edit_width;
  return static_cast<int>(strnlen(text, static_cast<size_t>(width)));
}

// Reads edit line j; a number outside the field reads as an empty line.
void read_field_line(char* text, int j) {
  if (j >= 1 && j <= edit_lines)
    read_edit_line(text, static_cast<unsigned>(j));
  else
    text[0] = '\0';
}

bool is_block_separator(const char* line) { return find_text(line, BLOCK_SEPARATOR) >= 0; }

// The shadow line of edit line j, or 0 for none.  A shadow index that does
// not name a line of the field is taken as none, so no read leaves the field.
int shadow_line_of(int j) {
  if (shadow_index == nullptr || j < 1 || j > edit_lines) return 0;
  int s = shadow_index[j];
  if (s < 1 || s > edit_lines + shadow_lines) return 0;
  return s;
}

// Stores the shades of a value that stands on line j at [first, first + n).
int store_shades(int j, int first, int n) {
  int s = shadow_line_of(j);
  if (s == 0) return 1;
  char shade_line[LINE_BYTES];
  read_edit_line(shade_line, static_cast<unsigned>(s));
  if (!text_space_holds(n)) return -1;
  spec_shades[spec_count - 1] = store_text(shade_line + first, n);
  return 1;
}

void release_table() {
  std::free(spec_text);
  std::free(spec_names);
  std::free(spec_values);
  std::free(spec_shades);
  spec_text = spec_free = nullptr;
  spec_names = spec_values = spec_shades = nullptr;
  spec_count = 0;
}

bool allocate_table() {
  size_t text_bytes = spec_text_size > 0 ? static_cast<size_t>(spec_text_size) : 1;
  size_t entries = spec_max > 0 ? static_cast<size_t>(spec_max) : 1;
  spec_text = static_cast<char*>(std::malloc(text_bytes));
  spec_names = static_cast<char**>(std::calloc(entries, sizeof(char*)));
  spec_values = static_cast<char**>(std::calloc(entries, sizeof(char*)));
  spec_shades = static_cast<char**>(std::calloc(entries, sizeof(char*)));
  return spec_text && spec_names && spec_values && spec_shades;
}

}  // namespace

int find_text(const char* string, const char* text) {
  const char* at = std::strstr(string, text);
  return at ? static_cast<int>(at - string) : -1;
}

bool spec_value_too_long(const char* value) { return std::strlen(value) > SPEC_VALUE_LIMIT; }

void format_value_too_long(char* text, const char* name) {
  std::snprintf(text, SPEC_VALUE_LIMIT + 1, "Value of %.200s too long (more than %zu characters)!",
                name, SPEC_VALUE_LIMIT);
}

int report_value_too_long(const char* name) {
  char text[SPEC_VALUE_LIMIT + 1];
  format_value_too_long(text, name);
  return error_report_f("\n%s", text);
}

int spec_find(const char* name) {
  for (int i = 0; i < spec_count; ++i)
    if (std::strcmp(spec_names[i], name) == 0) return i;
  return -1;
}

int spec_continue_value(int line) {
  if (spec_count < 1) return -1;
  char* value = spec_values[spec_count - 1];
  size_t stored = std::strlen(value);
  if (stored == 0 || value[stored - 1] != '&' || value + stored + 1 != spec_free) return 1;
  char text[LINE_BYTES];
  for (int n = line;; ++n) {
    // Below the last edit line there is nothing to continue with: the value
    // ends as if the line were blank, its "&" dropped.
    read_field_line(text, n);
    int length = line_length(text);
    int start = 1;
    while (start < length && text[start] == ' ') ++start;
    int end = start;
    while (end < length && text[end] != ' ') ++end;
    int word_length = end - start;

    // The value is the last string stored: its "&" gives way to the word.
    spec_free -= 1;
    spec_free[-1] = '\0';
    if (!text_space_holds(word_length)) return -1;
    std::memcpy(spec_free - 1, text + start, static_cast<size_t>(word_length));
    spec_free += word_length;
    spec_free[-1] = '\0';

    size_t value_length = std::strlen(value);
    if (value_length == 0 || value[value_length - 1] != '&') return 1;
  }
}

int spec_scan_line(const char* text, int line) {
  int length = line_length(text);
  int i = 1;
  while (i < edit_width) {
    const char* eq = i < length ? static_cast<const char*>(std::memchr(text + i, '=', length - i))
                                : nullptr;
    if (eq == nullptr) break;
    if (spec_count >= spec_max) return overflow_result();
    int p = static_cast<int>(eq - text);

    int name_start = p;
    while (name_start > 1 && text[name_start - 1] != ' ') --name_start;
    int name_length = p - name_start;
    if (!text_space_holds(name_length)) return overflow_result();
    spec_names[spec_count] = store_text(text + name_start, name_length);

    int value_end = p + 1;
    while (value_end < length && text[value_end] != ' ') ++value_end;
    int value_length = value_end - (p + 1);
    if (!text_space_holds(value_length)) return overflow_result();
    char* value = store_text(text + p + 1, value_length);
    spec_values[spec_count] = value;
    spec_shades[spec_count] = nullptr;
    spec_count += 1;

    if (value_length > 0 && value[value_length - 1] == '&' && spec_continue_value(line + 1) < 0)
      return overflow_result();
    if (store_shades(line, p + 1, value_length) < 0) return overflow_result();
    i = p + 1;
  }
  return spec_count;
}

int spec_scan_block(int line, int* separator_line) {
  char text[LINE_BYTES];
  int j = line - 1;
  for (; j > 0; --j) {
    read_field_line(text, j);
    if (is_block_separator(text)) break;
  }
  if (j < 0) j = 0;
  if (separator_line) *separator_line = j;
  for (j = j + 1; j <= edit_lines; ++j) {
    read_field_line(text, j);
    if (global_pending == 1 && find_text(text, GLOBAL_MARKER) >= 1) global_pending = 0;
    if (is_block_separator(text)) break;
    int r = spec_scan_line(text, j);
    if (r < 0) return r;
  }
  return spec_count;
}

int spec_init(int command_line_number) {
  release_table();  // a fresh run starts from an empty table
  if (!allocate_table()) {
    release_table();
    return error_report("\nNot enough memory for specifications!");
  }
  spec_free = spec_text;
  spec_count = 0;
  global_pending = 0;

  char text[LINE_BYTES];
  read_field_line(text, command_line_number);
  int r = spec_scan_line(text, command_line_number);
  if (r < 0) return r;

  int separator = 0;
  r = spec_scan_block(command_line_number, &separator);
  if (r < 0) return r;
  if (separator == 0) return spec_count;

  int kept = spec_count;
  global_pending = 1;
  r = spec_scan_block(1, nullptr);
  if (r < 0) return r;
  if (global_pending == 1) spec_count = kept;
  return spec_count;
}

int spec_init_reported(int command_line_number) {
  int r = spec_init(command_line_number);
  if (r < 0) error_report("\nTo many specifications!");
  return r;
}
