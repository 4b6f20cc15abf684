// test_table_printers.cpp - the two TAB tables, of counts (frequency table)
// and of a CELL variable (FMS, SUM, FSUM), printed into an in-process host:
// layout, percentages, sums, values, masks, chi-square line, line labels.
// One skeleton runs every case of both: a classification, a print call, and
// what the edit field must show afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/table_test_support.h"

namespace {

// ---- the print calls ----------------------------------------------------------

struct FrequencyCall {
  // The defaults fit kSexByAgeCells: n is 35 because 5 + 7 + 3 + 4 + 6 + 10 = 35. A case with
  // other cells sets its own n through counted(), since the heading and the column widths depend
  // on n, not just on the cells.
  std::string name = "DATA1";
  unsigned first = 10;
  // g is how many of the leading classifiers stand over the columns; the rest go down the rows.
  // With 0 the single classifier takes the rows, with 1 SEX is on top, with 2 the first two are
  // nested over the columns.
  int g = 1;
  int h = 2;
  // A set of two bits: 1 adds C and 2 adds R to the structure code in the heading, so 3 gives FCR
  // and shows both kinds of sums.
  int sum = 0;
  // 0 prints counts, 1 column percentages, 2 row percentages and 3 percentages of the grand total.
  // The heading shows F for 0 and % for the others, so it does not tell the three percentages
  // apart.
  int kind = 0;
  uint32_t n = 35;
  // Appears in the heading as N(missing)=2; a table with missing 0 leaves that part out.
  uint32_t missing = 2;
  std::string output;
};

// Cells are passed as a bare pointer without a length, so the vector must hold as many counts as
// the product of the class counts. They run column by column: for 2 columns of 3 rows, cell =
// column * 3 + row. The result is the number of the line after the table.
int print(TestClassification& c, const std::vector<uint32_t>& cells, const FrequencyCall& call) {
  return print_frequency_table(call.name.c_str(), call.first, call.output.c_str(), c.count,
                               c.class_counts, c.label_first, c.label_skip, cells.data(), call.n,
                               call.missing, c.name_pointers.data(), c.label_pointers.data(),
                               call.g, call.h, call.sum, call.kind);
}

// Parallel vectors with one entry per cell, in the same column by column order as the cells of a
// frequency table. Means and SDs are worked out from these totals alone, so a case has to keep
// them consistent: the values 10 and 15 make count 2, sum 25 and squares 100 + 225 = 325.
struct CellData {
  std::vector<uint32_t> counts;
  std::vector<double> sums;
  std::vector<double> squares;
  std::vector<double> weights = {};  // with WEIGHT: the exact sums of the weights
};

// The default n of 6 belongs to kIncome, whose counts are 2 + 1 + 3 + 0. A case with other counts
// changes it through means_counted().
struct MeansCall {
  std::string name = "DATA3";
  unsigned first = 10;
  int g = 1;
  int h = 1;
  uint32_t n = 6;
  uint32_t missing = 0;
  std::string cell_name = "INCOME";
  std::string mask;
  // 0 prints count, mean and SD (FMS), 1 the sums alone (SUM), 2 counts with sums (FSUM). A class
  // of the innermost row classifier therefore takes three lines, one line or two lines.
  int stat = 0;
};

// An empty weights vector becomes a null pointer, which selects the unweighted formulas with the
// counts as divisors. The data() of an empty vector need not be null, hence the explicit test.
int print(TestClassification& c, const CellData& d, const MeansCall& call) {
  return print_means_table(call.name.c_str(), call.first, "", c.count, c.class_counts,
                           c.label_first, c.label_skip, d.counts.data(), call.n, call.missing,
                           c.name_pointers.data(), c.label_pointers.data(), call.g, call.h,
                           call.cell_name.c_str(), call.mask.c_str(), d.sums.data(),
                           d.squares.data(), call.stat,
                           d.weights.empty() ? nullptr : d.weights.data());
}

// ---- the skeleton ---------------------------------------------------------------

using Print = std::function<int(TestClassification&)>;

// The closure holds copies of the cells and the call, because the temporaries in the case tables
// are gone long before the test body runs it. The classification arrives as an argument, since it
// is built inside the test after the host has started.
Print frequency(std::vector<uint32_t> cells, FrequencyCall call = {}) {
  return [cells, call](TestClassification& c) { return print(c, cells, call); };
}
// Same as frequency(), for cells with sums and squares; overload resolution on CellData picks the
// other print.
Print means(CellData data, MeansCall call = {}) {
  return [data, call](TestClassification& c) { return print(c, data, call); };
}

// Lines of the edit field from line from on, without their control columns.
struct Lines {
  unsigned from;
  // The number of texts decides how many lines are read, and an empty text asserts a blank line.
  // Ending a list with "" thus checks the blank line that closes a table.
  std::vector<std::string> texts;
};

// An aggregate filled by position: the members from labels on have defaults, so most cases can
// stop after lines, while a case that needs a later member must spell out those before it.
struct PrintCase {
  const char* name;  // the case's name in the test's name
  std::vector<TestClassifier> classifiers;
  Print call;
  int next;  // print's result, the line after the table; 0: not checked
  std::vector<Lines> lines;
  std::vector<std::pair<unsigned, char>> labels = {};  // control columns of lines
  std::function<void(HostConfig&)> host = nullptr;     // a host other than table_host_config()
  bool field_untouched = false;                        // the edit field as it was
};

// GoogleTest uses this to print the parameter in its messages; without it the struct would appear
// as a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const PrintCase& k) { return out << k.name; }

// One fixture for both case tables: each INSTANTIATE_TEST_SUITE_P below runs the same test body
// over its own array.
struct Printed : testing::TestWithParam<PrintCase> {};

TEST_P(Printed, AsDocumented) {
  const PrintCase& k = GetParam();
  HostConfig config = table_host_config();
  // The case changes the configuration before the host starts from it; a change made after Started
  // would come too late for the lines and limits the table meets.
  if (k.host) k.host(config);
  Started s(config);
  // Taken after the start and before the print call, so a difference found later can come from the
  // print call alone.
  const auto before = s.host.edit_lines();
  TestClassification c(k.classifiers);
  const int next = k.call(c);
  if (k.next != 0) {
    EXPECT_EQ(next, k.next);
  }
  for (const Lines& l : k.lines)
    EXPECT_EQ(edit_texts(s.host, l.from, static_cast<unsigned>(l.texts.size())), l.texts)
        << "from line " << l.from;
  // A blank as the expected label is a check too: it asserts that the line got no label, as for
  // the sum line under the last row.
  for (const auto& [line, label] : k.labels) EXPECT_EQ(control_char(s.host, line), label) << line;
  if (k.field_untouched) {
    EXPECT_EQ(s.host.edit_lines(), before);
  }
}

// The name becomes part of the test's name, so it has to be unique within its array and made of
// letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<PrintCase>& info) { return info.param.name; }

// ---- frequency tables -------------------------------------------------------------

// SEX over the columns, AGE down the rows: M 5, 7, 3 and F 4, 6, 10.
const std::vector<TestClassifier> kSexByAge = {{"SEX", {"M", "F"}}, {"AGE", {"1", "2", "3"}}};
// The row totals are 9, 13 and 13 and the column totals 15 and 20. These are the bases of the
// percentages: the first cell, 5, is 5/15 = 33.3 % of its column, 5/9 = 55.6 % of its row and 5/35
// = 14.3 % of the total.
const std::vector<uint32_t> kSexByAgeCells = {5, 7, 3, 4, 6, 10};

FrequencyCall frequency_call(int sum, int kind, const char* name = "DATA1") {
  FrequencyCall call;
  call.name = name;
  call.sum = sum;
  call.kind = kind;
  return call;
}
// Works on its own copy of the call. It overwrites g and h even when they are not given, so values
// set earlier for them do not survive.
FrequencyCall counted(FrequencyCall call, uint32_t n, uint32_t missing, int g = 1, int h = 2) {
  call.n = n;
  call.missing = missing;
  call.g = g;
  call.h = h;
  return call;
}

// A count of 10 digits (the largest a weight can make) in a table whose N
// has 2: every column is as wide as the widest value shown, so that no count
// vanishes; where all fit, the widths stay.  The sums of counts never wrap,
// so neither do the percentages built on them.
PrintCase wide_count(const char* name, int kind, std::vector<std::string> rows) {
  // The cells add up to 4294967310, which is 2^32 + 14, and 14 is the N passed in. The column sum
  // 4294967295 + 3 = 4294967298 also lies beyond 32 bits. In column percentages a wrapped sum
  // would spoil the bases, whereas 5 of 12 must still give 41.7.
  return {name,
          {{"X", {"1", "2"}}, {"Y", {"1", "2"}}},
          frequency({4294967295u, 3, 5, 7}, counted(frequency_call(3, kind), 14, 0)),
          0,
          {{13, std::move(rows)}}};
}

PrintCase structure_code(const char* name, int sum, int kind, const char* heading) {
  return {
      name, kSexByAge, frequency(kSexByAgeCells, frequency_call(sum, kind)), 0, {{10, {heading}}}};
}

const PrintCase kFrequencyCases[] = {
    {"CountsWithBothSumsAndChiSquare",
     kSexByAge,
     frequency(kSexByAgeCells, frequency_call(3, 0)),
     19,
     {{10,
       {
           "TABLE DATA1 A,B,FCR   N=35 N(missing)=2",
           "    SEX   M   F sum",
           "AGE ***",
           "  1       5   4   9",
           "  2       7   6  13",
           "  3       3  10  13",
           "    sum  15  20  35",
           "Chi_square=3.311 df=2 P=0.1910",
           "",
       }}},
     {{11, 'A'}, {15, 'B'}, {10, ' '}, {16, ' '}}},
    {"ColumnPercentages",
     kSexByAge,
     frequency(kSexByAgeCells, frequency_call(3, 1, "DATA2")),
     18,
     {{10,
       {
           "TABLE DATA2 A,B,%CR   N=35 N(missing)=2",
           "    SEX     M     F   sum",
           "AGE ***",
           "  1      33.3  20.0  25.7",
           "  2      46.7  30.0  37.1",
           "  3      20.0  50.0  37.1",
           "    sum 100.0 100.0 100.0",
           "",
       }}},
     {{11, 'A'}, {15, 'B'}}},
    // row and total percentages use their bases
    {"RowPercentages",
     kSexByAge,
     frequency(kSexByAgeCells, frequency_call(3, 2)),
     18,
     {{13,
       {"  1      55.6  44.4 100.0", "  2      53.8  46.2 100.0", "  3      23.1  76.9 100.0",
        "    sum  42.9  57.1 100.0", ""}}}},
    {"TotalPercentages",
     kSexByAge,
     frequency(kSexByAgeCells, frequency_call(3, 3)),
     18,
     {{13,
       {"  1      14.3  11.4  25.7", "  2      20.0  17.1  37.1", "  3       8.6  28.6  37.1",
        "    sum  42.9  57.1 100.0", ""}}}},
    wide_count("ValuesWiderThanTheirColumnWidenTheColumns", 0,
               {"1   4294967295          5 4294967300", "2            3          7         10",
                "sum 4294967298         12 4294967310"}),
    wide_count("ValuesWiderThanTheirColumnInColumnPercentages", 1,
               {"1   100.0  41.7 100.0", "2     0.0  58.3   0.0", "sum 100.0 100.0 100.0"}),
    structure_code("StructureCodeOfCounts", 0, 0, "TABLE DATA1 A,B,F   N=35 N(missing)=2"),
    structure_code("StructureCodeOfColumnSums", 1, 0, "TABLE DATA1 A,B,FC   N=35 N(missing)=2"),
    structure_code("StructureCodeOfRowSums", 2, 0, "TABLE DATA1 A,B,FR   N=35 N(missing)=2"),
    structure_code("StructureCodeOfTotalPercentages", 2, 3,
                   "TABLE DATA1 A,B,%R   N=35 N(missing)=2"),
    structure_code("StructureCodeOfRowPercentages", 0, 2, "TABLE DATA1 A,B,%   N=35 N(missing)=2"),
    {"SingleClassifierSpansTheRowsWithRowSums",
     {{"AGE", {"1", "2", "3"}}},
     frequency({5, 7, 3}, counted(frequency_call(3, 0), 15, 0, 0)),
     17,
     {{10,
       {
           "TABLE DATA1 A,B,FCR   N=15",
           "AGE *",
           "  1     5   5",
           "  2     7   7",
           "  3     3   3",
           "  sum  15  15",
           "",
       }}},
     {{11, 'A'}, {14, 'B'}}},
    // columns (a, b) in order a1x a1y a1z a2x a2y a2z; cell = column * 2 + row
    {"OuterColumnLabelsStandOverTheFirstColumnOfTheirBlock",
     {{"A", {"a1", "a2"}}, {"B", {"x", "y", "z"}}, {"C", {"r1", "r2"}}},
     frequency({1, 7, 2, 8, 3, 9, 4, 0, 5, 1, 6, 2}, counted(frequency_call(0, 0), 48, 0, 2, 1)),
     17,
     {{10,
       {
           "TABLE DATA1 A,B,F   N=48",
           "   A a1    a2",
           "   B x y z x y z",
           "C  *",
           "r1   1 2 3 4 5 6",
           "r2   7 8 9 0 1 2",
           "",
       }}},
     {{15, 'B'}}},
    {"TwoRowClassifiersShowTheOuterLabelOncePerBlock",
     {{"G", {"x", "y"}}, {"REGION", {"north", "south"}}, {"AGE", {"5", "10", "15"}}},
     frequency({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}, counted(frequency_call(0, 0), 81, 0)),
     20,
     {{10,
       {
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
       }}},
     {{18, 'B'}}},
    {"EmptyColumnInColumnPercentagesShowsZero",
     {{"S", {"M", "F", "X"}}, {"K", {"a", "b"}}},
     frequency({1, 3, 2, 2, 0, 0}, counted(frequency_call(0, 1), 4, 0)),
     0,
     {{13, {"a    25.0  50.0   0.0", "b    75.0  50.0   0.0"}}}},
    {"GrandTotalZeroPrintsNoNumbersOfObservations",
     kSexByAge,
     frequency({0, 0, 0, 0, 0, 0}, counted(frequency_call(0, 0), 0, 0)),
     17,
     {{10, {"TABLE DATA1 A,B,F"}}, {13, {"  1      0  0"}}}},
    {"LineLabelsSkipTakenLetters",
     kSexByAge,
     frequency(kSexByAgeCells),
     0,
     {{10, {"TABLE DATA1 C,D,F   N=35 N(missing)=2"}}},
     {{11, 'C'}, {15, 'D'}},
     [](HostConfig& config) {
       // With A and B already present in the host's lines, the table has to take the next free
       // letters. C and D must then appear both in the heading and in the control columns.
       config.lines[30] = "A";
       config.lines[31] = "B";
     }},
    {"LineLabelsTurnBlankWhenAllAreTaken",
     kSexByAge,
     frequency(kSexByAgeCells),
     0,
     {{10, {"TABLE DATA1  , ,F   N=35 N(missing)=2"}}},
     {{11, ' '}, {15, ' '}},
     [](HostConfig& config) {
       // Replaces the whole configuration, so it must come before the loop that fills lines. The
       // loop reaches entry 100 + 126 - 65 = 161, hence the larger argument.
       config = table_host_config(200);
       // Takes all 62 characters from A to code 126, not just the capitals, because the blank
       // labels are expected only once that whole range is used up.
       for (int ch = 'A'; ch <= 126; ++ch)
         config.lines[100 + ch - 'A'] = std::string(1, static_cast<char>(ch));
     }},
    {"LinesBeyondTheWorkLinesGetNeitherTextNorLabel",
     kSexByAge,
     frequency(kSexByAgeCells),
     18,
     {{10, {"TABLE DATA1 A,B,F   N=35 N(missing)=2"}}, {13, {"  1      5  4", ""}}},
     {{11, 'A'}, {15, ' '}},
     [](HostConfig& config) { config.work_lines = 13; }},
};

// The tests are named FrequencyTable/Printed.AsDocumented/ followed by the case's name, which is
// what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(FrequencyTable, Printed, testing::ValuesIn(kFrequencyCases), case_name);

// ---- frequency tables: what the skeleton does not show ---------------------------

TEST(FrequencyTable, ChiSquareLineOnlyForTwoWayCountsWithDegreesOfFreedom) {
  struct Case {
    const char* what;
    std::vector<TestClassifier> classifiers;
    std::vector<uint32_t> cells;
    int kind;
    bool chi_square;
  };
  // The line needs two classifiers, counts and at least one degree of freedom. One class on either
  // side makes (rows - 1) * (columns - 1) zero, and a grand total of 0 leaves no expected counts
  // to divide by.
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
    // Only the kind is set, so n stays 35 in all cases, also where the cells are all 0. The
    // chi-square line must therefore disappear because of the cells themselves, not because of n.
    call.kind = k.kind;
    const int next = print(c, k.cells, call);
    bool found = false;
    for (unsigned j = 10; j < static_cast<unsigned>(next); ++j) {
      const std::string text = edit_text(s.host, j);
      // rfind with position 0 can match at the start of the text only, so this is a prefix test.
      if (text.rfind("Chi_square=", 0) == 0) found = true;
      EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
    EXPECT_EQ(found, k.chi_square);
    // Whether or not the chi-square line is printed, the line before the returned one has to be
    // the closing blank line.
    EXPECT_EQ(edit_text(s.host, next - 1), "");
  }
}

TEST(FrequencyTable, FirstLineZeroLeavesTheEditFieldAlone) {
  const std::string dir = make_temp_dir();
  HostConfig config = table_host_config();
  config.output = dir + "/out.txt";
  Started s(config);
  const auto before = s.host.edit_lines();
  TestClassification c(kSexByAge);
  FrequencyCall call;
  call.first = 0;
  call.sum = 3;
  call.output = config.output;
  // The result is 1 and not 9, although nine lines are written: without a place in the edit field
  // the lines are not counted.
  EXPECT_EQ(print(c, kSexByAgeCells, call), 1);
  EXPECT_EQ(s.host.edit_lines(), before);
  // The file is compared as a whole, so an extra line, a lost line end or a missing final blank
  // line fails as well.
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

// Line 61 lies past the edit lines, also when a shadow line is stored
// there: the label is never written into a shadow line.
TEST(FrequencyTable, TableOnTheLastEditLineReportsTheLabelLineAndGoesOn) {
  for (const bool with_shadows : {false, true}) {
    HostConfig config = table_host_config();
    // The screen has to be on, because the lines from 61 on have no place in the edit field and
    // can be found in the transcript alone.
    config.screen_off = false;
    if (with_shadows) {
      config.shadows.assign(60, "");
      config.shadows[4] = "  3333";  // the shades of edit line 5, stored as line 61
    }
    Started s(config);
    TestClassification c(kSexByAge);
    FrequencyCall call;
    call.first = 60;
    // Eight lines starting at 60: heading, two name lines, three rows, chi-square and a blank line
    // give 60 + 8 = 68. The count goes on past the last edit line although only the heading fits
    // there.
    EXPECT_EQ(print(c, kSexByAgeCells, call), 68);
    EXPECT_EQ(edit_text(s.host, 60), "TABLE DATA1 A,B,F   N=35 N(missing)=2");
    const std::string screen = s.host.transcript();
    EXPECT_NE(screen.find("Line number error! (61)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Chi_square=3.311 df=2 P=0.1910"), std::string::npos) << screen;
    if (with_shadows) {
      s.host.attach();
      const std::vector<std::string> shades = hostsim_shadow_lines(s.host.state);
      // Has to be an ASSERT: with fewer than five entries the index 4 below would read past the
      // end of the vector.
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
  // 600 cells of 7 make the N of 4200 set below. Four digits and a blank give columns of width 5.
  std::vector<uint32_t> cells(600, 7);
  FrequencyCall call;
  call.sum = 3;
  call.n = 4200;
  call.missing = 0;
  for (int kind = 0; kind < 4; ++kind) {
    call.kind = kind;
    const int next = print(c, cells, call);
    // ASSERT, as the loop below relies on next to bound the lines it reads.
    ASSERT_EQ(next, kind == 0 ? 18 : 17);  // counts add the chi-square line
    for (int j = 10; j < next; ++j) EXPECT_LE(edit_text(s.host, j).size(), 40u);
    if (kind == 0) {
      // The row names take 7 characters and six columns take 6 * 5 = 30, together 37. A seventh
      // column would end at 42, past the width of 40, so it is dropped whole and not cut inside a
      // value.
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
  // The counts run column by column, as in the tables. For the large totals each expected count is
  // 50000, and four terms of 50000 * 50000 / 50000 give 200000. In the independent table the
  // counts equal the expected ones. An empty row would have expected counts of 0 and divide 0 by
  // 0, so it adds nothing.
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
    // Starts at a value no chi-square can have, so that an expected 0 passes only if the function
    // really stores it.
    double x = -1.0;
    EXPECT_EQ(chi_square_statistic(k.counts.data(), k.rows, k.columns, &x), 1);
    // The tolerance grows with the expected value: about 2e-4 at 200000, but 1e-9 at 0.
    EXPECT_NEAR(x, k.x, 1e-9 * (1.0 + k.x));
  }
}

TEST(LineBuffer, PlaceTextNeverGrowsTheLine) {
  struct Case {
    const char* text;
    int position;
    const char* result;
  };
  // The line has 6 characters. "abc" at 4 loses its c, a position at or behind the end places
  // nothing, and a negative position leaves the line as it was.
  const Case cases[] = {
      {"ab", 0, "ab...."}, {"ab", 4, "....ab"},  {"abc", 4, "....ab"}, {"ab", 6, "......"},
      {"ab", 7, "......"}, {"ab", -1, "......"}, {"", 2, "......"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.position);
    // The array is larger than the text on purpose: a write over the terminator stays inside the
    // array and shows up as a changed string.
    char line[16] = "......";
    place_text(k.text, line, k.position);
    EXPECT_STREQ(line, k.result);
  }
}

TEST(LineBuffer, ClearGivesResultWidthBlanksAndSkipBlanksFindsTheText) {
  Started s(table_host_config());
  char line[256];
  // Leaves no zero byte in the buffer, so the comparison below also proves that clear_line_buffer
  // ends the line itself.
  memset(line, 'x', sizeof line);
  clear_line_buffer(line);
  EXPECT_EQ(std::string(line), std::string(result_width, ' '));
  EXPECT_STREQ(skip_blanks("   3.311"), "3.311");
  EXPECT_STREQ(skip_blanks(""), "");
  EXPECT_STREQ(skip_blanks("a b"), "a b");
}

// ---- tables of a CELL variable ------------------------------------------------------

// INCOME 10 and 15 for M/young, 20 for M/old, 12, 14 and 16 for F/young,
// none for F/old; cells in the order M/young, M/old, F/young, F/old.
const std::vector<TestClassifier> kSexByYoungOld = {{"SEX", {"M", "F"}}, {"AGE", {"young", "old"}}};
// The variance comes from (squares - sum * sum / count) / (count - 1). M/young: 325 - 625/2 =
// 12.5, SD 3.535534. F/young: 596 - 1764/3 = 8, halved 4, SD 2. M/old has one value and so no SD,
// and F/old has neither mean nor SD.
const CellData kIncome = {{2, 1, 3, 0}, {25, 20, 42, 0}, {325, 400, 596, 0}};

MeansCall means_call(int stat, const char* mask = "", const char* cell_name = "INCOME") {
  MeansCall call;
  call.stat = stat;
  call.mask = mask;
  call.cell_name = cell_name;
  return call;
}
// Leaves h at its default, unlike counted(), which sets both g and h.
MeansCall means_counted(MeansCall call, uint32_t n, uint32_t missing, int g = 1) {
  call.n = n;
  call.missing = missing;
  call.g = g;
  return call;
}

// The heading takes at most eight characters of the CELL variable's name.
PrintCase heading(const char* name, int stat, const char* cell_name, const char* text) {
  return {name, kSexByYoungOld, means(kIncome, means_call(stat, "", cell_name)), 0, {{10, {text}}}};
}

// Three values of 0.1, whose variance rounds below zero.
CellData tenths() {
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Adding step by step is the point: 0.1 + 0.1 + 0.1 is 0.30000000000000004 as a double and not
    // 0.3, and this rounding is what pushes the variance below zero.
    sum += 0.1;
    squares += 0.1 * 0.1;
  }
  return {{3}, {sum}, {squares}};
}

// The end of a table follows from the lines per row: after a heading and two name lines, two rows
// take 6, 2 or 4 lines, plus the blank one, giving 20 for FMS, 16 for SUM and 18 for FSUM. An
// empty cell shows a dash for mean and SD, but 0.000000 for a sum. In the weighted case F/young
// shows count 0 and yet has a mean, 0.25 / 0.25 = 1.
const PrintCase kMeansCases[] = {
    {"MeansAndSds",
     kSexByYoungOld,
     means(kIncome),
     20,
     {{10,
       {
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
       }}},
     {{11, 'A'}, {18, 'B'}}},
    // With WEIGHT the means and SDs divide by the exact sums of the weights,
    // while the count line shows the truncated count: the values 1 and 3,
    // each of weight 1.5, have the mean 2 and the SD sqrt((15 - 36/3)/2) =
    // 1.224745 (count 3); a total weight of 1 or less has no SD, one of 0 no
    // mean.
    {"WeightedMeansAndSdsDivideByTheSumOfTheWeights",
     kSexByYoungOld,
     means({{3, 1, 0, 0}, {6, 5, 0.25, 0}, {15, 12.5, 0.25, 0}, {3, 1, 0.25, 0}}),
     20,
     {{10,
       {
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
       }}}},
    {"Sums",
     kSexByYoungOld,
     means(kIncome, means_call(1)),
     16,
     {{10,
       {"TABLE DATA3 A,B,SUM   N=6 Sums of INCOME", "      SEX          M         F", "AGE   ****",
        "young Sum   25.00000  42.00000", "old   Sum   20.00000  0.000000", ""}}},
     {{11, 'A'}, {14, 'B'}}},
    {"CountsWithSums",
     kSexByYoungOld,
     means(kIncome, means_call(2)),
     18,
     {{10,
       {"TABLE DATA3 A,B,FSUM   N=6 Sums of INCOME", "      SEX          M         F", "AGE   ****",
        "young              2         3", "      Sum   25.00000  42.00000",
        "old                1         0", "      Sum   20.00000  0.000000", ""}}},
     {{11, 'A'}, {16, 'B'}}},
    {"ACountWiderThanItsColumnWidensTheColumns",
     kSexByYoungOld,
     means({{4294967295u, 1, 3, 0}, {25, 20, 42, 0}, {325, 400, 596, 0}}, means_call(0, "###.#")),
     0,
     {{13, {"young      4294967295          3"}}}},
    {"CellMaskSetsTheColumnWidthAndTheDecimals",
     kSexByYoungOld,
     means(kIncome, means_call(0, "###.#")),
     0,
     {{11,
       {
           "      SEX      M     F",
           "AGE   ****",
           "young          2     3",
           "      Mean  12.5  14.0",
           "      SD     3.5   2.0",
           "old            1     0",
           "      Mean  20.0     -",
           "      SD       -     -",
       }}}},
    {"CellOneGivesMeansOfOneAndSdsOfZero",
     kSexByYoungOld,
     means({{2, 1, 3, 0}, {2, 1, 3, 0}, {2, 1, 3, 0}}, means_call(0, "", "1")),
     0,
     {{10,
       {
           "TABLE DATA3 A,B,FMS   N=6 Mean and SD of 1",
           "      SEX          M         F",
           "AGE   ****",
           "young              2         3",
           "      Mean  1.000000  1.000000",
           "      SD    0.000000  0.000000",
           "old                1         0",
           "      Mean  1.000000         -",
           "      SD           -         -",
       }}}},
    {"CellOneGivesSumsOfTheCounts",
     kSexByYoungOld,
     means({{2, 1, 3, 0}, {2, 1, 3, 0}, {2, 1, 3, 0}}, means_call(1, "", "1")),
     0,
     {{13, {"young Sum   2.000000  3.000000", "old   Sum   1.000000  0.000000"}}}},
    {"VarianceRoundedBelowZeroPrintsAsZero",
     {{"AGE", {"a"}}},
     means(tenths(), means_counted(MeansCall{}, 3, 0, 0)),
     0,
     {{12, {"a                3", "    Mean  0.100000", "    SD    0.000000"}}}},
    heading("HeadingOfMeansTakesEightCharacters", 0, "INCOMEPERYEAR",
            "TABLE DATA3 A,B,FMS   N=6 Mean and SD of INCOMEPE"),
    heading("HeadingOfSumsTakesEightCharacters", 1, "INCOMEPERYEAR",
            "TABLE DATA3 A,B,SUM   N=6 Sums of INCOMEPE"),
    heading("HeadingOfEightCharacters", 2, "INCOMEPE",
            "TABLE DATA3 A,B,FSUM   N=6 Sums of INCOMEPE"),
    heading("HeadingOfOneCharacter", 2, "X", "TABLE DATA3 A,B,FSUM   N=6 Sums of X"),
    {"SingleClassifierHasANameColumnOfFour",
     {{"AGE", {"young", "old"}}},
     means({{2, 1}, {3, 5}, {5, 25}}, means_counted(means_call(0, "", "X"), 3, 4, 0)),
     19,
     {{10,
       {
           "TABLE DATA3 A,B,FMS   N=3 N(missing)=4 Mean and SD of X",
           "AGE   ****",
           "young              2",
           "      Mean  1.500000",
           "      SD    0.707107",
           "old                1",
           "      Mean  5.000000",
           "      SD           -",
           "",
       }}}},
    {"SumsWithTwoRowClassifiersShowTheOuterLabelOncePerBlock",
     {{"G", {"x", "y"}}, {"REGION", {"n", "s"}}, {"AGE", {"1", "2"}}},
     means({{1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 9, 16, 25, 36, 49, 64}},
           means_counted(means_call(1), 8, 0)),
     18,
     {{12, {"REGION AGE ****"}},
      {13,
       {
           "n        1 Sum   1.000000  5.000000",
           "         2 Sum   2.000000  6.000000",
           "s        1 Sum   3.000000  7.000000",
           "         2 Sum   4.000000  8.000000",
       }}},
     {{16, 'B'}}},
    {"FirstLineZeroWritesNothingIntoTheEditField",
     kSexByYoungOld,
     [](TestClassification& c) {
       // Written out as a lambda because means_call() has no parameter for the first line. As in
       // the frequency table, the expected result is 1 and the edit field must equal the earlier
       // snapshot.
       MeansCall call;
       call.first = 0;
       return print(c, kIncome, call);
     },
     1,
     {},
     {},
     nullptr,
     true},
};

INSTANTIATE_TEST_SUITE_P(MeansTable, Printed, testing::ValuesIn(kMeansCases), case_name);

// The case VarianceRoundedBelowZeroPrintsAsZero is about.
TEST(MeansTable, TenthsGiveAVarianceBelowZero) {
  const CellData d = tenths();
  // This is the numerator of the variance. If it were not negative here, the printed SD of
  // 0.000000 would say nothing about how a negative variance, whose root is not a number, is
  // handled.
  ASSERT_LT(d.squares[0] - d.sums[0] * d.sums[0] / 3.0, 0.0);
}

// ---- tables of a CELL variable: what the skeleton does not show --------------------

TEST(MeansTable, SecondLabelStandsOnTheLastLineOfTheLastRow) {
  struct Case {
    int stat, g;
    unsigned label_line;  // relative to the first line
  };
  // The label line is the last name line plus the lines of three rows. With g 1 the names end at
  // 2, so FMS gives 2 + 9 = 11, FSUM 2 + 6 = 8 and SUM 2 + 3 = 5. With g 0 there is one name line
  // fewer, and every number drops by one.
  const Case cases[] = {{0, 1, 11}, {2, 1, 8}, {1, 1, 5}, {0, 0, 10}, {2, 0, 7}, {1, 0, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "stat " << k.stat << " g " << k.g);
    Started s(table_host_config());
    TestClassification c = k.g == 1
                               ? TestClassification({{"SEX", {"M", "F"}}, {"AGE", {"a", "b", "c"}}})
                               : TestClassification({{"AGE", {"a", "b", "c"}}});
    // With g 0 the table has three cells and uses the first three entries; the six entries serve
    // both layouts.
    const CellData d = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}};
    MeansCall call;
    call.g = k.g;
    call.n = 21;
    call.stat = k.stat;
    EXPECT_EQ(print(c, d, call), static_cast<int>(10 + k.label_line + 2));
    // Covers the control column of each line after the heading, the closing blank one included, so
    // a B on the count line of the last row, or a second B elsewhere, would fail.
    for (unsigned j = 11; j < 10 + k.label_line + 2; ++j)
      EXPECT_EQ(control_char(s.host, j), j == 11 ? 'A' : j == 10 + k.label_line ? 'B' : ' ') << j;
    EXPECT_NE(edit_text(s.host, 10 + k.label_line), "");
    EXPECT_EQ(edit_text(s.host, 10 + k.label_line + 1), "");
  }
}

TEST(MeansTable, WideTablesAndHugeValuesStayWithinTheResultWidth) {
  HostConfig config = table_host_config();
  config.width = 41;  // result_width 40
  Started s(config);
  TestClassification c = wide_classification();
  CellData d;
  d.counts.assign(600, 3);
  d.sums.assign(600, 1e300);  // wider than any column by any mask
  // The square of a sum of 1e300 exceeds the range of a double and becomes infinity. A variance
  // formed from such values can turn into something that is not a number, which must not reach the
  // text.
  d.squares.assign(600, 1e301);
  // A fixed format writes 1e300 with 301 digits before the point, and %.40f asks for 40 decimals
  // besides, as many as the whole line may hold.
  for (const char* mask : {"", "###.#", "%.40f"}) {
    for (int stat = 0; stat < 3; ++stat) {
      SCOPED_TRACE(testing::Message() << "mask '" << mask << "' stat " << stat);
      MeansCall call;
      call.mask = mask;
      call.stat = stat;
      call.n = 1800;
      const int next = print(c, d, call);
      // Makes sure that lines were printed at all; otherwise the loop would have nothing to check
      // and the test would pass empty.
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
