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

#include "data/dataset.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr int MAX_WORDS = 100;  // words taken from one line
constexpr int LINE_BYTES = 256;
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

// The block: values, names, name table, types, type table, field lengths and
// the active variables; each part starts on an 8-byte boundary.
struct ListLayout {
  size_t names, name_table, types, type_table, lengths, actives, total;
};

ListLayout list_layout(size_t m, size_t values) {
  ListLayout t{};
  BlockOffsets at;
  at.take(sizeof(double) * values);
  t.names = at.take((NAME_WIDTH + 1) * m);
  t.name_table = at.take(sizeof(char*) * m);
  t.types = at.take(5 * m);
  t.type_table = at.take(sizeof(char*) * m);
  t.lengths = at.take(sizeof(int16_t) * m);
  t.actives = at.take(sizeof(int16_t) * m);
  t.total = at.total;
  return t;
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

  ListLayout layout = list_layout(static_cast<size_t>(m), static_cast<size_t>(count));
  char* block = static_cast<char*>(std::malloc(layout.total));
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

  auto names = block + layout.names;
  auto name_table = reinterpret_cast<char**>(block + layout.name_table);
  auto types = block + layout.types;
  auto type_table = reinterpret_cast<char**>(block + layout.type_table);
  auto lengths = reinterpret_cast<int16_t*>(block + layout.lengths);
  auto actives = reinterpret_cast<int16_t*>(block + layout.actives);
  for (int i = 0; i < m; ++i) {
    std::memcpy(names + i * (NAME_WIDTH + 1), head.names[i], NAME_WIDTH + 1);
    name_table[i] = names + i * (NAME_WIDTH + 1);
    std::memcpy(types + i * 5, "8A- ", 5);
    type_table[i] = types + i * 5;
    lengths[i] = 8;
    actives[i] = static_cast<int16_t>(i);
  }

  data_set_fill(ds, KIND_DATA_LIST, block, m, n, m, actives, name_table, lengths, type_table);
  return 1;
}

void data_list_load(DATA_SET* ds, int32_t obs, int var, double* out) {
  const double* values = static_cast<const double*>(ds->owned_block);
  *out = values[(static_cast<int64_t>(obs) - 1) * ds->var_count + var];
}
