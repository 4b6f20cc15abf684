// test_table_model.cpp - the TAB table records: totals, percentages and the
// statistics that only the structured form carries, and its JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tables/json.h"
#include "tab/tab.h"

namespace {

// Fisher's exact test of the 2 x 2 table (a b / c d) against R's
// fisher.test(matrix(c(a, c, b, d), 2))$p.value.
struct FisherCase {
  // Used as the name of the test instance, so it must be unique and made of letters, digits or
  // underscores.
  std::string name;
  uint32_t a, b, c, d;
  double p;
};
// The case's name, for the test's parameter line.
void PrintTo(const FisherCase& c, std::ostream* os) { *os << c.name; }

class Fisher : public ::testing::TestWithParam<FisherCase> {};

// A p-value is at most 1, so the factor is 1 and the tolerance an absolute 1e-12. The second call
// exchanges b and c, which transposes the table.
TEST_P(Fisher, AgreesWithR) {
  const FisherCase& f = GetParam();
  EXPECT_NEAR(fisher_exact_p(f.a, f.b, f.c, f.d), f.p, 1e-12 * std::max(1.0, f.p));
  // the test does not depend on which margin is the rows
  EXPECT_NEAR(fisher_exact_p(f.a, f.c, f.b, f.d), f.p, 1e-12 * std::max(1.0, f.p));
}

// Tea can be checked by hand: with all margins 4 there are 70 arrangements, and those no more
// probable than the observed one number 16 + 16 + 1 + 1, so p = 34/70 = 0.4857. OneObservation
// allows a single table, hence p = 1.
INSTANTIATE_TEST_SUITE_P(
    RReferences, Fisher,
    ::testing::Values(FisherCase{"Tea", 3, 1, 1, 3, 0.48571428571428582},
                      FisherCase{"Small", 12, 3, 5, 9, 0.025327687033676122},
                      FisherCase{"AnEmptyCell", 0, 6, 5, 1, 0.015151515151515173},
                      FisherCase{"Hundreds", 100, 80, 60, 90, 0.0056925989399892515},
                      FisherCase{"OneObservation", 1, 0, 0, 0, 1},
                      FisherCase{"Diagonal", 10, 0, 0, 10, 1.0825088224469028e-05},
                      FisherCase{"Uneven", 7, 2, 3, 8, 0.069778518694927336}),
    [](const ::testing::TestParamInfo<FisherCase>& f) { return f.param.name; });

// A classification of string classes with these names and labels; the
// records point into the copies it keeps.
struct Classification {
  // The records hold raw pointers into the three vectors above them, so the object must outlive
  // every table made from it, and a copy would have records that still point into the original.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> labels;
  std::vector<std::vector<char*>> pointers;
  std::vector<CLASSIFIER> records;
  explicit Classification(const std::vector<std::pair<std::string, std::vector<std::string>>>& c) {
    // All names and labels are copied before the first pointer is taken. Appending to these
    // vectors later could move the strings and leave the pointers dangling.
    for (const auto& [name, classes] : c) {
      names.push_back(name);
      labels.push_back(classes);
    }
    pointers.resize(labels.size());
    for (size_t q = 0; q < labels.size(); ++q) {
      // The list of one classifier is completed before its data() goes into the record, because
      // growing it would move it.
      for (auto& l : labels[q]) pointers[q].push_back(l.data());
      CLASSIFIER r;
      r.name = names[q].c_str();
      r.kind = CLASS_KIND::strings;
      r.class_count = static_cast<int>(labels[q].size());
      r.labels = pointers[q].data();
      records.push_back(r);
    }
  }
};

// The cells are M 5, 7, 3 and F 4, 6, 10, so the columns add up to 15 and 20 and the rows to 9, 13
// and 13. The accessors take the column first and count from 0: cell (1, 2) is F in class 3, the
// 10.
TEST(TableModel, TotalsAndPercentagesOfEachKind) {
  Classification c({{"SEX", {"M", "F"}}, {"AGE", {"1", "2", "3"}}});
  const std::vector<uint32_t> counts = {5, 7, 3, 4, 6, 10};
  const auto table = [&](TABLE_KIND kind) {
    return make_frequency_table("T1", 2, c.records.data(), 1, counts.data(), 35, 2,
                                SUM_OPTION::both, kind);
  };
  const TAB_TABLE counted = table(TABLE_KIND::counts);
  EXPECT_EQ(counted.grand, 35u);
  EXPECT_EQ(table_column_total(counted, 1), 20u);
  EXPECT_EQ(table_row_total(counted, 2), 13u);
  // F stands for the counts, C and R for the two sums; a percentage table has % in place of F.
  EXPECT_EQ(table_code(counted), "FCR");
  ASSERT_TRUE(counted.chi_square.present);
  // Three rows and two columns give (3 - 1) * (2 - 1) = 2.
  EXPECT_EQ(counted.chi_square.df, 2u);
  EXPECT_NEAR(counted.chi_square.p, 0.19104034263193123, 1e-7);
  EXPECT_DOUBLE_EQ(table_cell_value(table(TABLE_KIND::column_percent), 0, 0), 100.0 * 5 / 15);
  EXPECT_DOUBLE_EQ(table_cell_value(table(TABLE_KIND::row_percent), 1, 2), 100.0 * 10 / 13);
  EXPECT_DOUBLE_EQ(table_cell_value(table(TABLE_KIND::total_percent), 1, 1), 100.0 * 6 / 35);
  // The sums of a percentage table are shares of the grand total, whatever its cells are
  // percentages of: row 1 is 9 of 35 even in a table of column percentages.
  EXPECT_DOUBLE_EQ(table_row_sum_value(table(TABLE_KIND::column_percent), 0), 100.0 * 9 / 35);
  EXPECT_DOUBLE_EQ(table_column_sum_value(table(TABLE_KIND::row_percent), 0), 100.0 * 15 / 35);
  // The test belongs to the counts; the percentage form of the same table carries none.
  EXPECT_FALSE(table(TABLE_KIND::column_percent).chi_square.present);
  EXPECT_EQ(table_code(table(TABLE_KIND::total_percent)), "%CR");
}

// Row 2 has the total 0, so its expected counts are 0 and its residuals would be 0/0, which is
// NaN. Degrees of freedom come from the filled rows: (2 - 1) * (2 - 1) = 1, not 2.
TEST(TableModel, AnEmptyRowHasNoResidualAndAddsNoDegreeOfFreedom) {
  Classification c({{"X", {"a", "b"}}, {"Y", {"1", "2", "3"}}});
  const std::vector<uint32_t> counts = {12, 0, 5, 3, 0, 9};  // row 2 is empty
  const TAB_TABLE t = make_frequency_table("T1", 2, c.records.data(), 1, counts.data(), 29, 0,
                                           SUM_OPTION::none, TABLE_KIND::counts);
  ASSERT_TRUE(t.chi_square.present);
  EXPECT_EQ(t.chi_square.df, 1u);
  const TWO_WAY_STATISTICS s = two_way_statistics(t);
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.expected[1], 0.0);
  EXPECT_TRUE(std::isnan(s.residual[1]));
  // the filled rows give R's numbers for matrix(c(12, 5, 3, 9), 2)
  EXPECT_NEAR(s.residual[0], 2.4196759974784046, 1e-12);
  EXPECT_NEAR(s.cramers_v, 0.44932255263064758, 1e-12);
  // The filled rows expect 15 * 17/29 = 8.79 down to 14 * 12/29 = 5.79, all above 5.
  EXPECT_EQ(s.expected_below_5, 2u);  // the empty row's cells
  EXPECT_FALSE(s.fisher_present);     // 2 x 3 as printed
  // in JSON the residual that is not defined is null
  Json table;
  ASSERT_TRUE(json_parse(table_json(t), &table));
  EXPECT_EQ(table["cells"].items[1]["residual"].type, Json::Type::null);
  // Compared without tolerance: the number must be written with enough digits to read back as the
  // same double.
  EXPECT_EQ(table["cells"].items[0]["residual"].number, s.residual[0]);
}

