// tmk_import.cpp - "tmk import FILE DATAFILE [--type NAME=T]... [--narrow]":
// a data file made from a CSV file whose first row holds the variable names,
// or from an SPSS, Stata or SAS file (tmk_foreign.h).  The kind of FILE is
// told by its content, else by its extension; a file that shows no kind and
// holds no NUL byte in its first kilobyte is CSV.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tmk/tmk.h"
#include "tmk/tmk_foreign.h"
#include "tmk/tmk_write.h"

namespace {

const char USAGE[] = "usage: tmk import FILE DATAFILE [--type NAME=T]... [--narrow]\n";

bool looks_like_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[1024];
  in.read(head, sizeof head);
  return std::find(head, head + in.gcount(), '\0') == head + in.gcount();
}

int import_foreign(const std::string& source, TmkForeignKind kind, const std::string& out,
                   const TmkImportOptions& options) {
  TmkImportOutcome done = tmk_import_foreign(source, kind, out, options);
  if (done.status != 0) {
    std::fprintf(stderr, "tmk import: %s: %s\n", source.c_str(), done.message.c_str());
    return done.status;
  }
  for (const std::string& note : done.notes) std::printf("%s\n", note.c_str());
  return 0;
}

}  // namespace

int tmk_import(int argc, char** argv) {
  std::vector<std::string> files, types;
  bool narrow = false;
  for (int k = 0; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--narrow") {
      narrow = true;
    } else if (arg == "--type") {
      if (k + 1 >= argc) {
        std::fputs("tmk import: --type needs NAME=T\n", stderr);
        return 2;
      }
      types.push_back(argv[++k]);
    } else if (arg.rfind("--type=", 0) == 0) {
      types.push_back(arg.substr(7));
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tmk import: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string out = tmk_file_name(files[1]);
  TmkForeignKind kind = tmk_foreign_sniff(files[0]);
  if (kind == TmkForeignKind::none) kind = tmk_foreign_by_extension(files[0]);
  if (kind != TmkForeignKind::none) {
    TmkImportOptions options{types, narrow, isatty(2) == 1};
    return import_foreign(files[0], kind, out, options);
  }
  if (access(files[0].c_str(), R_OK) == 0 && !looks_like_text(files[0])) {
    std::fprintf(stderr,
                 "tmk import: %s: not a file of a known kind (CSV, .sav, .zsav, .por, .dta, "
                 ".sas7bdat, .xpt)\n",
                 files[0].c_str());
    return 1;
  }
  if (narrow) {
    std::fputs("tmk import: --narrow is for SPSS, Stata and SAS files; give CSV columns --type\n",
               stderr);
    return 2;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tmk import: cannot read %s\n", files[0].c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "tmk import: cannot read %s\n", files[0].c_str());
    return 1;
  }
  std::string why = tmk_write_csv(text.str(), types, out);
  if (!why.empty()) {
    std::fprintf(stderr, "tmk import: %s: %s\n", files[0].c_str(), why.c_str());
    return 1;
  }
  return 0;
}
