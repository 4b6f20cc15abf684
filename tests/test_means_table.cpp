// test_means_table.cpp - the TAB table of a CELL variable (FMS, SUM, FSUM)
// printed into an in-process host: layout, values, masks, line labels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/table_test_support.h"

namespace {

// The vectors run in parallel with one element per cell, the first classifier varying slowest:
// with two sexes and two ages, M/old is element 1 and F/young element 2. They are handed over as
// bare pointers, so each must hold as many elements as there are cells.
struct CellData {
  std::vector<uint32_t> counts;
  std::vector<double> sums;
  std::vector<double> squares;
  // Left empty, it makes print() pass a null pointer, which selects the unweighted calculation
  // from the counts.
  std::vector<double> weights = {};  // with WEIGHT: the exact sums of the weights
};

// The defaults describe the documented INCOME example, so a test sets just the fields it is about.
struct MeansCall {
  std::string name = "DATA3";
  // Edit line that receives the heading; 0 stands for no output into the edit field.
  unsigned first = 10;
  // Number of leading classifiers laid out across the columns: 1 puts the first one there, 0
  // leaves all of them to the rows.
  int g = 1;
  int h = 1;
  // Goes into the heading as given. It is not recomputed from the cells: the weighted test has
  // counts adding up to 4 and still expects N=6.
  uint32_t n = 6;
  // The heading mentions it when it is not zero, as N(missing)=4 in the single classifier test,
  // and leaves it out at 0.
  uint32_t missing = 0;
  std::string cell_name = "INCOME";
  // Empty gives columns ten wide; a mask such as ###.# fixes both the width and the decimals.
  std::string mask;
  // 0 prints count, mean and SD (FMS), 1 the sums alone (SUM), 2 counts with sums (FSUM). A row of
  // the table therefore takes 3, 1 or 2 lines.
  int stat = 0;
};

// Returns what print_means_table returns, which for a printed table is the line after its closing
// blank line. The lengths of the vectors are not passed on, so a vector that is too short is not
// noticed here.
int print(TestClassification& c, const CellData& d, const MeansCall& call) {
  return print_means_table(call.name.c_str(), call.first, "", c.count, c.class_counts,
                           c.label_first, c.label_skip, d.counts.data(), call.n, call.missing,
                           c.name_pointers.data(), c.label_pointers.data(), call.g, call.h,
                           call.cell_name.c_str(), call.mask.c_str(), d.sums.data(),
                           d.squares.data(), call.stat,
                           d.weights.empty() ? nullptr : d.weights.data());
}

// INCOME 10 and 15 for M/young, 20 for M/old, 12, 14 and 16 for F/young,
// none for F/old; cells in the order M/young, M/old, F/young, F/old.
TestClassification sex_by_age() {
  // SEX comes first and so supplies the columns when g is 1, while AGE supplies the rows.
  return TestClassification({{"SEX", {"M", "F"}}, {"AGE", {"young", "old"}}});
}
// Counts, sums and sums of squares of the values listed above: M/young has 10 + 15 = 25 and 100 +
// 225 = 325, F/young 12 + 14 + 16 = 42 and 144 + 196 + 256 = 596.
const CellData kIncome = {{2, 1, 3, 0}, {25, 20, 42, 0}, {325, 400, 596, 0}};

// Traces the formulas from the three totals. M/young: mean 25/2 = 12.5, SD sqrt((325 - 625/2)/1) =
// 3.535534; F/young: mean 14, SD sqrt((596 - 588)/2) = 2. One observation has a mean but no SD,
// because the divisor count - 1 is zero, and an empty cell shows a dash for both.
TEST(MeansTable, MeansAndSdsComeOutAsDocumented) {
  Started s(table_host_config());
  auto c = sex_by_age();
  EXPECT_EQ(print(c, kIncome, MeansCall{}), 20);
  const std::vector<std::string> expected = {
      "TABLE DATA3 A,B,FMS   N=6 Mean and SD of INCOME",
      "      SEX          M         F",
      "AGE   ****",
      "young              2         3",
      "      Mean  12.50000  14.00000",
      "      SD    3.535534  2.000000",
      "old                1         0",
      "      Mean  20.00000         -",
      "      SD           -         -",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 10), expected);
  // The control column carries the two line labels: A on the line with the column classifier,
  // right below the heading, and B on the last SD line, just before the blank one.
  EXPECT_EQ(control_char(s.host, 11), 'A');
  EXPECT_EQ(control_char(s.host, 18), 'B');
}

