// tmk_foreign.cpp - data files from other programs' files (see tmk_foreign.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "toolkit/latin1.h"
#include "tmk/csv/csv.h"
#include "tmk/import/tmk_codes.h"
#include "tmk/import/tmk_foreign.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"
#include "tmk/import/tmk_write.h"

namespace {

constexpr size_t MAX_TEXT = DATA_FILE_MAX_FIELD;  // a text field's bytes

// UTF-8 to the data file's Latin-1; a character outside Latin-1 (or a
// byte that is not UTF-8) becomes "?".  Returns whether any did.
bool to_latin1(std::string_view text, std::string* out) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    out->assign(text);  // ASCII is Latin-1 as it is
    return false;
  }
  size_t bad = 0;
  if (latin1_from_utf8(text, out, &bad)) return false;
  std::string result;
  while (!latin1_from_utf8(text, out, &bad)) {
    std::string part;
    latin1_from_utf8(text.substr(0, bad), &part, nullptr);
    result += part + "?";
    size_t skip = 1;
    while (bad + skip < text.size() && (static_cast<unsigned char>(text[bad + skip]) & 0xC0) == 0x80)
      ++skip;
    text.remove_prefix(bad + skip);
  }
  *out = result + *out;
  return true;
}

// A text in Latin-1 (to_latin1), counting in *replaced a text that held a
// character outside Latin-1.
std::string latin1(std::string_view text, int64_t* replaced) {
  std::string out;
  if (to_latin1(text, &out)) ++*replaced;
  return out;
}

// What of one variable held characters outside Latin-1 (stored as "?"), so
// that import can say so: nothing is replaced without a word.
struct Replaced {
  int64_t name = 0, label = 0, format = 0;
  int64_t values = 0, value_labels = 0, missing = 0;  // how many of each
};

// What the first pass learns of one variable.
struct Seen {
  size_t longest = 0;      // of its texts, in Latin-1 bytes
  int64_t cut = 0;         // texts longer than a field holds
  int64_t replaced = 0;    // texts that held characters outside Latin-1
  bool fits[3] = {true, true, true};  // every number reads back exactly from type 1, 2, 4
  int64_t unstorable = -1;  // the first observation whose number no type holds
  int64_t infinite = -1;    // the first observation whose number is infinite
  double infinite_number = 0;
  size_t number_longest = 0;  // of its numbers as texts, when they may be stored as texts
  // Numbers stored as the nearest double to the source's own text (a whole
  // number beyond 2^53, a decimal of more digits than a double holds): how
  // many, and the first (its observation, text and double).
  int64_t rounded = 0, rounded_obs = -1;
  std::string rounded_text;
  double rounded_number = 0;
  std::string tags;        // the special missing codes met, in the order met
  bool coded = false;      // its texts become codes (--codes)
  // A text variable that may hold numbers (numbers_in_text): how many of its
  // texts read as numbers, the first that does not (its observation and
  // text), and whether it is taken as numbers.
  int64_t text_numbers = 0, not_number_obs = -1;
  std::string not_number;
  bool as_numbers = false;
  TmkCodeTexts texts;  // the texts (stored) and, once numbered, their codes
};

const char NARROW_TYPES[3] = {'1', '2', '4'};

// The text a number is stored as in a text field: the source's own when the
// double is only the nearest to it.
std::string number_as_text(const TmkForeignValue& v) {
  return v.exact.empty() ? tmk_number_text(v.number) : std::string(v.exact);
}

void see_number(const TmkForeignValue& v, int64_t obs, bool as_text, Seen* s) {
  const double x = v.number;
  if (!v.exact.empty() && s->rounded++ == 0) {
    s->rounded_obs = obs;
    s->rounded_text = v.exact;
    s->rounded_number = x;
  }
  if (!std::isfinite(x) && s->infinite < 0) {
    s->infinite = obs;
    s->infinite_number = x;
  }
  if (as_text) s->number_longest = std::max(s->number_longest, number_as_text(v).size());
  uint8_t field[8];
  static const TmkColumn narrow[3] = {{"", '1', 1}, {"", '2', 2}, {"", '4', 4}};
  static const TmkColumn wide{"", '8', 8};
  for (int k = 0; k < 3; ++k)
    if (s->fits[k] && (!tmk_encode_number(x, narrow[k], field).empty() ||
                       !tmk_number_exact(x, narrow[k])))
      s->fits[k] = false;
  if (s->unstorable < 0 && !tmk_encode_number(x, wide, field).empty()) s->unstorable = obs;
}

