// test_frequency_table.cpp - the TAB frequency table printed into an
// in-process host: layout, percentages, sums, chi-square line, line labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/table_test_support.h"

namespace {

// Arguments of one table call; a test changes only what it is about. The values of sum add up: 1
// puts C into the structure code and 2 puts R, so 3 asks for both sums. kind 0 prints counts; 1, 2
// and 3 print percentages of the column total, the row total and the grand total.
struct FrequencyCall {
  std::string name = "DATA1";
  unsigned first = 10;
  int g = 1;
  int h = 2;
  int sum = 0;
  int kind = 0;
  uint32_t n = 35;
  uint32_t missing = 2;
  std::string output;
};

// Passes pointers into call, c and cells, so all three must outlive the call. The length of cells
// is not passed: the vector has to hold one value per combination of classes, 2 * 3 = 6 for SEX by
// AGE. The result is the line after the table, so first 10 and nine lines give 19.
int print(TestClassification& c, const std::vector<uint32_t>& cells, const FrequencyCall& call) {
  return print_frequency_table(call.name.c_str(), call.first, call.output.c_str(), c.count,
                               c.class_counts, c.label_first, c.label_skip, cells.data(),
                               call.n, call.missing, c.name_pointers.data(),
                               c.label_pointers.data(), call.g, call.h, call.sum, call.kind);
}

// SEX over the columns, AGE down the rows: M 5, 7, 3 and F 4, 6, 10.
TestClassification sex_by_age() {
  return TestClassification({{"SEX", {"M", "F"}}, {"AGE", {"1", "2", "3"}}});
}
// The last classifier runs fastest: the index is sex * 3 + age, so F with AGE 2 is 1 * 3 + 1 = 4
// and holds 6. The cells add up to 35, the default N of FrequencyCall.
const std::vector<uint32_t> kSexByAgeCells = {5, 7, 3, 4, 6, 10};

// The chi-square line follows from the sums: the expected count for M, AGE 1 is 9 * 15 / 35 =
// 3.857, which adds (5 - 3.857)^2 / 3.857 = 0.339 to the 3.311. The degrees of freedom are (3 - 1)
// * (2 - 1) = 2.
TEST(FrequencyTable, CountsWithBothSumsAndChiSquareComeOutAsDocumented) {
  Started s(table_host_config());
  auto c = sex_by_age();
  FrequencyCall call;
  call.sum = 3;
  EXPECT_EQ(print(c, kSexByAgeCells, call), 19);
  const std::vector<std::string> expected = {
      "TABLE DATA1 A,B,FCR   N=35 N(missing)=2",
      "    SEX   M   F sum",
      "AGE ***",
      "  1       5   4   9",
      "  2       7   6  13",
      "  3       3  10  13",
      "    sum  15  20  35",
      "Chi_square=3.311 df=2 P=0.1910",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 9), expected);
  EXPECT_EQ(control_char(s.host, 11), 'A');
  EXPECT_EQ(control_char(s.host, 15), 'B');
  EXPECT_EQ(control_char(s.host, 10), ' ');
  EXPECT_EQ(control_char(s.host, 16), ' ');
}

// Each cell is divided by the total of its column: 5 / 15 = 33.3 and 4 / 20 = 20.0. The sum column
// uses the row totals over all observations, 9 / 35 = 25.7. The bottom 100.0 cannot come from
// adding the rounded values, since 25.7 + 37.1 + 37.1 is 99.9. Without the chi-square line the
// table is one line shorter.
TEST(FrequencyTable, ColumnPercentagesComeOutAsDocumented) {
  Started s(table_host_config());
  auto c = sex_by_age();
  FrequencyCall call;
  call.name = "DATA2";
  call.sum = 3;
  call.kind = 1;
  EXPECT_EQ(print(c, kSexByAgeCells, call), 18);
  const std::vector<std::string> expected = {
      "TABLE DATA2 A,B,%CR   N=35 N(missing)=2",
      "    SEX     M     F   sum",
      "AGE ***",
      "  1      33.3  20.0  25.7",
      "  2      46.7  30.0  37.1",
      "  3      20.0  50.0  37.1",
      "    sum 100.0 100.0 100.0",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 8), expected);
  EXPECT_EQ(control_char(s.host, 11), 'A');
  EXPECT_EQ(control_char(s.host, 15), 'B');
}

