// test_options.cpp - the WEIGHT and CELL specifications.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tab_run_support.h"

namespace {

// Variables are numbered from 0 in header order: SEX 0, AGE 1, INCOME 2, W 3. SEX holds text and
// serves as the string variable of the error cases.
const char* const kCsv =
    "SEX,AGE,INCOME,W\n"
    "M,20,100,1\n"
    "F,30,200,2\n";

// Each specification gets a line of its own below the command, with a leading blank because a name
// does not take in the control column. The ASSERT leaves just this helper when it fails; the
// calling test carries on.
void open_with(TabRun& run, const std::vector<std::string>& specs) {
  std::vector<std::string> lines = {" TAB D"};
  for (const auto& s : specs) lines.push_back(" " + s);
  ASSERT_EQ(run.open(kCsv, lines, {}, "", 255), 1);
}

// Searches everything shown so far, so a message is found wherever it stands in the output.
bool shown_has(const TabRun& run, const std::string& text) {
  return run.shown().find(text) != std::string::npos;
}

TEST(Weight, AbsentMeansNoWeighting) {
  TabRun run;
  open_with(run, {"VARIABLES=SEX"});
  // A stale value from an earlier command: the -1 below can come only from read_weight() resetting
  // it.
  weight_var = 7;
  EXPECT_EQ(read_weight(), 1);
  EXPECT_EQ(weight_var, -1);
}

TEST(Weight, NamesItsVariable) {
  TabRun run;
  open_with(run, {"WEIGHT=W"});
  EXPECT_EQ(read_weight(), 1);
  // W is the fourth column, which is number 3 counted from 0.
  EXPECT_EQ(weight_var, 3);
}

// The message quotes the name as it was written, and the reader passes the failure on as -1.
TEST(Weight, UnknownVariableIsReportedByVarfind) {
  TabRun run;
  open_with(run, {"WEIGHT=Q"});
  EXPECT_EQ(read_weight(), -1);
  EXPECT_TRUE(shown_has(run, "Variable Q not found!")) << run.shown();
}

TEST(Weight, WholeValueIsTheName) {
  // the value is not cut into words: W,X names no variable
  TabRun run;
  open_with(run, {"WEIGHT=W,X"});
  EXPECT_EQ(read_weight(), -1);
}

// A specification and the three globals it should leave behind. var is a column number of kCsv, -1
// without CELL, or CELL_CONSTANT_ONE; stat is 0 for means, 1 for SUM, 2 for FSUM.
struct CellCase {
  std::string spec;
  int var;
  std::string mask;
  int stat;
};
// The case as its test name reads, for the test's parameter line.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.spec; }

class CellSpecs : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellSpecs, AreRead) {
  const CellCase& c = GetParam();
  TabRun run;
  open_with(run, {c.spec});
  // Asserted, because the globals below are worth comparing only after a successful read.
  ASSERT_EQ(read_cell_spec(), 1) << run.shown();
  EXPECT_EQ(cell_var, c.var);
  EXPECT_EQ(std::string(cell_mask), c.mask);
  EXPECT_EQ(cell_stat, c.stat);
}

// The words are variable, mask and statistic. The statistic is read in either case, and without
// one, or with MEAN, it is 0. A mask of 31 characters is the longest accepted. #3 counts variables
// from 1 and so means column 2, INCOME.
INSTANTIATE_TEST_SUITE_P(
    Cell, CellSpecs,
    ::testing::Values(CellCase{"VARIABLES=SEX", -1, "", 0},
                      CellCase{"CELL=1", CELL_CONSTANT_ONE, "", 0},
                      CellCase{"CELL=1,##.#", CELL_CONSTANT_ONE, "##.#", 0},
                      CellCase{"CELL=INCOME", 2, "", 0},
                      CellCase{"CELL=INCOME,###.##,sum", 2, "###.##", 1},
                      CellCase{"CELL=INCOME,###.##,SUM", 2, "###.##", 1},
                      CellCase{"CELL=INCOME,#.#,fSum", 2, "#.#", 2},
                      CellCase{"CELL=INCOME,#.#,MEAN", 2, "#.#", 0},
                      // the commas make no empty word: FSUM is the mask
                      CellCase{"CELL=INCOME,,FSUM", 2, "FSUM", 0},
                      // a fourth word is never looked at
                      CellCase{"CELL=INCOME,#.#,SUM,junk", 2, "#.#", 1},
                      CellCase{"CELL=INCOME," + std::string(31, '#'), 2, std::string(31, '#'), 0},
                      CellCase{"CELL=#3", 2, "", 0}),
    [](const auto& test) { return param_test_name(test.param.spec, test.index); });

// Several specs become several lines, which a continued value needs. message is a part of the
// expected text, not the whole of it.
struct CellError {
  std::vector<std::string> specs;
  std::string message;
};
void PrintTo(const CellError& c, std::ostream* os) {
  for (size_t k = 0; k < c.specs.size(); ++k) *os << (k > 0 ? " | " : "") << c.specs[k];
}

class CellErrors : public ::testing::TestWithParam<CellError> {};

// Each error must give -1 and show its own message as well as the prompt for a key.
TEST_P(CellErrors, AreReported) {
  const CellError& c = GetParam();
  TabRun run;
  open_with(run, c.specs);
  EXPECT_EQ(read_cell_spec(), -1);
  EXPECT_TRUE(shown_has(run, c.message)) << run.shown();
  EXPECT_TRUE(shown_has(run, "Press any key!")) << run.shown();
}

// A value of commas alone holds no word, and in "CELL= X=1" the blank ends the value at once,
// leaving it empty. In the last case the & is dropped and the next line joined: 11 + 250 = 261
// characters, more than 255.
INSTANTIATE_TEST_SUITE_P(
    Cell, CellErrors,
    ::testing::Values(
        CellError{{"CELL=,,"}, "Error in CELL specification!"},
        CellError{{"CELL= X=1"}, "Error in CELL specification!"},
        CellError{{"CELL=NOPE,#.#"}, "Variable NOPE not found!"},
        // a string variable has no sums or means
        CellError{{"CELL=SEX"}, "\nCELL only for numeric variables!\nSEX is a string variable!"},
        CellError{{"CELL=SEX,##.#,SUM"}, "SEX is a string variable!"},
        // a mask wider than cell_mask holds is refused, not cut
        CellError{{"CELL=INCOME," + std::string(32, '#')}, "Error in CELL specification!"},
        // continued beyond the 255 characters of its buffer
        CellError{{"CELL=INCOME,#.#,&", std::string(250, 'X')}, "Error in CELL specification!"}),
    [](const auto& test) { return param_test_name(test.param.specs[0], test.index); });

}  // namespace
