// tmk_meta.cpp - the text lines that describe a data file's variables, and
// the class specifications made from their value labels (see tmk_meta.h).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "text/text.h"
#include "tmk/import/tmk_meta.h"

namespace {

// A fact starts with a keyword, so the reader can take this start of a line as the sign to join it
// to the line before. Writer and reader share the constant, and tmk_meta_facts compares and
// removes exactly its 2 bytes.
constexpr char CONTINUED[] = "+ ";  // a line that continues the line before it
constexpr size_t MAX_SPEC_VALUE = 255;
constexpr size_t MAX_CLASS_WORDS = 100;

// Doubles the quotes inside, so that unquote can tell them from the closing one: it's becomes
// 'it''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Reads a quoted text from the start of s; returns the count of bytes taken,
// 0 when s does not begin with a sound quoted text.
size_t unquote(const std::string& s, std::string* out) {
  if (s.empty() || s[0] != '\'') return 0;
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '\'') {
      *out += s[i];
      continue;
    }
    // Two quotes in a row stand for one quote of the text, and a single one ends it. For 'it''s'
    // the result is 7 bytes taken and the text it's.
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      *out += '\'';
      ++i;
      continue;
    }
    return i + 1;
  }
  // No closing quote was found. By now *out may hold part of the text, so callers must go by the
  // returned count.
  return 0;
}

// Takes LO and HI as the infinities that bound_text writes them for. Any other text must be a
// number to its last byte: "12x", an empty text or a number too large for a double gives false.
bool read_number(const std::string& s, double* x) {
  if (s == "LO") return *x = -std::numeric_limits<double>::infinity(), true;
  if (s == "HI") return *x = std::numeric_limits<double>::infinity(), true;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *x);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string bound_text(double x) {
  if (std::isinf(x)) return x < 0 ? "LO" : "HI";
  return tmk_number_text(x);
}

// The tag is tested first, since a label with a tag has no other key. The forms stay distinct for
// parse_value_label: .a for a tag, 'M' for a text, a bare number otherwise.
std::string key_text(const TmkValueLabel& v) {
  if (v.tag) return std::string(".") + v.tag;
  return v.is_text ? quoted(v.text) : tmk_number_text(v.number);
}

// One fact as lines of at most width bytes: the first as it stands, the
// rest continuing it after "+ ", never cut just after a blank (the reader
// removes trailing blanks).
void add_lines(const std::string& fact, size_t width, std::vector<std::string>* lines) {
  // Needs a width above the 2 bytes of the mark, or this subtraction would wrap or leave no room;
  // tmk_meta_lines passes at least 16. At width 80 the first line holds up to 80 bytes of the fact
  // and each further one up to 78.
  const size_t more = width - (sizeof CONTINUED - 1);
  size_t from = 0;
  bool first = true;
  while (from < fact.size()) {
    size_t room = first ? width : more;
    size_t n = std::min(room, fact.size() - from);
    while (from + n < fact.size() && n > 1 && fact[from + n - 1] == ' ') --n;
    lines->push_back((first ? "" : CONTINUED) + fact.substr(from, n));
    from += n;
    first = false;
  }
}

std::string trimmed(const std::string& s) { return std::string(text_trim_right(s)); }

// Splits "KEYWORD NAME REST" at its first two blanks.
bool split_fact(const std::string& line, std::string* keyword, std::string* name,
                std::string* rest) {
  // "VALUE SEX 1 Male" gives VALUE, SEX and "1 Male"; "CODES SEX" has no second blank and gives an
  // empty rest. Further blanks stay in the rest, so a label may begin with one. Two blanks after
  // the keyword make an empty name, and the line is refused.
  size_t a = line.find(' ');
  if (a == std::string::npos) return false;
  size_t b = line.find(' ', a + 1);
  *keyword = line.substr(0, a);
  *name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  *rest = b == std::string::npos ? "" : line.substr(b + 1);
  return !name->empty();
}

