// test_tmk_classes_tab.cpp - "tmk classes" end to end: the lines it prints, read
// back by TAB through edhost, give exactly the classes printed, each value in
// the class it was made for.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/latin1.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whether edhost reads field files as UTF-8 (else it takes their bytes as
// they are, and the field is written in Latin-1).
bool edhost_reads_utf8() {
  RunResult r = run_program({bin_path("edhost"), "--help"});
  return r.out.find("--encoding") != std::string::npos;
}

struct ClassRow {
  std::string label;
  long count;
};

struct TmkClasses : ::testing::Test {
  std::string dir = make_temp_dir();

  // A data file SURVEY from CSV text.
  void import(const std::string& csv) {
    write_file(dir + "/survey.csv", csv);
    RunResult r = run_program({bin_path("tmk"), "import", dir + "/survey.csv", dir + "/SURVEY"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult classes(const std::vector<std::string>& names) {
    std::vector<std::string> argv = {bin_path("tmk"), "classes", dir + "/SURVEY"};
    argv.insert(argv.end(), names.begin(), names.end());
    return run_program(argv);
  }

  // TAB on one classifier with the specification lines given (UTF-8; a
  // VARIABLES line naming it unless they begin with one): the rows of its
  // table (label, count) in Latin-1, and N(missing).
  std::vector<ClassRow> tab(const std::string& name, const std::vector<std::string>& spec,
                            long* n_missing, std::vector<std::string>* table = nullptr) {
    std::string field = " TAB SURVEY,END+2\n";
    if (spec.empty() || spec[0].rfind(" VARIABLES=", 0) != 0) field += " VARIABLES=" + name + "\n";
    for (const std::string& line : spec) field += line + "\n";
    const bool utf8 = edhost_reads_utf8();
    std::string stored;
    size_t bad = 0;
    EXPECT_TRUE(latin1_from_utf8(field, &stored, &bad));
    write_file(dir + "/field.txt", utf8 ? field : stored);
    RunResult r = run_program(
        {bin_path("edhost"), "run", dir + "/field.txt", "1", "--data-dir", dir, "--screen-off"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir + "/field.txt");
    if (utf8) {
      EXPECT_TRUE(latin1_from_utf8(std::string(text), &text, &bad));
    }
    std::vector<std::string> lines = lines_of(text);
    std::vector<ClassRow> rows;
    size_t k = 1 + spec.size();
    while (k < lines.size() && lines[k].find("TABLE") == std::string::npos) ++k;
    EXPECT_LT(k, lines.size()) << text;
    if (k >= lines.size()) return rows;
    const std::string heading = lines[k];
    const size_t at = heading.find("N(missing)=");  // shown when not 0
    *n_missing = at == std::string::npos ? 0 : std::stol(heading.substr(at + 11));
    if (table) table->assign(lines.begin() + long(k), lines.end());
    for (k += 2; k < lines.size() && !lines[k].empty() && lines[k].find("Chi") == std::string::npos;
         ++k) {
      std::istringstream words(lines[k].substr(1));
      ClassRow row;
      words >> row.label >> row.count;
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(TmkClasses, EveryValueInTheClassMadeForIt) {
  // EDUC: three texts and NA; KIDS: whole numbers with a gap; YEAR: a run of
  // whole numbers; TEMP: negative whole numbers; JOSE: accented texts.
  std::string csv = "EDUC,KIDS,YEAR,TEMP,JOSE\n";
  const char* educ[] = {"primary", "secondary", "secondary", "tertiary", "NA"};
  const int kids[] = {0, 0, 1, 2, 5};
  const char* jose[] = {"Jos\xC3\xA9", "Z\xC3\xBCrich", "Jos\xC3\xA9", "K\xC3\xB6ln",
                        "Jos\xC3\xA9"};
  for (int k = 0; k < 20; ++k)
    csv += std::string(educ[k % 5]) + "," + std::to_string(kids[k % 5]) + "," +
           std::to_string(2001 + k % 11) + "," + std::to_string(-1 - k % 3) + "," + jose[k % 5] +
           "\n";
  import(csv);
  struct Case {
    std::string name, spec;
    std::vector<ClassRow> rows;
    long missing;
  } cases[] = {
      {"EDUC",
       " EDUC=/primary,/secondary,/tertiary",
       {{"/primary", 4}, {"/secondary", 8}, {"/tertiary", 4}},
       4},
      {"KIDS", " KIDS=0,0,1,2,5", {{"0", 8}, {"1", 4}, {"2", 4}, {"5", 4}}, 0},
      {"YEAR",
       " YEAR=2001(1)2011",
       {{"2001", 2},
        {"2002", 2},
        {"2003", 2},
        {"2004", 2},
        {"2005", 2},
        {"2006", 2},
        {"2007", 2},
        {"2008", 2},
        {"2009", 2},
        {"2010", 1},
        {"2011", 1}},
       0},
      {"TEMP", " TEMP=-3,-3,-2,-1", {{"-3", 6}, {"-2", 7}, {"-1", 7}}, 0},
      {"JOSE",
       " JOSE=/Jos\xC3\xA9,/K\xC3\xB6ln,/Z\xC3\xBCrich",
       {{"/Jos\xE9", 12}, {"/K\xF6ln", 4}, {"/Z\xFCrich", 4}},
       0},
  };
  for (const Case& c : cases) {
    RunResult r = classes({c.name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " VARIABLES=" + c.name + "\n" + c.spec + "\n");
    long missing = -1;
    std::vector<ClassRow> rows = tab(c.name, lines_of(r.out), &missing);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].label, c.rows[k].label) << c.name;
      EXPECT_EQ(rows[k].count, c.rows[k].count) << c.name << " " << rows[k].label;
    }
    EXPECT_EQ(missing, c.missing) << c.name;
  }
  // All variables at once: one specification each, in file order.
  RunResult all = classes({});
  ASSERT_EQ(all.status, 0) << all.err;
  std::vector<std::string> lines = lines_of(all.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], " KIDS=0,0,1,2,5");
}

// A few fractional values (ToothGrowth's dose: 0.5, 1 and 2, as R writes
// the data set) get a class each, labelled with the value, and TAB counts
// each value in its own class, as R's table() does; a single-precision
// variable too, whose values are not the decimals written.
TEST_F(TmkClasses, FewFractionalValuesGetAClassEach) {
  RunResult written = run_program(
      {"/usr/bin/env", "Rscript", "-e",
       "d <- ToothGrowth; d$half <- d$dose / 10; write.csv(d, 'survey.csv', row.names = FALSE); "
       "cat(table(d$dose), sep = '\\n')"},
      dir);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "20\n20\n20\n");
  RunResult r = run_program({bin_path("tmk"), "import", dir + "/survey.csv", dir + "/SURVEY",
                             "--type", "half=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    std::string name, spec;
    std::vector<std::string> labels;
  } cases[] = {
      {"dose", " dose=0,0.5,1,2", {"0.5", "1", "2"}},
      {"half",
       // continued on a second line
       " half=0,0.05000000074505806(0.05),0.10000000149011612(0.1),&\n"
       " 0.20000000298023224(0.2)",
       {"0.05", "0.1", "0.2"}},
  };
  for (const Case& c : cases) {
    RunResult spec = classes({c.name});
    ASSERT_EQ(spec.status, 0) << spec.err;
    EXPECT_EQ(spec.out, " VARIABLES=" + c.name + "\n" + c.spec + "\n");
    EXPECT_EQ(spec.err, "");
    long missing = -1;
    std::vector<ClassRow> rows = tab("", lines_of(spec.out), &missing);
    ASSERT_EQ(rows.size(), c.labels.size()) << c.name;
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].label, c.labels[k]) << c.name;
      EXPECT_EQ(rows[k].count, 20) << c.name << " " << rows[k].label;
    }
    EXPECT_EQ(missing, 0) << c.name;
  }
}

TEST_F(TmkClasses, RoundClassesAndManyTextsReadBackAsPrinted) {
  // INCOME: spread out; TOWN: 60 texts, the more frequent the higher.
  std::string csv = "INCOME,TOWN\n";
  std::map<std::string, long> towns;
  long rows_total = 0;
  for (int t = 0; t < 60; ++t)
    for (int n = 0; n <= t / 6; ++n) {
      const std::string town = "town" + std::to_string(100 + t);
      csv += std::to_string(12.25 + 97.5 * double(rows_total)) + "," + town + "\n";
      ++towns[town];
      ++rows_total;
    }
  import(csv);

  RunResult income = classes({"INCOME"});
  ASSERT_EQ(income.status, 0) << income.err;
  std::vector<std::string> spec = lines_of(income.out);
  ASSERT_EQ(spec.size(), 2u);
  EXPECT_EQ(spec[0], " VARIABLES=INCOME");
  std::vector<std::string> limits;
  std::istringstream in(spec[1].substr(spec[1].find('=') + 1));
  for (std::string word; std::getline(in, word, ',');) limits.push_back(word);
  EXPECT_GE(limits.size(), 7u);
  EXPECT_LE(limits.size(), 13u);
  long missing = -1;
  std::vector<ClassRow> rows = tab("INCOME", spec, &missing);
  ASSERT_EQ(rows.size(), limits.size() - 1);
  long counted = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].label, limits[k + 1]);
    counted += rows[k].count;
  }
  EXPECT_EQ(counted, rows_total);
  EXPECT_EQ(missing, 0);

  RunResult town = classes({"TOWN"});
  ASSERT_EQ(town.status, 0) << town.err;
  EXPECT_NE(town.err.find("fall into /-(other)"), std::string::npos) << town.err;
  spec = lines_of(town.out);
  ASSERT_GT(spec.size(), 2u);  // continued with "&"
  rows = tab("TOWN", spec, &missing);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.back().label, "other");
  long other = rows_total;
  for (size_t k = 0; k + 1 < rows.size(); ++k) {
    ASSERT_EQ(rows[k].label.substr(0, 5), "/town");
    EXPECT_EQ(rows[k].count, towns[rows[k].label.substr(1)]) << rows[k].label;
    other -= rows[k].count;
  }
  EXPECT_EQ(rows.back().count, other);
  EXPECT_EQ(missing, 0);
}

