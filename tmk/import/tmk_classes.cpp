// tmk_classes.cpp - the values of a variable and the class specifications
// they suggest (see tmk_classes.h).
#include "tmk/import/tmk_classes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"

namespace {

constexpr size_t MAX_VALUE = 255;   // the characters of a specification value
constexpr size_t MAX_CLASSES = 50;  // classes of one per value (whole values)
constexpr size_t MAX_FRACTIONAL_CLASSES = 20;  // when some value is not whole
constexpr size_t MAX_LIMITS = 100;  // the words of a class specification
constexpr char OTHER[] = "/-(other)";

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) out += (k ? "," : "") + words[k];
  return out;
}

// A text that a string class can name as one item of its list.
bool nameable(const std::string& s) {
  if (s.empty() || s == "-") return false;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || std::string_view(" ,/()=&").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

TmkClassSpec text_classes(const TmkValues& v) {
  std::vector<std::string> usable;
  long long unnamed = 0;
  for (const auto& [text, n] : v.texts) {
    if (nameable(text)) usable.push_back(text);
    else unnamed += n;
  }
  std::vector<std::string> words;
  words.reserve(usable.size());
  for (const std::string& t : usable) words.push_back("/" + t);
  if (unnamed == 0 && !v.more_distinct && words.size() <= MAX_CLASSES &&
      join(words).size() <= MAX_VALUE)
    return {join(words), ""};

  // The most frequent nameable texts that fit beside the catch-all class.
  std::vector<std::pair<std::string, long long>> top = tmk_values_top_texts(v, v.texts.size());
  std::vector<std::string> chosen;
  size_t length = sizeof OTHER - 1;
  for (const auto& [text, n] : top) {
    if (!nameable(text) || chosen.size() + 1 >= MAX_CLASSES) continue;
    if (length + 2 + text.size() > MAX_VALUE) continue;
    chosen.push_back(text);
    length += 2 + text.size();
  }
  std::sort(chosen.begin(), chosen.end());
  words.clear();
  for (const std::string& t : chosen) words.push_back("/" + t);
  words.push_back(OTHER);
  const size_t rest = v.texts.size() - chosen.size();
  std::string note = (v.more_distinct ? "more than " : "") + std::to_string(rest) +
                     " distinct text" + (rest == 1 ? " falls" : "s fall") + " into /-(other)";
  if (unnamed > 0)
    note += " (" + std::to_string(unnamed) + (unnamed == 1 ? " value" : " values") +
            " cannot be named by a class; tmk import --codes gives every text a class)";
  return {join(words), note};
}

// The limits that a range a(step)b gives, read back as the classifier reads
// them (each limit printed in the free format first).
// Nothing when the range is refused (too many limits, or texts beyond the
// 255 bytes the classifier stores them in).
std::vector<double> range_limits(double a, double step, double b) {
  std::vector<double> out;
  char text[320];
  size_t stored = 0;
  for (double x = a - step; x <= 1.0000001 * b; x = step + x) {
    format_by_mask(x, "", text);
    const size_t length = std::strlen(text);
    if (out.size() >= MAX_LIMITS || stored + length >= MAX_VALUE) return {};
    stored += length + 1;
    out.push_back(std::strtod(text, nullptr));
  }
  return out;
}

// The label "(text)" of a limit x written as written, when x is a single
// whose shortest text as a single is shorter (0.1 for 0.10000000149011612).
std::string single_label(double x, const std::string& written) {
  const float f = float(x);
  if (double(f) != x) return "";
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, f);
  if (ec != std::errc() || size_t(end - text) >= written.size()) return "";
  return "(" + std::string(text, end) + ")";
}

// One class per value: a range when it gives exactly these limits, else the
// list.  The first limit is the whole number at or below the least value, so
// that the first class holds that value alone (v1,v1 when it is whole, 0,0.5
// for 0.5); each further class holds the values above the one before up to
// its own, and is labelled with it.
std::string one_class_each(const std::vector<double>& values, bool single) {
  std::vector<double> limits = {std::floor(values[0])};
  limits.insert(limits.end(), values.begin(), values.end());
  if (values.size() >= 3) {
    const double step = values[1] - values[0];
    bool even = step > 0;
    for (size_t k = 2; even && k < values.size(); ++k) even = values[k] - values[k - 1] == step;
    if (even) {
      std::vector<double> expected = {values[0] - step};
      expected.insert(expected.end(), values.begin(), values.end());
      if (range_limits(values[0], step, values.back()) == expected)
        return tmk_limit_text(values[0]) + "(" + tmk_limit_text(step) + ")" +
               tmk_limit_text(values.back());
    }
  }
  std::vector<std::string> words;
  words.reserve(limits.size());
  for (double x : limits) words.push_back(tmk_limit_text(x));
  for (size_t k = 1; single && k < words.size(); ++k) words[k] += single_label(limits[k], words[k]);
  return join(words);
}