// With WEIGHT the means and SDs divide by the exact sums of the weights,
// while the count line shows the truncated count: the values 1 and 3, each
// of weight 1.5, have the mean 2 and the SD sqrt((15 - 36/3)/2) = 1.224745
// (count 3); a total weight of 1 or less has no SD, one of 0 no mean.
TEST(MeansTable, WeightedMeansAndSdsDivideByTheSumOfTheWeights) {
  Started s(table_host_config());
  auto c = sex_by_age();
  // F/young has a count truncated to 0 but a weight of 0.25, and its mean is 0.25/0.25 = 1.
  // Whether a dash is shown thus depends on the weight and not on the printed count. M/old, with a
  // weight of exactly 1, is the limit at which the SD disappears.
  const CellData weighted = {{3, 1, 0, 0}, {6, 5, 0.25, 0}, {15, 12.5, 0.25, 0}, {3, 1, 0.25, 0}};
  EXPECT_EQ(print(c, weighted, MeansCall{}), 20);
  const std::vector<std::string> expected = {
      "TABLE DATA3 A,B,FMS   N=6 Mean and SD of INCOME",
      "      SEX          M         F",
      "AGE   ****",
      "young              3         0",
      "      Mean  2.000000  1.000000",
      "      SD    1.224745         -",
      "old                1         0",
      "      Mean  5.000000         -",
      "      SD           -         -",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 10), expected);
}

// An empty cell has the sum 0.000000, not a dash, since a sum over nothing is defined while a mean
// is not. SUM puts the label and the word Sum on one line; FSUM keeps the label on the count line
// and the sum below it.
TEST(MeansTable, SumsAndCountsWithSumsComeOutAsDocumented) {
  struct Case {
    int stat;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1,
       {"TABLE DATA3 A,B,SUM   N=6 Sums of INCOME", "      SEX          M         F",
        "AGE   ****", "young Sum   25.00000  42.00000", "old   Sum   20.00000  0.000000", ""}},
      {2,
       {"TABLE DATA3 A,B,FSUM   N=6 Sums of INCOME", "      SEX          M         F",
        "AGE   ****", "young              2         3", "      Sum   25.00000  42.00000",
        "old                1         0", "      Sum   20.00000  0.000000", ""}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stat);
    Started s(table_host_config());
    auto c = sex_by_age();
    MeansCall call;
    call.stat = k.stat;
    // Includes the closing blank line, so the same number gives the return value, the lines to
    // compare and, less 2, the place of label B.
    const unsigned count = static_cast<unsigned>(k.lines.size());
    EXPECT_EQ(print(c, kIncome, call), static_cast<int>(10 + count));
    EXPECT_EQ(edit_texts(s.host, 10, count), k.lines);
    EXPECT_EQ(control_char(s.host, 11), 'A');
    EXPECT_EQ(control_char(s.host, 10 + count - 2), 'B');
  }
}

// A count wider than the mask's width widens the columns.
TEST(MeansTable, ACountWiderThanItsColumnWidensTheColumns) {
  Started s(table_host_config());
  auto c = sex_by_age();
  MeansCall call;
  // Five characters plus one separating blank make columns of six, too narrow for the ten digits
  // of the count below.
  call.mask = "###.#";
  // The largest uint32_t, so the count must also be printed as unsigned.
  const CellData wrapped = {{4294967295u, 1, 3, 0}, {25, 20, 42, 0}, {325, 400, 596, 0}};
  print(c, wrapped, call);
  // Behind the ten characters of the row label each column is now eleven wide, ten digits and a
  // blank. The column of F grows as well, although its count is a single digit, so that the
  // columns stay equal.
  EXPECT_EQ(edit_text(s.host, 13), "young      4294967295          3");
}

// The mask ###.# gives columns of 6 instead of 10 and one decimal, so the SD 3.535534 appears as
// 3.5. Counts keep no decimals and dashes are right-aligned in the same width.
TEST(MeansTable, CellMaskSetsTheColumnWidthAndTheDecimals) {
  Started s(table_host_config());
  auto c = sex_by_age();
  MeansCall call;
  call.mask = "###.#";
  print(c, kIncome, call);
  const std::vector<std::string> expected = {
      "      SEX      M     F",
      "AGE   ****",
      "young          2     3",
      "      Mean  12.5  14.0",
      "      SD     3.5   2.0",
      "old            1     0",
      "      Mean  20.0     -",
      "      SD       -     -",
  };
  EXPECT_EQ(edit_texts(s.host, 11, 8), expected);
}