// AGE 1 shows the two bases: kind 2 divides by the row total, 5 / 9 = 55.6, kind 3 by the grand
// total, 5 / 35 = 14.3. The sum line is the same for both, because its own row total is the grand
// total: 15 / 35 = 42.9.
TEST(FrequencyTable, RowAndTotalPercentagesUseTheirBases) {
  struct Case {
    int kind;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {2,
       {"  1      55.6  44.4 100.0", "  2      53.8  46.2 100.0", "  3      23.1  76.9 100.0",
        "    sum  42.9  57.1 100.0"}},
      {3,
       {"  1      14.3  11.4  25.7", "  2      20.0  17.1  37.1", "  3       8.6  28.6  37.1",
        "    sum  42.9  57.1 100.0"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    // A host per case keeps the lines and labels of one table from reaching the next.
    Started s(table_host_config());
    auto c = sex_by_age();
    FrequencyCall call;
    call.sum = 3;
    call.kind = k.kind;
    EXPECT_EQ(print(c, kSexByAgeCells, call), 18);
    EXPECT_EQ(edit_texts(s.host, 13, 4), k.rows);
    EXPECT_EQ(edit_text(s.host, 17), "");
  }
}

// A count of 10 digits (the largest a weight can make) in a table whose N
// has 2: every column is as wide as the widest value shown, so that no count
// vanishes; where all fit, the widths stay (above).  The sums of counts
// never wrap, so neither do the percentages built on them.
TEST(FrequencyTable, ValuesWiderThanTheirColumnWidenTheColumns) {
  struct Case {
    int kind;
    std::vector<std::string> rows;
  };
  // The first column adds up to 4294967295 + 3 = 4294967298, which no longer fits 32 bits; a
  // wrapped sum would be 2 and spoil the percentages too. In the second column 5 / 12 gives 41.7.
  const Case cases[] = {
      {0,
       {"1   4294967295          5 4294967300", "2            3          7         10",
        "sum 4294967298         12 4294967310"}},
      {1, {"1   100.0  41.7 100.0", "2     0.0  58.3   0.0", "sum 100.0 100.0 100.0"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    Started s(table_host_config());
    TestClassification c({{"X", {"1", "2"}}, {"Y", {"1", "2"}}});
    FrequencyCall call;
    call.sum = 3;
    call.kind = k.kind;
    // Stays at two digits although the cells add up to 4294967310, so a column width taken from N
    // would be too narrow.
    call.n = 14;
    call.missing = 0;
    print(c, {4294967295u, 3, 5, 7}, call);
    EXPECT_EQ(edit_texts(s.host, 13, 3), k.rows);
  }
}

// The code starts with F for counts and with % for percentages, whichever base these use; C and R
// follow according to sum.
TEST(FrequencyTable, StructureCodeFollowsKindAndSums) {
  struct Case {
    int sum, kind;
    const char* heading;
  };
  const Case cases[] = {
      {0, 0, "TABLE DATA1 A,B,F   N=35 N(missing)=2"},
      {1, 0, "TABLE DATA1 A,B,FC   N=35 N(missing)=2"},
      {2, 0, "TABLE DATA1 A,B,FR   N=35 N(missing)=2"},
      {2, 3, "TABLE DATA1 A,B,%R   N=35 N(missing)=2"},
      {0, 2, "TABLE DATA1 A,B,%   N=35 N(missing)=2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.heading);
    Started s(table_host_config());
    auto c = sex_by_age();
    FrequencyCall call;
    call.sum = k.sum;
    call.kind = k.kind;
    print(c, kSexByAgeCells, call);
    EXPECT_EQ(edit_text(s.host, 10), k.heading);
  }
}

// With no classifier over the columns there is a single column of counts, and the row sums repeat
// it. The heading shrinks to one line, so label A moves to the line with AGE. A missing count of 0
// drops N(missing) from the title.
TEST(FrequencyTable, SingleClassifierSpansTheRowsWithRowSums) {
  Started s(table_host_config());
  TestClassification c({{"AGE", {"1", "2", "3"}}});
  FrequencyCall call;
  call.g = 0;
  call.sum = 3;
  call.n = 15;
  call.missing = 0;
  EXPECT_EQ(print(c, {5, 7, 3}, call), 17);
  const std::vector<std::string> expected = {
      "TABLE DATA1 A,B,FCR   N=15",
      "AGE *",
      "  1     5   5",
      "  2     7   7",
      "  3     3   3",
      "  sum  15  15",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 7), expected);
  EXPECT_EQ(control_char(s.host, 11), 'A');
  EXPECT_EQ(control_char(s.host, 14), 'B');
}

TEST(FrequencyTable, OuterColumnLabelsStandOverTheFirstColumnOfTheirBlock) {
  Started s(table_host_config());
  // The column number is a * 3 + b, so a2 with y is column 4, and its r1 cell has index 4 * 2 + 0
  // = 8, which holds 5.
  TestClassification c({{"A", {"a1", "a2"}}, {"B", {"x", "y", "z"}}, {"C", {"r1", "r2"}}});
  // Columns (a, b) in order a1x a1y a1z a2x a2y a2z; cell = column * 2 + row.
  const std::vector<uint32_t> cells = {1, 7, 2, 8, 3, 9, 4, 0, 5, 1, 6, 2};
  FrequencyCall call;
  call.g = 2;
  call.h = 1;
  call.n = 48;
  call.missing = 0;
  EXPECT_EQ(print(c, cells, call), 17);
  const std::vector<std::string> expected = {
      "TABLE DATA1 A,B,F   N=48",
      "   A a1    a2",
      "   B x y z x y z",
      "C  *",
      "r1   1 2 3 4 5 6",
      "r2   7 8 9 0 1 2",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 7), expected);
  EXPECT_EQ(control_char(s.host, 15), 'B');
}

TEST(FrequencyTable, TwoRowClassifiersShowTheOuterLabelOncePerBlock) {
  Started s(table_host_config());
  TestClassification c(
      {{"G", {"x", "y"}}, {"REGION", {"north", "south"}}, {"AGE", {"5", "10", "15"}}});
  // The index is G * 6 + REGION * 3 + AGE: y, south, 10 is 6 + 3 + 1 = 10, which holds 15. In the
  // rows, numeric labels such as 5 stand to the right and words such as north to the left.
  const std::vector<uint32_t> cells = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
  FrequencyCall call;
  call.n = 81;
  call.missing = 0;
  EXPECT_EQ(print(c, cells, call), 20);
  const std::vector<std::string> expected = {
      "TABLE DATA1 A,B,F   N=81",
      "           G  x  y",
      "REGION AGE *",
      "north    5    1 11",
      "        10    2 12",
      "        15    3 13",
      "south    5    4 14",
      "        10    5 15",
      "        15    6 16",
      "",
  };
  EXPECT_EQ(edit_texts(s.host, 10, 10), expected);
  EXPECT_EQ(control_char(s.host, 18), 'B');
}

TEST(FrequencyTable, EmptyColumnInColumnPercentagesShowsZero) {
  Started s(table_host_config());
  TestClassification c({{"S", {"M", "F", "X"}}, {"K", {"a", "b"}}});
  FrequencyCall call;
  call.kind = 1;
  call.n = 4;
  call.missing = 0;
  print(c, {1, 3, 2, 2, 0, 0}, call);
  EXPECT_EQ(edit_text(s.host, 13), "a    25.0  50.0   0.0");
  EXPECT_EQ(edit_text(s.host, 14), "b    75.0  50.0   0.0");
}

TEST(FrequencyTable, ChiSquareLineOnlyForTwoWayCountsWithDegreesOfFreedom) {
  struct Case {
    const char* what;
    std::vector<TestClassifier> classifiers;
    std::vector<uint32_t> cells;
    int kind;
    bool chi_square;
  };
  // A single row or column class leaves (rows - 1) * (columns - 1) = 0 degrees of freedom. In the
  // case with grand total 0 the call still passes the default N of 35, so the line cannot depend
  // on N alone.
  const Case cases[] = {
      {"2 x 3 counts", {{"S", {"M", "F"}}, {"A", {"1", "2", "3"}}}, kSexByAgeCells, 0, true},
      {"2 x 3 in T%", {{"S", {"M", "F"}}, {"A", {"1", "2", "3"}}}, kSexByAgeCells, 3, false},
      {"one column class", {{"S", {"M"}}, {"A", {"1", "2"}}}, {4, 5}, 0, false},
      {"one row class", {{"S", {"M", "F"}}, {"A", {"1"}}}, {4, 5}, 0, false},
      {"grand total 0", {{"S", {"M", "F"}}, {"A", {"1", "2"}}}, {0, 0, 0, 0}, 0, false},
      {"three classifiers",
       {{"S", {"M", "F"}}, {"A", {"1", "2"}}, {"B", {"u", "v"}}},
       {1, 2, 3, 4, 5, 6, 7, 8},
       0,
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Started s(table_host_config());
    TestClassification c(k.classifiers);
    FrequencyCall call;
    call.kind = k.kind;
    const int next = print(c, k.cells, call);
    bool found = false;
    for (unsigned j = 10; j < static_cast<unsigned>(next); ++j) {
      const std::string text = edit_text(s.host, j);
      // rfind with position 0 matches at the start of the line only.
      if (text.rfind("Chi_square=", 0) == 0) found = true;
      EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
    EXPECT_EQ(found, k.chi_square);
    // The empty closing line comes last whether or not a chi-square line was printed.
    EXPECT_EQ(edit_text(s.host, next - 1), "");
  }
}

// An N of 0 drops the whole N part of the title, not just N(missing). The seven lines are title,
// two headings, three rows and the empty line.
TEST(FrequencyTable, GrandTotalZeroPrintsNoNumbersOfObservations) {
  Started s(table_host_config());
  auto c = sex_by_age();
  FrequencyCall call;
  call.n = 0;
  call.missing = 0;
  EXPECT_EQ(print(c, {0, 0, 0, 0, 0, 0}, call), 17);
  EXPECT_EQ(edit_text(s.host, 10), "TABLE DATA1 A,B,F");
  EXPECT_EQ(edit_text(s.host, 13), "  1      0  0");
}

TEST(FrequencyTable, FirstLineZeroLeavesTheEditFieldAlone) {
  const std::string dir = make_temp_dir();
  HostConfig config = table_host_config();
  config.output = dir + "/out.txt";
  Started s(config);
  // Taken after the host has started and before the call, so that the comparison covers just what
  // printing changes.
  const auto before = s.host.edit_lines();
  auto c = sex_by_age();
  FrequencyCall call;
  call.first = 0;
  call.sum = 3;
  call.output = config.output;
  EXPECT_EQ(print(c, kSexByAgeCells, call), 1);
  EXPECT_EQ(s.host.edit_lines(), before);
  EXPECT_EQ(read_file(config.output),
            "TABLE DATA1   N=35 N(missing)=2\n"
            "    SEX   M   F sum\n"
            "AGE ***\n"
            "  1       5   4   9\n"
            "  2       7   6  13\n"
            "  3       3  10  13\n"
            "    sum  15  20  35\n"
            "Chi_square=3.311 df=2 P=0.1910\n"
            "\n");
}

TEST(FrequencyTable, LineLabelsSkipTakenLettersAndTurnBlankWhenAllAreTaken) {
  {
    HostConfig config = table_host_config();
    config.lines[30] = "A";
    config.lines[31] = "B";
    Started s(config);
    auto c = sex_by_age();
    print(c, kSexByAgeCells, FrequencyCall{});
    EXPECT_EQ(edit_text(s.host, 10), "TABLE DATA1 C,D,F   N=35 N(missing)=2");
    EXPECT_EQ(control_char(s.host, 11), 'C');
    EXPECT_EQ(control_char(s.host, 15), 'D');
  }
  {
    HostConfig config = table_host_config(200);
    // Candidates go on past Z up to character 126. That takes 126 - 65 + 1 = 62 lines, 100 to 161,
    // more than the 60 edit lines of the default host.
    for (int ch = 'A'; ch <= 126; ++ch) config.lines[100 + ch - 'A'] = std::string(1, static_cast<char>(ch));
    Started s(config);
    auto c = sex_by_age();
    print(c, kSexByAgeCells, FrequencyCall{});
    EXPECT_EQ(edit_text(s.host, 10), "TABLE DATA1  , ,F   N=35 N(missing)=2");
    EXPECT_EQ(control_char(s.host, 11), ' ');
    EXPECT_EQ(control_char(s.host, 15), ' ');
  }
}

TEST(FrequencyTable, LinesBeyondTheWorkLinesGetNeitherTextNorLabel) {
  HostConfig config = table_host_config();
  config.work_lines = 13;
  Started s(config);
  auto c = sex_by_age();
  EXPECT_EQ(print(c, kSexByAgeCells, FrequencyCall{}), 18);
  EXPECT_EQ(edit_text(s.host, 10), "TABLE DATA1 A,B,F   N=35 N(missing)=2");
  EXPECT_EQ(edit_text(s.host, 13), "  1      5  4");
  EXPECT_EQ(edit_text(s.host, 14), "");
  EXPECT_EQ(control_char(s.host, 11), 'A');
  EXPECT_EQ(control_char(s.host, 15), ' ');
}

// Line 61 lies past the edit lines, also when a shadow line is stored
// there: the label is never written into a shadow line.
TEST(FrequencyTable, TableOnTheLastEditLineReportsTheLabelLineAndGoesOn) {
  for (const bool with_shadows : {false, true}) {
    HostConfig config = table_host_config();
    // The checks below read the transcript, so the screen has to be on.
    config.screen_off = false;
    if (with_shadows) {
      config.shadows.assign(60, "");
      config.shadows[4] = "  3333";  // the shades of edit line 5, stored as line 61
    }
    Started s(config);
    auto c = sex_by_age();
    FrequencyCall call;
    call.first = 60;
    EXPECT_EQ(print(c, kSexByAgeCells, call), 68);
    EXPECT_EQ(edit_text(s.host, 60), "TABLE DATA1 A,B,F   N=35 N(missing)=2");
    const std::string screen = s.host.transcript();
    EXPECT_NE(screen.find("Line number error! (61)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Chi_square=3.311 df=2 P=0.1910"), std::string::npos) << screen;
    if (with_shadows) {
      s.host.attach();
      const std::vector<std::string> shades = hostsim_shadow_lines(s.host.state);
      ASSERT_GT(shades.size(), 4u);
      EXPECT_EQ(shades[4], "  3333");
    }
  }
}

TEST(FrequencyTable, WideTablesAreCutAtTheResultWidth) {
  HostConfig config = table_host_config();
  config.width = 41;  // result_width 40
  Started s(config);
  TestClassification c = wide_classification();
  // 600 cells of 7 make the N of 4200 passed below.
  std::vector<uint32_t> cells(600, 7);
  FrequencyCall call;
  call.sum = 3;
  call.n = 4200;
  call.missing = 0;
  for (int kind = 0; kind < 4; ++kind) {
    call.kind = kind;
    const int next = print(c, cells, call);
    ASSERT_EQ(next, kind == 0 ? 18 : 17);  // counts add the chi-square line
    for (int j = 10; j < next; ++j) EXPECT_LE(edit_text(s.host, j).size(), 40u);
    if (kind == 0) {
      // The row heading takes 7 characters and each column 5, so c5 ends at 7 + 6 * 5 = 37. The
      // label c6 would stand at 41 and 42, past the width of 40.
      EXPECT_EQ(edit_text(s.host, 11), "    COL   c0   c1   c2   c3   c4   c5");
    }
  }
}

TEST(ChiSquareStatistic, SumsSquaredDeviationsFromExpectedCounts) {
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;
    uint32_t rows, columns;
    double x;
  };
  // Counts are stored column by column, as in the table cells, so {4, 0, 6, 0} has an empty second
  // row. Its expected counts are 0 and must be left out, or 0 / 0 would enter the sum. For the
  // large totals every expected count is 50000, and four cells add 50000 each.
  const Case cases[] = {
      {"documented table", kSexByAgeCells, 3, 2, 3.3105413105413106},
      // Row total times column total is 1e10, beyond 32 bits.
      {"large totals", {100000, 0, 0, 100000}, 2, 2, 200000.0},
      {"independent", {10, 20, 30, 60}, 2, 2, 0.0},
      {"empty row left out", {4, 0, 6, 0}, 2, 2, 0.0},
      {"all zero", {0, 0, 0, 0}, 2, 2, 0.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // No statistic can be negative, so -1 would reveal a result that was never stored, also where
    // the answer is 0.
    double x = -1.0;
    EXPECT_EQ(chi_square_statistic(k.counts.data(), k.rows, k.columns, &x), 1);
    // The tolerance grows with the value, about 2e-4 at 200000, yet stays at 1e-9 for an expected
    // 0.
    EXPECT_NEAR(x, k.x, 1e-9 * (1.0 + k.x));
  }
}

TEST(LineBuffer, PlaceTextNeverGrowsTheLine) {
  struct Case {
    const char* text;
    int position;
    const char* result;
  };
  const Case cases[] = {
      {"ab", 0, "ab...."},   {"ab", 4, "....ab"},  {"abc", 4, "....ab"},
      {"ab", 6, "......"},   {"ab", 7, "......"},  {"ab", -1, "......"},
      {"", 2, "......"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.position);
    // The array has room for 15 characters, but the limit is the present text length of 6: abc at
    // position 4 loses its c. Positions outside the text, such as -1 or 7, change nothing, and the
    // terminating zero of the placed text is not copied, or ab at 0 would cut off the dots.
    char line[16] = "......";
    place_text(k.text, line, k.position);
    EXPECT_STREQ(line, k.result);
  }
}

TEST(LineBuffer, ClearGivesResultWidthBlanksAndSkipBlanksFindsTheText) {
  Started s(table_host_config());
  char line[256];
  // Leaves no zero byte in the buffer, so the comparison below holds only if clearing also writes
  // the terminator right after the blanks.
  memset(line, 'x', sizeof line);
  clear_line_buffer(line);
  EXPECT_EQ(std::string(line), std::string(result_width, ' '));
  EXPECT_STREQ(skip_blanks("   3.311"), "3.311");
  EXPECT_STREQ(skip_blanks(""), "");
  // Only leading blanks are skipped; those inside the text stay.
  EXPECT_STREQ(skip_blanks("a b"), "a b");
}

}  // namespace