// A text of a column that may hold numbers: missing (blanks only, or "NA"),
// a number (*x; *trimmed the text without the blanks around it) or another text.
enum class TextNumber { missing, number, other };
TextNumber text_number(std::string_view text, double* x, std::string_view* trimmed) {
  const size_t from = text.find_first_not_of(' ');
  if (from == std::string_view::npos) return TextNumber::missing;
  *trimmed = text.substr(from, text.find_last_not_of(' ') + 1 - from);
  if (*trimmed == "NA") return TextNumber::missing;
  return csv_number(*trimmed, x) ? TextNumber::number : TextNumber::other;
}

// What the first pass learns of a text that may be a number.
void see_text_number(std::string_view text, int64_t obs, Seen* s) {
  if (s->not_number_obs >= 0) return;  // the variable stays a text
  TmkForeignValue v;
  v.kind = TmkForeignValue::Kind::number;
  std::string_view trimmed;
  switch (text_number(text, &v.number, &trimmed)) {
    case TextNumber::missing: return;
    case TextNumber::number:
      if (!csv_number_held(trimmed, v.number)) v.exact = trimmed;
      ++s->text_numbers;
      see_number(v, obs, false, s);
      return;
    case TextNumber::other:
      s->not_number_obs = obs;
      s->not_number = text;
      return;
  }
}

struct FirstPass {
  std::vector<TmkForeignVariable> vars;
  std::map<std::string, std::vector<TmkValueLabel>> label_sets;
  std::vector<Seen> seen;
  bool gather_texts = false;  // each variable's texts are kept (--codes)
  bool numbers_as_texts = false;  // a type option may store numbers as texts ("S")
  std::string text;      // work space
};

// The variables' names: as the source gives them (UTF-8, as options name
// them and messages show them), as the data file keeps them (Latin-1, "?"
// for a character outside it), and the short names of the data file (V and
// the column's number for a name that kept no character of its own).
struct Names {
  std::vector<std::string> source, kept, short_names;
};

Names names_of(const FirstPass& first) {
  Names names;
  std::vector<std::string> made_from;
  for (const TmkForeignVariable& v : first.vars) {
    names.source.push_back(v.name);
    std::string kept;
    const bool replaced = to_latin1(v.name, &kept);
    names.kept.push_back(kept);
    made_from.push_back(replaced && kept.find_first_not_of("? ") == std::string::npos ? "" : kept);
  }
  names.short_names = tmk_short_names(made_from, nullptr);
  return names;
}

// An option's name (UTF-8) as the data file's short names hold it.
std::string stored_name(const std::string& name) {
  std::string stored;
  return latin1_from_utf8(name, &stored, nullptr) ? stored : name;
}

// The progress line: the share of the whole (two passes) every percent,
// on standard error, when asked.
struct Progress {
  bool on = false;
  int shown = -1;
  void show(int pass, double share) {
    if (!on) return;
    int percent = int((pass + std::clamp(share, 0.0, 1.0)) * 50.0);
    if (percent == shown) return;
    shown = percent;
    std::fprintf(stderr, "\rtmk import: %3d%%", percent);
    std::fflush(stderr);
  }
  void end() {
    if (on && shown >= 0) std::fputs("\n", stderr);
  }
};