// The position of B follows from the layout: header lines below the heading (2 with a column
// classifier, otherwise 1) plus three rows times the lines per row. FMS with g 1 gives 2 + 3 * 3 =
// 11, FSUM with g 0 gives 1 + 3 * 2 = 7.
TEST(MeansTable, SecondLabelStandsOnTheLastLineOfTheLastRow) {
  struct Case {
    int stat, g;
    unsigned label_line;  // relative to the first line
  };
  const Case cases[] = {{0, 1, 11}, {2, 1, 8}, {1, 1, 5}, {0, 0, 10}, {2, 0, 7}, {1, 0, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "stat " << k.stat << " g " << k.g);
    Started s(table_host_config());
    TestClassification c = k.g == 1
                               ? TestClassification({{"SEX", {"M", "F"}}, {"AGE", {"a", "b", "c"}}})
                               : TestClassification({{"AGE", {"a", "b", "c"}}});
    // Six cells serve both shapes: two sexes by three ages use them all, the single classifier
    // just the first three.
    const CellData d = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}};
    MeansCall call;
    call.g = k.g;
    call.n = 21;
    call.stat = k.stat;
    // One step from the label line to the blank line and one more to the next free line.
    EXPECT_EQ(print(c, d, call), static_cast<int>(10 + k.label_line + 2));
    // Walks over the blank line too, so a label left on a wrong line is found as well as a missing
    // one.
    for (unsigned j = 11; j < 10 + k.label_line + 2; ++j)
      EXPECT_EQ(control_char(s.host, j), j == 11 ? 'A' : j == 10 + k.label_line ? 'B' : ' ') << j;
    EXPECT_NE(edit_text(s.host, 10 + k.label_line), "");
    EXPECT_EQ(edit_text(s.host, 10 + k.label_line + 1), "");
  }
}

// With the constant 1 as the variable, the sum and the sum of squares both equal the count.
// F/young then gives mean 3/3 = 1 and SD sqrt((3 - 9/3)/2) = 0. A zero SD is printed as a number
// and differs from the dash of a cell that has none.
TEST(MeansTable, CellOneGivesMeansOfOneAndSdsOfZero) {
  Started s(table_host_config());
  auto c = sex_by_age();
  const CellData ones = {{2, 1, 3, 0}, {2, 1, 3, 0}, {2, 1, 3, 0}};
  MeansCall call;
  call.cell_name = "1";
  print(c, ones, call);
  const std::vector<std::string> expected = {
      "TABLE DATA3 A,B,FMS   N=6 Mean and SD of 1",
      "      SEX          M         F",
      "AGE   ****",
      "young              2         3",
      "      Mean  1.000000  1.000000",
      "      SD    0.000000  0.000000",
      "old                1         0",
      "      Mean  1.000000         -",
      "      SD           -         -",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 9), expected);
  // The second table goes over the first one on the same host. It is shorter, so only its two row
  // lines are compared.
  call.stat = 1;
  print(c, ones, call);
  EXPECT_EQ(edit_text(s.host, 13), "young Sum   2.000000  3.000000");
  EXPECT_EQ(edit_text(s.host, 14), "old   Sum   1.000000  0.000000");
}

TEST(MeansTable, VarianceRoundedBelowZeroPrintsAsZero) {
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < 3; ++i) {
    sum += 0.1;
    squares += 0.1 * 0.1;
  }
  // Stops the test if the floating-point arithmetic here gives no negative difference, since the
  // checks below would then prove nothing.
  ASSERT_LT(squares - sum * sum / 3.0, 0.0);  // the case this test is about
  Started s(table_host_config());
  TestClassification c({TestClassifier{"AGE", {"a"}}});
  const CellData d = {{3}, {sum}, {squares}};
  MeansCall call;
  call.g = 0;
  call.n = 3;
  print(c, d, call);
  EXPECT_EQ(edit_text(s.host, 12), "a                3");
  EXPECT_EQ(edit_text(s.host, 13), "    Mean  0.100000");
  EXPECT_EQ(edit_text(s.host, 14), "    SD    0.000000");
}

// INCOMEPERYEAR is cut to INCOMEPE in the forms that name it; a name of exactly eight characters
// or fewer stays whole and is not padded.
TEST(MeansTable, HeadingTakesAtMostEightCharactersOfTheName) {
  struct Case {
    int stat;
    const char* name;
    const char* heading;
  };
  const Case cases[] = {
      {0, "INCOMEPERYEAR", "TABLE DATA3 A,B,FMS   N=6 Mean and SD of INCOMEPE"},
      {1, "INCOMEPERYEAR", "TABLE DATA3 A,B,SUM   N=6 Sums of INCOMEPE"},
      {2, "INCOMEPE", "TABLE DATA3 A,B,FSUM   N=6 Sums of INCOMEPE"},
      {2, "X", "TABLE DATA3 A,B,FSUM   N=6 Sums of X"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.heading);
    Started s(table_host_config());
    auto c = sex_by_age();
    MeansCall call;
    call.stat = k.stat;
    call.cell_name = k.name;
    print(c, kIncome, call);
    EXPECT_EQ(edit_text(s.host, 10), k.heading);
  }
}

