// test_tables.cpp - edhost --tables: every table of a TAB run as JSON, CSV,
// an Excel workbook and an HTML report, checked against the text tables the
// same run printed, against R's numbers, and read back by R, pandas,
// openpyxl and Chromium where they are installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tables/json.h"
#include "tests/support/test_support.h"

namespace {

// ---- a field with a data table and a TAB command under it -------------------

// Observations as words: one line of the data table each.
struct DataTable {
  // The column names as one blank-separated string; run() writes it as the second line of the
  // field, straight under DATA D.
  std::string labels;
  // Each string holds the words of one observation in the order of labels, with "-" standing for a
  // missing value.
  std::vector<std::string> rows;
};

// SEX and AGE by the cells of the documented example (M: 5, 7, 3 of the
// three age classes, F: 4, 6, 10), with a group G and an INCOME, and two
// observations whose AGE is missing.
DataTable people() {
  DataTable d{"SEX AGE G INCOME", {}};
  // Indexed [sex][age class]: 15 men and 20 women, so 35 observations carry both values. Tests
  // below rely on these numbers, for example on 5 of 15 men being young (33.33 percent) and on the
  // sum 35 in the corner.
  const int counts[2][3] = {{5, 7, 3}, {4, 6, 10}};
  const char* const sexes[] = {"M", "F"};
  const char* const ages[] = {"20", "45", "70"};
  const char* const groups[] = {"A", "B", "C"};
  // i counts observations across all the cells and does not restart in each, so G repeats every 3
  // rows and INCOME every 7. Observation 0 is "M 20 A 900"; observation 15, the first woman, is "F
  // 20 A 948" (900 + 37 * 1 + 11).
  int i = 0;
  for (int s = 0; s < 2; ++s)
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < counts[s][a]; ++k, ++i)
        d.rows.push_back(std::string(sexes[s]) + " " + ages[a] + " " + groups[i % 3] + " " +
                         std::to_string(900 + 37 * (i % 7) + 11 * s));
  // These two rows bring the data to 37 observations. The tests therefore expect N=37 and
  // N(missing)=2 while the cells add up to 35 only.
  d.rows.push_back("M - A 1000");
  d.rows.push_back("F - B 1100");
  return d;
}

// Cells of counts of a two-way table: counts[c][r] observations of column
// class c and row class r, as X (column) and Y (row) of the classes 1, 2, ...
DataTable cases(const std::vector<std::vector<int>>& counts) {
  // The counts {{5, 7, 3}, {4, 6, 10}} become five rows "1 1", seven "1 2", three "1 3", then four
  // "2 1" and so on. A count of 0 writes no row, which is how a case gets an empty cell.
  DataTable d{"X Y", {}};
  for (size_t c = 0; c < counts.size(); ++c)
    for (size_t r = 0; r < counts[c].size(); ++r)
      for (int k = 0; k < counts[c][r]; ++k)
        d.rows.push_back(std::to_string(c + 1) + " " + std::to_string(r + 1));
  return d;
}

// Fixture of the tests here: each test gets a temporary directory of its own, holding the field,
// the tables file and whatever the programs it starts leave behind. run() builds a field around
// one command; tests with several commands, or another layout, write the field themselves and call
// run_program directly.
struct Tables : ::testing::Test {
  // Must stay declared before field, whose initializer uses it; members are initialized in the
  // order of declaration.
  std::string dir = make_temp_dir();
  std::string field = dir + "/field.txt";
  // Status and output of the last run() only. Each call overwrites it, so a test checks it, or
  // copies it, before it runs edhost again.
  RunResult result;

  // Called by the test framework after a failed assertion too, so a test that stops early leaves
  // no directory behind.
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The data table D, the specifications and the command; runs edhost with
  // --tables dir/tables.EXT and gives the file's path.
  std::string run(const DataTable& data, const std::vector<std::string>& specs,
                  const std::string& command, const std::string& extension,
                  std::vector<std::string> options = {}) {
    // Every line written starts with one blank, which field_lines() takes off again. The empty
    // line after the rows separates the data table from the specifications.
    std::string text = " DATA D\n " + data.labels + "\n";
    for (const auto& row : data.rows) text += " " + row + "\n";
    text += "\n";
    for (const auto& s : specs) text += " " + s + "\n";
    text += " " + command + "\n";
    write_file(field, text);
    // The line number of the command: DATA and the labels take 2 lines, the rows follow, then one
    // empty line, the specifications and the command itself. With the 37 rows of people() and 3
    // specifications this is 37 + 3 + 4 = 44. A change to the layout above must change the 4, and
    // the same sum in the tests that compute the line on their own.
    const int line = static_cast<int>(data.rows.size() + specs.size()) + 4;
    // The name depends on the extension alone, so a second run with the same extension in one test
    // writes to the same path. Runs with different extensions can stand side by side.
    const std::string tables = dir + "/tables" + extension;
    std::vector<std::string> args = {bin_path("edhost"), "run",      field, std::to_string(line),
                                     "--screen-off",     "--tables", tables};
    // Extra options go after the fixed ones, as in {"--lines", "2000"}.
    args.insert(args.end(), options.begin(), options.end());
    // The status is not checked here, because several tests expect the run to fail. The path is
    // returned even when no file was written, so the caller has to look at result first.
    result = run_program(args, dir);
    return tables;
  }

  std::vector<std::string> field_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(field));
    // Drops the first character of each line, the blank in front, so that a heading starts with
    // "TABLE" at position 0. Empty lines are passed through because substr(1) of an empty string
    // throws. The field is read anew on each call, so this shows the state after the latest run.
    for (std::string l; std::getline(in, l);) lines.push_back(l.empty() ? l : l.substr(1));
    return lines;
  }
};

