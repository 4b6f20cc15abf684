// tmk_classes_command.cpp - "tmk classes DATAFILE [NAME...]": for each
// variable (or those named) a class specification to paste near a TAB
// command, made from the values in the file (tmk_classes.h), or from the
// variable's value labels where the text lines keep them (tmk_meta.h).
// Variables named are listed in a VARIABLES line first, and every
// specification is under the name as given (long or short: a command finds
// the variable by its first 8 characters, the specification by the name in
// full), so that the lines run as printed.
#include <cstdio>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "tmk/commands/tmk.h"
#include "tmk/import/tmk_classes.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"

namespace {

constexpr size_t LINE_WIDTH = 80;  // of a printed line, the control column included

const char USAGE[] = "usage: tmk classes DATAFILE [NAME...] [--encoding utf-8|bytes]\n";

// The variable that a name given on the command line means: its name in the
// file, or the source's name it was shortened from; -1 when none.
int variable_of(const std::string& name, const std::vector<TmkValues>& values,
                const std::vector<TmkRenamed>& renamed) {
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].name == name) return int(i);
  for (const TmkRenamed& r : renamed)
    if (r.long_name == name) return variable_of(r.short_name, values, {});
  return -1;
}

constexpr char VARIABLES[] = "VARIABLES";  // the specification naming a table's classifiers

// Whether a name written in a command finds the variable of this short name:
// it is one word (a name ends at a blank, a comma, a "=" or a "&") and its
// first 8 characters are the short name (not so for a shortened name whose
// start another one shares: score_2020 is score_1).
bool finds(const std::string& name, const std::string& short_name) {
  return name.find_first_of(" ,=&") == std::string::npos &&
         name.substr(0, TMK_NAME_WIDTH) == short_name;
}

// The classes that the variable's value labels give, with the values met
// (from what TmkValues kept of them); "" when it has no usable labels.
TmkClassSpec label_spec(const TmkVariableMeta& meta, const TmkValues& v) {
  TmkObserved seen;
  tmk_observe_start(meta, &seen);
  if (v.is_text) {
    for (const auto& [text, n] : v.texts) tmk_observe_text(meta, &seen, text);
    if (v.more_distinct) tmk_observe_text(meta, &seen, "\x01");  // texts not kept: other
  } else if (v.count > 0) {
    for (const auto& [x, n] : v.numbers) tmk_observe_number(&seen, x);
    tmk_observe_number(&seen, v.min);
    tmk_observe_number(&seen, v.max);
  }
  TmkClassSpec spec;
  spec.value = tmk_label_classes(meta, v.is_text, seen, TMK_CLASS_LABEL_WIDTH, &spec.note);
  if (!spec.value.empty() && !v.is_text && v.more_distinct)
    spec.note = "more distinct values than were kept: a value between two labelled ones may "
                "fall into the class of the upper one";
  return spec;
}

// The words of the command line (DATAFILE, then the NAMEs) and its
// --encoding; false for an option it does not know.
bool read_arguments(int argc, char** argv, std::vector<std::string>* words, bool* utf8) {
  for (int k = 0; k < argc; ++k) {
    const std::string arg = argv[k];
    bool ok = true;
    if (const int encoding = tmk_encoding_argument(argc, argv, &k, utf8)) ok = encoding > 0;
    else if (arg.size() > 1 && arg[0] == '-') ok = false;
    else words->push_back(arg);
    if (!ok) return false;
  }
  return !words->empty();
}

// The variables the names after DATAFILE choose (all without names), and
// the name each one's lines are under; false with the message printed for
// a name that finds no variable.
bool choose_variables(const std::vector<std::string>& words, bool utf8, const std::string& path,
                      const std::vector<TmkValues>& values, const std::vector<TmkRenamed>& renamed,
                      std::vector<int>* chosen, std::vector<std::string>* spec_names) {
  for (size_t k = 1; k < words.size(); ++k) {
    std::string name = words[k];
    if (utf8 && !tmk_stored(words[k], &name)) name = words[k];
    const int i = variable_of(name, values, renamed);
    if (i < 0) {
      std::fprintf(stderr, "tmk classes: %s has no variable named %s\n", path.c_str(),
                   words[k].c_str());
      return false;
    }
    chosen->push_back(i);
    const std::string& short_name = values[size_t(i)].name;
    spec_names->push_back(finds(name, short_name) ? name : short_name);
  }
  if (chosen->empty())
    for (size_t i = 0; i < values.size(); ++i) {
      chosen->push_back(int(i));
      spec_names->push_back(values[i].name);
    }
  return true;
}