// Without a column classifier there is one header line instead of two, so the table takes nine
// lines and print() returns 19. The values 1 and 2 of young give the SD sqrt((5 - 9/2)/1) =
// 0.707107.
TEST(MeansTable, SingleClassifierHasANameColumnOfFour) {
  Started s(table_host_config());
  TestClassification c({{"AGE", {"young", "old"}}});
  const CellData d = {{2, 1}, {3, 5}, {5, 25}};
  MeansCall call;
  call.g = 0;
  call.n = 3;
  call.missing = 4;
  call.cell_name = "X";
  EXPECT_EQ(print(c, d, call), 19);
  const std::vector<std::string> expected = {
      "TABLE DATA3 A,B,FMS   N=3 N(missing)=4 Mean and SD of X",
      "AGE   ****",
      "young              2",
      "      Mean  1.500000",
      "      SD    0.707107",
      "old                1",
      "      Mean  5.000000",
      "      SD           -",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 9), expected);
}

// G makes the columns, REGION and AGE the rows. AGE varies fastest in the cells, so each value of
// G owns four in a row, and the line n/1 pairs cell 0 with cell 4, the sums 1 and 5. The outer
// label is left blank on the second line of its block.
TEST(MeansTable, SumsWithTwoRowClassifiersShowTheOuterLabelOncePerBlock) {
  Started s(table_host_config());
  TestClassification c({{"G", {"x", "y"}}, {"REGION", {"n", "s"}}, {"AGE", {"1", "2"}}});
  const CellData d = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 9, 16, 25, 36, 49, 64}};
  MeansCall call;
  call.stat = 1;
  call.n = 8;
  EXPECT_EQ(print(c, d, call), 18);
  EXPECT_EQ(edit_text(s.host, 12), "REGION AGE ****");
  const std::vector<std::string> expected = {
      "n        1 Sum   1.000000  5.000000",
      "         2 Sum   2.000000  6.000000",
      "s        1 Sum   3.000000  7.000000",
      "         2 Sum   4.000000  8.000000",
  };
  EXPECT_EQ(edit_texts(s.host, 13, 4), expected);
  EXPECT_EQ(control_char(s.host, 16), 'B');
}

// The return value is 1 here, and the whole edit field is compared with a copy taken before the
// call, so a write to any line would show.
TEST(MeansTable, FirstLineZeroWritesNothingIntoTheEditField) {
  Started s(table_host_config());
  const auto before = s.host.edit_lines();
  auto c = sex_by_age();
  MeansCall call;
  call.first = 0;
  EXPECT_EQ(print(c, kIncome, call), 1);
  EXPECT_EQ(s.host.edit_lines(), before);
}

}  // namespace

namespace {

// Nine runs, three masks by three statistics, with cells that fit no column. Squaring the sum
// 1e300 exceeds the range of a double and becomes infinite, so the SD calculation runs into values
// from which NaN can arise; none may reach the text.
TEST(MeansTable, WideTablesAndHugeValuesStayWithinTheResultWidth) {
  HostConfig config = table_host_config();
  config.width = 41;  // result_width 40
  Started s(config);
  TestClassification c = wide_classification();
  CellData d;
  // The 600 elements have to cover the cells of wide_classification(), and 600 * 3 gives the n of
  // 1800 below.
  d.counts.assign(600, 3);
  d.sums.assign(600, 1e300);  // wider than any column by any mask
  d.squares.assign(600, 1e301);
  // The last mask looks like a printf conversion. Used as a format, it would turn 1e300 into more
  // than 300 digits and break the limit of 40.
  for (const char* mask : {"", "###.#", "%.40f"}) {
    for (int stat = 0; stat < 3; ++stat) {
      SCOPED_TRACE(testing::Message() << "mask '" << mask << "' stat " << stat);
      MeansCall call;
      call.mask = mask;
      call.stat = stat;
      call.n = 1800;
      const int next = print(c, d, call);
      // Ensures that the loop below has at least one line to look at.
      ASSERT_GT(next, 10);
      for (int j = 10; j < next; ++j) {
        const std::string text = edit_text(s.host, j);
        EXPECT_LE(text.size(), 40u) << j;
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
