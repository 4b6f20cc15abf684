// tmk_info.cpp - "tmk info DATAFILE": the header fields, the text lines, one
// row per variable, the names that were shortened and a summary of every
// variable's values (a matrix file is shown by tmk_info_matrix, a
// workbook's sheets by tmk_info_book).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "tmk/commands/tmk.h"
#include "tmk/book/tmk_book.h"
#include "tmk/db/tmk_database.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"
#include "tmk/db/tmk_postgres.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

constexpr size_t SHOWN_TEXTS = 20;

std::string storage(const DATA_FILE& df, int i) {
  const char type = df.var_types[i][0];
  return type == 'S' ? "S" + std::to_string(df.field_length[i]) : std::string(1, type);
}

// A value as its storage holds it: a single-precision one with the digits
// that a float has (0.1, not 0.10000000149011612).
std::string number_text(double x, bool single) {
  if (!single) return tmk_limit_text(x);
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, float(x));
  return ec == std::errc() ? std::string(text, end) : tmk_limit_text(x);
}

// One block per variable: its type, how many values and missing, the range
// of a numeric one, the most frequent texts of a string one.
void print_summary(DATA_FILE* df, const std::vector<TmkRenamed>& renamed, bool utf8) {
  std::vector<TmkValues> all = tmk_file_values(df);
  std::printf("values:\n");
  for (size_t i = 0; i < all.size(); ++i) {
    const TmkValues& v = all[i];
    std::string source;
    for (const TmkRenamed& r : renamed)
      if (r.short_name == v.name)
        source = tmk_shown(tmk_source_name_shown(r.long_name), utf8) + ", ";
    const size_t distinct = tmk_values_distinct(v);
    const std::string distinct_text =
        (v.more_distinct ? "more than " + std::to_string(distinct - 1) : std::to_string(distinct)) +
        " distinct";
    std::printf("%s (%stype %s): %lld values, %lld missing", tmk_shown(v.name, utf8).c_str(),
                source.c_str(), storage(*df, int(i)).c_str(), v.count, v.missing);
    if (v.count == 0) {
      std::printf("\n");
    } else if (!v.is_text) {
      const bool single = df->var_types[i][0] == '4';
      std::printf("; min %s, max %s, %s\n", number_text(v.min, single).c_str(),
                  number_text(v.max, single).c_str(), distinct_text.c_str());
    } else {
      std::printf("; %s%s:\n", distinct_text.c_str(),
                  distinct > SHOWN_TEXTS ? ", the most frequent" : "");
      for (const auto& [text, n] : tmk_values_top_texts(v, SHOWN_TEXTS))
        std::printf("    %s%*s %lld\n", tmk_shown(text, utf8).c_str(),
                    int(text.size() < 20 ? 20 - text.size() : 0), "", n);
    }
  }
}

// A text line as shown: the connection of a SOURCE line without its
// secrets (a data file made before they were left out may hold them).
std::string shown_line(const std::string& line) {
  const std::string source = "SOURCE ";
  if (line.rfind(source, 0) != 0) return line;
  const std::string where = line.substr(source.size());
  return source + (tmk_names_postgres(where) ? tmk_postgres_shown(where) : tmk_url_shown(where));
}

void print_info(const DATA_FILE& df, const std::string& path, bool utf8) {
  std::printf("file: %s\n", path.c_str());
  std::printf("record_length: %d\nslot_count: %d\nvar_count: %d\nobs_count: %d\n",
              df.record_length, df.slot_count, df.var_count, df.obs_count);
  std::printf("name_width: %d\ndescriptor_head: %d\ntext_count: %d\ntext_width: %d\n",
              df.name_width, df.descriptor_head, df.text_count, df.text_width);
  std::printf("text_offset: %d\nvar_offset: %d\ndata_offset: %d\n", df.text_offset,
              df.var_offset, df.data_offset);
  for (int k = 0; k < df.text_count; ++k)
    std::printf("text %d: %s\n", k + 1,
                tmk_shown(shown_line(tmk_trimmed(df.text_lines[k])), utf8).c_str());
  std::printf("%-5s %-16s %-8s %8s %6s  %s\n", "var", "name", "type", "position", "length",
              "active");
  for (int i = 0; i < df.var_count; ++i) {
    const char* type = df.var_types[i];
    bool active = type[0] == 0 || type[1] != '-';
    std::printf("%-5d %s %-8s %8d %6d  %s\n", i,
                tmk_shown_padded(tmk_trimmed(df.var_names[i]), 16, utf8).c_str(),
                tmk_trimmed(type).c_str(), df.field_position[i], df.field_length[i],
                active ? "yes" : "no");
  }
  // What the text lines say of the variables (an import from another
  // program's file keeps it there).
  std::vector<std::string> names;
  for (int i = 0; i < df.var_count; ++i) names.push_back(df.var_names[i]);
  const std::string facts = tmk_meta_summary(tmk_meta_parse(tmk_text_lines(df), names));
  if (!facts.empty())
    std::printf("variables described by the text lines:\n%s", tmk_shown(facts, utf8).c_str());
}

}  // namespace

int tmk_info(int argc, char** argv) {
  bool utf8 = true, ok = true;
  std::string given;
  for (int k = 0; ok && k < argc; ++k) {  // the options as export and classes take them
    const std::string arg = argv[k];
    if (const int encoding = tmk_encoding_argument(argc, argv, &k, &utf8)) ok = encoding > 0;
    else if (given.empty() && !(arg.size() > 1 && arg[0] == '-')) given = arg;
    else ok = false;
  }
  if (!ok || given.empty()) {
    std::fputs("usage: tmk info DATAFILE [--encoding utf-8|bytes]\n", stderr);
    return TOOL_BAD_INPUT;
  }
  if (const int status = tmk_report("info", tmk_refuse_stream(given))) return status;
  if (const TmkBookKind book = tmk_book_kind(given); book != TmkBookKind::none)
    return tmk_info_book(given, book);
  const std::string path = tmk_file_name(given);
  if (const int status = tmk_report("info", tmk_refuse_stream(path))) return status;
  if (tmk_is_matrix_file(path)) return tmk_info_matrix(path.c_str());
  if (path.size() > 255) {
    std::fprintf(stderr, "tmk info: the name %s is too long\n", path.c_str());
    return TOOL_FAILED;
  }
  DATA_FILE df;
  if (const int status = tmk_report("info", tmk_open_data_file(path, &df))) return status;
  print_info(df, path, utf8);
  const std::vector<TmkRenamed> renamed = tmk_names_from_lines(tmk_text_lines(df));
  if (!renamed.empty()) {
    std::printf("shortened names:\n");
    for (const TmkRenamed& r : renamed)
      std::printf("  %s  %s\n", tmk_shown_padded(r.short_name, 8, utf8).c_str(),
                  tmk_shown(tmk_source_name_shown(r.long_name), utf8).c_str());
  }
  print_summary(&df, renamed, utf8);
  data_file_close(&df);
  return tmk_report("info", tmk_output_written());
}