// The specification lines of the chosen variables (their notes on standard
// error), with a VARIABLES line first when names were asked for.
std::vector<std::string> class_lines(const std::vector<int>& chosen,
                                     const std::vector<std::string>& spec_names, bool named,
                                     bool utf8, const std::vector<TmkValues>& values,
                                     const TmkFileMeta& meta) {
  std::vector<std::string> lines, classified;
  for (size_t c = 0; c < chosen.size(); ++c) {
    const int i = chosen[c];
    const TmkValues& v = values[size_t(i)];
    TmkClassSpec spec = label_spec(meta.vars[size_t(i)], v);
    if (spec.value.empty()) {
      const std::string left_out = spec.note;
      spec = tmk_class_spec(v);
      if (!left_out.empty()) spec.note = "value labels not used: " + left_out;
    }
    if (!spec.note.empty())
      std::fprintf(stderr, "tmk classes: %s: %s\n", tmk_shown(spec_names[c], utf8).c_str(),
                   tmk_shown(spec.note, utf8).c_str());
    if (spec.value.empty()) continue;
    classified.push_back(spec_names[c]);
    for (const std::string& line : tmk_spec_lines(spec_names[c], spec.value, LINE_WIDTH))
      lines.push_back(line);
  }
  // Names asked for: the lines run as printed when pasted above a TAB command.
  if (named && !classified.empty()) {
    std::string list;
    for (const std::string& name : classified) list += (list.empty() ? "" : ",") + name;
    const std::vector<std::string> head = tmk_spec_lines(VARIABLES, list, LINE_WIDTH);
    lines.insert(lines.begin(), head.begin(), head.end());
  }
  return lines;
}

}  // namespace

int tmk_classes(int argc, char** argv) {
  bool utf8 = true;
  std::vector<std::string> words;
  if (!read_arguments(argc, argv, &words, &utf8)) {
    std::fputs(USAGE, stderr);
    return TOOL_BAD_INPUT;
  }
  const std::string path = tmk_file_name(words[0]);
  if (path.size() > 255) {
    std::fprintf(stderr, "tmk classes: the name %s is too long\n", path.c_str());
    return TOOL_FAILED;
  }
  if (const int status = tmk_report("classes", tmk_refuse_stream(path))) return status;
  if (tmk_is_matrix_file(path)) {
    std::fprintf(stderr, "tmk classes: %s is a matrix file; classes are made from a data file\n",
                 path.c_str());
    return TOOL_FAILED;
  }
  DATA_FILE df;
  if (const int status = tmk_report("classes", tmk_open_data_file(path, &df))) return status;
  const std::vector<TmkRenamed> renamed = tmk_names_from_lines(tmk_text_lines(df));
  const std::vector<TmkValues> values = tmk_file_values(&df);
  std::vector<std::string> names;
  for (const TmkValues& v : values) names.push_back(v.name);
  const TmkFileMeta meta = tmk_meta_parse(tmk_text_lines(df), names);
  data_file_close(&df);

  std::vector<int> chosen;
  std::vector<std::string> spec_names;  // per chosen variable: the name its lines are under
  if (!choose_variables(words, utf8, path, values, renamed, &chosen, &spec_names))
    return TOOL_FAILED;
  for (const std::string& line :
       class_lines(chosen, spec_names, words.size() > 1, utf8, values, meta))
    std::printf("%s\n", tmk_shown(line, utf8).c_str());
  return tmk_report("classes", tmk_output_written());
}
