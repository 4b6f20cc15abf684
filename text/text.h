// text.h - the text helpers that the modules and the tools share: numbers
// read from text, comparison without regard to case, trimming, and the number
// of threads the environment asks for.  Standard library only; letters are
// the ASCII ones.
//
// Each number reader has one contract, named by what it does with what it
// cannot hold: saturating (the magnitude held at a limit), wrapping (modulo
// 2^32, as 32-bit arithmetic does), or whole-word (the whole text must be the
// number, else it is refused).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What a number at the start of a text may be preceded by: nothing, blanks
// (' ' and '\t'), or white space (also '\n', '\v', '\f' and '\r').
enum class Lead { none, blanks, white_space };

// The integer at the start of text: the lead, an optional sign ('+' or '-'),
// then the digits up to the first other character; 0 without digits.
// Saturating: the magnitude is held at limit (at most 2^59).
int64_t text_integer_saturating(const char* text, int64_t limit, Lead lead);
// Wrapping: the value modulo 2^32 (a '-' negates modulo 2^32).
uint32_t text_integer_wrapping(const char* text, Lead lead);

// Whole-word: true when the whole of text is an integer from low to high, an
// optional sign ('+' only when plus is true, '-' always) and at least one
// digit after the lead; the value is then stored.
bool text_whole_integer(std::string_view text, int64_t low, int64_t high, Lead lead, bool plus,
                        int64_t* value);

// The decimal value of the longest prefix of text of the form: white space,
// a sign, digits with at most one decimal point (one digit at least), an
// exponent; 0 when there is none (no hexadecimal, infinity or NaN forms).
// Correctly rounded; beyond the range of a double, +-HUGE_VAL or 0.
double text_decimal_prefix(const char* text);

// Whole-word: true when the whole of text is a finite decimal number (an
// optional '+' or '-', digits with at most one point, an exponent); the
// value is then stored.
bool text_whole_decimal(std::string_view text, double* value);

// Comparison and conversion without regard to case (ASCII letters).
bool text_equal_ignoring_case(std::string_view a, std::string_view b);
bool text_starts_ignoring_case(std::string_view text, std::string_view prefix);
void text_to_upper(char* text);
std::string text_to_lower(std::string_view text);

// The number of threads a pass or an import may use: the environment's
// TABSTAT_THREADS when it is a whole number from 1 to MAX_THREADS, else
// every core the machine has (at most MAX_THREADS); a TABSTAT_THREADS that is
// set to something else is warned of on standard error, once, under the
// program's name.
inline constexpr int MAX_THREADS = 256;
int tabstat_threads();

// text without its trailing blanks (' ').
std::string_view text_trim_right(std::string_view text);
