// test_frequencies.cpp - the class rules, the cell geometry and the pass:
// counts, N and N(missing), weights, CELL sums, the progress display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/matrix_file_format.h"
#include "tests/tab_run_support.h"

namespace {

// ---- numeric classes --------------------------------------------------------

struct NumericCase {
  std::vector<double> limits;
  double x;
  int expected;
};
// The case as its test name reads, for the test's parameter line.
void PrintTo(const NumericCase& c, std::ostream* os) {
  *os << "x " << c.x << " in";
  for (double limit : c.limits) *os << " " << limit;
}

class NumericClasses : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericClasses, FollowTheInclusiveUpperLimits) {
  const NumericCase& c = GetParam();
  const int k = static_cast<int>(c.limits.size()) - 1;
  EXPECT_EQ(numeric_class(c.limits.data(), k, c.x, false), c.expected);
  bool sorted = true;
  for (int s = 1; s <= k; ++s) sorted = sorted && c.limits[s - 1] <= c.limits[s];
  if (sorted) {
    EXPECT_EQ(numeric_class(c.limits.data(), k, c.x, true), c.expected);
  }
}

const std::vector<double> kTens = {0, 10, 20};
const std::vector<double> kMany = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Pass, NumericClasses,
    ::testing::Values(NumericCase{kTens, 0, 0},       // the first limit
                      NumericCase{kTens, 10, 0},      // upper limits are inclusive
                      NumericCase{kTens, 10.0001, 1}, NumericCase{kTens, 20, 1},
                      NumericCase{kTens, -0.0001, -1}, NumericCase{kTens, 20.0001, -1},
                      NumericCase{kTens, kNaN, -1},   // a value that is no number
                      NumericCase{kMany, 0, 0}, NumericCase{kMany, 0.5, 0},
                      NumericCase{kMany, 1, 0}, NumericCase{kMany, 1.5, 1},
                      NumericCase{kMany, 11.5, 11}, NumericCase{kMany, 12, 11},
                      NumericCase{kMany, 12.5, -1}, NumericCase{kMany, kNaN, -1},
                      // limits that are not increasing: the rule as it stands
                      NumericCase{{0, 20, 10, 30}, 15, 0}, NumericCase{{0, 20, 10, 30}, 25, 2},
                      NumericCase{{0, 20, 10, 30}, 30, 2},
                      NumericCase{{5, 5, 5}, 5, 0}),
    [](const auto& test) {
      std::ostringstream text;
      text << "x " << test.param.x << " in";
      for (double limit : test.param.limits) text << " " << limit;
      return param_test_name(text.str(), test.index);
    });

TEST(NumericClasses, SearchAgreesWithTheRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> limit_sets = {
      {0, 1, 1, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 9, 10},  // repeated limits
      {0, 0.5, 1, 9.5, 9.75, 10},                      // uneven spacing
      {0, 10},                                         // one class
      {3, 3, 3},                                       // no span
      {-inf, 0, 5, inf},                               // unbounded ends
      {-10, -9.9, -1e-9, 0, 1e-9, 10},
  };
  for (const auto& limits : limit_sets) {
    const int k = static_cast<int>(limits.size()) - 1;
    for (double x = -11; x <= 11; x += 0.05)
      EXPECT_EQ(numeric_class(limits.data(), k, x, true), numeric_class(limits.data(), k, x, false))
          << x << " in " << limits.size() << " limits from " << limits[0];
    for (const double x : limits)
      EXPECT_EQ(numeric_class(limits.data(), k, x, true), numeric_class(limits.data(), k, x, false));
  }
}

// ---- string classes ---------------------------------------------------------

struct StringCase {
  std::vector<std::string> texts;
  std::string value;
  int expected;
};
void PrintTo(const StringCase& c, std::ostream* os) {
  *os << c.value << " in";
  for (const std::string& item : c.texts) *os << " " << item;
}

class StringClasses : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringClasses, MatchWholeItems) {
  const StringCase& c = GetParam();
  std::vector<std::string> texts = c.texts;
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  EXPECT_EQ(string_class(pointers.data(), static_cast<int>(pointers.size()), c.value.c_str(),
                         static_cast<int>(c.value.size())),
            c.expected);
}

const std::vector<std::string> kGroups = {"/A/B", "/D", "/-"};

INSTANTIATE_TEST_SUITE_P(
    Pass, StringClasses,
    ::testing::Values(StringCase{kGroups, "A", 0}, StringCase{kGroups, "B", 0},
                      StringCase{kGroups, "D", 1}, StringCase{kGroups, "AB", 2},
                      StringCase{kGroups, "E", 2},
                      StringCase{{"/A/B", "/D"}, "AB", -1},      // not an item
                      StringCase{{"/A/B", "/D"}, "A/B", 0},      // the whole list
                      StringCase{{"/AB", "/D"}, "A", -1},        // part of an item
                      StringCase{{"/BA/A"}, "A", 0},             // the second occurrence
                      StringCase{{"/M", "/F"}, "m", -1},         // case counts
                      StringCase{{"/M", "/F"}, " M", -1},        // a leading blank counts
                      StringCase{{"F", "/F"}, "F", 1},           // no "/": never a match
                      StringCase{{"/MF", "/-"}, "M", 1},         // catch-all after a miss
                      StringCase{{"/-", "/M"}, "M", 0},          // catch-all first wins
                      StringCase{{"x-", "/M"}, "M", 0},          // any two-character text with "-"
                      StringCase{{"/--", "/M"}, "M", 1}),        // three characters: a list
    [](const auto& test) {
      std::string text = test.param.value + " in";
      for (const std::string& item : test.param.texts) text += " " + item;
      return param_test_name(text, test.index);
    });

