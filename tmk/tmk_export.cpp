// tmk_export.cpp - "tmk export DATAFILE": the data set as CSV on standard
// output, read through the same door as TAB reads it; a variable whose name
// was shortened gets its source's name back.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "tmk/csv.h"
#include "tmk/tmk.h"
#include "tmk/tmk_names.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

// A missing value becomes an empty CSV field. Others get the shortest text that reads back as the
// same double, whatever the locale: 0.1 gives "0.1", not a long run of digits.
std::string number_text(double value) {
  if (value == MISSING_VALUE) return "";
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "";
}

// A type starting with 'S' marks a text variable, loaded as characters and stripped of trailing
// blanks; other types go through number_text. A text that cannot be loaded gives an empty field.
std::string value_text(DATA_SET* ds, int32_t obs, int var, bool utf8) {
  if (ds->var_types[var][0] == 'S') {
    char text[256] = "";
    if (data_alpha_load(ds, obs, var, text) < 0) return "";
    return tmk_shown(std::string(text_trim_right(text)), utf8);
  }
  // Starts as missing, so a load that stores nothing yields an empty field.
  double value = MISSING_VALUE;
  data_load(ds, obs, var, &value);
  return number_text(value);
}

}  // namespace

int tmk_export(int argc, char** argv) {
  bool utf8 = true, ok = true;
  std::string path;
  // Stops at the first bad argument. A second file name is refused because path is already set,
  // and "--encoding" without a value falls through to the last branch.
  for (int k = 0; ok && k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--encoding" && k + 1 < argc) ok = tmk_encoding_option(argv[++k], &utf8);
    else if (arg.rfind("--encoding=", 0) == 0) ok = tmk_encoding_option(arg.substr(11), &utf8);
    else if (path.empty() && !(arg.size() > 1 && arg[0] == '-')) path = arg;
    else ok = false;
  }
  if (!ok || path.empty()) {
    std::fputs("usage: tmk export DATAFILE [--encoding utf-8|bytes]\n", stderr);
    return 2;
  }
  // The slash stays with the directory: "a/b/survey" gives "a/b/" for the host and "survey" for
  // the open, while a bare name gives an empty directory.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() > 255 || dir.size() > 255) {
    std::fprintf(stderr, "tmk export: %s is not a usable data file name\n", path.c_str());
    return 1;
  }
  tmk_start_host(dir);
  DATA_SET ds{};
  // read only, with the text lines (they hold the names that were shortened)
  if (data_open_ex(name.c_str(), &ds, 0, 0, 1, 0) < 0) {
    std::fprintf(stderr, "tmk export: %s\n", tmk_host_failure().c_str());
    return 1;
  }
  const std::vector<TmkRenamed> renamed = ds.kind == KIND_DATA_FILE
                                              ? tmk_names_from_lines(tmk_text_lines(ds.file))
                                              : std::vector<TmkRenamed>{};
  CsvRecord row;
  for (int var = 0; var < ds.var_count; ++var) {
    std::string var_name(text_trim_right(ds.var_names[var]));
    // Names are compared as stored, so this comes before the conversion by tmk_shown.
    for (const TmkRenamed& r : renamed)
      if (r.short_name == var_name) var_name = r.long_name;
    row.push_back(tmk_shown(var_name, utf8));
  }
  std::string out = csv_line(row);
  // last_obs is included; when it is below first_obs, only the header row is written.
  for (int32_t obs = ds.first_obs; obs <= ds.last_obs; ++obs) {
    row.clear();
    for (int var = 0; var < ds.var_count; ++var) row.push_back(value_text(&ds, obs, var, utf8));
    out += csv_line(row);
    // Rows collect in out and are written once they pass 65536 bytes, so memory stays bounded for
    // long files.
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  data_close(&ds);
  return tmk_output_status("export");
}
