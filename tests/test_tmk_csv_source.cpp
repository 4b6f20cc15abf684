// test_tmk_csv_source.cpp - a CSV file as an import source: the variables and
// values it hands over, its damage, and a data file made of it through the
// interface that every source shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tmk/csv/tmk_csv_source.h"
#include "tmk/import/tmk_foreign.h"

namespace {

// What a source hands over, written out: "NAME:T" or "NAME:N" per variable,
// then per value "obs.var=" followed by the number, "'text'" or ".".
struct Handed {
  std::vector<std::string> variables, values;
  TmkForeignResult result;
};

Handed read_source(const TmkSource& source) {
  Handed h;
  TmkForeignSink sink;
  sink.variable = [&](const TmkForeignVariable& v) {
    h.variables.push_back(v.name + (v.is_text ? ":T" : ":N"));
    return true;
  };
  sink.value_label = [](const std::string&, const TmkValueLabel&) {};
  sink.value = [&](int64_t obs, int var, const TmkForeignValue& v) {
    std::string shown = std::to_string(obs) + "." + std::to_string(var) + "=";
    if (v.kind == TmkForeignValue::Kind::number) shown += std::to_string(v.number);
    else if (v.kind == TmkForeignValue::Kind::text) shown += "'" + std::string(v.text) + "'";
    else shown += ".";
    h.values.push_back(shown);
    return true;
  };
  sink.progress = [](double) {};
  h.result = source.read(sink);
  return h;
}

TEST(TmkCsvSource, HandsOverNamesTypesAndValuesInOrder) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "A,\"B, b\",C\r\n1,x,NA\r\n\"2.5\",\"y\"\"z\",\r\n  ,NA, -3 \r\n");
  const Handed h = read_source(tmk_csv_source(dir + "/in.csv", TmkCsvOptions{}));
  EXPECT_EQ(h.result.damage, "");
  EXPECT_EQ(h.result.rows, 3);
  EXPECT_EQ(h.variables, (std::vector<std::string>{"A:N", "B, b:T", "C:N"}));
  EXPECT_EQ(h.values,
            (std::vector<std::string>{"0.0=1.000000", "0.1='x'", "0.2=.", "1.0=2.500000",
                                      "1.1='y\"z'", "1.2=.", "2.0=.", "2.1=.", "2.2=-3.000000"}));
}

TEST(TmkCsvSource, TextsAreUtf8AndTheMissingTextsAreTheOptions) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "N\xE9,V\nJos\xE9,-\n");
  TmkCsvOptions options;
  options.from_utf8 = false;  // the bytes are Latin-1
  options.missing_texts = {"-"};
  const Handed h = read_source(tmk_csv_source(dir + "/in.csv", options));
  EXPECT_EQ(h.variables, (std::vector<std::string>{"N\xC3\xA9:T", "V:N"}));
  EXPECT_EQ(h.values, (std::vector<std::string>{"0.0='Jos\xC3\xA9'", "0.1=."}));
}

TEST(TmkCsvSource, AFaultOfTheCsvIsTheReadsDamage) {
  const std::string dir = make_temp_dir();
  const struct {
    std::string csv, damage;
  } cases[] = {
      {"A,B\n1,2\n3\n", "row 3 has 1 fields, the names row 2"},
      {"A,B\n1,\"2\n", "line 2: a quoted field is not closed"},
      {"", "there is no row of names"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/in.csv", c.csv);
    const Handed h = read_source(tmk_csv_source(dir + "/in.csv", TmkCsvOptions{}));
    EXPECT_EQ(h.result.damage, c.damage) << c.csv;
    EXPECT_TRUE(h.values.empty()) << c.csv;
  }
  EXPECT_EQ(read_source(tmk_csv_source(dir + "/none.csv", TmkCsvOptions{})).result.damage,
            "cannot read " + dir + "/none.csv");
}

// The source plugs in where the others do: a data file made of it.
TEST(TmkCsvSource, MakesADataFileThroughTheSourceInterface) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "A,S\n1,ab\n2,\n3,c\n");
  const TmkImportOutcome done =
      tmk_import_source(tmk_csv_source(dir + "/in.csv", TmkCsvOptions{}), dir + "/OUT.TMK", {});
  EXPECT_EQ(done.status, 0) << done.message;
  EXPECT_FALSE(read_file(dir + "/OUT.TMK").empty());
  write_file(dir + "/bad.csv", "A,S\n1\n");
  const TmkImportOutcome bad =
      tmk_import_source(tmk_csv_source(dir + "/bad.csv", TmkCsvOptions{}), dir + "/BAD.TMK", {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.message, "bad CSV: row 2 has 1 fields, the names row 2");
}

}  // namespace