TEST(TableModel, JsonCarriesFullPrecisionAndLatin1AsEscapes) {
  // A single byte, e with acute accent in Latin-1. The JSON writes it as an escape, so the output
  // does not depend on an encoding, and parsing must give the same byte back.
  std::string label = "Jos\xe9";
  Classification c({{"NAME", {label, "\"q\""}}});
  const std::vector<uint32_t> counts = {1, 2};
  const TAB_TABLE t = make_frequency_table("T3", 1, c.records.data(), 0, counts.data(), 3, 0,
                                           SUM_OPTION::none, TABLE_KIND::total_percent);
  const std::string text = table_json(t);
  EXPECT_NE(text.find("\"Jos\\u00e9\""), std::string::npos) << text;
  // The JSON of a table stays on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  Json table;
  ASSERT_TRUE(json_parse(text, &table)) << text;
  EXPECT_EQ(table["classifiers"].items[0]["labels"].items[0].text, label);
  EXPECT_EQ(table["classifiers"].items[0]["labels"].items[1].text, "\"q\"");
  // Exact equality again: the record keeps 100/3 unrounded, unlike printed text.
  EXPECT_EQ(table["cells"].items[0]["T%"].number, 100.0 / 3.0);  // not 33.3
  EXPECT_EQ(table["kind"].text, "total_percent");
  EXPECT_FALSE(table.has("chi_square"));
}

// Undefined values are missing keys here, not null: no mean at count 0, no SD at count 1. The last
// cell fits the values 3 and 4, with sum 7, squares 25, mean 3.5 and SD sqrt(0.5).
TEST(TableModel, CellTablesLeaveOutWhatTheTextShowsAsADash) {
  Classification c({{"G", {"a", "b", "c"}}});
  const std::vector<uint32_t> counts = {0, 1, 2};
  const std::vector<double> sums = {0, 5, 7}, squares = {0, 25, 25};
  const TAB_TABLE t = make_means_table("T1", 1, c.records.data(), 0, counts.data(), 3, 0, "V", "",
                                       sums.data(), squares.data(), CELL_STAT::means);
  Json table;
  ASSERT_TRUE(json_parse(table_json(t), &table));
  const auto& cells = table["cells"].items;
  EXPECT_FALSE(cells[0].has("mean"));
  EXPECT_EQ(cells[1]["mean"].number, 5.0);
  EXPECT_FALSE(cells[1].has("SD"));
  EXPECT_EQ(cells[2]["mean"].number, 3.5);
  EXPECT_DOUBLE_EQ(cells[2]["SD"].number, std::sqrt((25 - 49 / 2.0) / 1.0));
  EXPECT_EQ(table["statistic"].text, "FMS");
  EXPECT_EQ(table["variable"].text, "V");
}

}  // namespace
