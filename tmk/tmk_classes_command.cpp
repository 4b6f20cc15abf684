// tmk_classes_command.cpp - "tmk classes DATAFILE [NAME...]": for each
// variable (or those named) a class specification to paste near a TAB
// command, made from the values in the file (tmk_classes.h).
#include <cstdio>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "tmk/tmk.h"
#include "tmk/tmk_classes.h"
#include "tmk/tmk_names.h"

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

}  // namespace

int tmk_classes(int argc, char** argv) {
  bool utf8 = true;
  std::vector<std::string> words;
  for (int k = 0; k < argc; ++k) {
    const std::string arg = argv[k];
    bool ok = true;
    if (arg == "--encoding" && k + 1 < argc) ok = tmk_encoding_option(argv[++k], &utf8);
    else if (arg.rfind("--encoding=", 0) == 0) ok = tmk_encoding_option(arg.substr(11), &utf8);
    else if (arg.size() > 1 && arg[0] == '-') ok = false;
    else words.push_back(arg);
    if (!ok) {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (words.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string path = tmk_file_name(words[0]);
  if (path.size() > 255) {
    std::fprintf(stderr, "tmk classes: the name %s is too long\n", path.c_str());
    return 1;
  }
  if (tmk_is_matrix_file(path)) {
    std::fprintf(stderr, "tmk classes: %s is a matrix file; classes are made from a data file\n",
                 path.c_str());
    return 1;
  }
  tmk_start_host("");
  DATA_FILE df{};
  if (data_file_open(path.c_str(), &df, 0, 1, 1, 0) < 0) {
    std::fprintf(stderr, "tmk classes: %s\n", tmk_host_failure().c_str());
    return 1;
  }
  const std::vector<TmkRenamed> renamed = tmk_names_from_lines(tmk_text_lines(df));
  const std::vector<TmkValues> values = tmk_file_values(&df);
  data_file_close(&df);

  std::vector<int> chosen;
  for (size_t k = 1; k < words.size(); ++k) {
    std::string name = words[k];
    if (utf8 && !tmk_stored(words[k], &name)) name = words[k];
    const int i = variable_of(name, values, renamed);
    if (i < 0) {
      std::fprintf(stderr, "tmk classes: %s has no variable named %s\n", path.c_str(),
                   words[k].c_str());
      return 1;
    }
    chosen.push_back(i);
  }
  if (chosen.empty())
    for (size_t i = 0; i < values.size(); ++i) chosen.push_back(int(i));

  for (int i : chosen) {
    const TmkValues& v = values[size_t(i)];
    const TmkClassSpec spec = tmk_class_spec(v);
    if (!spec.note.empty())
      std::fprintf(stderr, "tmk classes: %s: %s\n", tmk_shown(v.name, utf8).c_str(),
                   spec.note.c_str());
    if (spec.value.empty()) continue;
    for (const std::string& line : tmk_spec_lines(v.name, spec.value, LINE_WIDTH))
      std::printf("%s\n", tmk_shown(line, utf8).c_str());
  }
  return tmk_output_status("classes");
}