Json parse_file(const std::string& path) {
  Json document;
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
  // void. After a failed parse the test goes on with whatever the document holds, and the text of
  // the file is in the message.
  EXPECT_TRUE(json_parse(read_file(path), &document)) << read_file(path);
  return document;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The value as the text shows it, rounded to the decimals printed; "-"
// where the structured form has no value.
void expect_prints_as(const Json& value, const std::string& printed, const std::string& where) {
  // A dash in the text must be a null in the document, not a 0 or an absent comparison; there is
  // then no number to compare, so the function ends here.
  if (printed == "-") {
    EXPECT_EQ(value.type, Json::Type::null) << where;
    return;
  }
  ASSERT_EQ(value.type, Json::Type::number) << where << " printed " << printed;
  // The precision comes from the printed word itself: "33.3" has 4 characters with the point at 2,
  // which gives 4 - 2 - 1 = 1 decimal. A word without a point has none.
  const size_t point = printed.find('.');
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
  // Half a unit of the last printed place is the most that rounding can move a value: 0.05 for
  // "33.3", so 33.333... passes and 33.36 does not. The factor 1 + 1e-9 lets a value lying exactly
  // on the half pass despite floating-point error.
  const double half = 0.5 * std::pow(10.0, -decimals);
  EXPECT_LE(std::fabs(value.number - std::stod(printed)), half * (1 + 1e-9))
      << where << " printed " << printed;
}

// The last n words of a line.
std::vector<std::string> last_words(const std::string& line, size_t n) {
  // Taking words from the end leaves out the row's label at the left, whose number of words varies
  // from line to line.
  auto w = words(line);
  EXPECT_GE(w.size(), n) << line;
  // The min keeps the start iterator inside the vector when the line has fewer than n words; that
  // case has already been reported by the line above.
  return std::vector<std::string>(w.end() - static_cast<long>(std::min(n, w.size())), w.end());
}

// Number of columns of the table, or of its rows when columns is false. The first
// column_classifiers classifiers span the columns and the rest the rows; each side is the product
// of their label counts.
size_t product(const Json& table, bool columns) {
  // Starting from 1 makes a side without classifiers count as a single row or column. SEX (2) over
  // the columns and AGE (3) over the rows give 2 columns and 3 rows; with SEX and AGE both over
  // the columns it is 6.
  size_t n = 1;
  const int g = static_cast<int>(table["column_classifiers"].number);
  const auto& classifiers = table["classifiers"].items;
  for (size_t q = 0; q < classifiers.size(); ++q)
    if ((static_cast<int>(q) < g) == columns) n *= classifiers[q]["labels"].items.size();
  return n;
}

// Every value of every table of the document against the text table the
// field shows for it.
void expect_same_as_text(const Json& document, const std::vector<std::string>& lines) {
  // Position in the text, which only moves forward: the text tables must come in the order of the
  // document, and a table is searched for below the end of the one before it. The blank after the
  // name in the search keeps D1 from matching D10. The assertions in this function end it but not
  // the test that called it.
  size_t at = 0;
  for (const Json& t : document["tables"].items) {
    const std::string name = t["name"].text;
    while (at < lines.size() && lines[at].rfind("TABLE " + name + " ", 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "no text table " << name;
    const auto heading = words(lines[at]);
    // The heading reads like "TABLE D1 A,B,FCR   N=37 N(missing)=2", so its third word is the line
    // labels "A,B", a comma and the code "FCR".
    EXPECT_EQ(heading[2], t["line_labels"].text + "," + t["code"].text) << name;
    EXPECT_NE(lines[at].find("N=" + t["N"].text), std::string::npos) << lines[at];
    // The heading is searched for N(missing) only when the document counts some missing
    // observations.
    if (t["N_missing"].number != 0) {
      EXPECT_NE(lines[at].find("N(missing)=" + t["N_missing"].text), std::string::npos)
          << lines[at];
    }
    const size_t rows = product(t, false), columns = product(t, true);
    const bool cell_table = t["kind"].text == "cell";
    const std::string statistic = t["statistic"].text;
    size_t line = at + 1 + static_cast<size_t>(t["column_classifiers"].number) + 1;
    // The cells are stored column by column. For 2 columns of 3 rows, column 1 and row 2 are at
    // index 1 * 3 + 2 = 5, the last one. Swapping the two would still stay in range and compare
    // the wrong cells.
    const auto cell = [&](size_t c, size_t r) -> const Json& {
      return t["cells"].items[c * rows + r];
    };
    // A row of a counts or percentage table takes one line, while a row of a CELL table takes one
    // line for each key: three for FMS, one for SUM, two otherwise. The order here is the order in
    // which the lines are printed.
    std::vector<std::string> keys;  // the lines of a row
    if (!cell_table) keys = {statistic == "count" ? "count" : statistic};
    else if (statistic == "FMS") keys = {"count", "mean", "SD"};
    else if (statistic == "SUM") keys = {"sum"};
    else keys = {"count", "sum"};
    const bool row_sums = t.has("row_sums");
    for (size_t r = 0; r < rows; ++r) {
      for (const std::string& key : keys) {
        ASSERT_LT(line, lines.size()) << name;
        // With row sums the line ends in one more number, which then stands at index columns,
        // after the cells.
        const auto printed = last_words(lines[line], columns + (row_sums ? 1 : 0));
        for (size_t c = 0; c < columns; ++c)
          expect_prints_as(cell(c, r)[key], printed[c],
                           name + " " + key + " row " + std::to_string(r));
        if (row_sums)
          expect_prints_as(t["row_sums"].items[r][key], printed[columns], name + " row sum");
        ++line;
      }
    }
    // The column sums take a single line whatever the number of keys in a row, so only the first
    // key is compared. If there are row sums as well, the last number of this line is the total of
    // the table.
    if (t.has("column_sums")) {
      ASSERT_LT(line, lines.size()) << name;
      const auto printed = last_words(lines[line], columns + (row_sums ? 1 : 0));
      for (size_t c = 0; c < columns; ++c)
        expect_prints_as(t["column_sums"].items[c][keys[0]], printed[c], name + " column sum");
      if (row_sums) expect_prints_as(t["total"][keys[0]], printed[columns], name + " total");
      ++line;
    }
    if (t.has("chi_square")) {
      ASSERT_LT(line, lines.size()) << name;
      // The three words are taken apart by their "=": the first is cut after it, the second is
      // compared whole as "df=" and the number, and the third loses the two characters "P=".
      const auto w = words(lines[line]);  // Chi_square=x df=d P=p
      ASSERT_EQ(w.size(), 3u) << lines[line];
      expect_prints_as(t["chi_square"], w[0].substr(w[0].find('=') + 1), name + " chi-square");
      EXPECT_EQ("df=" + t["df"].text, w[1]);
      expect_prints_as(t["P"], w[2].substr(2), name + " P");
    } else if (line < lines.size()) {  // the field is saved without its trailing empty lines
      // A table without the test in the document must not have a Chi_square line in the text
      // either.
      EXPECT_EQ(lines[line].find("Chi_square"), std::string::npos) << name;
    }
    // The search for the next heading starts here, below the values just compared.
    at = line;
  }
}

// One parameter of TableKinds: the specifications and the command to run on people(), and the
// kinds of tables that must come out of it.
struct KindCase {
  std::string name;
  std::vector<std::string> specs;
  std::string command;
  std::vector<std::string> tables;  // the kinds, in order
};
// The case as its test name reads, for the test's parameter line.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter interface, so that a TEST_P body has both run() and
// GetParam().
class TableKinds : public Tables, public ::testing::WithParamInterface<KindCase> {};

// Two string classes and the age limits 0, 30, 60 and 99, which make three classes: the ages 20,
// 45 and 70 of people() fall one into each. The middle class has no label on purpose of the data
// here: only "young" and "old" are named.
const std::vector<std::string> kSexByAge = {"VARIABLES=SEX,AGE", "SEX=/M(male),/F(female)",
                                            "AGE=0,30(young),60,99(old)"};

// Takes the list by value, so the shared constants such as kSexByAge are not changed by a test
// that adds to them.
std::vector<std::string> plus(std::vector<std::string> specs, const std::string& more) {
  specs.push_back(more);
  return specs;
}

TEST_P(TableKinds, StructuredValuesAreThePrintedOnesUnrounded) {
  const KindCase& c = GetParam();
  const std::string path = run(people(), c.specs, c.command, ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json document = parse_file(path);
  // The count is asserted first because the loop below indexes the document's list by the length
  // of the expected one.
  ASSERT_EQ(document["tables"].items.size(), c.tables.size());
  for (size_t i = 0; i < c.tables.size(); ++i)
    EXPECT_EQ(document["tables"].items[i]["kind"].text, c.tables[i]);
  // Must read the field of this same run, since the command prints its text tables into the field
  // that run() wrote.
  expect_same_as_text(document, field_lines());
}

// In these cases each percentage asked for adds a table after the counts, while CSUM and RSUM only
// add sums to tables, and CELL gives one table of kind cell. The command ending in ",2" sets two
// classifiers over the columns: SEX by AGE makes 6 columns, with the 3 classes of G as rows. The
// names must be unique and made of letters, digits or underscores, as the test framework requires
// of them.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, TableKinds,
    ::testing::Values(
        KindCase{"CountsAndEachPercentageWithBothSums",
                 plus(kSexByAge, "RESULTS=CSUM,RSUM,C%,R%,T%"),
                 "TAB D,END+2",
                 {"counts", "column_percent", "row_percent", "total_percent"}},
        KindCase{"ColumnSumsOnly",
                 plus(kSexByAge, "RESULTS=CSUM,T%"),
                 "TAB D,END+2",
                 {"counts", "total_percent"}},
        KindCase{"OneStringClassifierWithRowSums",
                 {"VARIABLES=G", "G=/A,/B(bee),/C", "RESULTS=RSUM,C%"},
                 "TAB D,END+2",
                 {"counts", "column_percent"}},
        KindCase{"ThreeClassifiersTwoOverTheColumns",
                 plus(plus(kSexByAge, "G=/A,/B,/C"), "RESULTS=CSUM,RSUM,R%"),
                 "TAB D,END+2,2",
                 {"counts", "row_percent"}},
        KindCase{"MeansAndSDs", plus(kSexByAge, "CELL=INCOME"), "TAB D,END+2", {"cell"}},
        KindCase{"SumsByMask", plus(kSexByAge, "CELL=INCOME,#####.#,SUM"), "TAB D,END+2", {"cell"}},
        KindCase{"CountsAndSums",
                 plus(kSexByAge, "CELL=INCOME,######.##,FSUM"),
                 "TAB D,END+2",
                 {"cell"}}),
    [](const ::testing::TestParamInfo<KindCase>& kind) { return kind.param.name; });

// ---- the statistics of two-way tables, against R ---------------------------

struct TwoWayCase {
  std::string name;
  // The inner vectors must all have the same length, because the test takes the number of rows
  // from the first.
  std::vector<std::vector<int>> counts;  // [column][row]
  // R: chisq.test(m, correct = FALSE)$expected and $stdres, m[row, column]
  std::vector<std::vector<double>> expected, residuals;  // [column][row]
  // For the symmetric case X^2 is 4 * (1 * 1 / 2) = 2 and n is 8, which gives sqrt(2 / 8) = 0.5.
  double cramers_v;                                      // sqrt(X^2 / (n (min(dim) - 1)))
  // How many cells have an expected count under 5. ThreeByTwo has one (15 * 9 / 35 = 3.857), so
  // its share is 1 / 6; in the symmetric case each expected count is 2, so all 4 cells count.
  int below_5;
  double fisher_p;  // fisher.test(m)$p.value; NAN: not 2 x 2
};
void PrintTo(const TwoWayCase& c, std::ostream* os) { *os << c.name; }

// NAME=0,1,...,n: the classes 1 to n.
std::string limits(const std::string& name, size_t n) {
  // The 0 is the lower limit of the first class, and each number after it ends a class:
  // limits("X", 2) is "X=0,1,2", which puts the value 1 in class 1 and 2 in class 2.
  std::string spec = name + "=0";
  for (size_t i = 1; i <= n; ++i) spec += "," + std::to_string(i);
  return spec;
}

class TwoWay : public Tables, public ::testing::WithParamInterface<TwoWayCase> {};

// Runs one table of counts through edhost and compares what the JSON adds to the text table
// (expected counts, standardized residuals, Cramér's V, Fisher's P) with the stored reference
// values to 1e-12.
TEST_P(TwoWay, AgreesWithR) {
  const TwoWayCase& c = GetParam();
  const std::string path =
      run(cases(c.counts),
          {"VARIABLES=X,Y", limits("X", c.counts.size()), limits("Y", c.counts[0].size())},
          "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json document = parse_file(path);
  ASSERT_EQ(document["tables"].items.size(), 1u);
  const Json& t = document["tables"].items[0];
  const size_t rows = c.counts[0].size();
  for (size_t col = 0; col < c.counts.size(); ++col)
    for (size_t r = 0; r < rows; ++r) {
      // The same column-by-column order as in expect_same_as_text(), and the same nesting as the
      // reference lists.
      const Json& cell = t["cells"].items[col * rows + r];
      EXPECT_NEAR(cell["expected"].number, c.expected[col][r], 1e-12) << col << "," << r;
      EXPECT_NEAR(cell["residual"].number, c.residuals[col][r], 1e-12) << col << "," << r;
    }
  EXPECT_NEAR(t["cramers_v"].number, c.cramers_v, 1e-12);
  EXPECT_EQ(t["expected_below_5"].number, c.below_5);
  EXPECT_NEAR(t["expected_below_5_share"].number,
              c.below_5 / static_cast<double>(rows * c.counts.size()), 1e-15);
  // NAN is tested with isnan because it compares unequal to everything, itself included. For a
  // table that is not 2 by 2 the key has to be absent, not null or 0.
  if (std::isnan(c.fisher_p)) EXPECT_FALSE(t.has("fisher_P"));
  else EXPECT_NEAR(t["fisher_P"].number, c.fisher_p, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    RReferences, TwoWay,
    ::testing::Values(TwoWayCase{"ThreeByTwo",
                                 {{5, 7, 3}, {4, 6, 10}},
                                 {{3.8571428571428572, 5.5714285714285712, 5.5714285714285712},
                                  {5.1428571428571432, 7.4285714285714288, 7.4285714285714288}},
                                 {{0.89315216940944475, 1.00985816816695606, -1.81774470270052046},
                                  {-0.8931521694094452, -1.0098581681669561, 1.8177447027005205}},
                                 0.30754982456001273,
                                 1,
                                 NAN},
                      TwoWayCase{"TwoByTwo",
                                 {{12, 5}, {3, 9}},
                                 {{8.7931034482758612, 8.2068965517241388},
                                  {6.2068965517241379, 5.7931034482758621}},
                                 {{2.4196759974784046, -2.4196759974784046},
                                  {-2.4196759974784041, 2.4196759974784041}},
                                 0.44932255263064758,
                                 0,
                                 0.025327687033676122},
                      TwoWayCase{"TwoByTwoSymmetric",
                                 {{3, 1}, {1, 3}},
                                 {{2, 2}, {2, 2}},
                                 {{1.4142135623730949, -1.4142135623730949},
                                  {-1.4142135623730949, 1.4142135623730949}},
                                 0.5,
                                 4,
                                 0.48571428571428582},
                      TwoWayCase{"TwoByTwoWithAnEmptyCell",
                                 {{0, 5}, {6, 1}},
                                 {{2.5, 2.5}, {3.5, 3.5}},
                                 {{-2.9277002188455996, 2.9277002188455996},
                                  {2.9277002188455996, -2.9277002188455996}},
                                 0.84515425472851657,
                                 4,
                                 0.015151515151515173}),
    [](const ::testing::TestParamInfo<TwoWayCase>& table) { return table.param.name; });

// UCBAdmissions, Admit by Gender, as four weighted observations.  R:
// chisq.test(margin.table(UCBAdmissions, c(1, 2)), correct = FALSE) gives the
// statistic 92.205280411527639 and P 7.8136003889946405e-22; the text line
// prints P=0.0000 as before.
TEST_F(Tables, PIsTheUpperTailItselfFarOutInTheTail) {
  // The rows stand for 4526 applicants through WEIGHT=FREQ. The weights are whole numbers, so the
  // counts are exact.
  const DataTable ucb{"ADMIT GENDER FREQ", {"1 1 1198", "2 1 1493", "1 2 557", "2 2 1278"}};
  const std::vector<std::string> specs = {"VARIABLES=GENDER,ADMIT", "WEIGHT=FREQ", "GENDER=0,1,2",
                                          "ADMIT=0,1,2"};
  const std::string json = run(ucb, specs, "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json doc = parse_file(json);
  const Json& t = doc["tables"].items[0];
  EXPECT_NEAR(t["chi_square"].number, 92.205280411527639, 1e-11);
  // The tolerance is relative, a 1e-12th of the value. An absolute 1e-12 would accept 0 as well,
  // which is what one minus the lower tail gives once P is below the precision of a double.
  EXPECT_NEAR(t["P"].number, 7.8136003889946405e-22, 1e-12 * 7.8136003889946405e-22);
  // The text line has to keep its four decimals although the JSON carries the full value; the line
  // is compared whole.
  bool text_line = false;
  for (const std::string& line : field_lines())
    text_line = text_line || line == "Chi_square=92.21 df=1 P=0.0000";
  EXPECT_TRUE(text_line) << read_file(field);
  const std::string csv = run(ucb, specs, "TAB D,END+2", ".csv");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = read_file(csv);
  // The two empty fields are GENDER and ADMIT, blank because P belongs to the whole table. The
  // searched text is 7 characters long, hence the at + 7 below, and the number runs from there to
  // the end of the line.
  const size_t at = text.find("D1,,,P,");
  ASSERT_NE(at, std::string::npos) << text;
  const double p = std::stod(text.substr(at + 7, text.find('\n', at) - at - 7));
  EXPECT_NEAR(p, 7.8136003889946405e-22, 1e-12 * 7.8136003889946405e-22);
}

// Weights that are not whole numbers: the counts truncate them as they are
// added (the text table), the structured forms carry each cell's exact sum
// beside its count, and edhost says so once per table.  Group 1's weights
// 0.4, 0.7 and 2.5 count 2 and sum to 3.6, group 2's 1.5 and 1.5 count 2
// and sum to 3; N is 4 (0, 0, 2, 3, 4), the weights sum to 6.6.
const DataTable kFractionalWeights{"G W", {"1 0.4", "1 0.7", "1 2.5", "2 1.5", "2 1.5"}};
const std::vector<std::string> kWeightedSpecs = {"VARIABLES=G", "G=0,1,2", "WEIGHT=W",
                                                 "RESULTS=CSUM,C%"};

// The exact line on standard error for a table of kFractionalWeights. N and the sum are written
// into it, so it fits that data only.
std::string weights_note(const std::string& table) {
  return "edhost: TABLE " + table +
         ": weights are not whole numbers; the counts are truncated as they are added (N=4, the "
         "weights sum to 6.6)\n";
}

TEST_F(Tables, WeightsThatAreNotWholeAreSaidAndSummedExactly) {
  const std::string json = run(kFractionalWeights, kWeightedSpecs, "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  // Standard error is compared as a whole, so any further message fails the test. There are two
  // notes because C% adds the table D2 to the counts in D1.
  EXPECT_EQ(result.err, weights_note("D1") + weights_note("D2"));
  const Json document = parse_file(json);
  ASSERT_EQ(document["tables"].items.size(), 2u);
  for (const Json& t : document["tables"].items) {
    EXPECT_EQ(t["N"].number, 4) << t["name"].text;
    EXPECT_NEAR(t["weights_sum"].number, 6.6, 1e-12);
    // The type is checked on its own since a missing or null entry could also read as false.
    EXPECT_EQ(t["weights_whole"].type, Json::Type::boolean);
    EXPECT_FALSE(t["weights_whole"].boolean);
    const auto& cells = t["cells"].items;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]["count"].number, 2);
    EXPECT_NEAR(cells[0]["weighted_count"].number, 3.6, 1e-12);
    EXPECT_EQ(cells[1]["count"].number, 2);
    EXPECT_NEAR(cells[1]["weighted_count"].number, 3.0, 1e-12);
  }
  const Json& counts = document["tables"].items[0];
  // The single column holds both groups, so its sum is 3.6 + 3 = 6.6, the exact sum of the weights
  // beside a count of 4.
  EXPECT_NEAR(counts["column_sums"].items[0]["weighted_count"].number, 6.6, 1e-12);
  const std::string csv = read_file(run(kFractionalWeights, kWeightedSpecs, "TAB D,END+2", ".csv"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(csv.find("D1,1,weighted_count,3.6"), std::string::npos) << csv;
  // The line end belongs to the search: without it 3 would also match a value such as 3.0000001,
  // which a sum with rounding error could give.
  EXPECT_NE(csv.find("D1,2,weighted_count,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("D1,,weights_sum,6.6"), std::string::npos) << csv;
  const std::string html =
      read_file(run(kFractionalWeights, kWeightedSpecs, "TAB D,END+2", ".html"));
  EXPECT_NE(html.find("weights 3.6"), std::string::npos);
  EXPECT_NE(html.find("Sum of the weights"), std::string::npos);
}

// The note needs no --tables; whole weights (or none) get none, and a CELL
// table with such weights gets it too.
TEST_F(Tables, WeightsNoteWithoutTheOptionAndOnlyForFractions) {
  std::string text = " DATA D\n " + kFractionalWeights.labels + "\n";
  for (const auto& row : kFractionalWeights.rows) text += " " + row + "\n";
  text += "\n VARIABLES=G G=0,1,2 WEIGHT=W\n TAB D,END+2\n";
  write_file(field, text);
  RunResult r = run_program({bin_path("edhost"), "run", field, "10", "--screen-off"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, weights_note("D1"));
  // The weights 2, 1 and 3 are whole, so standard error must stay empty even though WEIGHT is
  // used.
  run({"G W", {"1 2", "1 1", "2 3"}}, {"VARIABLES=G", "G=0,1,2", "WEIGHT=W"}, "TAB D,END+2",
      ".json");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  run(kFractionalWeights, {"VARIABLES=G", "G=0,1,2", "WEIGHT=W", "CELL=W"}, "TAB D,END+2", ".json");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, weights_note("D1"));
}

// R's airquality weighted by Wind, as R writes it: the counts truncate the
// weights as they are added (Month 5: 345), weighted_count is R's
// xtabs(Wind ~ Month) (360.3), and the note gives N and the sum of Wind.
TEST_F(Tables, AirqualityWeightedByWindAgreesWithRsXtabs) {
  // R writes its own data set to air.csv in the test's directory; tmk then turns that into the
  // data set AIR.TMK, which TAB finds through --data-dir.
  RunResult r = run_program({"/usr/bin/env", "Rscript", "-e",
                             "write.csv(airquality[, c('Month', 'Wind')], 'air.csv', "
                             "row.names = FALSE)"},
                            dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program({bin_path("tmk"), "import", "air.csv", "AIR.TMK"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Month=4(1)9 gives the limits 4 to 9 in steps of 1, thus five classes ending at 5, 6, 7, 8 and
  // 9, one for each month in the data.
  write_file(field, " VARIABLES=Month Month=4(1)9 WEIGHT=Wind\n TAB AIR,END+2\n");  // 4 to 9
  r = run_program({bin_path("edhost"), "run", field, "2", "--screen-off", "--data-dir", dir,
                   "--tables", dir + "/air-tables.csv"},
                  dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "edhost: TABLE AIR1: weights are not whole numbers; the counts are truncated as they "
            "are added (N=1450, the weights sum to 1523.5)\n");
  // The filter on Month 5 to 9 leaves the records of single classes and drops those of the whole
  // table, where Month is blank. The weighted counts are compared with xtabs in the order of the
  // file, so the classes must be written in ascending order.
  r = run_program(
      {"/usr/bin/env", "Rscript", "-e",
       "d <- read.csv('air-tables.csv', comment.char = '#'); k <- d[d$Month %in% 5:9, ]; "
       "w <- setNames(k$value[k$statistic == 'weighted_count'], k$Month[k$statistic == 'count']); "
       "n <- k$value[k$statistic == 'count']; x <- xtabs(Wind ~ Month, airquality); "
       "ok <- max(abs(w - as.vector(x))) < 1e-9 && n[1] == 345 && "
       "abs(d$value[d$statistic == 'weights_sum'] - sum(airquality$Wind)) < 1e-9; "
       "cat(if (ok) 'same' else 'different', '\\n')"},
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // R's cat puts a blank between its arguments, so the line end follows a blank.
  EXPECT_EQ(r.out, "same \n");
}

// A value wider than the mask of CELL prints into the column before it (the
// table stays as it is printed); edhost names the table and the mask.
TEST_F(Tables, AValueWiderThanItsMaskGetsAHint) {
  // Group 1 sums to 600000 + 500000 = 1100000, seven digits for a mask of six places; group 2 sums
  // to 42 and fits.
  const DataTable d{"G C", {"1 600000", "1 500000", "2 12", "2 30"}};
  const std::string json =
      run(d, {"VARIABLES=G", "G=0,1,2", "CELL=C,######,SUM"}, "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "edhost: TABLE D1: the value 1100000 is wider than the mask ###### and runs into the "
            "column before it; a mask of 7 characters or more in CELL keeps it apart\n");
  const Json doc = parse_file(json);
  const Json& t = doc["tables"].items[0];
  EXPECT_EQ(t["mask"].text, "######");
  EXPECT_EQ(t["wider_than_mask"].text, "1100000");
  // The value must appear in the text unshortened, directly after the word Sum with a single blank
  // between them.
  bool glued = false;
  for (const std::string& line : field_lines())
    glued = glued || line.find("Sum 1100000") != std::string::npos;
  EXPECT_TRUE(glued) << read_file(field);
  // The same data with a mask one place wider must give no hint, which confirms the width that the
  // hint recommends.
  run(d, {"VARIABLES=G", "G=0,1,2", "CELL=C,#######,SUM"}, "TAB D,END+2", ".json");
  EXPECT_EQ(result.err, "");
}

// ---- CSV, read back --------------------------------------------------------

// A CSV record's fields (quotes as CSV has them).
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    // This test must come before the one for a single quote: a doubled quote inside a quoted field
    // is one literal quote, and the second of the pair is skipped. Otherwise the pair would close
    // and reopen the field and the quote would be lost.
    if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
    else if (ch == '"') quoted = !quoted;
    else if (ch == ',' && !quoted) out.emplace_back();
    else out.back() += ch;
  }
  return out;
}

// The JSON and the CSV come from two runs on the same input. Each value of the JSON is looked up
// in the CSV by table, classes and statistic, and compared as text, so that both forms must write
// the same digits.
TEST_F(Tables, CsvHoldsEveryValueOfTheJsonInLongForm) {
  const auto specs = plus(kSexByAge, "RESULTS=CSUM,RSUM,C%");
  const std::string json = run(people(), specs, "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json document = parse_file(json);
  const std::string csv = run(people(), specs, "TAB D,END+2", ".csv");
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream in(read_file(csv));
  std::string line;
  // Skips the comment lines at the head. The loop ends with the first other line still in the
  // variable, which is the line of column names checked next.
  while (std::getline(in, line) && line.rfind("# ", 0) == 0) {
  }
  EXPECT_EQ(line, "line,table,SEX,AGE,statistic,value");
  std::vector<std::vector<std::string>> records;
  while (std::getline(in, line)) records.push_back(csv_fields(line));
  // The first field of a record is the line of the command in the field, computed as in run(): 37
  // + 4 + 4 = 45.
  const std::string command_line = std::to_string(people().rows.size() + specs.size() + 4);
  // Gives the value of the first record that matches in all five fields. "(none)" marks a record
  // that is not there, which an empty string could not tell from an empty value.
  const auto find = [&](const std::string& table, const std::string& sex, const std::string& age,
                        const std::string& statistic) -> std::string {
    for (const auto& f : records)
      if (f.size() == 6 && f[0] == command_line && f[1] == table && f[2] == sex && f[3] == age &&
          f[4] == statistic)
        return f[5];
    return "(none)";
  };
  size_t values = 0;
  for (const Json& t : document["tables"].items) {
    for (const char* part : {"cells", "row_sums", "column_sums"})
      for (const Json& entry : t[part].items)
        for (const auto& [key, v] : entry.members) {
          // The classes are the key of the entry and not a statistic, so they have no record of
          // their own.
          if (key == "classes") continue;
          const auto& classes = entry["classes"].items;
          EXPECT_EQ(find(t["name"].text, classes[0].text, classes[1].text, key), v.text)
              << t["name"].text << " " << key;
          ++values;
        }
    // Statistics of the whole table have both class fields blank. The pairs give the JSON key and
    // the CSV name, which differ for N_missing and N(missing).
    for (const auto& [key, statistic] :
         std::vector<std::pair<std::string, std::string>>{{"N", "N"},
                                                          {"N_missing", "N(missing)"},
                                                          {"chi_square", "chi_square"},
                                                          {"df", "df"},
                                                          {"P", "P"},
                                                          {"cramers_v", "cramers_v"},
                                                          {"expected_below_5", "expected_below_5"}})
      if (t.has(key)) {
        EXPECT_EQ(find(t["name"].text, "", "", statistic), t[key].text) << key;
      }
  }
  // Guards against a test that passes because the loops found nothing to compare.
  EXPECT_GT(values, 30u);
  EXPECT_EQ(find("D1", "", "", "total"), "(none)");
  // The grand total is written under the name count with both classes blank, not under a name of
  // its own. It is 35, since the two observations without an AGE are in no cell.
  EXPECT_EQ(find("D1", "", "", "count"), "35");  // the corner of the sums
}

TEST_F(Tables, RReadsTheCsvAndFindsItsOwnTest) {
  NEED_PEER("R", "/usr/bin/env", "Rscript", "-e", "1");
  // Numbered classes without labels, so R reads X and Y as numbers and the blank fields as NA; the
  // script drops those records with is.na.
  const std::string csv = run(cases({{5, 7, 3}, {4, 6, 10}}),
                              {"VARIABLES=X,Y", "X=0,1,2", "Y=0,1,2,3"}, "TAB D,END+2", ".csv");
  ASSERT_EQ(result.status, 0) << result.err;
  // R rebuilds the table of counts from the CSV and compares its own test
  // with the values the CSV holds.
  const RunResult r = run_program(
      {"/usr/bin/env", "Rscript", "-e",
       "d <- read.csv('tables.csv', comment.char = '#'); k <- d[d$statistic == 'count' & "
       "!is.na(d$X) & !is.na(d$Y), ]; "
       "m <- xtabs(value ~ Y + X, k); t <- suppressWarnings(chisq.test(m, correct = FALSE)); "
       "e <- d[d$statistic == 'expected', ]; s <- d[d$statistic == 'residual', ]; "
       "p <- d$value[d$statistic == 'P']; x <- d$value[d$statistic == 'chi_square']; "
       "ok <- max(abs(xtabs(value ~ Y + X, e) - t$expected)) < 1e-12 && "
       "max(abs(xtabs(value ~ Y + X, s) - t$stdres)) < 1e-12 && abs(x - t$statistic) < 1e-12 && "
       "abs(p - t$p.value) <= 1e-12 * t$p.value; cat(if (ok) 'same' else 'different', '\\n')"},
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The script accepts 1e-12 of absolute difference for the expected counts, the residuals and the
  // statistic, and a relative 1e-12 for P. It prints "different" rather than fail, so this line is
  // where a mismatch shows.
  EXPECT_EQ(r.out, "same \n");
}

TEST_F(Tables, PandasReadsTheCsvWhereInstalled) {
  NEED_PEER("pandas", "/usr/bin/python3", "-c", "import pandas");
  // No CSUM or RSUM here: the records of sums are also called count and would add to the 35 that
  // the script sums up.
  const std::string csv = run(people(), plus(kSexByAge, "RESULTS=C%"), "TAB D,END+2", ".csv");
  ASSERT_EQ(result.status, 0) << result.err;
  const RunResult r = run_program({"/usr/bin/python3", "-c",
                                   "import pandas; d = pandas.read_csv('tables.csv', comment='#'); "
                                   "c = d[(d.table == 'D1') & (d.statistic == 'count')]; "
                                   "print(int(c.value.sum()), len(d.columns))"},
                                  dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // 35 observations in the cells, and the 6 columns line, table, SEX, AGE, statistic and value.
  EXPECT_EQ(r.out, "35 6\n");
}

// ---- the workbook ------------------------------------------------------------

TEST_F(Tables, WorkbookHoldsNumbersOneSheetPerTable) {
  NEED_PEER("openpyxl", "/usr/bin/python3", "-c", "import openpyxl");
  const std::string book =
      run(people(), plus(kSexByAge, "RESULTS=CSUM,RSUM,C%"), "TAB D,END+2", ".xlsx");
  ASSERT_EQ(result.status, 0) << result.err;
  // each sheet's cells, one per line: row, column, type, value
  const RunResult r = run_program({"/usr/bin/python3", "-c",
                                   "import openpyxl\n"
                                   "b = openpyxl.load_workbook('tables.xlsx')\n"
                                   "print(' '.join(b.sheetnames))\n"
                                   "for s in b:\n"
                                   "  for row in s.iter_rows():\n"
                                   "    for c in row:\n"
                                   "      if c.value is not None: print(s.title, c.row, c.column, "
                                   "type(c.value).__name__, repr(c.value))\n"},
                                  dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string names;
  // The first line holds the sheet names; the lines after it are cells, such as "D1 4 2 int 5" for
  // sheet, row, column, type and value.
  std::getline(in, names);
  EXPECT_EQ(names, "About D1 D2");
  std::vector<std::string> cells;
  for (std::string l; std::getline(in, l);) cells.push_back(l);
  const auto has = [&](const std::string& cell) {
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
  };
  // the counts stand where the text table has them: M under SEX, F beside it
  EXPECT_TRUE(has("D1 1 1 str 'TABLE D1 A,B,FCR   N=37 N(missing)=2'"));
  EXPECT_TRUE(has("D1 2 2 str 'male'"));
  EXPECT_TRUE(has("D1 4 1 str 'young'"));
  // Rows 4 to 6 are the age classes, columns 2 and 3 the sexes: 5 young men in row 4, 10 old women
  // in row 6. The row sum of the young is 5 + 4 = 9 in column 4, and row 7 holds the column sums.
  EXPECT_TRUE(has("D1 4 2 int 5"));
  EXPECT_TRUE(has("D1 6 3 int 10"));
  EXPECT_TRUE(has("D1 4 4 int 9"));   // row sum
  EXPECT_TRUE(has("D1 7 4 int 35"));  // the corner
  EXPECT_TRUE(has("D1 9 1 str 'N'"));
  EXPECT_TRUE(has("D1 9 2 int 37"));
  EXPECT_TRUE(has("D1 10 2 int 2"));  // N(missing)
  EXPECT_TRUE(has("D1 13 1 str 'P'"));
  bool p_is_number = false;
  // Compared by its first digits, as the cell holds P at full precision. For this table P is about
  // 0.191.
  for (const auto& c : cells) p_is_number = p_is_number || c.rfind("D1 13 2 float 0.191", 0) == 0;
  EXPECT_TRUE(p_is_number) << r.out;
  bool percent = false;
  // 5 of the 15 men are young: 33.33 percent, stored as a percentage and not as the fraction
  // 0.3333.
  for (const auto& c : cells) percent = percent || c.rfind("D2 4 2 float 33.33", 0) == 0;
  EXPECT_TRUE(percent) << r.out;
}

// ---- the HTML report ----------------------------------------------------------

TEST_F(Tables, ReportIsOnePageWithNothingFromElsewhere) {
  const std::string page = run(people(), plus(kSexByAge, "RESULTS=C%"), "TAB D,END+2", ".html");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string html = read_file(page);
  // Each of these would let the page run a script or load something from another place. The report
  // has to be readable as a single file.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  size_t charts = 0;
  for (size_t at = 0; (at = html.find("<svg class=\"chart\"", at)) != std::string::npos; ++at)
    ++charts;
  // One chart for the counts and one for the column percentages.
  EXPECT_EQ(charts, 2u);
  EXPECT_NE(html.find("Cram&eacute;r's V"), std::string::npos);
  EXPECT_NE(html.find("<text"), std::string::npos);
  EXPECT_NE(html.find(">male</text>"), std::string::npos);   // the legend
  EXPECT_NE(html.find(">young</text>"), std::string::npos);  // the x axis
}

TEST_F(Tables, ReportMarksCellsBeyondTheResidualBounds) {
  const std::string page = run(cases({{12, 5}, {3, 9}}), {"VARIABLES=X,Y", "X=0,1,2", "Y=0,1,2"},
                               "TAB D,END+2", ".html");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string html = read_file(page);
  // All four residuals of this table have the same size, about 2.42, two positive and two
  // negative. So each of the four cells is marked, two in each direction.
  size_t above = 0, below = 0;
  for (size_t at = 0; (at = html.find("class=\"above\"", at)) != std::string::npos; ++at) ++above;
  for (size_t at = 0; (at = html.find("class=\"below\"", at)) != std::string::npos; ++at) ++below;
  EXPECT_EQ(above, 2u);  // residuals +-2.42
  EXPECT_EQ(below, 2u);
  // The P of the TwoByTwo reference case, 0.025327..., shown with four decimals.
  EXPECT_NE(html.find("Fisher's exact P (two-sided)</dt><dd>0.0253"), std::string::npos);
}

TEST_F(Tables, ChromiumDrawsOneChartPerTable) {
  NEED_PEER("chromium", "/usr/bin/env", "chromium", "--version");
  const std::string page =
      run(people(), plus(kSexByAge, "RESULTS=CSUM,RSUM,C%,T%"), "TAB D,END+2", ".html");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string profile = dir + "/profile";
  // The timeout ends a browser that hangs after 90 seconds. The profile lies in the test's
  // directory, so that it is apart from any other profile and removed with the directory.
  const std::vector<std::string> chromium = {
      "/usr/bin/timeout",          "90", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
      "--user-data-dir=" + profile};
  // the page as Chromium built it: the charts it holds, with their bars
  std::vector<std::string> dump = chromium;
  dump.insert(dump.end(), {"--dump-dom", "file://" + page});
  const RunResult dom = run_program(dump, dir);
  ASSERT_EQ(dom.status, 0) << dom.err;
  size_t charts = 0, bars = 0;
  for (size_t at = 0; (at = dom.out.find("<svg class=\"chart\"", at)) != std::string::npos; ++at)
    ++charts;
  for (size_t at = 0; (at = dom.out.find("<rect", at)) != std::string::npos; ++at) ++bars;
  // Three tables: the counts, C% and T%. Each has at least a bar for each of its 2 * 3 = 6 cells;
  // the page may hold other rectangles, so the bars have a lower bound only.
  EXPECT_EQ(charts, 3u);
  EXPECT_GE(bars, 3u * 6u);
  // a screenshot of it, kept in the build tree
  std::filesystem::create_directories("artefacts");
  // The path is made absolute because Chromium runs in dir while artefacts lies under the
  // directory of the test itself.
  const std::string shot = std::filesystem::absolute("artefacts/tables-report.png").string();
  // Removes the picture of an earlier run, which would otherwise pass the checks below if Chromium
  // wrote none.
  std::filesystem::remove(shot);
  std::vector<std::string> screenshot = chromium;
  screenshot.insert(screenshot.end(), {"--screenshot=" + shot, "--window-size=1200,2400",
                                       "--hide-scrollbars", "file://" + page});
  const RunResult png = run_program(screenshot, dir);
  ASSERT_EQ(png.status, 0) << png.err;
  const std::string image = read_file(shot);
  ASSERT_GT(image.size(), 1000u);
  // A PNG file has these three letters as its bytes 1 to 3, after one byte that is not ASCII.
  EXPECT_EQ(image.substr(1, 3), "PNG");
}

// ---- tables as a module hands them over ----------------------------------------

// A one-way table of counts named name, one class per label (JSON strings,
// escapes allowed), as a module writes it.
std::string handed_table(const std::string& name, const std::vector<std::string>& labels) {
  std::string list, cells;
  for (const std::string& l : labels) {
    list += (list.empty() ? "\"" : ",\"") + l + "\"";
    cells += std::string(cells.empty() ? "" : ",") + "{\"classes\":[\"" + l + "\"],\"count\":1}";
  }
  return "{\"name\":\"" + name +
         "\",\"kind\":\"counts\",\"code\":\"F\",\"N\":1,\"N_missing\":0,\"statistic\":\"count\","
         "\"column_classifiers\":1,\"classifiers\":[{\"name\":\"V\",\"kind\":\"string\","
         "\"spans\":\"columns\",\"labels\":[" +
         list + "]}],\"cells\":[" + cells + "]}";
}

// Runs edhost on a module of the test's own that hands over the tables
// (one JSON object each) and ends; --tables dir/tables.EXT.
RunResult run_handing_over(const std::string& dir, const std::vector<std::string>& tables,
                           const std::string& extension) {
  // edhost is copied beside a script named hand, so that the command HAND in the field runs that
  // script as its module. Overwriting lets a test call this again in the same directory.
  std::filesystem::copy_file(bin_path("edhost"), dir + "/edhost",
                             std::filesystem::copy_options::overwrite_existing);
  std::string lines;
  // One JSON object to a line, so a table's text must not contain a line break of its own.
  for (const std::string& t : tables) lines += t + "\n";
  write_file(dir + "/handed.jsonl", lines);
  // The script finds handed.jsonl through its own path: ${0%/hand} cuts the name off and leaves
  // the directory. It copies the lines to the file that edhost names in TABSTAT_TABLES, which is
  // how a module passes its tables on.
  write_file(dir + "/hand", "#!/bin/sh\ncat \"${0%/hand}/handed.jsonl\" >\"$TABSTAT_TABLES\"\n");
  ::chmod((dir + "/hand").c_str(), 0755);
  write_file(dir + "/field.txt", " HAND\n");
  return run_program({dir + "/edhost", "run", "field.txt", "1", "--screen-off", "--tables",
                      dir + "/tables" + extension},
                     dir);
}

// A CSV text cell that a spreadsheet would evaluate as a formula (=, +, @, a
// tab or a CR first, or - not followed by a digit) is written after a ', so
// that it stays the text it is; numbers and other texts stay as they are.
TEST_F(Tables, CsvCellsThatASpreadsheetWouldEvaluateStayTexts) {
  // Pairs of the label in JSON form and the cell expected in the CSV. "\\r=1" is a carriage return
  // followed by =1, so its cell gets the apostrophe and is quoted as well. -5 and -0.5 stay bare
  // because a digit follows the minus, 5=5 because the sign is not first.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"=2*21", "'=2*21"},
      {"=A1&A2", "'=A1&A2"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\\tx", "'\tx"},
      {"\\r=1", "\"'\r=1\""},
      {"-x", "'-x"},
      {"-", "'-"},
      {"-5", "-5"},
      {"-0.5", "-0.5"},
      {"5=5", "5=5"},
      {"plain", "plain"},
  };
  std::vector<std::string> written;
  for (const auto& l : labels) written.push_back(l.first);
  // The table's name starts with = too, so the table column is covered by the same run.
  RunResult r = run_handing_over(dir, {handed_table("=T1", written)}, ".csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = read_file(dir + "/tables.csv");
  EXPECT_NE(csv.find("\nline,table,V,statistic,value\n"), std::string::npos) << csv;
  for (const auto& [label, cell] : labels)
    EXPECT_NE(csv.find("\n1,'=T1," + cell + ",count,1\n"), std::string::npos) << label << "\n" << csv;
  EXPECT_NE(csv.find("\n1,'=T1,,N,1\n"), std::string::npos) << csv;
  // No field may begin with the bare name, in whatever record.
  EXPECT_EQ(csv.find(",=T1"), std::string::npos) << csv;
}

// A table name that a sheet cannot take (the data name 'D gives 'D1) is put
// on a sheet of a legal name, said on standard error; the book opens with a
// sheet per table.
TEST_F(Tables, SheetNamesAreMadeLegalAndSaid) {
  NEED_PEER("openpyxl", "/usr/bin/python3", "-c", "import openpyxl");
  write_file(field, " DATA 'D\n X\n 1\n 2\n\n VARIABLES=X X=1,1,2\n TAB 'D,END+2\n");
  result = run_program({bin_path("edhost"), "run", field, "7", "--screen-off", "--tables",
                        dir + "/tables.xlsx"},
                       dir);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("edhost: note: the table 'D1 is on the sheet _D1 ("),
            std::string::npos)
      << result.err;
  const std::string sheets = "import openpyxl\n"
                             "print('|'.join(openpyxl.load_workbook('tables.xlsx').sheetnames))\n";
  RunResult r = run_program({"/usr/bin/python3", "-c", sheets}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "About|_D1\n");

  // A directory of its own, because run_handing_over() writes its script, field and tables under
  // fixed names and the first workbook is already in dir.
  const std::string hand = dir + "/hand";
  std::filesystem::create_directory(hand);
  // Each name with the sheet it must get: forbidden characters become underscores, the reserved
  // History gets one added, and names are cut at 31 characters. The accented name shows that
  // characters are counted and not bytes: only its final 1 is dropped. D1 clashes with d1, since
  // sheet names ignore case, and gets "~2". The order matters: the first of two clashing names
  // keeps its own.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"D'", "D_"},
      {"A[1]:*?/\\\\x", "A_1______x"},
      {"History", "History_"},
      {"NAME_OF_MORE_THAN_THIRTY_ONE_CHARACTERS", "NAME_OF_MORE_THAN_THIRTY_ONE_CH"},
      {"d1", "d1"},
      {"D1", "D1~2"},
      {"JOS\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9"
       "\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9\\u00c9"
       "\\u00c9\\u00c9\\u00c91",
       "JOS\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9"
       "\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9"},
      {"\\u001b[31mRED", "\xe2\x90\x9b_31mRED"},  // ESC shown as its picture
  };
  std::vector<std::string> tables;
  std::string expected;
  for (const auto& [name, sheet] : names) {
    tables.push_back(handed_table(name, {"a"}));
    // The sheets must come in the order in which the tables were handed over, joined by the same
    // "|" as in the script's output.
    expected += (expected.empty() ? "" : "|") + sheet;
  }
  r = run_handing_over(hand, tables, ".xlsx");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("worksheet"), std::string::npos) << r.err;  // no word of the library's
  for (const char* said : {"the table D' is on the sheet D_ (", "the table D1 is on the sheet D1~2",
                           "the table History is on the sheet History_"})
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  // d1 kept its name, so there must be nothing said about it. The search is case-sensitive and
  // does not hit the note on D1.
  EXPECT_EQ(r.err.find("the table d1 "), std::string::npos) << r.err;
  r = run_program({"/usr/bin/python3", "-c", sheets}, hand);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "About|" + expected + "\n");
}

// Control characters that a module hands over (ESC, BEL, DEL, a C1 control)
// reach no form as they are: the CSV, the HTML and the workbook show their
// pictures (ESC as U+241B), the JSON its \u escapes.
TEST_F(Tables, ControlCharactersAreEscapedInEveryForm) {
  // The name and the labels all carry a control character, one of each sort, as JSON escapes.
  const std::string table =
      handed_table("T\\u001b1", {"\\u001b[2J", "\\u0007bell", "x\\u007f", "\\u009b31m"});
  for (const char* extension : {".csv", ".json", ".html", ".xlsx"}) {
    // A directory for each form, so that the files of one run cannot be taken for those of
    // another.
    const std::string at = dir + "/" + extension + ".d";
    std::filesystem::create_directory(at);
    RunResult r = run_handing_over(at, {table}, extension);
    ASSERT_EQ(r.status, 0) << extension << ": " << r.err;
    // The messages go to a terminal, where a raw ESC could start a control sequence.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    std::string bytes = read_file(at + "/tables" + std::string(extension));
    if (std::string(extension) == ".xlsx") {  // the sheets' XML
      // Without Python the workbook cannot be unpacked, and only its byte checks are skipped; the
      // run itself has been checked above.
      if (!peer_present("python3", {"/usr/bin/python3", "-c", "import zipfile"})) continue;
      // A workbook is a compressed zip archive, so a search in its raw bytes would say nothing
      // about the text. The script writes all the unpacked parts one after another.
      RunResult x = run_program({"/usr/bin/python3", "-c",
                                 "import sys, zipfile\n"
                                 "z = zipfile.ZipFile('tables.xlsx')\n"
                                 "for n in z.namelist(): sys.stdout.buffer.write(z.read(n))\n"},
                                at);
      ASSERT_EQ(x.status, 0) << x.err;
      bytes = x.out;
    }
    // The last of these is the UTF-8 form of U+009B, the C1 control; the others are single bytes.
    for (const char* raw : {"\x1b", "\x07", "\x7f", "\xc2\x9b"})
      EXPECT_EQ(bytes.find(raw), std::string::npos) << extension << ": " << bytes;
    if (std::string(extension) == ".json") {
      EXPECT_NE(bytes.find("\"\\u001b[2J\""), std::string::npos) << bytes;
    } else {
      // U+2400 and the characters after it are the pictures of the control characters: ESC is
      // U+241B, BEL U+2407 and DEL U+2421. The C1 control has no picture and becomes U+FFFD.
      EXPECT_NE(bytes.find("\xe2\x90\x9b[2J"), std::string::npos) << extension << ": " << bytes;
      // The literal is split because a hexadecimal escape takes as many hex digits as follow, and
      // the b and e of "bell" are such digits. The same holds for "31m" below.
      EXPECT_NE(bytes.find("\xe2\x90\x87" "bell"), std::string::npos) << extension;
      EXPECT_NE(bytes.find("x\xe2\x90\xa1"), std::string::npos) << extension;
      EXPECT_NE(bytes.find("\xef\xbf\xbd" "31m"), std::string::npos) << extension;
    }
  }
}

// The CELL variable's name is the name, without the blanks that pad it to
// 8 characters in the data set: in the JSON, and so in the HTML report.
TEST_F(Tables, TheCellVariablesNameIsUnpadded) {
  const std::string json = run(people(), plus(kSexByAge, "CELL=INCOME"), "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json document = parse_file(json);
  ASSERT_FALSE(document["tables"].items.empty());
  const Json& t = document["tables"].items[0];
  EXPECT_EQ(t["variable"].text, "INCOME");
  for (const Json& c : t["classifiers"].items) EXPECT_EQ(c["name"].text.find(' '), std::string::npos);
  const std::string html = run(people(), plus(kSexByAge, "CELL=INCOME"), "TAB D,END+2", ".html");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string page = read_file(html);
  EXPECT_NE(page.find("INCOME"), std::string::npos);
  // A padded name would show up as INCOME followed by a blank, so that text may stand nowhere in
  // the page.
  EXPECT_EQ(page.find("INCOME "), std::string::npos);
}

// ---- what a report says of itself ---------------------------------------------

// people() with a weight W (1, 2 or 3) after its columns.
DataTable weighted_people() {
  DataTable d = people();
  d.labels += " W";
  // The weights run 1, 2, 3, 1, ... down the rows. They are whole numbers, so these runs give no
  // note about truncated counts.
  for (size_t i = 0; i < d.rows.size(); ++i) d.rows[i] += " " + std::to_string(1 + i % 3);
  return d;
}

// A weighted and selected table for the tests on what a report says of itself. The first class of
// SEX has no label, in contrast to kSexByAge.
const std::vector<std::string> kWeightedSelected = {"VARIABLES=SEX,AGE", "SEX=/M,/F(female)",
                                                    "AGE=0,30(young),60,99(old)", "WEIGHT=W",
                                                    "IND=AGE,20,60"};

TEST_F(Tables, JsonSaysWhatWasRunOnWhat) {
  const std::string path = run(weighted_people(), kWeightedSelected, "TAB D,END+2", ".json");
  ASSERT_EQ(result.status, 0) << result.err;
  const Json document = parse_file(path);
  const Json& about = document["about"];
  EXPECT_EQ(about["title"].text, "field.txt: D");
  EXPECT_EQ(about["field"].text, std::filesystem::absolute(field).lexically_normal().string());
  EXPECT_EQ(about["program"].text.rfind("edhost (tabstat) ", 0), 0u) << about["program"].text;
  // Only the length is checked, as the time changes with each run: 19 characters of date and time
  // and 6 of offset, such as +00:00.
  EXPECT_EQ(about["created"].text.size(), 25u) << about["created"].text;  // with its offset
  ASSERT_EQ(about["commands"].items.size(), 1u);
  const Json& command = about["commands"].items[0];
  EXPECT_EQ(command["line"].text, std::to_string(weighted_people().rows.size() + 5 + 4));
  EXPECT_EQ(command["command"].text, "TAB D,END+2");
  EXPECT_EQ(command["outcome"].text, "status 0");
  ASSERT_EQ(command["tables"].items.size(), 1u);
  const Json& t = document["tables"].items[0];
  EXPECT_EQ(t["data"]["name"].text, "D");
  EXPECT_EQ(t["data"]["kind"].text, "edit table");
  EXPECT_EQ(t["data"]["observations"].text, std::to_string(weighted_people().rows.size()));
  const Json& specs = t["specifications"];
  std::vector<std::string> read;
  for (const auto& [name, value] : specs.members) read.push_back(name + "=" + value.text);
  // Joined back to NAME=value, the specifications must be the ones given, in the same order and
  // with their text unchanged, labels included.
  EXPECT_EQ(read, kWeightedSelected);
  EXPECT_EQ(t["weight"].text, "W");
  EXPECT_TRUE(t["selected"].boolean);
  // a class without a label is shown by its text, without the slash
  EXPECT_EQ(t["classifiers"].items[0]["labels"].items[0].text, "M");
  EXPECT_EQ(t["cells"].items[0]["classes"].items[0].text, "M");
  // the unweighted, unselected table says so too
  const Json plain = parse_file(run(people(), kSexByAge, "TAB D,END+2", ".json"));
  // Without WEIGHT the key is left out, whereas selected is always there and false.
  EXPECT_FALSE(plain["tables"].items[0].has("weight"));
  EXPECT_FALSE(plain["tables"].items[0]["selected"].boolean);
}

TEST_F(Tables, CsvHeadIsCommentsThatRAndPandasSkip) {
  // a label with "#" in it stays whole: the field is quoted
  std::vector<std::string> specs = kWeightedSelected;
  // Unquoted, the "#" would start a comment for both readers and cut the record off after "no".
  specs[1] = "SEX=/M(no#1),/F";
  const std::string csv = run(weighted_people(), specs, "TAB D,END+2", ".csv");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = read_file(csv);
  // The head must name the field, the data set with its size, and each specification in effect,
  // every one on a comment line. The line ends in the searched texts make sure that nothing
  // follows.
  for (const std::string& comment :
       {std::string("# Tables of field.txt: D\n"),
        "#   data: D (edit table in the field, " + std::to_string(weighted_people().rows.size()) +
            " observations)\n",
        std::string("#   WEIGHT=W\n"), std::string("#   IND=AGE,20,60\n"),
        std::string("#   weighted by W; selected by IND=AGE,20,60\n")})
    EXPECT_NE(text.find(comment), std::string::npos) << comment << text;
  EXPECT_NE(text.find(": TAB D,END+2 (status 0)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",\"no#1\",young,count,"), std::string::npos) << text;
  // both read the same records, and the same sum of the counts
  const RunResult r =
      run_program({"/usr/bin/env", "Rscript", "-e",
                   "d <- read.csv('tables.csv', comment.char = '#'); "
                   "k <- d[d$statistic == 'count' & !is.na(d$AGE) & d$SEX != '', ]; "
                   "cat(nrow(d), sum(k$value), paste(unique(k$SEX), collapse = '|'), '\\n')"},
                  dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The empty last argument of print gives the blank before the line end that R's cat also writes,
  // so the two outputs can be compared as they are. keep_default_na=False keeps blank fields as
  // empty strings for the filter.
  const RunResult p = run_program(
      {"/usr/bin/python3", "-c",
       "import pandas; d = pandas.read_csv('tables.csv', comment='#', keep_default_na=False); "
       "k = d[(d.statistic == 'count') & (d.AGE != '') & (d.SEX != '')]; "
       "print(len(d), int(k.value.sum()), '|'.join(k.SEX.unique()), '')"},
      dir);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(r.out, p.out);
  // Beyond agreeing with each other, both must have read the label whole, "no#1" and not "no".
  EXPECT_NE(r.out.find(" no#1|F \n"), std::string::npos) << r.out;
}

// The mean words of a CELL table's text lines, in the order printed.
std::vector<std::string> printed_values(const std::vector<std::string>& lines,
                                        const std::string& marker) {
  // Collects every word that follows the marker on its line, so "Mean" gives the means of all the
  // columns, row after row.
  std::vector<std::string> values;
  for (const std::string& line : lines) {
    if (line.rfind("TABLE ", 0) == 0) continue;  // "Mean and SD of"
    const auto w = words(line);
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i] == marker)
        for (size_t k = i + 1; k < w.size(); ++k) values.push_back(w[k]);
  }
  return values;
}

TEST_F(Tables, HtmlShowsTheValuesAsTheTextTableDoes) {
  // Once with a mask and once without: the HTML has to follow the decimals of the text table in
  // both cases.
  for (const std::string cell : {"CELL=INCOME,#####.##", "CELL=INCOME"}) {
    const std::string page = run(people(), plus(kSexByAge, cell), "TAB D,END+2", ".html");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string html = read_file(page);
    const auto means = printed_values(field_lines(), "Mean");
    const auto sds = printed_values(field_lines(), "SD");
    // Two sexes by three age classes. The fixed number keeps the loops below from passing on an
    // empty list.
    ASSERT_EQ(means.size(), 6u) << cell;
    for (const std::string& mean : means) {
      // The <br> right after the number makes sure that no further digits follow; in the same way
      // the SD must be followed by the end of the cell.
      EXPECT_NE(html.find("mean " + mean + "<br>"), std::string::npos) << cell << " " << mean;
    }
    for (const std::string& sd : sds)
      EXPECT_NE(html.find("SD " + sd + "</td>"), std::string::npos) << sd;
  }
}

TEST_F(Tables, WorkbookHasAnAboutSheetAndTheMasksNumberFormats) {
  const std::string book = run(weighted_people(), plus(kWeightedSelected, "CELL=INCOME,#####.##"),
                               "TAB D,END+2", ".xlsx");
  ASSERT_EQ(result.status, 0) << result.err;
  // Prints the sheet names, then the rows of About with "|" between their cells, and last four
  // lines about the sheet D1: the heading, the mean (B6), the count (B4) and the weights (A5, B5),
  // each but the first with its number format.
  const RunResult r = run_program({"/usr/bin/python3", "-c",
                                   "import openpyxl\n"
                                   "b = openpyxl.load_workbook('tables.xlsx')\n"
                                   "print(' '.join(b.sheetnames))\n"
                                   "for row in b['About'].iter_rows(values_only=True):\n"
                                   "  print('|'.join('' if v is None else str(v) for v in row))\n"
                                   "s = b['D1']\n"
                                   "print(s['A1'].value)\n"
                                   "print(s['B6'].value, s['B6'].number_format)\n"
                                   "print(s['B4'].value, s['B4'].number_format)\n"
                                   "print(s['A5'].value, s['B5'].number_format)\n"},
                                  dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0], "About D1");
  EXPECT_EQ(lines[1], "Tables of field.txt: D|");
  EXPECT_EQ(lines[2], "Field|" + std::filesystem::absolute(field).lexically_normal().string());
  const auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("Data set|D (edit table in the field, " +
                  std::to_string(weighted_people().rows.size()) + " observations)"))
      << r.out;
  EXPECT_TRUE(has("WEIGHT|W")) << r.out;
  EXPECT_TRUE(has("IND|AGE,20,60")) << r.out;
  EXPECT_TRUE(has("CELL|INCOME,#####.##")) << r.out;
  EXPECT_TRUE(has("Cases|weighted by W; selected by IND=AGE,20,60")) << r.out;
  EXPECT_TRUE(has("Outcome|status 0")) << r.out;
  EXPECT_TRUE(has("Sheets|D1")) << r.out;
  // The four lines on D1 are addressed from the end, because the number of rows in About depends
  // on the specifications.
  const size_t n = lines.size();
  EXPECT_NE(lines[n - 4].find("(weighted by W; selected by IND=AGE,20,60)"), std::string::npos)
      << lines[n - 4];
  // the mean at full precision, shown with the mask's two decimals; the count as an integer;
  // the sum of the weights as it is
  EXPECT_EQ(lines[n - 1], "Weights General");
  const auto mean = words(lines[n - 3]), count = words(lines[n - 2]);
  ASSERT_EQ(mean.size(), 2u) << lines[n - 3];
  // The mask #####.## becomes the number format 0.00: the cell shows two decimals and still holds
  // the unrounded mean.
  EXPECT_EQ(mean[1], "0.00");
  EXPECT_GT(mean[0].size(), 8u) << mean[0];  // more digits than the mask shows
  ASSERT_EQ(count.size(), 2u) << lines[n - 2];
  EXPECT_EQ(count[1], "0");
}

// The page, rendered by Chromium at width x height, with a script of the
// test's own added to a copy: the page's width beside the window's.
struct PageWidth {
  // -1 means not measured, when the page's own output was not found; the tests therefore require a
  // positive width before they compare.
  long page = -1, window = -1;
};

PageWidth chromium_width(const std::string& page, const std::string& dir, int width,
                         const std::string& shot) {
  std::string html = read_file(page);
  // Writes "scrollWidth innerWidth" into a new pre element once the page has loaded. The first is
  // larger than the second when the content is wider than the window.
  const std::string measure =
      "<script>window.onload=function(){var p=document.createElement('pre');p.id='width';"
      "p.textContent=document.documentElement.scrollWidth+' '+window.innerWidth;"
      "document.body.appendChild(p);};</script>";
  // The page must contain a closing body tag, since insert throws for a position that was not
  // found. The script goes into a copy, so the page itself and the screenshot of it stay without
  // one.
  html.insert(html.rfind("</body>"), measure);
  const std::string copy = dir + "/measured.html";
  write_file(copy, html);
  const std::vector<std::string> chromium = {"/usr/bin/timeout",
                                             "90",
                                             "chromium",
                                             "--headless",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--user-data-dir=" + dir + "/profile",
                                             "--window-size=" + std::to_string(width) + ",900"};
  std::vector<std::string> dump = chromium;
  // The virtual time gives the load event time to run before the document is written out; a dump
  // made earlier would lack the measurement.
  dump.insert(dump.end(), {"--virtual-time-budget=2000", "--dump-dom", "file://" + copy});
  const RunResult dom = run_program(dump, dir);
  EXPECT_EQ(dom.status, 0) << dom.err;
  PageWidth w;
  // This exact text exists only in the finished document, as the script builds the element from
  // separate pieces. It is 16 characters long, and the two numbers start right behind it.
  const size_t at = dom.out.find("<pre id=\"width\">");
  if (at != std::string::npos)
    std::sscanf(dom.out.c_str() + at + 16, "%ld %ld", &w.page, &w.window);
  std::vector<std::string> screenshot = chromium;
  screenshot.insert(screenshot.end(), {"--screenshot=" + shot, "file://" + page});
  const RunResult png = run_program(screenshot, dir);
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(read_file(shot).substr(1, 3), "PNG");
  return w;
}

// A table as large as ChickWeight's weight classes by time (6 by 12), and
// one report of a weighted, selected two-way table and a CELL table with a
// mask (edhost run --all): no page scrolls sideways at 1280 pixels, and the
// report says what was run on what.
TEST_F(Tables, ReportFitsItsWindowAndSaysWhatWasRun) {
  NEED_PEER("chromium", "/usr/bin/env", "chromium", "--version");
  std::vector<std::vector<int>> counts(6, std::vector<int>(12));
  // The formula gives counts from 1 to 11 (the remainder plus 1), varied and without an empty
  // cell.
  for (size_t c = 0; c < 6; ++c)
    for (size_t r = 0; r < 12; ++r) counts[c][r] = static_cast<int>(1 + (c * 7 + r * 3) % 11);
  std::filesystem::create_directories("artefacts");
  // the 12 classes over the columns: the wide way round
  const std::string wide = run(cases(counts), {"VARIABLES=Y,X", limits("X", 6), limits("Y", 12)},
                               "TAB D,END+2,1", ".html", {"--lines", "2000"});
  ASSERT_EQ(result.status, 0) << result.err;
  const PageWidth w =
      chromium_width(wide, dir, 1280,
                     std::filesystem::absolute("artefacts/tables-wide-1280.png").string());
  EXPECT_EQ(w.window, 1280);
  EXPECT_GT(w.page, 0);
  EXPECT_LE(w.page, w.window) << "the page scrolls sideways";

  const DataTable data = weighted_people();
  // Two commands in one field, which run() cannot build. A separator line stands before, between
  // and after the blocks, so the CELL table has neither the weight nor the selection of the first.
  std::string text = " DATA D\n " + data.labels + "\n";
  for (const auto& row : data.rows) text += " " + row + "\n";
  const std::string separator = " *..........\n";
  text += "\n" + separator;
  for (const std::string& spec : kWeightedSelected) text += " " + spec + "\n";
  text += " TAB D,END+2\n" + separator +
          " VARIABLES=SEX,AGE SEX=/M,/F(female)\n"
          " AGE=0,30(young),60,99(old) CELL=INCOME,#####.##\n TAB D,END+2\n" +
          separator;
  write_file(field, text);
  const std::string page = dir + "/both.html";
  result =
      run_program({bin_path("edhost"), "run", field, "--all", "--screen-off", "--tables", page},
                  dir);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string html = read_file(page);
  EXPECT_NE(html.find("<title>field.txt: D - tables</title>"), std::string::npos);
  EXPECT_NE(html.find("<h3>TABLE D1 <span class=\"flag\">weighted by W; selected by "
                      "IND=AGE,20,60</span></h3>"),
            std::string::npos);
  EXPECT_NE(html.find("<code>TAB D,END+2</code>"), std::string::npos);
  EXPECT_NE(html.find("<code>WEIGHT=W</code>"), std::string::npos);
  EXPECT_NE(html.find("<code>CELL=INCOME,#####.##</code>"), std::string::npos);
  EXPECT_NE(html.find("D (edit table in the field, " + std::to_string(data.rows.size()) +
                      " observations)"),
            std::string::npos);
  EXPECT_NE(html.find("edhost (tabstat) "), std::string::npos);
  // the CELL table's means with the mask's two decimals, as its text table
  const auto means = printed_values(field_lines(), "Mean");
  ASSERT_EQ(means.size(), 6u);
  for (const std::string& mean : means) {
    // From the point to the end there are three characters, the point and two decimals: for
    // "1011.25" that is 7 - 4 = 3. Only the second command prints lines with Mean, so the six
    // means are all from the table with the mask.
    EXPECT_EQ(mean.size() - mean.find('.'), 3u) << mean;
    EXPECT_NE(html.find("mean " + mean + "<br>"), std::string::npos) << mean;
  }
  const PageWidth b =
      chromium_width(page, dir, 1280,
                     std::filesystem::absolute("artefacts/tables-weighted-cell-1280.png").string());
  EXPECT_GT(b.page, 0);
  EXPECT_LE(b.page, b.window) << "the page scrolls sideways";
}

// ---- a whole field in one report ---------------------------------------------

TEST_F(Tables, AllRunsEveryCommandAndReportsTheFailedOne) {
  const DataTable data = people();
  std::string text = " DATA D\n " + data.labels + "\n";
  for (const auto& row : data.rows) text += " " + row + "\n";
  const std::string separator = " *..........\n";
  text += "\n" + separator + " VARIABLES=SEX,AGE SEX=/M,/F AGE=0,30,60,99\n TAB D,END+2\n" +
          separator + " VARIABLES=CYL CYL=0,4,8\n TAB D,END+2\n" + separator +
          " VARIABLES=G G=/A,/B,/C RESULTS=C%\n TAB D,END+2\n" + separator;
  write_file(field, text);
  const int first = static_cast<int>(data.rows.size()) + 6;
  const std::string tables = dir + "/all.json";
  result =
      run_program({bin_path("edhost"), "run", field, "--all", "--screen-off", "--tables", tables},
                  dir);
  // The middle command fails and sets the status of the whole run to 3, but the command after it
  // is still run and its tables are reported.
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("tab: Variable CYL not found!"), std::string::npos) << result.err;
  const Json document = parse_file(tables);
  const auto& commands = document["about"]["commands"].items;
  ASSERT_EQ(commands.size(), 3u);
  // The numbers are those of the field as it was written, before the tables were printed into it.
  const int lines[] = {first, first + 3, first + 6};
  const char* const outcomes[] = {"status 0", "error report: Variable CYL not found!", "status 0"};
  // One table for the plain counts, none for the failed command, and two for the last one, where
  // C% adds a table to the counts.
  const size_t counts[] = {1, 0, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(commands[i]["line"].text, std::to_string(lines[i]));
    EXPECT_EQ(commands[i]["command"].text, "TAB D,END+2");
    EXPECT_EQ(commands[i]["outcome"].text, outcomes[i]);
    EXPECT_EQ(commands[i]["tables"].items.size(), counts[i]);
  }
  const auto& t = document["tables"].items;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]["specifications"]["VARIABLES"].text, "SEX,AGE");
  EXPECT_EQ(t[1]["specifications"]["VARIABLES"].text, "G");
  EXPECT_EQ(t[2]["kind"].text, "column_percent");
  // the field, saved once, holds the tables of both, each after its command
  const std::string saved = read_file(field);
  EXPECT_NE(saved.find("TABLE D1"), std::string::npos);
  EXPECT_LT(saved.find("TABLE D1"), saved.find("TABLE D2"));
  // two lines given: the same two tables of the first and the third
  write_file(field, text);
  // The field was put back to its original text just above, because the first run saved its tables
  // into it. With the failing command left out the status is 0, and the saved field must be the
  // same as after --all: the failed command left nothing in it.
  result = run_program({bin_path("edhost"), "run", field, std::to_string(first),
                        std::to_string(first + 6), "--screen-off", "--tables", tables},
                       dir);
  EXPECT_EQ(result.status, 0) << result.err;
  const Json two = parse_file(tables);
  ASSERT_EQ(two["about"]["commands"].items.size(), 2u);
  EXPECT_EQ(two["tables"].items.size(), 3u);
  EXPECT_EQ(read_file(field), saved);
}

TEST_F(Tables, AllOnAFieldWithoutATabCommandIsRefused) {
  // The field has a specification and a calculation but no line with TAB. Status 2 stands for a
  // refused call, unlike the 3 of a command that ended in an error report.
  write_file(field, " VARIABLES=X\n 1+2=\n");
  result = run_program({bin_path("edhost"), "run", field, "--all", "--screen-off"}, dir);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("holds no TAB command"), std::string::npos) << result.err;
  result = run_program({bin_path("edhost"), "run", field, "--all", "2"}, dir);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("run --all takes no line number"), std::string::npos) << result.err;
}

// ---- when and how the file is written ----------------------------------------

TEST_F(Tables, RunEndingInAnErrorReportKeepsTheTablesPrinted) {
  // The table's first line is the last of the field: its label line lies
  // beyond it, which is reported, and the table goes on.
  const DataTable data = people();
  // The line of the command itself, by the same sum as in run(): 37 + 3 + 4 = 44. Given as
  // --lines, it makes the command line the last line of the field.
  const int last = static_cast<int>(data.rows.size()) + 3 + 3 + 1;
  const std::string path =
      run(data, kSexByAge, "TAB D,END", ".json", {"--lines", std::to_string(last)});
  // Status 3 for the error report, and yet the tables file exists and holds the table with its N.
  EXPECT_EQ(result.status, 3) << result.err;
  const Json document = parse_file(path);
  ASSERT_EQ(document["tables"].items.size(), 1u);
  EXPECT_EQ(document["tables"].items[0]["N"].text, "37");
}

TEST_F(Tables, EachRunReplacesTheFile) {
  const std::string first = run(people(), plus(kSexByAge, "RESULTS=C%,R%"), "TAB D,END+2", ".json");
  // Both runs write to the same path. Three tables followed by one show that the file is replaced,
  // not added to.
  ASSERT_EQ(parse_file(first)["tables"].items.size(), 3u);
  const std::string second = run(people(), kSexByAge, "TAB D,END+2", ".json");
  EXPECT_EQ(parse_file(second)["tables"].items.size(), 1u);
  // a run that prints no table leaves an empty list
  const std::string none =
      run(people(), {"VARIABLES=NOSUCH", "NOSUCH=1,2"}, "TAB D,END+2", ".json");
  EXPECT_EQ(result.status, 3);
  const Json empty = parse_file(none);
  // The type is checked as well, because an absent or null entry would also look like an empty
  // list.
  EXPECT_EQ(empty["tables"].type, Json::Type::array);
  EXPECT_TRUE(empty["tables"].items.empty());
  // The failed command is still listed, with its status and its message, so the file says why it
  // has no tables.
  ASSERT_EQ(empty["about"]["commands"].items.size(), 1u);
  EXPECT_EQ(empty["about"]["commands"].items[0]["status"].text, "3");
  EXPECT_EQ(empty["about"]["commands"].items[0]["outcome"].text,
            "error report: Variable NOSUCH not found!");
}

TEST_F(Tables, AnUnknownExtensionIsRefusedBeforeTheRun) {
  const std::string path = run(people(), kSexByAge, "TAB D,END+2", ".txt");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(".csv, .json, .xlsx or .html"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(path));
  // The field was written by run() but must not hold any printed table, which shows that the
  // command did not start.
  EXPECT_EQ(read_file(field).find("TABLE"), std::string::npos);
}

TEST_F(Tables, WithoutTheOptionTheModuleWritesNoTables) {
  // an inherited variable does not reach the module
  const std::string stray = dir + "/stray.json";
  ::setenv("TABSTAT_TABLES", stray.c_str(), 1);
  write_file(field, " DATA D\n X\n 1\n\n VARIABLES=X X=0,1\n TAB D,END+2\n");
  const RunResult r = run_program({bin_path("edhost"), "run", field, "6", "--screen-off"}, dir);
  ::unsetenv("TABSTAT_TABLES");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(stray));
}

// libxlsxwriter is loaded when a workbook is made, not with edhost: on a
// machine without it every run works but one for a workbook, which is
// refused before it runs, with the library named.
TEST_F(Tables, WithoutLibxlsxwriterOnlyTheWorkbookIsRefused) {
  ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);  // the libraries the loader maps at the start
  // With this variable set the dynamic loader prints the libraries it maps and does not run the
  // program. Finding libc.so shows that the list was really printed, so that the missing
  // xlsxwriter means something.
  const RunResult loaded = run_program({bin_path("edhost")}, dir);
  ::unsetenv("LD_TRACE_LOADED_OBJECTS");
  EXPECT_NE(loaded.out.find("libc.so"), std::string::npos) << loaded.out;
  EXPECT_EQ(loaded.out.find("xlsxwriter"), std::string::npos) << loaded.out;

  ::setenv("LD_PRELOAD", NO_XLSXWRITER, 1);
  const std::string book = run(people(), kSexByAge, "TAB D,END+2", ".xlsx");
  // A copy, since the next run() overwrites result. From there on result belongs to the CSV run.
  const RunResult refused = result;
  const std::string csv = read_file(run(people(), kSexByAge, "TAB D,END+2", ".csv"));
  // A call that has nothing to do with tables must work without the library too. All three runs
  // are made before LD_PRELOAD is unset, and the checks come after it, so the variable is gone
  // whatever they find.
  const RunResult bin = run_program({bin_path("edhost"), "bin", "f", "10", "0.5", "3"}, dir);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("edhost: a workbook (.xlsx) needs the library libxlsxwriter.so"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(book));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(csv.find("line,table"), std::string::npos) << csv;
  EXPECT_EQ(bin.status, 0) << bin.err;
}

}  // namespace