// The variable's entry in the text lines.
// (counted in *replaced: its texts that held characters outside Latin-1).
TmkVariableMeta describe(const TmkForeignVariable& v, const std::string& short_name,
                         const Seen& seen, const FirstPass& first, Replaced* out) {
  Replaced& replaced = *out;
  replaced.values = seen.replaced;
  TmkVariableMeta m;
  m.name = short_name;
  std::string original = latin1(v.name, &replaced.name);
  if (original != short_name) m.long_name = original;
  m.label = latin1(v.label, &replaced.label);
  m.format = latin1(v.format, &replaced.format);
  for (TmkMissing d : v.missing) {
    d.text = latin1(d.text, &replaced.missing);
    m.missing.push_back(d);
  }
  auto set = first.label_sets.find(v.label_set);
  const bool is_text = v.is_text && !seen.as_numbers;
  for (char tag : seen.tags) {
    TmkMissing d;
    d.kind = TmkMissing::Kind::tag;
    d.tag = tag;
    m.missing.push_back(d);
  }
  if (seen.coded) {  // each code's label is its text
    m.coded = true;
    m.labels = tmk_code_labels(seen.texts);
    return m;
  }
  if (set != first.label_sets.end()) {
    for (TmkValueLabel l : set->second) {
      double key = 0;
      if (l.is_text && !is_text && csv_number(l.text, &key)) l = {false, key, "", 0, l.label};
      if (l.is_text != is_text && !l.tag) continue;
      int64_t in_label = 0;
      l.text = latin1(l.text, &in_label);
      l.label = latin1(l.label, &in_label);
      replaced.value_labels += in_label > 0;
      m.labels.push_back(l);
    }
  }
  return m;
}

}  // namespace

std::string tmk_rounded_note(const std::string& name, int64_t count, const std::string& where,
                             std::string_view text, double x) {
  return name + ": " + std::to_string(count) + (count == 1 ? " value" : " values") +
         " with more digits than a double holds stored as the nearest double (the first: " +
         where + ", " + std::string(text) + " as " + tmk_number_text(x) + ")";
}

std::vector<std::string> tmk_name_map_lines(const TmkFileMeta& meta) {
  std::vector<std::string> lines;
  for (const TmkVariableMeta& v : meta.vars) {
    if (v.long_name.empty() && v.label.empty()) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%-8s ", v.name.c_str());
    std::string text = line + (v.long_name.empty() ? v.name : v.long_name);
    if (!v.label.empty()) text += "  \"" + v.label + "\"";
    lines.push_back(text);
  }
  return lines;
}

namespace {

// The first pass: the variables, their labels and what their values need.
TmkForeignResult learn_source(const TmkSource& source, Progress* progress, FirstPass* first) {
  TmkForeignSink learn;
  learn.variable = [first](const TmkForeignVariable& v) {
    first->vars.push_back(v);
    first->seen.emplace_back();
    return true;
  };
  learn.value_label = [first](const std::string& set, const TmkValueLabel& l) {
    first->label_sets[set].push_back(l);
  };
  learn.value = [first](int64_t obs, int var, const TmkForeignValue& v) {
    if (var < 0 || size_t(var) >= first->seen.size()) return true;
    Seen& s = first->seen[size_t(var)];
    switch (v.kind) {
      case TmkForeignValue::Kind::number:
        see_number(v, obs, first->numbers_as_texts, &s);
        break;
      case TmkForeignValue::Kind::text:
        if (to_latin1(v.text, &first->text)) ++s.replaced;
        while (!first->text.empty() && first->text.back() == ' ') first->text.pop_back();
        if (first->text.size() > MAX_TEXT) ++s.cut;
        s.longest = std::max(s.longest, std::min(first->text.size(), MAX_TEXT));
        if (first->gather_texts && !first->text.empty())
          tmk_see_code_text(&s.texts, std::string_view(first->text).substr(0, MAX_TEXT));
        if (first->vars[size_t(var)].numbers_in_text) see_text_number(v.text, obs, &s);
        break;
      default:
        if (v.tag && s.tags.find(v.tag) == std::string::npos) s.tags += v.tag;
        break;
    }
    return true;
  };
  learn.progress = [progress](double share) { progress->show(0, share); };
  return source.read(learn);
}

// The variables that --codes chooses (by the source's name or the short
// one; a named one must hold texts), their texts numbered 1, 2, ... in the
// order asked for (tmk_codes.h): "" or what is wrong with an option.
std::string choose_codes(const TmkImportOptions& options, const Names& names, FirstPass* first) {
  for (const std::string& name : options.codes) {
    bool found = false;
    for (size_t k = 0; k < names.source.size(); ++k) {
      if (name != names.source[k] && stored_name(name) != names.short_names[k]) continue;
      if (!first->vars[k].is_text) return "--codes " + name + ": the variable holds numbers";
      found = first->seen[k].coded = true;
    }
    if (!found) return "--codes " + name + ": no variable is named " + name;
  }
  for (size_t k = 0; k < names.source.size(); ++k) {
    Seen& s = first->seen[k];
    s.as_numbers = first->vars[k].numbers_in_text && s.text_numbers > 0 && s.not_number_obs < 0;
    // --codes alone leaves a column of numbers stored as text as numbers; named, it codes it
    s.coded = s.coded || (options.codes_all && first->vars[k].is_text && !s.as_numbers);
    s.as_numbers = s.as_numbers && !s.coded;
    if (s.coded) tmk_number_codes(&s.texts, options.codes_order);
  }
  return "";
}

std::string infinite_refusal(int64_t obs, const std::string& name, double x) {
  return "observation " + std::to_string(obs + 1) + ", variable " + name + ": the value " +
         tmk_number_text(x) +
         " is infinite; tmk imports finite numbers only (make it missing in the source or the "
         "query)";
}

// Why a text that a type option would store as a number cannot be.
std::string not_a_number(int64_t obs, const std::string& name, const std::string& text) {
  std::string_view number = text;
  number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
  number = number.substr(0, number.find_last_not_of(' ') + 1);
  if (number.starts_with('+')) number.remove_prefix(1);
  double x = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x);
  if (ec == std::errc() && end == number.data() + number.size() && std::isinf(x))
    return infinite_refusal(obs, name, x);
  return "observation " + std::to_string(obs + 1) + ", variable " + name + ": the value \"" +
         text + "\" is not a number (the variable holds texts; --type " + name +
         "=S keeps them)";
}