// The pass finds a string value's class by one look-up of the class texts'
// items: the same class as string_class for every value stored, over many
// blocks of records (values with "/", blanks, catch-alls before and after
// other classes, items in more than one class, an empty item).
TEST(Pass, StringClassesOfThePassAreThoseOfTheRule) {
  const std::vector<std::string> values = {"A",  "B",  "C",  "D",  "A/B", "B/C", "/A", "x/y",
                                           "Z",  "",   " A", "AB", "DD",  "y",   "x",  "Q",
                                           "A/", "//", "/",  "M",  "F",   "CD",  "E",  "ZZZZ"};
  const std::string csv = csv_rows("S,K", 3000, [&](int i) {
    return values[static_cast<size_t>(i * 7 % static_cast<int>(values.size()))] + "," +
           std::to_string(i % 2);
  });
  for (const std::string classes : {"/A/B,/A,/B/C//D,/x/y,/-,/Z", "/Z,/B/C,/A", "/-,/A",
                                    "/AB/A,/DD/D,/y", "/A/B/C/D,/-", "/CD/E,/M/F,/ZZZZ"}) {
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=S,K S=" + classes + " K=0,0,1"},
                       {"S=S4", "K=1"}),
              1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    std::vector<std::string> texts;
    for (int s = 0; s < tab_classifiers[0].class_count; ++s)
      texts.push_back(tab_classifiers[0].texts[s]);
    std::vector<char*> pointers;
    for (auto& t : texts) pointers.push_back(t.data());
    std::vector<uint32_t> expected(number_of_cells, 0);
    uint32_t missing = 0;
    for (int32_t o = 1; o <= tab_data.last_obs; ++o) {
      char value[LINE_BYTES + 1] = {};
      data_alpha_load(&tab_data, o, 0, value);
      std::string v = value;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      const int c = v.empty() ? -1
                              : string_class(pointers.data(), static_cast<int>(pointers.size()),
                                             v.c_str(), static_cast<int>(v.size()));
      if (c < 0) {
        ++missing;
      } else {
        ++expected[static_cast<size_t>(c) * cell_strides[0] + static_cast<uint32_t>((o - 1) % 2)];
      }
    }
    EXPECT_EQ(counts_now(), expected) << classes;
    EXPECT_EQ(n_missing, missing) << classes;
  }
}

// ---- cell geometry ----------------------------------------------------------

TEST(CellGeometry, StridesMakeTheFirstClassifierSlowest) {
  struct Case {
    std::vector<int16_t> counts;
    std::vector<uint32_t> strides;
    uint32_t cells;
  };
  const std::vector<Case> cases = {
      {{4}, {1}, 4},
      {{2, 3}, {3, 1}, 6},
      {{2, 3, 4}, {12, 4, 1}, 24},
      {{5, 1, 7}, {7, 7, 1}, 35},
  };
  for (const auto& c : cases) {
    classifier_count = static_cast<int>(c.counts.size());
    for (int q = 0; q < classifier_count; ++q) tab_classifiers[q].class_count = c.counts[q];
    compute_cell_geometry();
    EXPECT_EQ(std::vector<uint32_t>(cell_strides, cell_strides + classifier_count), c.strides);
    EXPECT_EQ(number_of_cells, c.cells);
  }
}

TEST(CellGeometry, ProductsBeyondTheLimitDoNotWrap) {
  // 20 classifiers of 10 classes: 10^20 cells, far beyond 32 and 64 bits' worth
  classifier_count = 20;
  for (int q = 0; q < 20; ++q) tab_classifiers[q].class_count = 10;
  compute_cell_geometry();
  EXPECT_GT(number_of_cells, MAX_CELLS);
  // 2^16 x 2^16 would wrap to 0 in 32 bits
  classifier_count = 4;
  for (int q = 0; q < 4; ++q) tab_classifiers[q].class_count = 256;
  compute_cell_geometry();
  EXPECT_GT(number_of_cells, MAX_CELLS);
  classifier_count = 2;
  tab_classifiers[0].class_count = 16384;
  tab_classifiers[1].class_count = 16384;
  compute_cell_geometry();
  EXPECT_EQ(number_of_cells, MAX_CELLS);  // exactly at the limit
}

// ---- the pass ---------------------------------------------------------------

