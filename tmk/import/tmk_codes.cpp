// tmk_codes.cpp - texts stored as codes (see tmk_codes.h).
#include "tmk/import/tmk_codes.h"

#include <algorithm>

namespace {

// Turns the distinct texts of a coded column into codes 1 to n and back into value labels. The
// texts must all be gathered before tmk_number_codes runs, because it replaces each rank of first
// appearance in the map with a code; tmk_code_labels then relies on those codes. Natural order
// compares digit runs without converting them, so their length cannot overflow a number.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The run of digits at the start of text, without its leading zeros.
std::string_view digit_run(std::string_view text, size_t* length) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  *length = n;
  // "007" becomes "7" and "000" becomes "0", while *length stays 3 so the caller can skip the
  // whole run.
  std::string_view run = text.substr(0, n);
  while (run.size() > 1 && run[0] == '0') run.remove_prefix(1);
  return run;
}

// -1, 0 or 1 as a is before, with or after b in natural order (texts equal
// so give 0).
int natural_compare(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (is_digit(a[0]) && is_digit(b[0])) {
      size_t na = 0, nb = 0;
      const std::string_view x = digit_run(a, &na), y = digit_run(b, &nb);
      // With leading zeros gone, the longer run is the larger number: "120" comes after "80".
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
      a.remove_prefix(na);
      b.remove_prefix(nb);
      continue;
    }
    // Compared unsigned, so that bytes from 0x80 up sort after ASCII.
    if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
}

}  // namespace

bool tmk_natural_less(std::string_view a, std::string_view b) {
  const int c = natural_compare(a, b);
  // Byte order breaks ties, putting "07" before "7"; only identical texts are equivalent.
  return c != 0 ? c < 0 : a < b;
}

void tmk_number_codes(TmkCodeTexts* texts, TmkCodesOrder order) {
  std::vector<TmkCodeTexts::iterator> ordered;
  ordered.reserve(texts->size());
  for (auto it = texts->begin(); it != texts->end(); ++it) ordered.push_back(it);
  if (order == TmkCodesOrder::first)
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& x, const auto& y) { return x->second < y->second; });
  // For bytes neither sort runs: the map already iterates in byte order.
  if (order == TmkCodesOrder::natural)
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) {
      return tmk_natural_less(x->first, y->first);
    });
  int code = 0;
  for (const auto& it : ordered) it->second = ++code;
}

std::vector<TmkValueLabel> tmk_code_labels(const TmkCodeTexts& texts) {
  std::vector<TmkValueLabel> labels(texts.size());
  for (const auto& [text, code] : texts) {
    // Needs codes 1 to n, each once; an unnumbered rank 0 would index out of bounds.
    TmkValueLabel& l = labels[size_t(code - 1)];
    l.number = code;
    l.label = text;
  }
  return labels;
}

// 255 texts give '2' and 32767 give '8'; choose_columns reads the digit as the field's width.
char tmk_coded_type(size_t n) { return n <= 254 ? '1' : n <= 32766 ? '2' : '8'; }

std::string tmk_codes_and_type(const std::string& what, const std::string& name) {
  return what + " " + name + ": --codes and --type both choose its storage";
}

// An unknown word leaves *order unchanged.
bool tmk_codes_order_option(std::string_view value, TmkCodesOrder* order) {
  if (value == "natural") *order = TmkCodesOrder::natural;
  else if (value == "first") *order = TmkCodesOrder::first;
  else if (value == "bytes") *order = TmkCodesOrder::bytes;
  else return false;
  return true;
}