TEST_F(TmkClasses, LongNamesMissingTextsAndAccentsMakeATableThatLinesUp) {
  import(
      "city_of_birth,size_class\nJos\xC3\xA9,1\nZ\xC3\xBCrich,2\nJos\xC3\xA9,2\n"
      "K\xC3\xB6ln,1\nZ\xC3\xBCrich,NA\n");
  RunResult r = classes({"city_of_birth", "size_class"});
  ASSERT_EQ(r.status, 0) << r.err;
  // under the names asked for, which a command writes as they are
  EXPECT_EQ(r.out,
            " VARIABLES=city_of_birth,size_class\n"
            " city_of_birth=/Jos\xC3\xA9,/K\xC3\xB6ln,/Z\xC3\xBCrich\n size_class=1,1,2\n");
  long missing = -1;
  std::vector<std::string> table;
  tab("", lines_of(r.out), &missing, &table);  // pasted as printed: the city across
  EXPECT_EQ(missing, 1);
  ASSERT_GE(table.size(), 5u);
  // Every count ends in the column where the label of its class ends.
  const std::string& labels = table[1];
  std::vector<size_t> ends;
  for (const char* label : {"/Jos\xE9", "/K\xF6ln", "/Z\xFCrich"}) {
    size_t at = labels.find(label);
    ASSERT_NE(at, std::string::npos) << labels;
    ends.push_back(at + std::string(label).size());
  }
  const std::vector<std::string> counts[] = {{"1", "1", "0"}, {"1", "0", "1"}};
  for (size_t row = 0; row < 2; ++row) {
    const std::string& line = table[3 + row];
    for (size_t c = 0; c < ends.size(); ++c) {
      ASSERT_GE(line.size(), ends[c]) << line;
      const size_t from = line.find_last_of(' ', ends[c] - 1) + 1;
      EXPECT_EQ(line.substr(from, ends[c] - from), counts[row][c]) << line;
    }
  }
}