// SEX by AGE in classes [0,10], (10,20], (20,30]: cells (SEX x 3 + AGE).
const char* const kPeople =
    "SEX,AGE,W,INCOME\n"
    "M,10,1,5\n"      // 1: cell 0
    "M,25,2.7,\n"     // 2: cell 2, no INCOME
    "F,10,0.5,7\n"    // 3: cell 3
    "F,29,2.7,3\n"    // 4: cell 5 (classes 1 and 2)
    "F,30,,4\n"       // 5: cell 5, no weight
    "X,15,1,1\n"      // 6: SEX in no class
    ",15,1,1\n"       // 7: SEX blank
    "M,,1,1\n"        // 8: AGE missing
    "M,40,1,1\n";     // 9: AGE beyond the last limit

// The specifications given come first, so they win over the usual ones.
std::vector<std::string> people_field(const std::vector<std::string>& first) {
  std::vector<std::string> lines = {" TAB D"};
  for (const auto& m : first) lines.push_back(" " + m);
  lines.push_back(" VARIABLES=SEX,AGE");
  lines.push_back(" SEX=/M,/F AGE=0,10,20,30");
  return lines;
}

struct PassCase {
  std::string name;
  std::vector<std::string> specs;
  std::vector<uint32_t> counts;
  uint32_t n;
  uint32_t missing;
  std::vector<double> sums;  // with CELL
  int unknown_type_var = -1;  // this variable's field gets a storage type of no meaning
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// The descriptors of a data file made from CSV: 16 bytes each from offset
// 64, the type string from byte 4.
void set_storage_type(std::string& bytes, int var, char type) {
  bytes[64 + 16 * static_cast<size_t>(var) + 4] = type;
}

class Pass : public ::testing::TestWithParam<PassCase> {};

TEST_P(Pass, CountsEveryObservationOnce) {
  const PassCase& c = GetParam();
  TabRun run;
  if (c.unknown_type_var >= 0)
    run.change_file = [&c](std::string& bytes) { set_storage_type(bytes, c.unknown_type_var, 'X'); };
  ASSERT_EQ(run.open(kPeople, people_field(c.specs), {"SEX=S1"}), 1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), c.counts);
  EXPECT_EQ(n_total, c.n);
  EXPECT_EQ(n_missing, c.missing);
  if (!c.sums.empty()) {
    ASSERT_NE(cell_sums, nullptr);
    for (size_t m = 0; m < c.sums.size(); ++m) EXPECT_NEAR(cell_sums[m], c.sums[m], 1e-9) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, Pass,
    ::testing::Values(
        PassCase{"Counts", {}, {1, 0, 1, 1, 0, 2}, 9, 4, {}},
        // F,10 and F,30 in one catch-all column: the blank SEX stays out
        PassCase{"CatchAll", {"SEX=/M,/-"}, {1, 0, 1, 1, 1, 2}, 9, 3, {}},
        // (count + w) truncated: 2.7 adds 2, 0.5 adds 0; a missing weight is nowhere
        PassCase{"Weighted", {"WEIGHT=W"}, {1, 0, 2, 0, 0, 2}, 9, 4, {}},
        // a missing CELL value: in N, not in N(missing), in no cell
        PassCase{"CellVariable", {"CELL=INCOME"}, {1, 0, 0, 1, 0, 2}, 9, 4, {5, 0, 0, 7, 0, 7}},
        PassCase{"CellOneWeighted",
                 {"CELL=1", "WEIGHT=W"},
                 {1, 0, 2, 0, 0, 2},
                 9,
                 4,
                 {1, 0, 2.7, 0.5, 0, 2.7}},
        PassCase{"CellWeighted", {"CELL=INCOME WEIGHT=W"}, {1, 0, 0, 0, 0, 2}, 9, 4, {5, 0, 0, 3.5, 0, 8.1}},
        // a field of unknown storage type is missing: every weight, every CELL value
        PassCase{"WeightOfUnknownType", {"WEIGHT=W"}, {0, 0, 0, 0, 0, 0}, 0, 0, {}, 2},
        PassCase{"CellOfUnknownType", {"CELL=INCOME"}, {0, 0, 0, 0, 0, 0}, 9, 4, {0, 0, 0, 0, 0, 0}, 3}),
    [](const ::testing::TestParamInfo<PassCase>& param_info) { return param_info.param.name; });

TEST(Pass, SquaresOfCellValuesAreWeighted) {
  TabRun run;
  ASSERT_EQ(run.open(kPeople, people_field({"CELL=INCOME", "WEIGHT=W"}), {"SEX=S1"}), 1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_NEAR(cell_squares[0], 25, 1e-9);
  EXPECT_NEAR(cell_squares[3], 49 * 0.5, 1e-9);
  EXPECT_NEAR(cell_squares[5], 9 * 2.7, 1e-9);
}

// Beside the truncated counts the pass keeps each cell's exact sum of the
// weights, the exact sum over N, and whether a weight was not whole.
TEST(Pass, ExactSumsOfTheWeightsBesideTheTruncatedCounts) {
  struct Case {
    std::string rows;  // SEX,W
    std::vector<uint32_t> counts;
    std::vector<double> weights;
    uint32_t n;
    double sum;
    bool fractional;
  };
  const Case cases[] = {
      {"M,0.5\nM,0.5\nF,0.99\nF,0.2\n", {0, 0}, {1.0, 1.19}, 0, 2.19, true},
      {"M,2.7\nM,2.7\nF,1\nX,0.5\n", {4, 1}, {5.4, 1}, 5, 6.9, true},  // X: in N, no class
      {"M,2\nF,3\nF,\nF,-1\n", {2, 3}, {2, 3}, 5, 5, false},           // missing, negative: nowhere
  };
  for (const Case& c : cases) {
    TabRun run;
    ASSERT_EQ(run.open("SEX,W\n" + c.rows, {" TAB D", " VARIABLES=SEX SEX=/M,/F WEIGHT=W"}), 1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(counts_now(), c.counts) << c.rows;
    ASSERT_NE(cell_weights, nullptr);
    for (size_t m = 0; m < c.weights.size(); ++m)
      EXPECT_NEAR(cell_weights[m], c.weights[m], 1e-12) << c.rows << m;
    EXPECT_EQ(n_total, c.n) << c.rows;
    EXPECT_NEAR(weight_total, c.sum, 1e-12) << c.rows;
    EXPECT_EQ(weights_fractional, c.fractional) << c.rows;
  }
}

TEST(Pass, WeightOfTwoPointSevenAddsTwoEachTime) {
  TabRun run;
  ASSERT_EQ(run.open("SEX,W\nM,2.7\nM,2.7\nM,2.7\n",
                     {" TAB D", " VARIABLES=SEX SEX=/M WEIGHT=W CELL=1"}),
            1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), std::vector<uint32_t>{6});
  EXPECT_EQ(n_total, 6u);
  EXPECT_NEAR(cell_sums[0], 8.1, 1e-9);  // the exact weighted frequency
}

// A weight is added truncated toward zero, and a count that would pass
// 2^32 - 1 stays there; a negative weight, or one that is no finite number,
// counts nowhere, like a missing one (count 0 and N 0).
TEST(Pass, WeightedCountsTruncateAndNeverWrap) {
  struct Case {
    std::string weight;
    uint32_t count;
  };
  const std::vector<Case> cases = {{"2.9", 2},
                                   {"0.5", 0},
                                   {"-1.5", 0},
                                   {"-0.25", 0},
                                   {"4294967297.9", 4294967295u},
                                   {"4294967295.5", 4294967295u},
                                   {"1e300", 4294967295u}};
  for (const Case& c : cases) {
    TabRun run;
    ASSERT_EQ(run.open("SEX,W\nM," + c.weight + "\n", {" TAB D", " VARIABLES=SEX SEX=/M WEIGHT=W"}),
              1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(counts_now(), std::vector<uint32_t>{c.count}) << c.weight;
    EXPECT_EQ(n_total, c.count) << c.weight;
    EXPECT_EQ(n_missing, 0u) << c.weight;
  }
}

// The weights -2, 0.5, 1 and 1: the negative one is nowhere (not in N, not
// in N(missing), in no cell, not in the CELL sums), so nothing wraps.
TEST(Pass, NegativeWeightCountsNowhere) {
  TabRun run;
  ASSERT_EQ(run.open("SEX,Y,W\nM,5,-2\nM,1,0.5\nM,2,1\nX,3,1\n",
                     {" TAB D", " VARIABLES=SEX SEX=/M WEIGHT=W CELL=Y"}),
            1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), std::vector<uint32_t>{1});  // 0.5 adds 0, 1 adds 1
  EXPECT_EQ(n_total, 2u);
  EXPECT_EQ(n_missing, 1u);  // the X
  EXPECT_NEAR(cell_sums[0], 0.5 + 2, 1e-12);
  EXPECT_NEAR(cell_squares[0], 0.5 + 4, 1e-12);
  ASSERT_NE(cell_weights, nullptr);
  EXPECT_EQ(cell_weights[0], 1.5);  // the exact sum of the weights counted
}

TEST(Pass, SeventyThousandObservationsDoNotWrap) {
  const std::string csv = csv_rows("SEX,W", 70000, [](int i) { return i % 7 ? "M,1" : "F,1"; });
  TabRun run;
  // a key pressed at once switches the number display off
  ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=SEX SEX=/M,/F"}, {"W=1"}, "k"), 1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(n_total, 70000u);
  EXPECT_EQ(counts_now(), (std::vector<uint32_t>{60000, 10000}));
}

TEST(Pass, SeventyThousandWeightedStayExact) {
  const std::string csv = csv_rows("SEX,W", 70000, [](int) { return "M,1.5"; });
  TabRun run;
  ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=SEX SEX=/M WEIGHT=W"}, {"W=4"}, "k"), 1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(n_total, 70000u);  // each 1.5 adds 1 after truncation
  EXPECT_EQ(counts_now(), std::vector<uint32_t>{70000});
}

TEST(Pass, OnlyTheRangeOfTheDefinitionIsCounted) {
  TabRun run;
  ASSERT_EQ(run.open(kPeople,
                     {" TAB R", " DATA R IN D 3 5", " VARIABLES=SEX,AGE", " SEX=/M,/F AGE=0,10,20,30"},
                     {"SEX=S1"}),
            1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), (std::vector<uint32_t>{0, 0, 0, 1, 0, 2}));
  EXPECT_EQ(n_total, 3u);
}

// Whole numbers stored as bytes and shorts: below the first limit, on a
// limit, far beyond the first limit (past the table of whole numbers met),
// above the last one, missing; each value met twice.
TEST(Pass, BytesAndShortsFollowTheLimits) {
  struct Case {
    std::string type;
    std::string values;
    std::string limits;
    std::vector<uint32_t> counts;
    uint32_t missing;
  };
  const std::vector<Case> cases = {
      {"X=1", "0,3,4,9,10,200,NA,", "3,9,250", {6, 4}, 4},
      {"X=2", "-300,-2,-1,3,2000,3000,3001,NA,", "-400,-2,3,3000", {4, 4, 4}, 4},
      // the value just below the table's first entry, with a first limit
      // beyond every whole number (so the table starts below them all)
      {"X=2", "-1,3,6,NA,", "-1e16,5", {4}, 4},
      {"X=1", "0,2,3,NA,", "-1e16,2", {4}, 4},
      {"X=2", "4,5,6,NA,", "5,6", {4}, 4},
  };
  for (const Case& c : cases) {
    std::string csv = "X\n";
    for (int twice = 0; twice < 2; ++twice) {
      std::string rest = c.values;
      for (size_t at; (at = rest.find(',')) != std::string::npos; rest.erase(0, at + 1))
        csv += rest.substr(0, at) + "\n";
    }
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=X", " X=" + c.limits}, {c.type}), 1) << c.type;
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(counts_now(), c.counts) << c.type;
    EXPECT_EQ(n_missing, c.missing) << c.type;
  }
}

TEST(Pass, AnEmptyRangeCountsNothing) {
  TabRun run;
  ASSERT_EQ(run.open(kPeople,
                     {" TAB R", " DATA R IN D 20", " VARIABLES=SEX,AGE", " SEX=/M,/F AGE=0,10,20,30"},
                     {"SEX=S1"}),
            1);
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), (std::vector<uint32_t>(6, 0)));
  EXPECT_EQ(n_total, 0u);
  EXPECT_EQ(n_missing, 0u);
}

