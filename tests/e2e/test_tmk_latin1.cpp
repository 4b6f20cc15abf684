// test_tmk_latin1.cpp - texts outside Latin-1 on their way into a data file
// (which holds Latin-1): every text that loses a character to "?" is said on
// standard error with its variable, a name that keeps no character gets a
// name of its own, and everything tmk prints of the data file is UTF-8.
// The sources are written here with ReadStat's writer, so that they hold
// names and labels that tmk's own export never writes.
#include <gtest/gtest.h>
#include <readstat.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/latin1.h"
#include "tests/support/test_support.h"

namespace {

RunResult tmk(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// Whether text is UTF-8 throughout.
bool valid_utf8(const std::string& text) {
  size_t k = 0;
  while (k < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || k + n > text.size()) return false;
    for (size_t j = 1; j < n; ++j)
      if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) return false;
    k += n;
  }
  return true;
}

ssize_t write_to(const void* data, size_t len, void* ctx) {
  return ssize_t(std::fwrite(data, 1, len, static_cast<FILE*>(ctx)));
}

struct WriterFree {
  void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

// The source: three observations of
//   日本      numbers, label "Größe €", value labels 1 "日本", 2 "café"
//   city      texts "東京", "Zürich", "€5"
//   é_ok      numbers, label "café" (all Latin-1)
//   x€        numbers
enum class Kind { sav, dta };

void write_source(const std::string& path, Kind kind) {
  std::unique_ptr<readstat_writer_t, WriterFree> writer(readstat_writer_init());
  readstat_writer_t* w = writer.get();
  readstat_set_data_writer(w, write_to);
  if (kind == Kind::dta) readstat_writer_set_file_format_version(w, 118);
  const readstat_type_t set_type = kind == Kind::dta ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE;
  readstat_label_set_t* set = readstat_add_label_set(w, set_type, "sizes");
  if (kind == Kind::dta) {
    readstat_label_int32_value(set, 1, "日本");
    readstat_label_int32_value(set, 2, "café");
  } else {
    readstat_label_double_value(set, 1, "日本");
    readstat_label_double_value(set, 2, "café");
  }
  readstat_variable_t* size = readstat_add_variable(w, "日本", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label(size, "Größe €");
  readstat_variable_set_label_set(size, set);
  readstat_variable_t* city = readstat_add_variable(w, "city", READSTAT_TYPE_STRING, 12);
  readstat_variable_t* ok = readstat_add_variable(w, "é_ok", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label(ok, "café");
  readstat_variable_t* euro = readstat_add_variable(w, "x€", READSTAT_TYPE_DOUBLE, 0);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  readstat_error_t e = kind == Kind::dta ? readstat_begin_writing_dta(w, out, 3)
                                         : readstat_begin_writing_sav(w, out, 3);
  const char* cities[3] = {"東京", "Zürich", "€5"};
  for (int row = 0; e == READSTAT_OK && row < 3; ++row) {
    e = readstat_begin_row(w);
    if (e == READSTAT_OK) e = readstat_insert_double_value(w, size, row + 1);
    if (e == READSTAT_OK) e = readstat_insert_string_value(w, city, cities[row]);
    if (e == READSTAT_OK) e = readstat_insert_double_value(w, ok, row);
    if (e == READSTAT_OK) e = readstat_insert_double_value(w, euro, row * 10);
    if (e == READSTAT_OK) e = readstat_end_row(w);
  }
  if (e == READSTAT_OK) e = readstat_end_writing(w);
  std::fclose(out);
  ASSERT_EQ(e, READSTAT_OK) << readstat_error_message(e);
}

struct Source {
  const char* name;
  Kind kind;
  const char* ext;
};
// The source's name, for the test's parameter line.
void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }
class NotLatin1 : public ::testing::TestWithParam<Source> {};

TEST_P(NotLatin1, EveryReplacementIsSaidAndEverythingPrintedIsUtf8) {
  const Source& s = GetParam();
  const std::string dir = make_temp_dir(), source = dir + "/source." + s.ext;
  write_source(source, s.kind);
  const std::string data = dir + "/D.TMK";
  RunResult r = tmk({"import", source, data});
  ASSERT_EQ(r.status, 0) << r.err;
  // standard error: each variable whose texts lost characters, with what and how many
  for (const char* said :
       {"tmk import: note: 日本: the name, the variable label and 1 value "
        "label held characters outside Latin-1, stored as \"?\" (the name as \"??\"; the "
        "variable is V1)\n",
        "tmk import: note: city: 2 values held characters outside Latin-1, stored as \"?\"\n",
        "tmk import: note: x€: the name held characters outside Latin-1, stored as "
        "\"?\" (the name as \"x?\")\n"})
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\nin:\n" << r.err;
  EXPECT_EQ(r.err.find("é_ok"), std::string::npos) << r.err;  // nothing of it was replaced
  // standard output: the map in UTF-8, the name made for the one that kept nothing
  EXPECT_TRUE(valid_utf8(r.out)) << r.out;
  EXPECT_NE(r.out.find("V1       ??  \"Größe ?\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("é_ok     é_ok  \"café\"\n"), std::string::npos) << r.out;

  // what the data file holds, printed again in UTF-8 by every command
  RunResult info = tmk({"info", data});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(valid_utf8(info.out)) << info.out;
  EXPECT_NE(info.out.find("text 5: VALUE V1 2 café\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Zürich"), std::string::npos) << info.out;
  // (its columns line up by characters: "é" is two bytes)
  EXPECT_NE(info.out.find("\n2     é_ok" + std::string(13, ' ') + "8A "), std::string::npos)
      << info.out;
  RunResult csv = tmk({"export", data});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "??,city,é_ok,x?\n1,??,0,0\n2,Zürich,1,10\n3,?5,2,20\n");
  RunResult classes = tmk({"classes", data});
  ASSERT_EQ(classes.status, 0) << classes.err;
  EXPECT_TRUE(valid_utf8(classes.out + classes.err)) << classes.out << classes.err;
  EXPECT_NE(classes.out.find("V1=1,1(?\?),2(café)"), std::string::npos) << classes.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotLatin1,
                         ::testing::Values(Source{"sav", Kind::sav, "sav"},
                                           Source{"dta", Kind::dta, "dta"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
