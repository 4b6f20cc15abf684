// tmk_info.cpp - "tmk info DATAFILE": the header fields, the text lines and
// one row per variable of a data file (a matrix file is shown by
// tmk_info_matrix).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "data/matrix_file_format.h"
#include "tmk/tmk.h"
#include "tmk/tmk_meta.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

std::string trimmed(const char* text) { return std::string(text_trim_right(text)); }

bool is_matrix_file(const std::string& path) {
  FILE* f = open_file_any_case(path.c_str(), "rb");
  if (!f) return false;
  char head[MATRIX_FILE_MAGIC.size()] = {};
  bool matrix = std::fread(head, 1, sizeof head, f) == sizeof head &&
                std::memcmp(head, MATRIX_FILE_MAGIC.data(), sizeof head) == 0;
  std::fclose(f);
  return matrix;
}

void print_info(const DATA_FILE& df, const std::string& path) {
  std::printf("file: %s\n", path.c_str());
  std::printf("record_length: %d\nslot_count: %d\nvar_count: %d\nobs_count: %d\n",
              df.record_length, df.slot_count, df.var_count, df.obs_count);
  std::printf("name_width: %d\ndescriptor_head: %d\ntext_count: %d\ntext_width: %d\n",
              df.name_width, df.descriptor_head, df.text_count, df.text_width);
  std::printf("text_offset: %d\nvar_offset: %d\ndata_offset: %d\n", df.text_offset,
              df.var_offset, df.data_offset);
  for (int k = 0; k < df.text_count; ++k)
    std::printf("text %d: %s\n", k + 1, trimmed(df.text_lines[k]).c_str());
  std::printf("%-5s %-16s %-8s %8s %6s  %s\n", "var", "name", "type", "position", "length",
              "active");
  for (int i = 0; i < df.var_count; ++i) {
    const char* type = df.var_types[i];
    bool active = type[0] == 0 || type[1] != '-';
    std::printf("%-5d %-16s %-8s %8d %6d  %s\n", i, trimmed(df.var_names[i]).c_str(),
                trimmed(type).c_str(), df.field_position[i], df.field_length[i],
                active ? "yes" : "no");
  }
  // What the text lines say of the variables (an import from another
  // program's file keeps it there).
  std::vector<std::string> lines, names;
  for (int k = 0; k < df.text_count; ++k) lines.push_back(df.text_lines[k]);
  for (int i = 0; i < df.var_count; ++i) names.push_back(df.var_names[i]);
  const std::string facts = tmk_meta_summary(tmk_meta_parse(lines, names));
  if (!facts.empty()) std::printf("variables described by the text lines:\n%s", facts.c_str());
}

}  // namespace

int tmk_info(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: tmk info DATAFILE\n", stderr);
    return 2;
  }
  const std::string path = tmk_file_name(argv[0]);
  if (is_matrix_file(path)) return tmk_info_matrix(path.c_str());
  if (path.size() > 255) {
    std::fprintf(stderr, "tmk info: the name %s is too long\n", path.c_str());
    return 1;
  }
  tmk_start_host("");
  DATA_FILE df{};
  // the name as a path of its own: no data directory in front of it
  if (data_file_open(path.c_str(), &df, 0, 1, 1, 0) < 0) {
    std::fprintf(stderr, "tmk info: %s\n", tmk_host_failure().c_str());
    return 1;
  }
  print_info(df, path);
  data_file_close(&df);
  return 0;
}
