// tmk_classes.h - what the values of a variable are, and the class
// specification for TAB that the values suggest.
//
// The values of one variable are gathered one by one into a TmkValues
// (tmk_values_add_*), whatever they come from; "tmk info" shows the summary
// and "tmk classes" the specification NAME=value made by tmk_class_spec:
//
// - a string variable with at most 50 distinct texts gets one class per text,
//   in byte order: EDUC=/primary,/secondary,/tertiary.  A text that a class
//   cannot name (one holding a blank, ",", "/", "(", ")", "=", "&" or a
//   control character, or the text "-"), and the texts beyond 50 or beyond
//   what the value holds, fall into a last class /-(other); the most frequent
//   texts keep classes of their own.
// - a numeric variable with at most 50 distinct values, all whole (or at
//   most 20 when some are not), gets one class per value, labelled with it:
//   the limits f,v1,v2,...,vk with f the whole number at or below v1 (the
//   first class holds v1 alone, each further one the values above the one
//   before up to its own): 0,0,1,2,5 and 0,0.5,1,2; written as the range
//   v1(d)vk when the values are evenly d apart.  A single-precision value
//   that is not the decimal written (0.1 is 0.10000000149011612) is its
//   limit, labelled with the shortest text of the single: ...(0.1).
// - any other numeric variable gets about ten classes of equal width over
//   its range, with round limits (a step of 1, 2, 2.5 or 5 times a power of
//   ten).
//
// A specification value holds at most 255 characters; tmk_spec_lines cuts
// NAME=value into edit lines continued with "&".
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct TmkValues {
  std::string name;      // the variable's name in the data file
  bool is_text = false;  // a string variable
  bool single = false;   // its numbers are stored in single precision (type 4)
  long long count = 0;   // the values that are not missing
  long long missing = 0;
  double min = 0, max = 0;  // of the numbers (when count > 0)
  bool whole = true;        // every number is a whole number
  // The distinct values with their counts, while there are at most
  // TMK_DISTINCT_KEPT of them; past that, only the values already kept are
  // counted and more_distinct is set.
  std::map<double, long long> numbers;
  std::map<std::string, long long> texts;
  bool more_distinct = false;
};
constexpr size_t TMK_DISTINCT_KEPT = 10000;

void tmk_values_add_number(TmkValues* v, double x);
void tmk_values_add_text(TmkValues* v, const std::string& text);  // trailing blanks removed
void tmk_values_add_missing(TmkValues* v);
// The number of distinct values (at least this many when more_distinct).
size_t tmk_values_distinct(const TmkValues& v);
// At most n of the texts, the most frequent first (equal counts in byte order).
std::vector<std::pair<std::string, long long>> tmk_values_top_texts(const TmkValues& v, size_t n);

struct TmkClassSpec {
  std::string value;  // the value of NAME=value; "" when no classes can be made
  std::string note;   // "" or what a reader should know: values left to /-(other),
                      // or why there are no classes
};
TmkClassSpec tmk_class_spec(const TmkValues& v);

// NAME=value as edit lines, each with a blank in the control column and at
// most width characters in all: every line but the last ends with "&", and
// the continuation lines hold one word each.
std::vector<std::string> tmk_spec_lines(const std::string& name, const std::string& value,
                                        size_t width);

// A number as the class limits write it: the shortest text that reads back
// as the same double, without an exponent when that takes at most 15
// characters (2000000, 0.0001, 1e+300).
std::string tmk_limit_text(double x);
