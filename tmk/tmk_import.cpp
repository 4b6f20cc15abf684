// tmk_import.cpp - "tmk import CSV DATAFILE [--type NAME=T]...": a data file
// made from a CSV file whose first row holds the variable names.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tmk/tmk.h"
#include "tmk/tmk_write.h"

int tmk_import(int argc, char** argv) {
  std::vector<std::string> files, types;
  for (int k = 0; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--type") {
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
    std::fputs("usage: tmk import CSV DATAFILE [--type NAME=T]...\n", stderr);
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
  const std::string out = tmk_file_name(files[1]);
  std::string why = tmk_write_csv(text.str(), types, out);
  if (!why.empty()) {
    std::fprintf(stderr, "tmk import: %s: %s\n", files[0].c_str(), why.c_str());
    return 1;
  }
  return 0;
}