// The columns' short names and storage types from what the first pass saw,
// then the --type options (a source's name stands for its short name):
// "" or why the import is refused.
std::string choose_columns(const FirstPass& first, const Names& names,
                           const TmkImportOptions& options, std::vector<TmkColumn>* columns) {
  const std::vector<std::string>& long_names = names.source;
  columns->assign(first.vars.size(), TmkColumn{});
  for (size_t k = 0; k < columns->size(); ++k) {
    TmkColumn& c = (*columns)[k];
    const Seen& s = first.seen[k];
    c.name = names.short_names[k];
    if (s.coded) {  // the narrowest whole-number type of its codes
      const size_t n = s.texts.size();
      c.type = tmk_coded_type(n);
      c.width = c.type - '0';
      continue;
    }
    if (first.vars[k].is_text && !s.as_numbers) {
      c.type = 'S';
      c.width = int(std::max<size_t>(s.longest, 1));
      continue;
    }
    if (s.infinite >= 0) return infinite_refusal(s.infinite, long_names[k], s.infinite_number);
    if (s.unstorable >= 0)
      return "observation " + std::to_string(s.unstorable + 1) + ", variable " + long_names[k] +
             ": a value reads back as a missing value in any type";
    c.type = '8';
    for (int t = 0; options.narrow && t < 3; ++t)
      if (s.fits[t]) {
        c.type = NARROW_TYPES[t];
        break;
      }
    c.width = c.type - '0';
  }
  std::vector<std::string> types = options.types;
  for (std::string& option : types) {
    size_t eq = option.rfind('=');
    if (eq == std::string::npos) continue;
    std::string name = stored_name(option.substr(0, eq));
    for (size_t k = 0; k < columns->size(); ++k)
      if (option.compare(0, eq, long_names[k]) == 0 && eq == long_names[k].size())
        name = (*columns)[k].name;
    option = name + option.substr(eq);
  }
  std::vector<bool> chosen(columns->size(), false);
  std::string why = tmk_apply_type_options(types, *columns, chosen, &options.types);
  if (why.empty() && columns->empty()) why = "the file has no variables";
  if (!why.empty()) return why;
  for (size_t k = 0; k < columns->size(); ++k) {
    const Seen& s = first.seen[k];
    if (chosen[k] && s.coded)
      return tmk_codes_and_type("variable", long_names[k]);
    // a text variable that a type option makes numbers: every text must be one
    if (first.vars[k].is_text && !s.as_numbers && !s.coded && (*columns)[k].type != 'S' &&
        s.not_number_obs >= 0)
      return not_a_number(s.not_number_obs, long_names[k], s.not_number);
  }
  for (size_t k = 0; k < columns->size(); ++k)
    if ((*columns)[k].type == 'S' && (*columns)[k].width == 0)
      (*columns)[k].width = int(std::clamp<size_t>(
          std::max(first.seen[k].longest, first.seen[k].number_longest), 1, MAX_TEXT));
  return "";
}