// Reads back what tmk_missing_text writes. The quoted form is tried first, so that a text such as
// '.a' or '1 THRU 2' is not taken for a tag or a range.
bool parse_missing(const std::string& s, TmkMissing* m) {
  std::string text;
  if (size_t n = unquote(s, &text); n == s.size() && n > 0) {
    m->kind = TmkMissing::Kind::text;
    m->text = text;
    return true;
  }
  // This cannot catch a number written by tmk_number_text, which puts a digit before the point
  // (0.5, not .5).
  if (s.size() == 2 && s[0] == '.') {
    m->kind = TmkMissing::Kind::tag;
    m->tag = s[1];
    return true;
  }
  size_t thru = s.find(" THRU ");
  if (thru != std::string::npos) {
    m->kind = TmkMissing::Kind::range;
    // The 6 is the length of " THRU ": in "90 THRU 99" it is found at 2, so the upper bound is
    // read from 8.
    return read_number(s.substr(0, thru), &m->lo) && read_number(s.substr(thru + 6), &m->hi);
  }
  m->kind = TmkMissing::Kind::value;
  return read_number(s, &m->lo);
}

// Reads the key and then the label, which runs to the end and may hold blanks. On false *v may be
// partly filled, so the caller drops it.
bool parse_value_label(const std::string& s, TmkValueLabel* v) {
  std::string text;
  size_t n = unquote(s, &text);
  if (n > 0) {
    v->is_text = true;
    v->text = text;
  } else {
    // Without a blank n is npos and the key is the whole text, as in "1" for a value with an empty
    // label.
    n = s.find(' ');
    std::string key = s.substr(0, n);
    if (key.size() == 2 && key[0] == '.') {
      v->tag = key[1];
    } else if (!read_number(key, &v->number)) {
      return false;
    }
  }
  // An empty label is written as a key and a blank, and the reader's trimming removes that blank,
  // so a key alone is a sound line.
  if (n == std::string::npos || n >= s.size()) {
    v->label.clear();
    return true;
  }
  // Only a quoted key can get here without a blank after it, as in 'M'x, which is refused.
  if (s[n] != ' ') return false;
  v->label = s.substr(n + 1);
  return true;
}

}  // namespace

// to_chars without a precision gives the shortest text that reads back as the same double, 0.1 and
// not 0.10000000000000001. It also ignores the locale, so the decimal point stays a point.
std::string tmk_number_text(double x) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, x);
  return ec == std::errc() ? std::string(text, end) : "0";
}

// The counterpart of parse_missing; a new kind needs a case in both. A range from minus infinity
// to 0 gives "LO THRU 0".
std::string tmk_missing_text(const TmkMissing& m) {
  switch (m.kind) {
    case TmkMissing::Kind::range: return bound_text(m.lo) + " THRU " + bound_text(m.hi);
    case TmkMissing::Kind::text: return quoted(m.text);
    case TmkMissing::Kind::tag: return std::string(".") + m.tag;
    default: return tmk_number_text(m.lo);
  }
}

// Trailing blanks would be lost when the lines are trimmed, and a leading quote would be read as
// quoting, so such names are quoted. A leading blank needs no quotes, because split_fact keeps it
// in the rest.
std::string tmk_meta_name_text(const std::string& long_name) {
  const bool plain = !long_name.empty() && long_name.back() != ' ' && long_name.front() != '\'';
  return plain ? long_name : quoted(long_name);
}

// The quotes are removed only when they enclose the whole rest; anything else is the name as it
// stands.
std::string tmk_meta_name_read(const std::string& rest) {
  std::string name;
  const size_t n = unquote(rest, &name);
  return n > 0 && n == rest.size() ? name : rest;
}

std::vector<std::string> tmk_meta_lines(const TmkFileMeta& meta, int width) {
  std::vector<std::string> lines;
  // The floor of 16 keeps the room for continued lines in add_lines well above zero, also for a
  // zero or negative width.
  const size_t w = size_t(std::max(width, 16));
  for (const std::string& fact : meta.source) add_lines(fact, w, &lines);
  for (const TmkVariableMeta& v : meta.vars) {
    const std::string at = " " + v.name + " ";
    if (!v.long_name.empty()) add_lines("NAME" + at + tmk_meta_name_text(v.long_name), w, &lines);
    if (!v.label.empty()) add_lines("LABEL" + at + v.label, w, &lines);
    if (!v.format.empty()) add_lines("FORMAT" + at + v.format, w, &lines);
    if (v.coded) add_lines("CODES " + v.name, w, &lines);
    for (const TmkMissing& m : v.missing) add_lines("MISSING" + at + tmk_missing_text(m), w, &lines);
    // The labels are written in their stored order and read back in it, which lets tmk_coded_text
    // find a code by its position.
    for (const TmkValueLabel& l : v.labels)
      add_lines("VALUE" + at + key_text(l) + " " + l.label, w, &lines);
  }
  return lines;
}