// Categories whose texts a string class cannot name (blanks, slashes): as
// codes with the texts as labels, one class per text, with the counts that
// R's table() gives.
TEST_F(TmkClasses, CodedTextsGetAClassEachWithTheirCounts) {
  const std::string csv =
      "smoke,town\n0-39g/day,New York\n40-79g/day,New York\n0-39g/day,Bonn\n120+g/day,NA\n"
      "NA,Bonn\n40-79g/day,New York\n0-39g/day,New York\n";
  write_file(dir + "/survey.csv", csv);
  RunResult r =
      run_program({bin_path("tmk"), "import", dir + "/survey.csv", dir + "/SURVEY", "--codes",
                   "--codes-order", "bytes"});  // R's table() sorts its names so
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    std::string name, out;
    std::vector<ClassRow> rows;
    long missing;
  } cases[] = {
      {"smoke",
       " VARIABLES=smoke\n smoke=1,1(0-39g/day),2(120+g/day),3(40-79g/day)\n",
       {{"0-39g/day", 3}, {"120+g/day", 1}, {"40-79g/day", 2}},
       1},
      {"town", " VARIABLES=town\n town=1,1(Bonn),2(New_York)\n", {{"Bonn", 2}, {"New_York", 4}}, 1},
  };
  for (const Case& c : cases) {
    RunResult spec = classes({c.name});
    ASSERT_EQ(spec.status, 0) << spec.err;
    EXPECT_EQ(spec.out, c.out);
    long missing = -1;
    std::vector<ClassRow> rows = tab("", lines_of(spec.out), &missing);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].label, c.rows[k].label) << c.name;
      EXPECT_EQ(rows[k].count, c.rows[k].count) << c.name << " " << rows[k].label;
    }
    EXPECT_EQ(missing, c.missing) << c.name;
    // R, where it is installed, counts the same
    if (!peer_present("R", {"/usr/bin/env", "Rscript", "-e", "1"})) continue;
    RunResult counted = run_program({"/usr/bin/env", "Rscript", "-e",
                                     "t <- table(read.csv('survey.csv')$" + c.name +
                                         "); cat(paste(gsub(' ', '_', names(t)), t), sep = '\\n')"},
                                    dir);
    ASSERT_EQ(counted.status, 0) << counted.err;
    std::string expected;
    for (const ClassRow& row : c.rows)
      expected += row.label + " " + std::to_string(row.count) + "\n";
    EXPECT_EQ(counted.out, expected) << c.name;
  }
}