// The second pass: the head, then every record, written into datafile.
struct SecondPass {
  const TmkSource& source;
  const std::vector<TmkColumn>& columns;
  const std::vector<std::string>& long_names;  // the source's (UTF-8)
  int64_t rows;
  FirstPass* first;  // its work space converts the texts
  Progress* progress;
  std::string refused;        // why a value or the source stopped the writing
  bool source_fault = false;  // refused says what went wrong with the source
  TmkForeignResult read;
};

// A value into its field of the record: false with p->refused set when its
// column cannot hold it.
bool encode_value(SecondPass* p, uint8_t* field, int64_t obs, size_t var,
                  const TmkForeignValue& v) {
  const TmkColumn& c = p->columns[var];
  if (v.kind == TmkForeignValue::Kind::number && c.type != 'S') {
    std::string no = tmk_encode_number(v.number, c, field);
    if (!no.empty()) {
      p->refused = "observation " + std::to_string(obs + 1) + ", variable " + p->long_names[var] +
                   ": the value " + tmk_number_text(v.number) + " " + no;
      return false;
    }
  } else if (v.kind == TmkForeignValue::Kind::number) {
    tmk_encode_text(number_as_text(v), c, field);
  } else if (v.kind == TmkForeignValue::Kind::text && p->first->seen[var].coded) {
    std::string& text = p->first->text;
    to_latin1(v.text, &text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const auto code = p->first->seen[var].texts.find(text.substr(0, MAX_TEXT));
    if (code != p->first->seen[var].texts.end()) {
      tmk_encode_number(code->second, c, field);
    } else if (!text.empty()) {  // a text the first reading did not give
      p->refused = p->source.damaged + "it changed while it was read";
      p->source_fault = true;
      return false;
    }
  } else if (v.kind == TmkForeignValue::Kind::text && c.type == 'S') {
    to_latin1(v.text, &p->first->text);
    tmk_encode_text(p->first->text, c, field);
  } else if (v.kind == TmkForeignValue::Kind::text) {  // a number stored as text
    double x = 0;
    std::string_view trimmed;
    const TextNumber read = text_number(v.text, &x, &trimmed);
    if (read == TextNumber::other) {  // the first reading found none such
      p->refused = p->source.damaged + "it changed while it was read";
      p->source_fault = true;
      return false;
    }
    const std::string no = read == TextNumber::number ? tmk_encode_number(x, c, field) : "";
    if (!no.empty()) {
      p->refused = "observation " + std::to_string(obs + 1) + ", variable " + p->long_names[var] +
                   ": the value " + std::string(trimmed) + " " + no;
      return false;
    }
  }
  return true;
}

// The empty record (every field missing) and each field's offset in it.
struct RecordLayout {
  std::vector<int> offsets;
  std::string blank;
};

RecordLayout record_layout(const std::vector<TmkColumn>& columns) {
  RecordLayout layout;
  int record_length = 0;
  tmk_check_columns(columns, &record_length);
  for (int k = 0, at = 0; k < int(columns.size()); at += columns[size_t(k)].width, ++k)
    layout.offsets.push_back(at);
  layout.blank.assign(size_t(record_length), '\0');
  for (size_t k = 0; k < columns.size(); ++k)
    tmk_encode_missing(columns[k],
                       reinterpret_cast<uint8_t*>(layout.blank.data()) + layout.offsets[k]);
  return layout;
}

// The records as the values come, observation by observation: a record is
// written when a value of a later observation comes (or at the end), so an
// observation the source skips is written missing.  A write the file does not
// take (a full disk) stops the reading: its cause is told (write_errno), not
// the source's early end that follows from it.
struct RecordStream {
  FILE* out;
  const RecordLayout& layout;
  std::string record;
  int64_t current = 0;  // the observation the record holds
  bool ok = true;
  int write_errno = 0;

  bool put(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
    write_errno = errno != 0 ? errno : EIO;
    return false;
  }
  void flush_to(int64_t obs) {
    while (ok && current < obs) {
      ok = put(record);
      record = layout.blank;
      ++current;
    }
  }
};

// The second reading of the source into the records after the head: false
// when it stopped (p->refused and p->read say what stopped the source; errno
// a failed write).
bool write_source(SecondPass* p, const std::string& head, const RecordLayout& layout, FILE* out) {
  const std::string& damaged = p->source.damaged;
  RecordStream records{out, layout, layout.blank};
  records.ok = records.put(head);
  TmkForeignSink write;
  write.value = [&](int64_t obs, int var, const TmkForeignValue& v) {
    if (obs >= p->rows) {
      p->refused = damaged + "it holds more observations on a second reading";
      p->source_fault = true;
      return false;
    }
    records.flush_to(obs);
    if (!records.ok || var < 0 || size_t(var) >= p->columns.size()) return records.ok;
    uint8_t* field =
        reinterpret_cast<uint8_t*>(records.record.data()) + layout.offsets[size_t(var)];
    return encode_value(p, field, obs, size_t(var), v);
  };
  write.progress = [p](double share) { p->progress->show(1, share); };
  p->read = p->source.read(write);
  if (!records.ok) {
    p->read.damage.clear();  // the reading was stopped here, not by the source
    errno = records.write_errno;
    return false;
  }
  if (p->read.damage.empty() && p->refused.empty() && p->read.rows != p->rows) {
    p->refused = damaged + "it changed while it was read";
    p->source_fault = true;
  }
  if (!p->read.damage.empty() || !p->refused.empty()) {
    std::fflush(out);
    return false;
  }
  records.flush_to(p->rows);
  p->progress->show(1, 1.0);
  return std::fflush(out) == 0 && records.ok;  // before the buffer goes
}

// "" or why the data file could not be written (p->refused and p->read say
// what stopped the source).
std::string write_records(SecondPass* p, const std::string& head, const std::string& datafile) {
  const RecordLayout layout = record_layout(p->columns);
  return tmk_replace_file(datafile, [&](FILE* out) {
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    return write_source(p, head, layout, out);
  });
}

// What the import reports (UTF-8): the name map, the texts cut.
std::vector<std::string> import_notes(const TmkFileMeta& meta, const FirstPass& first,
                                      const Names& names) {
  std::vector<std::string> notes;
  for (const std::string& line : tmk_name_map_lines(meta)) notes.push_back(latin1_to_utf8(line));
  for (size_t k = 0; k < first.seen.size(); ++k)
    if (first.seen[k].cut > 0)
      notes.push_back(names.source[k] + ": " + std::to_string(first.seen[k].cut) +
                      (first.seen[k].cut == 1 ? " text" : " texts") + " longer than " +
                      std::to_string(MAX_TEXT) + " bytes " +
                      (first.seen[k].cut == 1 ? "was" : "were") + " cut to " +
                      std::to_string(MAX_TEXT));
  return notes;
}

std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the import says on standard error of the numbers it rounded: one line
// per variable stored as numbers whose source gave numbers no double holds.
std::vector<std::string> rounded_notes(const Names& names, const std::vector<TmkColumn>& columns,
                                       const FirstPass& first) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < columns.size(); ++k) {
    const Seen& s = first.seen[k];
    if (s.rounded == 0 || columns[k].type == 'S') continue;
    notes.push_back(tmk_rounded_note(names.source[k], s.rounded,
                                     "observation " + std::to_string(s.rounded_obs + 1),
                                     s.rounded_text, s.rounded_number));
  }
  return notes;
}