TEST(Pass, ExcludedCasesAreNowhere) {
  TabRun run;
  ASSERT_EQ(run.open("SEX,SEL\nM,1\nM,0\nF,1\nX,0\nX,1\n",
                     {" TAB D", " VARIABLES=SEX SEX=/M,/F IND=SEL"}),
            1);
  ASSERT_EQ(conditions_init(&tab_data), 1) << run.shown();
  ASSERT_EQ(run.prepare(), 1) << run.shown();
  EXPECT_EQ(counts_now(), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(n_total, 3u);
  EXPECT_EQ(n_missing, 1u);
}

// Selections over 70,000 observations (many blocks of records): decided
// from each record (numbers, the observation number) or with a list of
// strings read beside it; the counts are worked out here from the rows.
TEST(Pass, SelectionsCountTheSameAcrossBlocksOfRecords) {
  const auto k_of = [](int i) { return i % 3; };
  const auto sex_of = [](int i) { return i % 7 == 0 ? "F" : "M"; };
  const std::string csv = csv_rows("SEX,K,S", 70000, [&](int i) {
    return std::string(sex_of(i)) + "," + std::to_string(k_of(i)) + "," + (i % 5 == 0 ? "A" : "B");
  });
  struct Case {
    std::string specs;
    bool (*selected)(int obs);  // obs from 1
  };
  const std::vector<Case> cases = {
      {"IND=K,1,1", [](int obs) { return (obs - 1) % 3 == 1; }},
      {"IND=ORDER,100,69999", [](int obs) { return obs >= 100 && obs <= 69999; }},
      {"IND=S:A", [](int obs) { return (obs - 1) % 5 == 0; }},
      {"GL=K,2 GO=ORDER,1,40000 SELECT=GL*GO+GO", [](int obs) { return obs <= 40000; }},
      {"GL=K,0,0 GS=S:A SELECT=GL+GS",
       [](int obs) { return (obs - 1) % 3 == 0 || (obs - 1) % 5 == 0; }},
      {"GL=K,0,1 GH=K,1,2 SELECT=GL*GH", [](int obs) { return (obs - 1) % 3 == 1; }},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> expected(2, 0);
    for (int obs = 1; obs <= 70000; ++obs)
      if (c.selected(obs)) ++expected[sex_of(obs - 1)[0] == 'M' ? 0 : 1];
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=SEX SEX=/M,/F " + c.specs}, {"SEX=S1", "K=1"},
                       "k"),
              1);
    ASSERT_EQ(conditions_init(&tab_data), 1) << run.shown();
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(counts_now(), expected) << c.specs;
    EXPECT_EQ(n_total, expected[0] + expected[1]) << c.specs;
    EXPECT_EQ(n_missing, 0u) << c.specs;
  }
}