// Joins first and splits afterwards, because a long fact may be cut at any byte, even inside its
// key.
std::vector<TmkFact> tmk_meta_facts(const std::vector<std::string>& lines) {
  std::vector<std::string> joined;
  for (const std::string& raw : lines) {
    std::string line = trimmed(raw);
    // Only the 2 bytes of the mark are removed. When a cut fell before a blank, the continued line
    // is "+  x" and its second blank belongs to the fact.
    if (line.compare(0, 2, CONTINUED) == 0 && !joined.empty())
      joined.back() += line.substr(2);
    else
      joined.push_back(line);
  }
  std::vector<TmkFact> facts;
  for (const std::string& line : joined) {
    TmkFact fact;
    if (split_fact(line, &fact.keyword, &fact.name, &fact.rest)) facts.push_back(std::move(fact));
  }
  return facts;
}

// A repeated NAME, LABEL or FORMAT replaces the earlier one, while MISSING and VALUE lines add up
// in file order. Malformed ones are dropped. The source facts are not read back: meta.source stays
// empty.
TmkFileMeta tmk_meta_parse(const std::vector<std::string>& lines,
                           const std::vector<std::string>& var_names) {
  TmkFileMeta meta;
  for (const std::string& name : var_names) {
    meta.vars.emplace_back();
    meta.vars.back().name = trimmed(name);
  }
  for (const TmkFact& fact : tmk_meta_facts(lines)) {
    auto it = std::find_if(meta.vars.begin(), meta.vars.end(),
                           [&](const TmkVariableMeta& v) { return v.name == fact.name; });
    if (it == meta.vars.end()) continue;
    const std::string& keyword = fact.keyword;
    const std::string& rest = fact.rest;
    if (keyword == "NAME") {
      it->long_name = tmk_meta_name_read(rest);
    } else if (keyword == "LABEL") {
      it->label = rest;
    } else if (keyword == "FORMAT") {
      it->format = rest;
    } else if (keyword == "CODES") {
      it->coded = true;
    } else if (keyword == "MISSING") {
      TmkMissing m;
      if (parse_missing(rest, &m)) it->missing.push_back(m);
    } else if (keyword == "VALUE") {
      TmkValueLabel l;
      if (parse_value_label(rest, &l)) it->labels.push_back(l);
    }
  }
  return meta;
}

// The pointer leads into var.labels, so it holds only as long as those labels are not changed.
const std::string* tmk_coded_text(const TmkVariableMeta& var, double value) {
  if (!var.coded) return nullptr;
  // the codes are 1, 2, ... in the order of the labels
  const double at = value - 1;
  // The range is tested before the cast, since casting a negative, NaN or huge double to size_t is
  // undefined. With three labels the value 2 gives at = 1 and matches the second label; 2.5 also
  // lands there but differs from its number. Labels in another order are left to the search below.
  if (at >= 0 && at < double(var.labels.size()) && var.labels[size_t(at)].number == value)
    return &var.labels[size_t(at)].label;
  for (const TmkValueLabel& l : var.labels)
    if (!l.is_text && !l.tag && l.number == value) return &l.label;
  return nullptr;
}

std::string tmk_meta_summary(const TmkFileMeta& meta) {
  std::string out;
  for (const TmkVariableMeta& v : meta.vars) {
    if (v.long_name.empty() && v.label.empty() && v.format.empty() && v.missing.empty() &&
        v.labels.empty() && !v.coded)
      continue;
    out += v.name + ":";
    if (!v.long_name.empty()) out += " name " + v.long_name + ";";
    if (!v.label.empty()) out += " label \"" + v.label + "\";";
    if (!v.format.empty()) out += " format " + v.format + ";";
    if (!v.missing.empty()) {
      out += " missing";
      for (size_t k = 0; k < v.missing.size(); ++k)
        out += (k ? ", " : " ") + tmk_missing_text(v.missing[k]);
      out += ";";
    }
    if (!v.labels.empty()) out += " " + std::to_string(v.labels.size()) + " value labels;";
    if (v.coded) out += " codes of the texts its value labels give;";
    // The test above ensures that at least one part was added, each ending in ";", so this turns
    // the last ";" into the line's end.
    out.back() = '\n';
  }
  return out;
}