// The limit k * step, as the value of a short text when one is near enough.
double round_limit(double k, double step) {
  const double x = k * step;
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", x);
  const double shorter = std::strtod(text, nullptr);
  return std::fabs(shorter - x) <= step * 1e-6 ? shorter : x;
}

// About ten classes of a round width from min to max.
std::string round_classes(double min, double max) {
  std::string whole_range = tmk_limit_text(min) + "," + tmk_limit_text(max);
  const double raw = (max - min) / 10;
  if (!(raw > 0) || !std::isfinite(raw)) return whole_range;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power >= raw * (1 - 1e-12)) {
      step = m * power;
      break;
    }
  double first = std::floor(min / step), last = std::ceil(max / step);
  if (round_limit(first, step) > min) first -= 1;
  if (round_limit(last, step) < max) last += 1;
  // A grid finer than the numbers can tell apart: one class for all.
  if (!(last - first <= 20) || round_limit(first, step) > min || round_limit(last, step) < max)
    return whole_range;
  std::vector<std::string> words;
  double before = -HUGE_VAL;
  for (double k = first; k <= last; k += 1) {
    const double x = round_limit(k, step);
    if (!(x > before)) return whole_range;
    words.push_back(tmk_limit_text(x));
    before = x;
  }
  return join(words);
}

TmkClassSpec number_classes(const TmkValues& v) {
  if (!v.more_distinct && v.numbers.size() <= (v.whole ? MAX_CLASSES : MAX_FRACTIONAL_CLASSES)) {
    std::vector<double> values;
    for (const auto& entry : v.numbers) values.push_back(entry.first);
    std::string value = one_class_each(values, v.single);
    if (value.size() <= MAX_VALUE) return {value, ""};
    return {round_classes(v.min, v.max),
            "its " + std::to_string(values.size()) +
                " values need more than 255 characters as classes of their own"};
  }
  return {round_classes(v.min, v.max), ""};
}

}  // namespace

void tmk_values_add_missing(TmkValues* v) { ++v->missing; }

void tmk_values_add_number(TmkValues* v, double x) {
  if (v->count == 0 || x < v->min) v->min = x;
  if (v->count == 0 || x > v->max) v->max = x;
  ++v->count;
  if (x != std::trunc(x)) v->whole = false;
  auto at = v->numbers.find(x);
  if (at != v->numbers.end()) ++at->second;
  else if (v->numbers.size() < TMK_DISTINCT_KEPT) v->numbers.emplace(x, 1);
  else v->more_distinct = true;
}

void tmk_values_add_text(TmkValues* v, const std::string& text) {
  if (text.empty()) {
    ++v->missing;
    return;
  }
  ++v->count;
  auto at = v->texts.find(text);
  if (at != v->texts.end()) ++at->second;
  else if (v->texts.size() < TMK_DISTINCT_KEPT) v->texts.emplace(text, 1);
  else v->more_distinct = true;
}

size_t tmk_values_distinct(const TmkValues& v) {
  return v.is_text ? v.texts.size() + v.more_distinct : v.numbers.size() + v.more_distinct;
}

std::vector<std::pair<std::string, long long>> tmk_values_top_texts(const TmkValues& v, size_t n) {
  std::vector<std::pair<std::string, long long>> all(v.texts.begin(), v.texts.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (all.size() > n) all.resize(n);
  return all;
}

TmkClassSpec tmk_class_spec(const TmkValues& v) {
  if (v.count == 0) return {"", "it has no values that are not missing"};
  return v.is_text ? text_classes(v) : number_classes(v);
}

std::vector<std::string> tmk_spec_lines(const std::string& name, const std::string& value,
                                        size_t width) {
  std::vector<std::string> lines;
  std::string line = " " + name + "=";
  size_t from = 0;
  const size_t room = std::max<size_t>(width, 16);
  while (value.size() - from > room - line.size()) {
    // Cut after the last comma that leaves room for the "&".
    size_t fits = room - line.size() - 1;
    size_t cut = value.rfind(',', from + fits - 1);
    if (cut == std::string::npos || cut < from) cut = from + fits - 1;
    lines.push_back(line + value.substr(from, cut + 1 - from) + "&");
    from = cut + 1;
    line = " ";
  }
  lines.push_back(line + value.substr(from));
  return lines;
}

std::string tmk_limit_text(double x) {
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  if (ec == std::errc() && end - text <= 15) return std::string(text, end);
  auto [end2, ec2] = std::to_chars(text, text + sizeof text, x);
  return ec2 == std::errc() ? std::string(text, end2) : "0";
}
