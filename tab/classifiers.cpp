// classifiers.cpp - the classifiers of a TAB run and their classes.
//
// VARIABLES=name1,name2,... names the classifiers; each one's own
// specification gives its classes: numeric class limits (or a range
// a(step)b that generates them), or string classes that begin with "/".
// Any class word may carry a label in parentheses.  Everything lands in the
// fixed tables below: 20 classifiers, 200 class entries, 2000 bytes of text.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tab/tab_globals.h"
#include "text/text.h"

int classifier_count;
char variables_text[LINE_BYTES];
char* classifier_names[MAX_CLASSIFIERS + 1];
CLASSIFIER tab_classifiers[MAX_CLASSIFIERS];
char* class_labels[MAX_CLASS_ENTRIES];
char* class_texts[MAX_CLASS_ENTRIES];
double class_limits[MAX_CLASS_ENTRIES];
char class_text_space[CLASS_TEXT_BYTES];

namespace {

int text_used;    // bytes of class_text_space in use
int entry_total;  // class entries in use

int report_variables_missing() {
  return error_report("\nVARIABLES=<list of classifiers> missing!");
}

int report_classes_missing(const char* name) {
  return error_report_f("\n%s=<list of class limits/values> missing!", name);
}

// Copies a string into the text space; -1 (reported) when it does not fit.
char* store_text(const char* text, size_t length) {
  if (text_used + static_cast<long>(length) > CLASS_TEXT_BYTES - 1) {
    report_no_space();
    return nullptr;
  }
  char* start = class_text_space + text_used;
  std::memcpy(start, text, length);
  start[length] = '\0';
  text_used += static_cast<int>(length) + 1;
  return start;
}

// Stores one class word as entry e: its label (the text in parentheses, or
// the word itself), its text and, for a numeric classifier, its limit.
int store_class_word(char* word, int e, bool numeric) {
  class_labels[e] = class_text_space + text_used;
  char* open = std::strchr(word, '(');
  if (open != nullptr) {
    char* close = std::strchr(open + 1, ')');
    if (close == nullptr) return error_report_f("\n) missing in %s", word);
    if (store_text(open + 1, static_cast<size_t>(close - open - 1)) == nullptr) return -1;
    *open = '\0';
  }
  class_texts[e] = class_text_space + text_used;
  if (numeric) class_limits[e] = text_decimal_prefix(word);
  if (store_text(word, std::strlen(word)) == nullptr) return -1;
  return 1;
}

// Reads the classes of classifier q from its own specification.
int read_classes(int q) {
  CLASSIFIER& c = tab_classifiers[q];
  const char* name = classifier_names[q];
  c = CLASSIFIER{};
  c.name = name;
  const int var = varfind(&tab_data, name);
  if (var < 0) return -1;
  c.var = var;
  const int j = spec_find(name);
  if (j < 0 || spec_values[j][0] == '\0') return report_classes_missing(name);
  if (spec_value_too_long(spec_values[j])) return report_value_too_long(name);

  char work[LINE_BYTES];
  std::strcpy(work, spec_values[j]);
  char* words[MAX_CLASS_WORDS];
  int w = split_words(work, words, MAX_CLASS_WORDS);
  const char* var_name = tab_data.var_names[var];
  const bool numeric = work[0] != '/';
  if (!numeric) {
    c.kind = CLASS_KIND::strings;
    c.class_count = w;
    if (tab_data.var_types[var][0] != 'S')
      return error_report_f("\n/classes only for string variables!\n%.8s is not a string variable!",
                            var_name);
  } else {
    if (w == 1) w = expand_class_range(work, words, MAX_CLASS_WORDS);
    if (w < 0) return -1;
    if (w < 2) return error_report_f("\nInsufficient classification for %.8s", var_name);
    c.kind = CLASS_KIND::limits;
    c.class_count = w - 1;
  }
  c.first_entry = entry_total;
  entry_total += w;
  if (entry_total > MAX_CLASS_ENTRIES) {
    report_no_space();
    return -1;
  }
  // A numeric class's label is that of its upper limit.
  c.labels = class_labels + c.first_entry + (numeric ? 1 : 0);
  c.texts = class_texts + c.first_entry;
  c.limits = class_limits + c.first_entry;
  for (int x = 0; x < w; ++x)
    if (store_class_word(words[x], c.first_entry + x, numeric) < 0) return -1;
  return 1;
}

}  // namespace

void report_no_space() { error_report("\nNot enough space for all limits!"); }

int read_classifiers() {
  classifier_count = 0;
  const int i = spec_find("VARIABLES");
  if (i < 0 || spec_values[i][0] == '\0') return report_variables_missing();
  static_assert(sizeof variables_text > SPEC_VALUE_LIMIT);
  if (spec_value_too_long(spec_values[i])) return report_value_too_long("VARIABLES");
  std::strcpy(variables_text, spec_values[i]);
  const int b = split_words(variables_text, classifier_names, MAX_CLASSIFIERS + 1);
  // A value of separators only names no classifier: refused like no value.
  if (b == 0) return report_variables_missing();
  classifier_count = b;
  if (b > MAX_CLASSIFIERS) return error_report_f("\nMax. # of classifiers = %d", MAX_CLASSIFIERS);
  text_used = 0;
  entry_total = 0;
  for (int q = 0; q < b; ++q)
    if (read_classes(q) < 0) return -1;
  return 1;
}

// A single word a(step)b becomes the limits a - step, a, a + step, ... up to
// b, as texts in the free number format stored from the start of work (whose
// old content the caller no longer needs); list[k] points at each.
int expand_class_range(char* work, char** list, int max_limits) {
  char word[LINE_BYTES];
  std::snprintf(word, sizeof word, "%s", list[0]);
  char* open = std::strchr(word, '(');
  if (open == nullptr) return 1;
  char* close = std::strchr(open + 1, ')');
  if (close == nullptr) return error_report_f("\n) missing in classification %s", word);
  if (close[1] == '\0') return 1;  // a single limit with a label

  const double start = text_decimal_prefix(word);
  const double step = text_decimal_prefix(open + 1);
  const double end = text_decimal_prefix(close + 1);
  // The end is met within a relative tolerance, taken upward whatever the
  // sign of the end (and from the step when the end is 0), so that rounding
  // in the running sum never drops the last limit.
  const double scale = std::fabs(end) > 0 ? std::fabs(end) : std::fabs(step);
  const double last = end + 1e-7 * scale;
  int k = 0;
  int stored = 0;
  for (double x = start - step; x <= last; x = step + x) {
    char text[LINE_BYTES];
    if (k >= max_limits) return error_report_f("\nToo many classes in %s", word);
    format_by_mask(x, "", text);
    const int length = static_cast<int>(std::strlen(text));
    if (stored >= LINE_BYTES - 1 - length) return error_report_f("\nToo many classes in %s", word);
    std::memcpy(work + stored, text, static_cast<size_t>(length) + 1);
    list[k++] = work + stored;
    stored += length + 1;
  }
  return k;
}
