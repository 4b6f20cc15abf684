// data_list.cpp - lists of values written in the edit field.
//
// A line DATA name: 1 2 3 (one variable, named by the data name) or
// DATA name:(X,Y) 1 2 3 4 (the variables in parentheses) starts a list that
// runs over the lines below it up to an empty line, the word END or line
// work_lines; a later line may repeat a label before a ":".  A counting pass
// sizes one block, a storing pass over the same lines fills it with the
// values as doubles, in row order, followed by the variable tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/data_layer.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr int MAX_WORDS = 100;  // words taken from one line
constexpr int NAME_WIDTH = 8;

bool is_end_word(const char* word) {
  return (word[0] == 'E' || word[0] == 'e') && (word[1] == 'N' || word[1] == 'n') &&
         (word[2] == 'D' || word[2] == 'd') && word[3] == '\0';
}

// The variables named on the definition line and where its values start.
struct ListHead {
  int var_count = 0;
  int start = 0;
  char names[MAX_WORDS][NAME_WIDTH + 1] = {};
};

void hold_name(char* held, const char* name) {
  size_t length = std::min<size_t>(std::strlen(name), NAME_WIDTH);
  std::memset(held, ' ', NAME_WIDTH);
  std::memcpy(held, name, length);
  held[NAME_WIDTH] = '\0';
}

// Reads the definition line: the single name, or the names in parentheses.
// Returns -1 after the report when the line does not define a list.
int read_list_head(const char* name, int line, ListHead* head) {
  char buffer[LINE_BYTES];
  read_edit_line(buffer, static_cast<unsigned>(line));
  const char* colon = std::strchr(buffer + 1, ':');
  if (colon != nullptr) {
    int p = static_cast<int>(colon - buffer);
    char next = buffer[p + 1];
    if (next == ' ' || next == '\0') {
      head->var_count = 1;
      head->start = p + 1;
      hold_name(head->names[0], name);
      return 1;
    }
    if (next == '(') {
      char* words[MAX_WORDS];
      int count = split_words(buffer + p + 2, words, MAX_WORDS);
      for (int i = 0; i < count; ++i) {
        size_t length = std::strlen(words[i]);
        if (length > 0 && words[i][length - 1] == ')') {
          words[i][length - 1] = '\0';
          for (int k = 0; k <= i; ++k) hold_name(head->names[k], words[k]);
          head->var_count = i + 1;
          head->start = static_cast<int>(words[i] - buffer) + static_cast<int>(length);
          return 1;
        }
      }
      // no ")" among the words taken: not a list this module can read
    }
  }
  return error_report_f("\nError in DATA on line %d!", line);
}

// Walks the value words of the list from the definition line on and hands
// each to take; returns their number.
template <typename Take>
int32_t walk_list(int line, int start, Take take) {
  int last = std::min(work_lines, edit_lines);
  int32_t count = 0;
  for (int current = line;; ++current, start = 1) {
    char buffer[LINE_BYTES];
    read_edit_line(buffer, static_cast<unsigned>(current));
    if (current != line) {
      const char* colon = std::strchr(buffer + 1, ':');
      if (colon != nullptr) start = static_cast<int>(colon - buffer) + 1;
    }
    char* words[MAX_WORDS];
    int word_count = split_words(buffer + start, words, MAX_WORDS);
    if (word_count == 0) {
      if (count > 0 || current >= last) break;
      continue;
    }
    bool ended = false;
    for (int i = 0; i < word_count && !ended; ++i) {
      if (is_end_word(words[i])) {
        ended = true;
      } else {
        take(words[i]);
        ++count;
      }
    }
    if (ended || current >= last) break;
  }
  return count;
}

}  // namespace

int data_list_open(const char* name, DATA_SET* ds, int line) {
  if (line < 1 || line > edit_lines) return error_report_f("\nError in DATA on line %d!", line);
  std::memset(ds, 0, sizeof *ds);
  ListHead head;
  if (read_list_head(name, line, &head) < 0) return -1;
  int m = head.var_count;

  int32_t count = walk_list(line, head.start, [](const char*) {});
  if (count % m != 0) {
    return error_report_f("\n# of data values %d not divisible by %d", static_cast<int>(count), m);
  }
  int32_t n = count / m;

  // The block: the values, then the variable tables.
  const size_t leading = sizeof(double) * static_cast<size_t>(count);
  const size_t vars = static_cast<size_t>(m);
  char* block = static_cast<char*>(std::malloc(var_tables_bytes(leading, vars, NAME_WIDTH)));
  if (block == nullptr) {
    report_no_memory();
    return -1;
  }

  double* values = reinterpret_cast<double*>(block);
  int32_t stored = 0;
  walk_list(line, head.start, [&](const char* word) {
    if (stored < count) {
      values[stored++] = std::strcmp(word, "-") == 0 ? MISSING_VALUE : text_decimal_prefix(word);
    }
  });
  // The field is not changed between the passes; should it ever be, the rest
  // of the block is still defined.
  std::fill(values + stored, values + count, MISSING_VALUE);

  const VarTables tables = var_tables_in(block, leading, vars, NAME_WIDTH);
  for (int i = 0; i < m; ++i) {
    std::memcpy(tables.var_names[i], head.names[i], NAME_WIDTH + 1);
    std::memcpy(tables.var_types[i], "8A- ", 5);
    tables.field_length[i] = 8;
    tables.active_vars[i] = static_cast<int16_t>(i);
  }

  data_set_fill(ds, KIND_DATA_LIST, block, m, n, m, tables);
  return 1;
}

void data_list_load(DATA_SET* ds, int32_t obs, int var, double* out) {
  const double* values = static_cast<const double*>(ds->owned_block);
  *out = values[(static_cast<int64_t>(obs) - 1) * ds->var_count + var];
}

const uint8_t* data_list_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got) {
  *got = count > 0 ? count : 1;
  const double* values = static_cast<const double*>(ds->owned_block);
  return reinterpret_cast<const uint8_t*>(values + (static_cast<int64_t>(obs) - 1) * ds->var_count);
}
