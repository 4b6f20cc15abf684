// text.cpp - the shared text helpers (see text.h).
#include "text/text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Reads numbers from text, compares and changes the case of ASCII letters, trims blanks and
// chooses the number of threads. The readers that take a char pointer need terminated text, stop
// at the first character that does not fit and give 0 without digits. Those that take a
// string_view accept the text only as a whole and report failure by returning false. skip_lead()
// and take_sign() do the common first steps.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_lead(const char* p, Lead lead) {
  switch (lead) {
    case Lead::none: return p;
    case Lead::blanks:
      while (*p == ' ' || *p == '\t') ++p;
      return p;
    // The range from tab to carriage return also covers line feed, vertical tab and form feed. The
    // terminating zero is outside it, so the loop ends with the text.
    case Lead::white_space:
      while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
      return p;
  }
  return p;
}

// The sign at p: true for '-'; p moves past a sign.
bool take_sign(const char*& p) {
  // Without a sign p stays where it is, so "5" and "+5" give the same result.
  if (*p != '+' && *p != '-') return false;
  return *p++ == '-';
}

// Bytes outside a to z pass unchanged, which leaves UTF-8 sequences intact.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

// The value is cut back to limit after each digit, so long input cannot overflow as long as limit
// * 10 + 9 fits in 64 bits. With limit 100, "1234" goes 1, 12, 123 cut to 100, then 1004 cut to
// 100; "-1234" gives -100.
int64_t text_integer_saturating(const char* text, int64_t limit, Lead lead) {
  const char* p = skip_lead(text, lead);
  const bool negative = take_sign(p);
  int64_t value = 0;
  for (; is_digit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) value = limit;
  }
  return negative ? -value : value;
}

// Unsigned arithmetic wraps modulo 2^32: "4294967297" gives 1 and "-1" gives 4294967295.
uint32_t text_integer_wrapping(const char* text, Lead lead) {
  const char* p = skip_lead(text, lead);
  const bool negative = take_sign(p);
  uint32_t value = 0;
  for (; is_digit(*p); ++p) value = value * 10u + uint32_t(*p - '0');
  return negative ? 0u - value : value;
}

bool text_whole_integer(std::string_view text, int64_t low, int64_t high, Lead lead, bool plus,
                        int64_t* value) {
  const std::string whole(text);  // a terminated copy for the lead
  const char* p = skip_lead(whole.c_str(), lead);
  const char* end = whole.c_str() + whole.size();
  // from_chars takes no plus sign, so it is skipped here; the check for a minus after it keeps
  // "+-5" from being read as -5.
  if (p != end && *p == '+') {
    if (!plus) return false;
    ++p;
    if (p != end && *p == '-') return false;
  }
  int64_t v = 0;
  auto [stop, ec] = std::from_chars(p, end, v);
  // Empty text, trailing characters and overflow all fail here, before *value is written.
  if (ec != std::errc() || stop != end || v < low || v > high) return false;
  *value = v;
  return true;
}

double text_decimal_prefix(const char* text) {
  // Short plain decimals (at most 15 digits, no exponent) are converted
  // directly: the digits and the power of ten are exact doubles, so their
  // one division is correctly rounded.  The rest goes through from_chars.
  // Pays in bench_data_file_read, whose text field is read as a number
  // (bench/NOTES.md).
  static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = skip_lead(text, Lead::white_space);
  // from_chars rejects a leading plus but needs the minus, so start skips only the plus.
  const char* start = *p == '+' ? p + 1 : p;
  const bool negative = take_sign(p);
  int digits = 0, decimals = 0;
  int64_t mantissa = 0;
  // Digits past the 18th are counted but not added, so the mantissa cannot overflow; the count
  // then sends such text to from_chars.
  for (; is_digit(*p); ++p, ++digits)
    if (digits < 18) mantissa = mantissa * 10 + (*p - '0');
  if (*p == '.')
    for (++p; is_digit(*p); ++p, ++digits, ++decimals)
      if (digits < 18) mantissa = mantissa * 10 + (*p - '0');
  if (digits == 0) return 0.0;
  bool exponent = false;
  if (*p == 'e' || *p == 'E') {
    // Looks ahead without moving p, so "1.5e" is read as 1.5 and the incomplete exponent is left
    // out.
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (is_digit(*e)) {
      while (is_digit(*e)) ++e;
      p = e;
      exponent = true;
    }
  }
  if (!exponent && digits <= 15) {
    // "12.34" gives 1234 / 100. decimals is at most digits, hence at most 15, which stays inside
    // the table.
    const double value = double(mantissa) / powers[decimals];
    return negative ? -value : value;
  }
  double value = 0.0;
  auto result = std::from_chars(start, p, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow gives +-HUGE_VAL and underflow 0, as the C conversion does.
    const std::string prefix(start, p);
    value = std::strtod(prefix.c_str(), nullptr);
  }
  return value;
}

bool text_whole_decimal(std::string_view text, double* value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  // text[0] still holds the plus skipped above, so this rejects "+-5".
  if (first == last || (*first == '-' && text[0] == '+')) return false;
  auto [end, ec] = std::from_chars(first, last, *value);
  // from_chars also accepts inf and nan, which isfinite rules out. *value may have been written
  // even when the result is false, as for "5x".
  return ec == std::errc() && end == last && std::isfinite(*value);
}

bool text_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool text_starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         text_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

void text_to_upper(char* text) {
  for (; *text; ++text) *text = upper(*text);
}

std::string text_to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Removes blanks only, not tabs. The result points into the caller's text and is valid only as
// long as that is.
std::string_view text_trim_right(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

int tabstat_threads() {
  int64_t asked = 0;
  const char* text = std::getenv("TABSTAT_THREADS");
  // Zero, a sign or a blank in front makes the setting invalid, and the number of cores is used
  // instead.
  if (text != nullptr && text_whole_integer(text, 1, MAX_THREADS, Lead::none, false, &asked))
    return static_cast<int>(asked);
  // May be 0 when the number is unknown, which becomes one thread below.
  const unsigned cores = std::thread::hardware_concurrency();
  const int threads = cores == 0                                  ? 1
                      : cores < static_cast<unsigned>(MAX_THREADS) ? static_cast<int>(cores)
                                                                   : MAX_THREADS;
  // exchange() lets just one caller print the warning, even when several threads get here at once.
  static std::atomic<bool> told{false};
  if (text != nullptr && *text != '\0' && !told.exchange(true))
    std::fprintf(stderr,
                 "%s: warning: TABSTAT_THREADS=%s is not a whole number from 1 to %d; "
                 "using %d threads (all cores)\n",
                 program_invocation_short_name, text, MAX_THREADS, threads);
  return threads;
}