TEST(Pass, TooManyCellsAreRefused) {
  std::string names = "SEX";
  for (int q = 1; q < 10; ++q) names += ",SEX";
  std::string classes = "SEX=/A";
  for (int s = 1; s < 20; ++s) classes += ",/" + std::string(1, static_cast<char>('A' + s));
  TabRun run;
  ASSERT_EQ(run.open("SEX\nA\n", {" TAB D", " VARIABLES=" + names, " " + classes}), 1);
  EXPECT_EQ(run.prepare(), -6);
  EXPECT_NE(run.shown().find("Not enough memory for frequencies!"), std::string::npos)
      << run.shown();
}

// ---- the progress display ---------------------------------------------------

std::string progress_row(const std::string& shown) {
  const std::string head = "Computing frequencies etc.: ";
  const size_t at = shown.find(head);
  if (at == std::string::npos) return "";
  return shown.substr(at, shown.find('\n', at) - at);
}

TEST(Progress, ShowsTheNumberOfEveryObservationInACell) {
  struct Case {
    std::vector<std::string> specs;
    std::string keys;
    std::string row;
  };
  const std::vector<Case> cases = {
      {{}, "", "Computing frequencies etc.:  1 2 3 4 5"},
      {{"CELL=INCOME"}, "", "Computing frequencies etc.:  1 3 4 5"},
      {{"WEIGHT=W"}, "", "Computing frequencies etc.:  1 2 3 4"},
      // a key switches the numbers off after the first one
      {{}, "q", "Computing frequencies etc.:  1"},
      // a second waiting key is read with the first: one switch
      {{}, "qr", "Computing frequencies etc.:  1"},
  };
  for (const auto& c : cases) {
    TabRun run;
    ASSERT_EQ(run.open(kPeople, people_field(c.specs), {"SEX=S1"}, c.keys), 1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(progress_row(run.shown()), c.row) << run.shown();
  }
}

TEST(Progress, NumbersCountOnFromTheFirstObservation) {
  const std::string csv = csv_rows("SEX", 1200, [](int) { return "M"; });
  struct Case {
    std::string range;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"7 12", "Computing frequencies etc.:  7 8 9 10 11 12"},
      {"97 101", "Computing frequencies etc.:  97 98 99 100 101"},
      {"998 1001", "Computing frequencies etc.:  998 999 1000 1001"},
  };
  for (const auto& c : cases) {
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB R", " DATA R IN D " + c.range, " VARIABLES=SEX SEX=/M"}), 1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(progress_row(run.shown()), c.row) << run.shown();
  }
}