// What the import says on standard error of the texts it replaced: one line
// per variable whose name, labels, declarations or values held characters
// outside Latin-1, naming it as the source does and saying what of it (and
// how many) held them, and what the data file calls it when its name did.
std::vector<std::string> replaced_notes(const Names& names, const std::vector<Replaced>& replaced,
                                        int64_t source_lines) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < replaced.size(); ++k) {
    const Replaced& r = replaced[k];
    std::vector<std::string> parts;
    if (r.name) parts.push_back("the name");
    if (r.label) parts.push_back("the variable label");
    if (r.format) parts.push_back("the display format");
    if (r.missing)
      parts.push_back(counted(r.missing, "missing value declared", "missing values declared"));
    if (r.value_labels) parts.push_back(counted(r.value_labels, "value label", "value labels"));
    if (r.values) parts.push_back(counted(r.values, "value", "values"));
    if (parts.empty()) continue;
    std::string note = names.source[k] + ": ";
    for (size_t p = 0; p < parts.size(); ++p)
      note += (p == 0 ? "" : p + 1 == parts.size() ? " and " : ", ") + parts[p];
    note += " held characters outside Latin-1, stored as \"?\"";
    if (r.name) {
      note += " (the name as \"" + latin1_to_utf8(names.kept[k]) + "\"";
      if (names.short_names[k] != names.kept[k])
        note += "; the variable is " + latin1_to_utf8(names.short_names[k]);
      note += ")";
    }
    notes.push_back(note);
  }
  if (source_lines > 0)
    notes.push_back(
        "the text lines that say where the data came from held characters outside "
        "Latin-1, stored as \"?\"");
  return notes;
}

}  // namespace

