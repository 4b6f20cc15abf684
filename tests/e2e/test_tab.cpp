// test_tab.cpp - TAB end to end: edhost runs the real tab on a field file
// and on data files; the driver's order, RESULTS, table names and places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/data_files.h"
#include "tests/support/test_support.h"

namespace {

// 12 people: SEX by AGE gives M 0-30: 2, 30-60: 2, 60-99: 2; F 3, 2, 1.
const char* const kPeople =
    "SEX,AGE,INCOME,W\n"
    "M,25,1000,1\n"
    "M,29,1200,2\n"
    "M,31,1500,1\n"
    "M,55,2500,1\n"
    "M,70,1800,1\n"
    "M,99,900,1\n"
    "F,18,800,1\n"
    "F,22,,1\n"
    "F,30,1100,2\n"
    "F,45,2100,1\n"
    "F,60,1900,1\n"
    "F,61,1700,1\n";

struct Tab : ::testing::Test {
  std::string dir = make_temp_dir();
  std::string field = dir + "/field.txt";
  std::string host = dir + "/host";  // a copy of edhost whose tab notes its exit status

  void SetUp() override {
    ASSERT_EQ(tmk_write_csv(kPeople, {"SEX=S1"}, dir + "/PEOPLE.TMK"), "");
    std::filesystem::create_directory(host);
    write_file(host + "/edhost", read_file(bin_path("edhost")));
    write_file(host + "/tab", "#!/bin/sh\n\"" + bin_path("tab") +
                                  "\" \"$@\"\nstatus=$?\necho $status > \"" + dir +
                                  "/tab.status\"\nexit $status\n");
    ::chmod((host + "/edhost").c_str(), 0755);
    ::chmod((host + "/tab").c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs the command on line 1 of a field of these lines; the transcript of
  // everything shown lands in shown, tab's own exit status in module_status.
  RunResult run(const std::vector<std::string>& lines, std::vector<std::string> options = {}) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(field, text);
    std::vector<std::string> args = {host + "/edhost", "run", field,          "1",
                                     "--data-dir",     dir,   "--transcript", dir + "/shown.txt"};
    args.insert(args.end(), options.begin(), options.end());
    std::filesystem::remove(dir + "/tab.status");
    RunResult r = run_program(args, dir);
    shown = read_file(dir + "/shown.txt");
    std::string status = read_file(dir + "/tab.status");
    module_status = status.empty() ? -1 : std::stoi(status);
    return r;
  }

  std::vector<std::string> field_lines() const {
    std::vector<std::string> out;
    const std::string text = read_file(field);
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }

  // The edit line number (from 1) whose text starts with the prefix, or 0.
  int line_of(const std::string& prefix) const {
    const auto lines = field_lines();
    for (size_t j = 0; j < lines.size(); ++j)
      if (lines[j].size() > 1 && lines[j].compare(1, prefix.size(), prefix) == 0)
        return static_cast<int>(j) + 1;
    return 0;
  }

  // The field from edit line first on.
  std::vector<std::string> lines_from(int first) const {
    const auto lines = field_lines();
    if (first < 1 || first > static_cast<int>(lines.size())) return {};
    return std::vector<std::string>(lines.begin() + first - 1, lines.end());
  }

  bool shows(const std::string& text) const { return shown.find(text) != std::string::npos; }

  std::string shown;
  int module_status = -1;
};

// edhost's status when the module has shown an error report.
constexpr int kModuleError = 3;

const std::vector<std::string> kSpecs = {" VARIABLES=SEX,AGE", " SEX=/M,/F AGE=0,30,60,99"};

std::vector<std::string> with(const std::string& command, std::vector<std::string> more = {},
                              const std::vector<std::string>& specs = kSpecs) {
  std::vector<std::string> lines = {" " + command};
  for (auto& m : more) lines.push_back(" " + m);
  lines.insert(lines.end(), specs.begin(), specs.end());
  return lines;
}

TEST_F(Tab, UsageWithoutData) {
  for (const std::string command : {"TAB", "TAB / PEOPLE,10"}) {
    RunResult r = run({" " + command});
    EXPECT_EQ(module_status, 0);
    EXPECT_EQ(r.status, kModuleError);
    EXPECT_EQ(r.err, "tab: Usage: TAB <data>,L\n");
    EXPECT_EQ(shown, "\nUsage: TAB <data>,L\nPress any key!\n") << command;
  }
}

TEST_F(Tab, BadLineIsReportedBeforeTheDataSetIsOpened) {
  RunResult r = run(with("TAB NOSUCH,ZZ"));
  EXPECT_EQ(module_status, 0);
  EXPECT_EQ(r.status, kModuleError);
  EXPECT_EQ(r.err, "tab: Line 'ZZ' not found!\n");
  EXPECT_TRUE(shows("Line 'ZZ' not found!")) << shown;
  EXPECT_FALSE(shows("Cannot open")) << shown;
  r = run(with("TAB NOSUCH,999"));
  EXPECT_TRUE(shows("Line '999' not found!")) << shown;
}

TEST_F(Tab, UnknownDataSetIsReportedBeforeMissingVariables) {
  RunResult r = run({" TAB NOSUCH,5"});
  EXPECT_EQ(module_status, 0);
  EXPECT_EQ(r.status, kModuleError);
  EXPECT_TRUE(shows("Cannot open Tamik data file")) << shown;
  EXPECT_FALSE(shows("VARIABLES=")) << shown;
  // with the data set found, the missing VARIABLES is next
  run({" TAB PEOPLE,5"});
  EXPECT_TRUE(shows("VARIABLES=<list of classifiers> missing!")) << shown;
}

TEST_F(Tab, TooManySpecifications) {
  RunResult r = run(with("TAB PEOPLE,10 RESULTS=CSUM"), {"--spec-max", "1"});
  EXPECT_EQ(module_status, 0);
  EXPECT_EQ(r.status, kModuleError);
  EXPECT_EQ(r.err, "tab: Too many specifications!\n");
  EXPECT_TRUE(shows("\nToo many specifications!\nPress any key!")) << shown;
}

// A string variable has no means: the run ends with a report naming it, as
// other errors of CELL do, and prints no table.
TEST_F(Tab, CellOnAStringVariableIsRefused) {
  RunResult r = run(with("TAB PEOPLE,10", {"CELL=SEX"}));
  EXPECT_EQ(module_status, 0);
  EXPECT_EQ(r.status, kModuleError);
  EXPECT_EQ(r.err, "tab: CELL only for numeric variables! SEX is a string variable!\n");
  EXPECT_TRUE(
      shows("\nCELL only for numeric variables!\nSEX is a string variable!\nPress any key!"))
      << shown;
  EXPECT_EQ(line_of("TABLE PEOPLE1"), 0);
}

TEST_F(Tab, TableOfCountsFromLineL) {
  RunResult r = run(with("TAB PEOPLE,10"));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto table = lines_from(10);
  ASSERT_FALSE(table.empty()) << shown;
  EXPECT_EQ(table[0].rfind(" TABLE PEOPLE1 ", 0), 0u) << table[0];
  EXPECT_NE(table[0].find("N=12"), std::string::npos) << table[0];
  EXPECT_EQ(line_of("TABLE PEOPLE2"), 0);
  EXPECT_TRUE(shows("Computing frequencies etc.:  1 2 3 4 5 6 7 8 9 10 11 12")) << shown;
  EXPECT_TRUE(shows("TABLE PEOPLE1")) << shown;
  EXPECT_TRUE(shows("Chi_square=")) << shown;
}

TEST_F(Tab, ResultsKeywordsNumberTheTablesInOrder) {
  RunResult r = run(with("TAB PEOPLE,10", {"RESULTS=CSUM,RSUM,C%,T%"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const int first = line_of("TABLE PEOPLE1 ");
  const int second = line_of("TABLE PEOPLE2 ");
  const int third = line_of("TABLE PEOPLE3 ");
  EXPECT_EQ(first, 10) << shown;
  // counts: heading, SEX, AGE, 3 rows, sums, chi-square, empty line
  EXPECT_EQ(second, first + 9);
  // percentages have no chi-square line
  EXPECT_EQ(third, second + 8);
  EXPECT_EQ(line_of("TABLE PEOPLE4"), 0);
  const auto lines = field_lines();
  EXPECT_NE(lines[first - 1].find(",FCR"), std::string::npos) << lines[first - 1];
  EXPECT_NE(lines[second - 1].find(",%CR"), std::string::npos) << lines[second - 1];
  EXPECT_NE(lines[third - 1].find(",%CR"), std::string::npos) << lines[third - 1];
  EXPECT_EQ(lines[second - 2], "");  // each table ends with an empty line
}

TEST_F(Tab, RowPercentagesComeBetweenColumnAndTotal) {
  run(with("TAB PEOPLE,10", {"RESULTS=T%,R%,C%"}));
  // the order printed is C%, R%, T% whatever the order written
  const auto lines = field_lines();
  const int c = line_of("TABLE PEOPLE2 ");
  const int r = line_of("TABLE PEOPLE3 ");
  const int t = line_of("TABLE PEOPLE4 ");
  ASSERT_GT(c, 0) << shown;
  EXPECT_EQ(r, c + 7);
  EXPECT_EQ(t, r + 7);
  // C%: each column sums to 100 (M has 6 people, 2 of them in 0-30)
  EXPECT_NE(lines[c + 2].find("33.3"), std::string::npos) << lines[c + 2];
  // R%: the 0-30 row splits 2:3
  EXPECT_NE(lines[r + 2].find("40.0"), std::string::npos) << lines[r + 2];
  EXPECT_NE(lines[r + 2].find("60.0"), std::string::npos) << lines[r + 2];
  // T%: 2 of 12
  EXPECT_NE(lines[t + 2].find("16.7"), std::string::npos) << lines[t + 2];
}

TEST_F(Tab, KeywordsAreCaseSensitive) {
  run(with("TAB PEOPLE,10"));
  const auto plain = lines_from(10);
  run(with("TAB PEOPLE,10", {"RESULTS=csum,rsum,c%"}));
  EXPECT_EQ(lines_from(10), plain);
  run(with("TAB PEOPLE,10", {"RESULTS=CSUM"}));
  EXPECT_NE(lines_from(10), plain);
}

TEST_F(Tab, WithoutLNothingIsWrittenIntoTheField) {
  const auto lines = with("TAB PEOPLE");
  RunResult r = run(lines);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(field_lines(), lines);
  EXPECT_TRUE(shows("TABLE PEOPLE1")) << shown;
  EXPECT_FALSE(shows("A,B,F")) << shown;  // no labels, no structure code
}

TEST_F(Tab, ColumnClassifiersFromTheFourthWord) {
  const std::vector<std::string> specs = {" VARIABLES=SEX,AGE,INCOME", " SEX=/M,/F AGE=0,30,60,99",
                                          " INCOME=0,1500,3000"};
  run(with("TAB PEOPLE,10,1", {}, specs));
  const auto one = lines_from(10);
  run(with("TAB PEOPLE,10,5", {}, specs));  // beyond the classifiers: 1
  EXPECT_EQ(lines_from(10), one);
  run(with("TAB PEOPLE,10", {}, specs));  // no fourth word: 1
  EXPECT_EQ(lines_from(10), one);
  run(with("TAB PEOPLE,10,1,junk", {}, specs));  // a fifth word is ignored
  EXPECT_EQ(lines_from(10), one);
  run(with("TAB PEOPLE,10,2", {}, specs));
  const auto two = lines_from(10);
  EXPECT_NE(two, one);
  // two column classifiers: two heading lines before the INCOME line
  ASSERT_GT(two.size(), 3u);
  EXPECT_EQ(two[3].rfind(" INCOME", 0), 0u) << two[3];
}

TEST_F(Tab, OneClassifierSpansTheRows) {
  run(with("TAB PEOPLE,10", {}, {" VARIABLES=AGE", " AGE=0,30,60,99"}));
  const auto table = lines_from(10);
  ASSERT_GT(table.size(), 2u) << shown;
  // no column heading line: the row classifier's line follows, labelled A
  EXPECT_EQ(table[1].rfind("AAGE", 0), 0u) << table[1];
}

TEST_F(Tab, WeightedCounts) {
  run(with("TAB PEOPLE,10", {"WEIGHT=W"}));
  EXPECT_NE(lines_from(10)[0].find("N=14"), std::string::npos) << lines_from(10)[0];
}

TEST_F(Tab, CellIgnoresResults) {
  RunResult r = run(with("TAB PEOPLE,10", {"CELL=INCOME RESULTS=CSUM,C%"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_of("TABLE PEOPLE1"), 10) << shown;
  EXPECT_EQ(line_of("TABLE PEOPLE2"), 0) << shown;
}

TEST_F(Tab, MissingObservationsAreCounted) {
  // AGE 99 lies beyond 90: one observation without a class
  run(with("TAB PEOPLE,10", {}, {" VARIABLES=SEX,AGE", " SEX=/M,/F AGE=0,30,60,90"}));
  EXPECT_NE(lines_from(10)[0].find("N=12 N(missing)=1"), std::string::npos) << lines_from(10)[0];
}

TEST_F(Tab, LongDataNameIsCutKeepingTheNumber) {
  const std::string name(70, 'P');
  ASSERT_EQ(tmk_write_csv(kPeople, {"SEX=S1"}, dir + "/" + name + ".TMK"), "");
  RunResult r = run(with("TAB " + name + ",10", {"RESULTS=C%"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_of("TABLE " + name.substr(0, 62) + "1 "), 10) << shown;
  EXPECT_GT(line_of("TABLE " + name.substr(0, 62) + "2 "), 10) << shown;
}

TEST_F(Tab, ErrorsAfterTheOpenEndWithStatusZero) {
  for (const std::string spec : {"WEIGHT=NOPE", "CELL=,", "RESULTS=CSUM AGE=5"}) {
    RunResult r = run(with("TAB PEOPLE,10", {spec}));
    EXPECT_EQ(module_status, 0) << spec;
    EXPECT_EQ(r.status, kModuleError) << spec;
    EXPECT_TRUE(shows("Press any key!")) << spec << shown;
    EXPECT_EQ(line_of("TABLE"), 0) << spec;
  }
}

// R's mtcars (tests/fixtures/r/mtcars.csv, written by R's write.csv, with
// w = carb - 2 added): TAB's tables against R's own numbers for the same data.
struct TabOnMtcars : Tab {
  void SetUp() override {
    Tab::SetUp();
    ASSERT_EQ(tmk_write_csv(read_file(fixture_path("r/mtcars.csv")), {}, dir + "/MTCARS.TMK"), "");
  }
  // The table that the command on line 1 writes from line 4 on.
  std::vector<std::string> table(const std::vector<std::string>& specs) {
    std::vector<std::string> lines = {" TAB MTCARS,4"};
    lines.insert(lines.end(), specs.begin(), specs.end());
    RunResult r = run(lines);
    EXPECT_EQ(r.status, 0) << r.err << shown;
    return lines_from(4);
  }
};

// The manual cars: the gear 5 row is empty and adds no degree of freedom.
// R: chisq.test(table(gear, cyl)[1:2, ]) gives X-squared 8.97222222222222,
// df 2, p 0.0112643646041817.
TEST_F(TabOnMtcars, ChiSquareCountsOnlyTheRowsAndColumnsThatHoldObservations) {
  const std::vector<std::string> expected = {
      " TABLE MTCARS1 A,B,F   N=19",
      "A     cyl  4  6  8",
      " gear ***",
      "    3      1  2 12",
      "    4      2  2  0",
      "B   5      0  0  0",
      " Chi_square=8.972 df=2 P=0.0113",
  };
  EXPECT_EQ(table({" VARIABLES=cyl,gear IND=am,0", " cyl=4,4,6,8 gear=3(1)5"}), expected);
}

// One column holds every observation: no test (R's chisq.test has none for
// a table of one column either).
TEST_F(TabOnMtcars, NoChiSquareWithOneColumnThatHoldsObservations) {
  const auto lines = table({" VARIABLES=cyl,gear IND=cyl,4", " cyl=4,4,6,8 gear=3(1)5"});
  ASSERT_GE(lines.size(), 2u) << shown;
  EXPECT_EQ(lines[0], " TABLE MTCARS1 A,B,F   N=11");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("Chi_square"), std::string::npos) << line;
}

// WEIGHT=w (carb - 2): the seven cars of one carburettor weigh -1 and count
// nowhere, the ten of two weigh 0.  R, with the negative weights left out:
// xtabs(w ~ gear + cyl) holds 33 in all, its cyl 4 column is empty, and
// chisq.test of the other two columns gives X-squared 21.4761904761905, df 2,
// p 2.17022365025452e-05.
TEST_F(TabOnMtcars, NegativeWeightsCountNowhere) {
  const std::vector<std::string> expected = {
      " TABLE MTCARS1 A,B,F   N=33",
      "A     cyl  4  6  8",
      " gear ***",
      "    3      0  0 13",
      "    4      0  8  0",
      "B   5      0  4  8",
      " Chi_square=21.48 df=2 P=0.0000",
  };
  EXPECT_EQ(table({" VARIABLES=cyl,gear WEIGHT=w", " cyl=4,4,6,8 gear=3(1)5"}), expected);
}

// Mean and SD of mpg weighted by wt (fractional weights), from the exact sum
// of the weights; the count lines keep the counts of the truncated weights.
// R: sum(wt * mpg) / sum(wt) and sqrt((sum(wt * mpg^2) - sum(wt * mpg)^2 /
// sum(wt)) / (sum(wt) - 1)) by cyl: 25.9350395736388 and 4.27523405589464,
// 19.6457836846929 and 1.39729672624034, 14.8064280483666 and 2.63885021580669.
TEST_F(TabOnMtcars, WeightedMeansAndSdsDivideByTheSumOfTheWeights) {
  const std::vector<std::string> expected = {
      " TABLE MTCARS1 A,B,FMS   N=87 Mean and SD of mpg",
      "Acyl ****",
      "   4             20",
      "     Mean  25.93504",
      "     SD    4.275234",
      "   6             18",
      "     Mean  19.64578",
      "     SD    1.397297",
      "   8             49",
      "     Mean  14.80643",
      "B    SD    2.638850",
  };
  EXPECT_EQ(table({" VARIABLES=cyl CELL=mpg WEIGHT=wt", " cyl=4,4,6,8"}), expected);
}

// A pass with these specifications added gives the same field, the same
// screen and the same status for every TABSTAT_THREADS.
struct ThreadsCase {
  std::vector<std::string> more;
  std::vector<std::string> options;
  std::string interruption = "";  // shown when interrupted: the test's own text when empty
};

// The interruption answered N during the pass ends the run there: status 1
// and no table.
bool interrupted(const ThreadsCase& c) { return c.options.size() == 2 && c.options[1] == "abcd n"; }

const std::vector<ThreadsCase> kThreadsCases = {
    {{}, {"--screen-off"}},
    {{"CELL=INCOME WEIGHT=W", "IND=K,0,1"}, {}},
    {{"CELL=AGE"}, {"--keys", "q"}},
    // numbers off, on again, then the interruption question answered N: status 1
    {{"WEIGHT=W"}, {"--keys", "abcd n"}},
};

struct TabThreads : Tab {
  // The cases of kThreadsCases (unless only_more) and the test's own (more)
  // on 1, 2, 3, 7 and 15 threads.
  void expect_every_number_of_threads_alike(const std::string& command,
                                            const std::vector<std::string>& specs,
                                            const std::string& table,
                                            const std::string& interruption,
                                            const std::vector<ThreadsCase>& more = {},
                                            bool only_more = false) {
    std::vector<ThreadsCase> cases = only_more ? std::vector<ThreadsCase>{} : kThreadsCases;
    cases.insert(cases.end(), more.begin(), more.end());
    for (const ThreadsCase& c : cases) {
      std::string field_one, shown_one, what = c.more.empty() ? "" : c.more[0];
      int status_one = -1;
      for (const char* threads : {"1", "2", "3", "7", "15"}) {
        ::setenv("TABSTAT_THREADS", threads, 1);
        run(with(command, c.more, specs), c.options);
        ::unsetenv("TABSTAT_THREADS");
        if (std::string(threads) == "1") {
          field_one = read_file(field);
          shown_one = shown;
          status_one = module_status;
          if (interrupted(c)) {
            EXPECT_EQ(status_one, 1) << what;
            // during the pass
            EXPECT_TRUE(shows(c.interruption.empty() ? interruption : c.interruption)) << shown;
            EXPECT_EQ(line_of("TABLE"), 0);
          } else {
            EXPECT_EQ(status_one, 0) << what;
            EXPECT_NE(line_of(table), 0) << field_one;
          }
          continue;
        }
        EXPECT_EQ(read_file(field), field_one) << what << ", " << threads << " threads";
        EXPECT_EQ(shown, shown_one) << what << ", " << threads << " threads";
        EXPECT_EQ(module_status, status_one) << what << ", " << threads << " threads";
      }
    }
  }
};

// A TABSTAT_THREADS that is no whole number from 1 to 256 is warned of, once,
// on standard error, by tab and by tmk, which then use every core; the run
// is as without it.  A sound one, and an empty one, are taken without a word.
TEST(TabstatThreads, AnInvalidSettingIsWarnedOfByTabAndTmk) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "X\n1\n2\n1\n");
  write_file(dir + "/field.txt", " VARIABLES=X X=1,1,2\n TAB D,5\n");
  for (const char* value : {"0", "257", "abc", "4x", "1", "256", ""}) {
    const std::string setting = std::string("TABSTAT_THREADS=") + value;
    const bool sound = *value == '\0' || std::string(value) == "1" || std::string(value) == "256";
    RunResult r = run_program({"/usr/bin/env", setting, bin_path("tmk"), "import", dir + "/in.csv",
                               dir + "/D.TMK"});
    EXPECT_EQ(r.status, 0) << setting << ": " << r.err;
    const std::string warning =
        "warning: " + setting + " is not a whole number from 1 to 256; using ";
    EXPECT_EQ(r.err.find("tmk: " + warning) != std::string::npos, !sound) << setting << r.err;
    r = run_program({"/usr/bin/env", setting, bin_path("edhost"), "run", dir + "/field.txt", "2",
                     "--data-dir", dir + "/", "--screen-off"});
    EXPECT_EQ(r.status, 0) << setting << ": " << r.err;
    const size_t at = r.err.find("tab: " + warning);
    EXPECT_EQ(at != std::string::npos, !sound) << setting << ": " << r.err;
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.find("tab: warning", at + 1), std::string::npos) << r.err;  // once
    }
    EXPECT_NE(read_file(dir + "/field.txt").find("TABLE D1"), std::string::npos) << setting;
    write_file(dir + "/field.txt", " VARIABLES=X X=1,1,2\n TAB D,5\n");
  }
}

// The pass in threads: 200,003 observations (more than three chunks, and a
// number no count of threads divides) give the same run for every
// TABSTAT_THREADS; an interruption answered N during the pass ends the run
// there, with the workers stopped.  Selections on strings (of one character
// and of two), alone and in SELECT beside numbers, are decided by the
// workers as the numeric ones are.
TEST_F(TabThreads, EveryNumberOfThreadsGivesTheSameRun) {
  std::string csv = "SEX,AGE,INCOME,W,K,T\n";
  for (int i = 0; i < 200003; ++i) {
    csv += i % 11 == 0 ? "" : i % 3 == 0 ? "F" : "M";
    csv += "," + (i % 17 == 0 ? std::string() : std::to_string((i * 37 % 450) / 10.0));
    csv += "," + (i % 7 == 0 ? std::string() : std::to_string((i * 7919 % 1000) / 7.0));
    csv += i % 19 == 0 ? "," : i % 2 ? ",2.7" : ",0.5";
    csv += "," + std::to_string(i % 3) + (i % 5 == 0 ? ",AB\n" : i % 5 == 1 ? ",CD\n" : ",E\n");
  }
  ASSERT_EQ(tmk_write_csv(csv, {"SEX=S1", "K=1", "T=S2"}, dir + "/MANY.TMK"), "");
  expect_every_number_of_threads_alike(
      "TAB MANY,10", {" VARIABLES=SEX,AGE,T", " SEX=/M,/F AGE=0(5)45 T=/AB,/CD/E"}, "TABLE MANY1",
      " 2 4\nContinue operation (Y/N)?",
      {
          {{"IND=T:AB,E", "GS=SEX:F GK=K,1", "SELECT=GK*GS+GS", "WEIGHT=W"}, {"--keys", "q"}},
          {{"GS=T:CD GA=AGE,10,30", "SELECT=GS+GA", "CELL=INCOME"}, {"--screen-off"}},
          {{"IND=T:CD,E", "CELL=AGE"}, {"--keys", "abcd n"}, "Continue operation (Y/N)?"},
      });
}

// The same for a list in the edit field, whose rows are counted in threads
// as a data file's records: 140,003 observations (three chunks) of five
// numbers, five to a line, below the table's lines; SEX is 1 or 2 (3 for no
// class), "-" is missing.
TEST_F(TabThreads, EveryNumberOfThreadsGivesTheSameRunOnAList) {
  std::vector<std::string> list(40, " ");
  std::string line = " DATA MANY:(SEX,AGE,INCOME,W,K)";
  const auto tenths = [](int v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); };
  for (int i = 0; i < 140003; ++i) {
    if (i % 5 == 0) {
      list.push_back(line);
      line.clear();
    }
    line += i % 13 == 0 ? " 3" : i % 3 == 0 ? " 2" : " 1";
    line += " " + (i % 17 == 0 ? std::string("-") : tenths(i * 37 % 450));
    line += " " + (i % 7 == 0 ? std::string("-") : tenths(i * 7919 % 10000));
    line += i % 19 == 0 ? " -" : i % 2 ? " 2.7" : " 0.5";
    line += " " + std::to_string(i % 3);
  }
  list.push_back(line);
  list.push_back(" ");
  std::vector<std::string> specs = {" VARIABLES=SEX,AGE", " SEX=1,1,2 AGE=0(5)45", " "};
  specs.insert(specs.end(), list.begin(), list.end());
  // a field this long takes a while to load and save: three cases
  expect_every_number_of_threads_alike("TAB MANY,10", specs, "TABLE MANY1",
                                       "Continue operation (Y/N)?",
                                       {
                                           {{}, {"--screen-off"}},
                                           {{"GA=AGE,10,30 GK=K,2", "SELECT=GA+GK", "CELL=INCOME"},
                                            {"--keys", "q"}},
                                           {{"WEIGHT=W"}, {"--keys", "abcd n"}},
                                       },
                                       true);
}

// The same for a matrix file made by tmk matrix: the row label CASE as the
// string classifier, missing values stored as 1e306.
TEST_F(TabThreads, EveryNumberOfThreadsGivesTheSameRunOnAMatrixFile) {
  std::string csv = "CASE,SEX,AGE,INCOME,W,K\n";
  for (int i = 0; i < 200003; ++i) {
    csv += i % 11 == 0 ? "" : i % 5 == 0 ? "AB" : i % 5 == 1 ? "CD" : "E";
    csv += i % 13 == 0 ? ",3" : i % 3 == 0 ? ",2" : ",1";
    csv += "," + (i % 17 == 0 ? std::string("1e306") : std::to_string((i * 37 % 450) / 10.0));
    csv += "," + (i % 7 == 0 ? std::string("1e306") : std::to_string((i * 7919 % 1000) / 7.0));
    csv += i % 19 == 0 ? ",1e306" : i % 2 ? ",2.7" : ",0.5";
    csv += "," + std::to_string(i % 3) + "\n";
  }
  write_file(dir + "/many.csv", csv);
  const RunResult made = run_program({bin_path("tmk"), "matrix", "many.csv", "MANY.M"}, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  expect_every_number_of_threads_alike(
      "TAB MANY.M,10", {" VARIABLES=SEX,AGE,CASE", " SEX=1,1,2 AGE=0(5)45 CASE=/AB,/CD/E"},
      "TABLE MANY.M1", " 2 4\nContinue operation (Y/N)?",
      {
          {{"IND=CASE:AB,E"}, {"--screen-off"}},
          {{"GS=CASE:CD GA=AGE,10,30", "SELECT=GS+GA", "CELL=INCOME"}, {}},
          {{"IND=CASE:CD,E", "WEIGHT=W"}, {"--keys", "abcd n"}, "Continue operation (Y/N)?"},
      });
}

}  // namespace