TEST(Progress, NumbersSkipTheObservationsWithoutACell) {
  // observations from..to have no class (X) and show no number
  struct Case {
    std::string range;
    int from, to;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"8 12", 9, 10, "Computing frequencies etc.:  8 11 12"},
      {"97 108", 98, 105, "Computing frequencies etc.:  97 106 107 108"},
      {"995 1003", 996, 1001, "Computing frequencies etc.:  995 1002 1003"},
      {"1 120", 2, 118, "Computing frequencies etc.:  1 119 120"},
      {"85 196", 86, 193, "Computing frequencies etc.:  85 194 195 196"},
      {"899 1000", 900, 998, "Computing frequencies etc.:  899 999 1000"},
  };
  for (const auto& c : cases) {
    const std::string csv =
        csv_rows("SEX", 1200, [&c](int i) { return i + 1 >= c.from && i + 1 <= c.to ? "X" : "M"; });
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB R", " DATA R IN D " + c.range, " VARIABLES=SEX SEX=/M"}), 1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    EXPECT_EQ(progress_row(run.shown()), c.row) << c.range;
  }
}

// ---- the pass in threads ----------------------------------------------------

// 1009 observations (a prime: no chunk and no number of threads divides
// them) with fractions, strings, missing values and weights, some of which
// (WN) do not add alone.
std::string threads_csv() {
  return csv_rows("SEX,AGE,W,WN,INCOME,K,T", 1009, [](int i) {
    const char* sex = i % 11 == 0 ? "" : i % 13 == 0 ? "X" : i % 3 == 0 ? "F" : "M";
    const std::string age = i % 17 == 0 ? "" : std::to_string((i * 37 % 450) / 10.0);
    const std::string w = i % 19 == 0 ? "" : i % 2 ? "2.7" : "0.5";
    const std::string wn = i % 23 == 0   ? "-1.5"
                           : i % 29 == 0 ? "4294967295.5"
                           : i % 31 == 0 ? "0.99999999"
                                         : "1.25";
    const std::string income = i % 7 == 0 ? "" : std::to_string((i * 7919 % 1000) / 7.0);
    const char* text = i % 5 == 0 ? "AB" : i % 5 == 1 ? "CD" : "E";
    return std::string(sex) + "," + age + "," + w + "," + wn + "," + income + "," +
           std::to_string(i % 3) + "," + text;
  });
}

struct ThreadsResult {
  std::vector<uint32_t> counts;
  std::vector<double> sums, squares, weights;  // weights: each cell's exact sum, with WEIGHT
  double weight_sum = 0;                       // the exact sum of the weights in N
  bool fractional = false;
  uint32_t n = 0, missing = 0;
  std::string shown;
};

// Opens the data set of a run on the specifications and keys given.
using ThreadsOpener =
    std::function<int(TabRun& run, const std::string& specs, const std::string& keys)>;