TmkImportOutcome tmk_import_source(const TmkSource& source, const std::string& datafile,
                                   const TmkImportOptions& options) {
  TmkImportOutcome outcome;
  Progress progress;
  progress.on = options.progress && source.bytes > 10 * 1000 * 1000;
  auto fail = [&](int status, const std::string& message) {
    progress.end();
    outcome.status = status;
    outcome.message = message;
    return outcome;
  };

  FirstPass first;
  first.gather_texts = options.codes_all || !options.codes.empty();
  for (const std::string& option : options.types)
    first.numbers_as_texts = first.numbers_as_texts || option.ends_with("=S");
  TmkForeignResult read = learn_source(source, &progress, &first);
  if (!read.damage.empty())
    return fail(TOOL_BAD_INPUT, (read.unsupported ? "" : source.damaged) + read.damage);
  const Names names = names_of(first);
  std::string why = choose_codes(options, names, &first);
  if (!why.empty()) return fail(TOOL_FAILED, why);
  std::vector<TmkColumn> columns;
  why = choose_columns(first, names, options, &columns);
  if (!why.empty()) return fail(TOOL_FAILED, why);

  TmkFileMeta meta;
  std::vector<Replaced> replaced(columns.size());
  for (size_t k = 0; k < columns.size(); ++k)
    meta.vars.push_back(
        describe(first.vars[k], columns[k].name, first.seen[k], first, &replaced[k]));
  int64_t source_lines = 0;
  for (const std::string& line : source.lines) meta.source.push_back(latin1(line, &source_lines));
  std::string head;
  why = tmk_file_head(columns, tmk_meta_lines(meta, TMK_TEXT_LINE_WIDTH), read.rows, &head);
  if (!why.empty()) return fail(TOOL_FAILED, why);

  SecondPass second{source, columns, names.source, read.rows, &first, &progress, {}, false, {}};
  why = write_records(&second, head, datafile);
  if (!second.refused.empty())
    return fail(second.source_fault ? TOOL_BAD_INPUT : TOOL_FAILED, second.refused);
  if (!second.read.damage.empty()) return fail(TOOL_BAD_INPUT, source.damaged + second.read.damage);
  if (!why.empty()) return fail(TOOL_FAILED, why);
  progress.end();
  outcome.notes = import_notes(meta, first, names);
  outcome.warnings = rounded_notes(names, columns, first);
  outcome.warnings.insert(outcome.warnings.end(), read.notes.begin(), read.notes.end());
  for (const std::string& note : replaced_notes(names, replaced, source_lines))
    outcome.warnings.push_back(note);
  return outcome;
}
