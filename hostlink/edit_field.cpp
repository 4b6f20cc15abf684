// edit_field.cpp - reading and writing edit lines, cutting texts into words,
// and turning line references (12, END+1, CUR-2, A3) into line numbers.
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

// Reads and writes the fixed-width lines of the host's edit field, cuts texts into words and turns
// line references into line numbers. Field access goes through line_start, which also admits the
// shadow lines after edit_lines, so a caller that must keep off them tests edit_lines itself. The
// field globals come from host_init, which has to run first.
long total_lines() { return static_cast<long>(edit_lines) + shadow_lines; }

// Start of line j, or nullptr when j is not a line of the field.
uint8_t* line_start(long j) {
  if (edit_field == nullptr || j < 1 || j > total_lines()) return nullptr;
  return edit_field + (j - 1) * edit_width;
}

// The integer written at text: blanks, an optional sign, then digits.
// Saturates far beyond any line number instead of overflowing.
long int_value(const char* text) {
  return long(text_integer_saturating(text, 100000000, Lead::blanks));
}

// First line from s to edit_lines whose control column holds the label.
long find_label(char label, long s) {
  for (long j = s < 1 ? 1 : s; j <= edit_lines; ++j)
    if (line_start(j)[0] == static_cast<uint8_t>(label)) return j;
  return 0;
}

}  // namespace

// The buffer needs edit_width + 1 bytes. Copying stops at a zero byte and the rest is zeroed, so a
// line outside the field reads as an empty string.
void read_edit_line(char* buffer, unsigned line) {
  const uint8_t* p = line_start(line);
  int i = 0;
  if (p != nullptr)
    for (; i < edit_width && p[i] != 0; ++i) buffer[i] = static_cast<char>(p[i]);
  for (; i <= edit_width; ++i) buffer[i] = '\0';
}

void write_edit_line(const char* text, unsigned line, unsigned column) {
  uint8_t* p = line_start(line);
  if (p == nullptr) {
    error_report_f("\nLine number error! (%u)", line);
    return;
  }
  // Without this test a column past the width would make the unsigned room below wrap to a huge
  // count.
  if (column >= static_cast<unsigned>(edit_width)) return;
  size_t n = std::strlen(text);
  size_t room = static_cast<size_t>(edit_width) - column;
  // No terminator is written and the rest of the line stays: with width 80, column 78 and text
  // 12345, only 12 is stored.
  std::memcpy(p + column, text, n < room ? n : room);
}

void write_result_edit_line(const char* text, unsigned line, unsigned column) {
  if (line > static_cast<unsigned>(edit_lines)) {
    error_report_f("\nLine number error! (%u)", line);
    return;
  }
  write_edit_line(text, line, column);
}

// Cuts in place, so the words point into text and live only as long as it does. A run of blanks
// and commas separates once: "ab,,cd" gives ab and cd, and the result is 2.
int split_words(char* text, char** words, int max_words) {
  if (max_words <= 0) return 0;
  int k = 0;
  bool inside = false;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == ' ' || *p == ',') {
      if (!inside) continue;
      *p = '\0';
      inside = false;
      if (++k == max_words) return k;
    } else if (!inside) {
      words[k] = p;
      inside = true;
    }
  }
  return inside ? k + 1 : k;
}

int is_numeric_text(char* text) {
  // An empty text has to leave here, since strlen - 1 below would wrap.
  if (text[0] == '\0') return 0;
  for (size_t i = std::strlen(text) - 1; i > 0 && text[i] == ' '; --i) text[i] = '\0';
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '+' || *p == '-') ++p;
  int points = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '.') {
      if (++points > 1) return 0;
    } else if (*p < '0' || *p > '9') {
      return 0;
    }
  }
  return 1;
}

int is_line_number(const char* text) {
  if (text[0] == '0') return 0;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return 0;
  return 1;
}

int last_used_line() {
  // Column 0 is left out, so a line that holds only a label counts as unused.
  for (long j = edit_lines; j >= 1; --j) {
    const uint8_t* p = line_start(j);
    for (int c = 1; c < edit_width; ++c)
      if (p[c] != ' ') return static_cast<int>(j);
  }
  return 0;
}

unsigned resolve_line_label(const char* reference, unsigned lowest, int report) {
  long m = lowest;
  long v = 0;
  size_t keyword = 3;
  if (is_line_number(reference)) {
    v = int_value(reference);
    if (v >= m && v <= edit_lines) return static_cast<unsigned>(v);
  } else {
    if (text_starts_ignoring_case(reference, "END")) {
      v = last_used_line();
    } else if (text_starts_ignoring_case(reference, "CUR")) {
      v = static_cast<long>(window_top_line) + cursor_row - 1;
    } else {
      keyword = 1;
      v = find_label(reference[0], m - int_value(reference + 1));
    }
    if (v != 0 || keyword == 3) {
      if (std::strlen(reference) < keyword + 2) return v < 0 ? 0u : static_cast<unsigned>(v);
      v += int_value(reference + keyword);
      if (v >= m && v <= edit_lines) return static_cast<unsigned>(v);
    }
  }
  if (report) report_line_not_found(reference);
  return 0;
}

void report_line_not_found(const char* reference) {
  message_shade = 55;
  error_report_f("\nLine '%s' not found!", reference);
}

int find_line_by_words(const char* first, const char* second, int first_line) {
  char buffer[LINE_BYTES];
  char* words[2];
  for (long j = first_line; j <= edit_lines; ++j) {
    if (j < 1) continue;
    read_edit_line(buffer, static_cast<unsigned>(j));
    // Cutting starts after the control column; with the limit of 2, n == 2 means two words or
    // more.
    int n = split_words(buffer + 1, words, 2);
    if (n >= 1 && std::strcmp(words[0], first) == 0 &&
        (second == nullptr || (n == 2 && std::strcmp(words[1], second) == 0)))
      return static_cast<int>(j);
  }
  return -1;
}