ThreadsResult run_in_threads(const ThreadsOpener& open, const std::string& specs,
                             const std::string& keys, int threads) {
  set_pass_chunk(37);
  set_pass_threads(threads);
  ThreadsResult r;
  TabRun run;
  const int opened = open(run, specs, keys);
  EXPECT_EQ(opened, 1);
  if (opened == 1) {
    EXPECT_EQ(conditions_init(&tab_data), 1) << run.shown();
    EXPECT_EQ(run.prepare(), 1) << run.shown();
    r.counts = counts_now();
    if (cell_sums != nullptr) {
      r.sums.assign(cell_sums, cell_sums + number_of_cells);
      r.squares.assign(cell_squares, cell_squares + number_of_cells);
    }
    if (cell_weights != nullptr) r.weights.assign(cell_weights, cell_weights + number_of_cells);
    r.weight_sum = weight_total;
    r.fractional = weights_fractional;
    r.n = n_total;
    r.missing = n_missing;
    r.shown = run.shown();
  }
  set_pass_chunk(0);
  set_pass_threads(0);
  return r;
}

// Every number of threads gives the tables of one thread, to the last bit of
// CELL's sums, and shows the same observation numbers (keys pressed at once,
// the numbers switched off and on, then the interruption question answered
// Y during the pass).
void expect_tables_of_one_thread(const ThreadsOpener& open, const std::vector<std::string>& specs) {
  for (const std::string& spec : specs) {
    for (const std::string keys : {"", "q", "qrs", "abcd y"}) {
      const ThreadsResult one = run_in_threads(open, spec, keys, 1);
      ASSERT_FALSE(one.counts.empty()) << spec;
      for (int threads : {2, 3, 4, 7}) {
        const ThreadsResult many = run_in_threads(open, spec, keys, threads);
        const std::string what = spec + ", keys \"" + keys + "\", " + std::to_string(threads);
        EXPECT_EQ(many.counts, one.counts) << what;
        EXPECT_EQ(many.n, one.n) << what;
        EXPECT_EQ(many.missing, one.missing) << what;
        ASSERT_EQ(many.sums.size(), one.sums.size()) << what;
        for (size_t m = 0; m < one.sums.size(); ++m) {
          EXPECT_EQ(std::memcmp(&many.sums[m], &one.sums[m], sizeof(double)), 0)
              << what << " " << m;
          EXPECT_EQ(std::memcmp(&many.squares[m], &one.squares[m], sizeof(double)), 0)
              << what << " " << m;
        }
        ASSERT_EQ(many.weights.size(), one.weights.size()) << what;
        for (size_t m = 0; m < one.weights.size(); ++m)
          EXPECT_EQ(std::memcmp(&many.weights[m], &one.weights[m], sizeof(double)), 0)
              << what << " " << m;
        EXPECT_EQ(std::memcmp(&many.weight_sum, &one.weight_sum, sizeof(double)), 0) << what;
        EXPECT_EQ(many.fractional, one.fractional) << what;
        EXPECT_EQ(many.shown, one.shown) << what;
      }
    }
  }
}

TEST(PassInThreads, GivesTheTablesOfOneThread) {
  const std::string csv = threads_csv();
  const ThreadsOpener open = [&csv](TabRun& run, const std::string& specs,
                                    const std::string& keys) {
    return run.open(csv,
                    {" TAB D", " VARIABLES=SEX,AGE,T",
                     " SEX=/M,/F AGE=0(5)45 T=/AB,/CD/E " + specs},
                    {"SEX=S1", "K=1", "T=S2"}, keys);
  };
  expect_tables_of_one_thread(
      open, {
                "", "WEIGHT=W",
                "WEIGHT=WN",  // weights that do not add alone: counted once more, in order
                "CELL=INCOME", "CELL=INCOME WEIGHT=W", "CELL=1 WEIGHT=W", "CELL=AGE WEIGHT=WN",
                "IND=K,1,1", "IND=ORDER,100,900 CELL=INCOME",
                "GL=K,0,0 GA=AGE,10,30 SELECT=GL+GA WEIGHT=W",
                "IND=SEX:M CELL=INCOME",  // a selection on strings: through the door
            });
}