// Texts a class cannot name fall into the catch-all: the note names the
// variable as it was asked for and says how they get classes of their own.
TEST_F(TmkClasses, TheCatchAllNoteNamesTheVariableAsAskedAndTheWayOut) {
  import("education_level\nprimary\nsecondary\n12+ yrs\nsecondary\n");
  RunResult r = classes({"education_level"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " VARIABLES=education_level\n education_level=/primary,/secondary,/-(other)\n");
  EXPECT_EQ(r.err,
            "tmk classes: education_level: 1 distinct text falls into /-(other) (1 value cannot "
            "be named by a class; tmk import --codes gives every text a class)\n");
}

TEST_F(TmkClasses, NamesTheVariableByEitherNameAndRefusesOthers) {
  import(
      "household_size,B,income of "
      "household,score_2020,score_2021\n1,x,7,1,1\n2,y,7,1,1\n,z,8,2,1\n");
  struct Case {
    std::string name, out;
  } cases[] = {
      {"household_size", " VARIABLES=household_size\n household_size=1,1,2\n"},
      {"househol", " VARIABLES=househol\n househol=1,1,2\n"},
      // a name that a command cannot write, or that would not find the
      // variable (its start is another's too): the lines are under the short one
      {"income of household", " VARIABLES=income_o\n income_o=7,7,8\n"},
      {"score_2020", " VARIABLES=score_1\n score_1=1,1,2\n"},
  };
  for (const Case& c : cases) {
    RunResult r = classes({c.name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    long missing = -1;
    std::vector<ClassRow> rows = tab("", lines_of(r.out), &missing);  // pasted as printed
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[0].count + rows[1].count, 3 - missing) << c.name;
  }
  RunResult none = classes({"NOPE"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no variable named NOPE"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(run_program({bin_path("tmk"), "classes"}).status, 2);
}

}  // namespace