// Class specifications from value labels.

namespace {

// Both ends of a range belong to it, and infinite ends need no special case. Text and tag
// declarations are passed over, as they cannot match a number.
bool declared_missing(const TmkVariableMeta& var, double x) {
  for (const TmkMissing& m : var.missing) {
    if (m.kind == TmkMissing::Kind::value && m.lo == x) return true;
    if (m.kind == TmkMissing::Kind::range && m.lo <= x && x <= m.hi) return true;
  }
  return false;
}

bool declared_missing_text(const TmkVariableMeta& var, const std::string& s) {
  for (const TmkMissing& m : var.missing)
    if (m.kind == TmkMissing::Kind::text && m.text == s) return true;
  return false;
}

// A text that a string class can name as one item: not empty, no blank,
// comma, "/", "(", ")" or "=", and not the catch-all "-".
bool class_text_usable(const std::string& s) {
  // The set refuses "&" as well.
  return !s.empty() && s != "-" && s.find_first_of(" ,/()=&") == std::string::npos;
}

// Marks a gap where nothing was met. It must be tested with isnan, since NaN compares unequal even
// to itself.
const double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) out += (k ? "," : "") + words[k];
  return out;
}

}  // namespace

// Each character is replaced by one other, so the width can be checked as the text grows. "Age
// 20-29, male" becomes "Age_20-29;_male". Trailing "_" are removed after the cut: "Not known" at
// width 4 gives "Not". The result may be empty, as for a label of blanks or a width of 0.
std::string tmk_class_label(const std::string& label, int width) {
  std::string out;
  for (char c : label) {
    if (int(out.size()) >= width) break;
    switch (c) {
      case ' ': out += '_'; break;
      case ',': out += ';'; break;
      case '=': out += ':'; break;
      case '(': out += '['; break;
      case ')': out += ']'; break;
      default: out += c; break;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Must run before the values are observed: it sets the keys that tmk_observe_number searches and
// clears the results of an earlier pass.
void tmk_observe_start(const TmkVariableMeta& var, TmkObserved* seen) {
  seen->keys.clear();
  for (const TmkValueLabel& l : var.labels)
    if (!l.is_text && !l.tag && std::isfinite(l.number) && !declared_missing(var, l.number))
      seen->keys.push_back(l.number);
  std::sort(seen->keys.begin(), seen->keys.end());
  seen->keys.erase(std::unique(seen->keys.begin(), seen->keys.end()), seen->keys.end());
  // k keys leave k + 1 gaps. With keys 1, 2, 9, gap 0 lies below 1, gap 2 between 2 and 9, and gap
  // 3 above 9.
  seen->gap_max.assign(seen->keys.size() + 1, NO_VALUE);
  seen->low = NO_VALUE;
  seen->other_text = false;
}

void tmk_observe_number(TmkObserved* seen, double x) {
  if (!std::isfinite(x) || seen->keys.empty()) return;
  auto at = std::lower_bound(seen->keys.begin(), seen->keys.end(), x);
  if (at != seen->keys.end() && *at == x) return;  // a labelled value
  // The index of the first key above x is also the number of its gap: with keys 1, 2, 9 the value
  // 5 falls in gap 2.
  size_t gap = size_t(at - seen->keys.begin());
  double& g = seen->gap_max[gap];
  if (std::isnan(g) || x > g) g = x;
  // Only the lowest gap needs its smallest value too, since the first limit must reach down to it.
  if (gap == 0 && (std::isnan(seen->low) || x < seen->low)) seen->low = x;
}

// A labelled text that no class can name counts as other, so that "/-" takes it in. The flag stays
// set once raised, which spares the search for later values.
void tmk_observe_text(const TmkVariableMeta& var, TmkObserved* seen, const std::string& value) {
  if (value.empty() || seen->other_text) return;
  for (const TmkValueLabel& l : var.labels)
    if (l.is_text && l.text == value && class_text_usable(value)) return;
  seen->other_text = true;
}

namespace {

// The words of a classification with a label slot each: (text, label or "").
using ClassWords = std::vector<std::pair<std::string, std::string>>;

// A text variable's words: its labelled texts, then "/-" for the others when
// other texts were met; *why names the labelled texts no class can name.
ClassWords text_class_words(const TmkVariableMeta& var, const TmkObserved& seen, std::string* why) {
  ClassWords words;
  std::vector<std::string> skipped;
  for (const TmkValueLabel& l : var.labels) {
    if (!l.is_text || declared_missing_text(var, l.text)) continue;
    if (!class_text_usable(l.text)) {
      skipped.push_back("'" + l.text + "'");
      continue;
    }
    words.emplace_back("/" + l.text, l.label);
  }
  if (!skipped.empty())
    *why = "no class can name the value" + std::string(skipped.size() > 1 ? "s " : " ") +
           join(skipped);
  // Without a labelled class there is no classification, rather than one of "/-" alone; *why may
  // still name the skipped texts.
  if (words.empty()) return words;
  if (seen.other_text) words.emplace_back("/-", "other");
  return words;
}

// A numeric variable's words: a limit per labelled value, and a class
// "other" for each gap between them where values were met.
ClassWords number_class_words(const TmkVariableMeta& var, const TmkObserved& seen) {
  ClassWords words;
  const std::vector<double>& keys = seen.keys;
  if (keys.empty()) return words;
  auto label_of = [&](double x) {
    for (const TmkValueLabel& l : var.labels)
      if (!l.is_text && !l.tag && l.number == x) return l.label;
    return std::string();
  };
  // The first limit opens the lowest class and so has no label; each later one closes its class.
  // Keys 1 and 2 with the values -3, 0 and 5 met besides give -3, 0(other), 1(L1), 2(L2),
  // 5(other). With nothing met outside the keys they give 1, 1(L1), 2(L2).
  if (!std::isnan(seen.gap_max[0])) {
    words.emplace_back(tmk_number_text(seen.low), "");
    words.emplace_back(tmk_number_text(seen.gap_max[0]), "other");
  } else {
    words.emplace_back(tmk_number_text(keys[0]), "");
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    // The gap's limit goes before the key that ends it, which keeps the limits ascending. Gap 0
    // was written above.
    if (k > 0 && !std::isnan(seen.gap_max[k]))
      words.emplace_back(tmk_number_text(seen.gap_max[k]), "other");
    words.emplace_back(tmk_number_text(keys[k]), label_of(keys[k]));
  }
  if (!std::isnan(seen.gap_max[keys.size()]))
    words.emplace_back(tmk_number_text(seen.gap_max[keys.size()]), "other");
  return words;
}

}  // namespace

// Expects seen to be filled by a finished pass over the same variable. A value may come back
// together with a *why, when some texts were left out; an empty result with an empty *why means
// there was nothing to class.
std::string tmk_label_classes(const TmkVariableMeta& var, bool is_text, const TmkObserved& seen,
                              int label_width, std::string* why) {
  why->clear();
  const ClassWords words =
      is_text ? text_class_words(var, seen, why) : number_class_words(var, seen);
  if (words.empty()) return "";
  // The opening limit and the "other" classes count too: 99 labelled numbers without gaps make 100
  // words and still fit.
  if (words.size() > MAX_CLASS_WORDS) {
    *why = "its " + std::to_string(words.size()) + " limits are more than a classification holds (" +
           std::to_string(MAX_CLASS_WORDS) + ")";
    return "";
  }
  // The widest labels that keep the value within what TAB reads.
  for (int width = label_width; width >= 0; --width) {
    // All labels are cut to the same width, one less each round, and at 0 they are dropped. An
    // unlabelled two-digit limit and 19 with long labels take 401 characters at width 16 and 249
    // at width 8, the first that fits.
    std::vector<std::string> texts;
    for (const auto& [text, label] : words) {
      std::string shown = width > 0 ? tmk_class_label(label, width) : "";
      texts.push_back(shown.empty() ? text : text + "(" + shown + ")");
    }
    std::string value = join(texts);
    if (value.size() <= MAX_SPEC_VALUE) return value;
  }
  *why = "its classes do not fit the " + std::to_string(MAX_SPEC_VALUE) +
         " characters of a specification";
  return "";
}