// The rows of threads_csv as a matrix file: the row label CASE holds T's
// texts, a number with a leading blank, a whole number, or blanks; SEX is 1
// or 2 (3 for no class); a missing value is MISSING_VALUE.
std::string threads_matrix() {
  const int rows = 1009;
  const std::vector<std::string> columns = {"SEX", "AGE", "W", "WN", "INCOME", "K"};
  MatrixFileHeader h;
  h.rows = rows;
  h.cols = static_cast<int64_t>(columns.size());
  std::string bytes = matrix_file_header_encode(h);
  const auto eight = [](std::string text) {
    text.resize(8, ' ');
    return text;
  };
  for (const std::string& c : columns) bytes += eight(c);
  for (int i = 0; i < rows; ++i) {
    const char* label = i % 11 == 0  ? ""
                        : i % 6 == 0 ? " 3.5"
                        : i % 6 == 1 ? "12"
                        : i % 5 == 0 ? "AB"
                        : i % 5 == 1 ? "CD"
                                     : "E";
    bytes += eight(label);
    const double values[] = {
        i % 13 == 0  ? 3.0
        : i % 3 == 0 ? 2.0
                     : 1.0,
        i % 17 == 0 ? MISSING_VALUE : (i * 37 % 450) / 10.0,
        i % 19 == 0 ? MISSING_VALUE
        : i % 2     ? 2.7
                    : 0.5,
        i % 23 == 0   ? -1.5
        : i % 29 == 0 ? 4294967295.5
        : i % 31 == 0 ? 0.99999999
                      : 1.25,
        i % 7 == 0 ? MISSING_VALUE : (i * 7919 % 1000) / 7.0,
        static_cast<double>(i % 3),
    };
    for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return bytes;
}

// A matrix file's rows are counted in threads as a data file's records.
TEST(PassInThreads, GivesTheTablesOfOneThreadForAMatrixFile) {
  const std::string bytes = threads_matrix();
  for (const std::string classes :
       {" VARIABLES=SEX,AGE,CASE SEX=1,1,2 AGE=0(5)45 CASE=/AB,/CD/E",
        " VARIABLES=CASE,K CASE=0,0,5,20 K=0(1)2"}) {  // the labels as numbers
    const ThreadsOpener open = [&](TabRun& run, const std::string& specs, const std::string& keys) {
      return run.open_matrix(bytes, {" TAB D.M", classes, " " + specs}, keys);
    };
    expect_tables_of_one_thread(open,
                                {
                                    "", "WEIGHT=W", "WEIGHT=WN", "CELL=INCOME",
                                    "CELL=INCOME WEIGHT=W", "CELL=1 WEIGHT=W", "CELL=AGE WEIGHT=WN",
                                    "IND=K,1,1", "IND=ORDER,100,900 CELL=INCOME",
                                    "GL=K,0,0 GA=AGE,10,30 SELECT=GL+GA WEIGHT=W",
                                    "IND=CASE:AB,E CELL=INCOME",  // through the door
                                });
  }
}

// The rows of threads_matrix's numbers as a list in the edit field, two
// observations to a line ("-" missing): counted in threads as records.
TEST(PassInThreads, GivesTheTablesOfOneThreadForAList) {
  std::vector<std::string> list = {" ", " DATA D:(SEX,AGE,W,WN,INCOME,K)"};
  for (int i = 0; i < 1009; i += 2) {
    std::string line;
    for (int j = i; j < std::min(i + 2, 1009); ++j) {
      line += j % 13 == 0 ? " 3" : j % 3 == 0 ? " 2" : " 1";
      line += j % 17 == 0 ? " -" : " " + std::to_string((j * 37 % 450) / 10.0);
      line += j % 19 == 0 ? " -" : j % 2 ? " 2.7" : " 0.5";
      line += j % 23 == 0   ? " -1.5"
              : j % 29 == 0 ? " 4294967295.5"
              : j % 31 == 0 ? " 0.99999999"
                            : " 1.25";
      line += j % 7 == 0 ? " -" : " " + std::to_string((j * 7919 % 1000) / 7.0);
      line += " " + std::to_string(j % 3);
    }
    list.push_back(line);
  }
  const ThreadsOpener open = [&](TabRun& run, const std::string& specs, const std::string& keys) {
    std::vector<std::string> lines = {" TAB D", " VARIABLES=SEX,AGE,K SEX=1,1,2 AGE=0(5)45 K=0(1)2",
                                      " " + specs};
    lines.insert(lines.end(), list.begin(), list.end());
    return run.start(lines, keys, 101);
  };
  expect_tables_of_one_thread(open, {
                                        "",
                                        "WEIGHT=W",
                                        "WEIGHT=WN",
                                        "CELL=INCOME",
                                        "CELL=INCOME WEIGHT=W",
                                        "CELL=1 WEIGHT=W",
                                        "CELL=AGE WEIGHT=WN",
                                        "IND=K,1,1",
                                        "IND=ORDER,100,900 CELL=INCOME",
                                        "GL=K,0,0 GA=AGE,10,30 SELECT=GL+GA WEIGHT=W",
                                    });
}

// A weight just below a whole number adds nothing to a small count but 1 to
// a count from 2^31 on, where the sum rounds up: counted in order, as
// add_weight does, for every number of threads.
TEST(PassInThreads, WeightsThatDoNotAddAloneAreCountedInOrder) {
  const std::string csv =
      csv_rows("SEX,W", 200, [](int i) { return i == 150 ? "M,3000000000" : "M,0.99999999"; });
  for (int threads : {1, 4}) {
    set_pass_chunk(16);
    set_pass_threads(threads);
    TabRun run;
    ASSERT_EQ(run.open(csv, {" TAB D", " VARIABLES=SEX SEX=/M WEIGHT=W"}, {"SEX=S1"}), 1);
    ASSERT_EQ(run.prepare(), 1) << run.shown();
    // 150 weights that add nothing, 3e9, then 49 that add 1 each
    EXPECT_EQ(counts_now(), std::vector<uint32_t>{3000000049u}) << threads;
    EXPECT_EQ(n_total, 3000000049u) << threads;
    set_pass_chunk(0);
    set_pass_threads(0);
  }
}

}  // namespace
