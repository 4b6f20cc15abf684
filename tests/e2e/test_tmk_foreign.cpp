// test_tmk_foreign.cpp - the data tool on other programs' files: the fixtures
// of tests/fixtures/foreign (made by PSPP, R and ReadStat's tool) imported and
// exported again, the facts kept in the text lines, --narrow, and damaged
// or unknown sources refused without leaving a data file behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tmk/csv/csv.h"
#include "tests/support/test_support.h"

namespace {

RunResult tmk(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The names in the data file, in order, from info's table of variables.
std::vector<std::string> short_names(const std::string& info) {
  std::vector<std::string> names;
  size_t at = info.find("\nvar   name");
  if (at == std::string::npos) return names;
  at = info.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < info.size() && std::isdigit(info[at + 1])) {
    size_t from = info.find_first_not_of("0123456789 ", at + 1);
    names.push_back(info.substr(from, info.find(' ', from) - from));
    at = info.find('\n', at + 1);
  }
  return names;
}

// The numeric missing declarations "MISSING NAME x" and "MISSING NAME a
// THRU b" of a data file's text lines (as info shows them), by column.
struct Declared {
  size_t column;
  double lo, hi;
};
std::vector<Declared> declared_in(const std::string& info) {
  std::vector<Declared> out;
  const std::vector<std::string> names = short_names(info);
  size_t at = 0;
  while ((at = info.find(": MISSING ", at)) != std::string::npos) {
    at += 10;
    std::string line = info.substr(at, info.find('\n', at) - at);
    std::string name = line.substr(0, line.find(' ')), rest = line.substr(name.size() + 1);
    size_t column = 0;
    while (column < names.size() && names[column] != name) ++column;
    size_t thru = rest.find(" THRU ");
    double lo, hi;
    if (thru == std::string::npos && as_number(rest, &lo))
      out.push_back({column, lo, lo});
    else if (thru != std::string::npos && as_number(rest.substr(0, thru), &lo) &&
             as_number(rest.substr(thru + 6), &hi))
      out.push_back({column, lo, hi});
  }
  return out;
}

// The values below the names row, as numbers where both are numbers; a
// missing value is empty (the tools write blanks, "" or nothing), and so is
// a value that the data file declares missing (some tools write those as
// they stand).
void expect_same_values(const std::string& expected, const std::string& actual,
                        const std::vector<Declared>& declared = {}) {
  auto e = parse(expected), a = parse(actual);
  ASSERT_EQ(a.size(), e.size());
  for (size_t r = 1; r < e.size(); ++r) {
    ASSERT_EQ(a[r].size(), e[r].size()) << "row " << r;
    for (size_t c = 0; c < e[r].size(); ++c) {
      double x, y;
      std::string want = trimmed(e[r][c]), got = trimmed(a[r][c]);
      for (const Declared& d : declared)
        if (d.column == c && as_number(want, &x) && d.lo <= x && x <= d.hi) want = "";
      if (as_number(want, &x) && as_number(got, &y))
        EXPECT_EQ(x, y) << "row " << r << " column " << c;
      else
        EXPECT_EQ(got, want) << "row " << r << " column " << c;
    }
  }
}

std::string foreign(const std::string& name) { return fixture_path("foreign/" + name); }

bool only_file(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names == std::vector<std::string>{name};
}

struct Fixture {
  const char* file;      // in tests/fixtures/foreign
  const char* values;    // the values as the tool that made it wrote them
  const char* declared;  // a missing declaration info lists
  const char* note;      // a line of the name map that import prints
};
// The fixture's file, for the test's parameter line.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }
const Fixture FIXTURES[] = {
    {"survey.sav", "survey.sav.csv", "MISSING income_h -9 THRU -1",
     "responde respondent_age  \"Age of the respondent, in years\""},
    {"survey.zsav", "survey.sav.csv", "MISSING region_o 'XX'", "region_o region_of_residence"},
    {"survey.por", "survey.por.csv", "MISSING AGE 99", "SEX      SEX  \"Sex\""},
    {"survey.dta", "survey.dta.csv", "MISSING househol .z",
     "househol household_income_monthly  \"Household income (monthly)\""},
    {"survey.sas7bdat", "survey.sas7bdat.csv", "NAME intervie interview_date",
     "satisfac satisfaction  \"Satisfaction = how content\""},
    {"survey.xpt", "survey.xpt.csv", "MISSING sex ._", "income_h income_household"},
};

class ForeignFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(ForeignFixture, ImportThenExportGivesTheToolsValues) {
  const Fixture& f = GetParam();
  const std::string dir = make_temp_dir(), data = dir + "/SURVEY.TMK";
  RunResult r = tmk({"import", foreign(f.file), data});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(f.note), std::string::npos) << r.out;
  RunResult info = tmk({"info", data});
  ASSERT_EQ(info.status, 0) << info.err;
  RunResult out = tmk({"export", data});
  ASSERT_EQ(out.status, 0) << out.err;
  expect_same_values(read_file(foreign(f.values)), out.out, declared_in(info.out));
  EXPECT_NE(info.out.find(f.declared), std::string::npos) << info.out;
  EXPECT_TRUE(only_file(dir, "SURVEY.TMK"));
}

INSTANTIATE_TEST_SUITE_P(Tools, ForeignFixture, ::testing::ValuesIn(FIXTURES),
                         [](const auto& test) {
                           std::string name = test.param.file;
                           return name.substr(name.find('.') + 1);
                         });

TEST(TmkImportForeign, KeepsLabelsFormatsAndValueLabelsInTheTextLines) {
  const std::string dir = make_temp_dir(), data = dir + "/S.TMK";
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), data}).status, 0);
  RunResult info = tmk({"info", data});
  for (const char* line :
       {"LABEL responde Age of the respondent, in years", "FORMAT intervie DATE11",
        "VALUE sex 2 female", "VALUE region_o 'S' South (lower)", "MISSING income_h 99999"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

TEST(TmkImportForeign, NarrowPicksTheSmallestExactType) {
  const std::string dir = make_temp_dir(), data = dir + "/D.TMK";
  RunResult r = tmk({"import", foreign("survey.dta"), data, "--narrow"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", data});
  // id 1..6: "1"; income 2500.5, -5, 87.25: "4"; the day numbers: "2"
  for (const char* row : {"0     id               1A", "2     househol         4A",
                          "3     intervie         2A", "4     region_o         SA"})
    EXPECT_NE(info.out.find(row), std::string::npos) << row << "\n" << info.out;
  RunResult out = tmk({"export", data});
  expect_same_values(read_file(foreign("survey.dta.csv")), out.out);
}

// A narrower type only where every value reads back bit for bit: values that
// a single holds only roughly stay doubles, and -0 goes to a single (which
// keeps its sign), not to a whole-number type.
TEST(TmkImportForeign, NarrowKeepsEveryValueExactly) {
  const std::string dir = make_temp_dir();
  const std::string csv =
      "big,int32,tenth,billion1,tiny,negzero,half,hundreds,small\n"
      "16777217,2147483647,0.1,1000000001,5e-324,-0,0.5,300,7\n"
      "1,1,1,1,1,1,1,1,1\n";
  write_file(dir + "/in.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/IN.TMK"}).status, 0);
  ASSERT_EQ(tmk({"export", dir + "/IN.TMK", "--to", dir + "/in.sav"}).status, 0);
  RunResult r = tmk({"import", dir + "/in.sav", dir + "/N.TMK", "--narrow"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = tmk({"info", dir + "/N.TMK"}).out;
  for (const char* row :
       {"0     big              8A", "1     int32            8A", "2     tenth            8A",
        "3     billion1         8A", "4     tiny             8A", "5     negzero          4A",
        "6     half             4A", "7     hundreds         2A", "8     small            1A"})
    EXPECT_NE(info.find(row), std::string::npos) << row << "\n" << info;
  EXPECT_EQ(tmk({"export", dir + "/N.TMK"}).out, csv);
}

TEST(TmkImportForeign, TypeOptionsTakeTheSourceName) {
  const std::string dir = make_temp_dir(), data = dir + "/D.TMK";
  RunResult r = tmk({"import", foreign("survey.sav"), data, "--type", "respondent_age=2",
                     "--type", "sex=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = tmk({"info", data});
  EXPECT_NE(info.out.find("1     responde         2A"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("3     sex              1A"), std::string::npos) << info.out;
  // a value that does not fit the type chosen: refused, nothing written
  const std::string refused = dir + "/R.TMK";
  r = tmk({"import", foreign("survey.sav"), refused, "--type", "income_household=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("income_household: the value 2500.5 does not fit type 1"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

// A source cut off or with a bad header: a message naming the damage,
// status 2, and no data file (nor a temporary one) left.
TEST(TmkImportForeign, DamagedSourcesAreRefusedCleanly) {
  for (const char* name : {"survey.sav", "survey.zsav", "survey.por", "survey.dta",
                           "survey.sas7bdat", "survey.xpt"}) {
    SCOPED_TRACE(name);
    const std::string whole = read_file(foreign(name));
    const std::string dir = make_temp_dir();
    const std::string ext = std::string(name).substr(std::string(name).find('.'));
    struct Damage {
      const char* what;
      std::string bytes;
    };
    std::string bad_header = whole;
    for (size_t k = 0; k < 8 && k < bad_header.size(); ++k) bad_header[k] = 'x';
    if (size_t sign = bad_header.find("SPSSPORT"); sign != std::string::npos)
      bad_header.replace(sign, 8, "SPSSXXXX");  // a portable file's first bytes are free text
    const Damage damages[] = {{"cut", whole.substr(0, whole.size() * 2 / 3)},
                              {"header", bad_header},
                              {"empty", ""}};
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      const std::string source = dir + "/" + d.what + ext;
      write_file(source, d.bytes);
      const std::string data = dir + "/OUT.TMK";
      RunResult r = tmk({"import", source, data});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(data));
      std::filesystem::remove(source);
      EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
  }
}

// A transport file cut anywhere (the library reads one cut at a record's
// end as a shorter file), a Stata file cut in its value labels: refused with
// status 2, nothing written.  A whole portable file in PSPP's layout, which
// the library cannot read, is told as that, not as damaged.
TEST(TmkImportForeign, CutOffFilesOfEveryKindAreRefused) {
  for (const char* name : {"survey.xpt", "survey.dta", "survey.sav", "survey.por"}) {
    const std::string whole = read_file(foreign(name));
    const std::string ext = std::string(name).substr(std::string(name).find('.'));
    for (size_t cut : {size_t(1), size_t(81), size_t(200), whole.size() / 6}) {
      // a portable file ends in a line of "Z"s: cutting those off leaves the data whole
      if (ext == ".por" && cut < 100) continue;
      SCOPED_TRACE(std::string(name) + " less " + std::to_string(cut) + " bytes");
      const std::string dir = make_temp_dir(), source = dir + "/cut" + ext;
      write_file(source, whole.substr(0, whole.size() - cut));
      RunResult r = tmk({"import", source, dir + "/OUT.TMK"});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
      EXPECT_TRUE(only_file(dir, "cut" + ext));
    }
  }
  const std::string dir = make_temp_dir();
  RunResult r = tmk({"import", foreign("pspp.por"), dir + "/OUT.TMK"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(
                "is whole but written in a layout that the reading library does not support"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // the reading library quotes a buffer it did not fill: none of it is said,
  // and the message is the same on every run
  for (char c : r.err) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 0x7f)) << r.err;  // ASCII here
  EXPECT_EQ(tmk({"import", foreign("pspp.por"), dir + "/OUT.TMK"}).err, r.err);
}

// A source of more variables than a data file's name table holds would make
// a file nothing can open: the import reads its file back before it keeps it.
TEST(TmkImportForeign, AFileTheReaderCannotOpenIsNotKept) {
  const std::string dir = make_temp_dir(), source = dir + "/many.dta";
  RunResult unpacked = run_program({"/usr/bin/env", "gzip", "-dc", foreign("many_variables.dta.gz")});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  write_file(source, unpacked.out);
  const std::string data = dir + "/MANY.TMK";
  RunResult r = tmk({"import", source, data, "--narrow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not read the data file made"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(data));
  std::filesystem::remove(source);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(TmkImportForeign, TextsLongerThanAFieldAreCutAndCounted) {
  const std::string dir = make_temp_dir(), data = dir + "/L.TMK";
  RunResult r = tmk({"import", foreign("long_text.dta"), data});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("note: 1 text longer than 255 bytes was cut to 255"), std::string::npos)
      << r.out;
  auto rows = parse(tmk({"export", data}).out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], std::string(255, 'x'));
  EXPECT_EQ(rows[2][0], "short");
}

TEST(TmkImportForeign, AFileOfNoKnownKindIsAClearError) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/data.bin", std::string("\x01\x02\0\x03", 4));
  RunResult r = tmk({"import", dir + "/data.bin", dir + "/OUT.TMK"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a file of a known kind"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/OUT.TMK"));
}

TEST(TmkImportForeign, TheContentDecidesOverTheExtension) {
  const std::string dir = make_temp_dir();
  std::filesystem::copy_file(foreign("survey.dta"), dir + "/really_stata.sav");
  RunResult r = tmk({"import", dir + "/really_stata.sav", dir + "/OUT.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_values(read_file(foreign("survey.dta.csv")), tmk({"export", dir + "/OUT.TMK"}).out);
}

}  // namespace

namespace {

// The text lines of kind VALUE, LABEL and NAME that a data file's info shows,
// without the line numbers: what an export keeps and a new import reads.
std::vector<std::string> kept_facts(const std::string& info, const std::vector<std::string>& kinds) {
  std::vector<std::string> facts;
  size_t at = 0;
  while ((at = info.find("text ", at)) != std::string::npos) {
    size_t colon = info.find(": ", at), end = info.find('\n', at);
    std::string fact = info.substr(colon + 2, end - colon - 2);
    for (const std::string& kind : kinds)
      if (fact.compare(0, kind.size() + 1, kind + " ") == 0) facts.push_back(fact);
    at = end;
  }
  return facts;
}

// The probes of the peers: R with its packages, PSPP, tmux.
std::vector<std::string> r_with(const std::string& package) {
  return {"/usr/bin/env", "Rscript", "-e", "library(" + package + ")"};
}
const std::vector<std::string> PSPP = {"/usr/bin/env", "pspp", "--version"};

// A Stata file of the layouts before 117 (--version 114 and 115, and R's
// foreign::write.dta) has no end tag, its value label tables run to the end
// of the file: one cut in them is refused, not read as a file without labels.
TEST(TmkImportForeign, AStataFileOfTheOlderLayoutsCutInItsLabelsIsRefused) {
  const std::string dir = make_temp_dir();
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), dir + "/S"}).status, 0);
  std::vector<std::string> sources;
  for (const char* version : {"114", "115"}) {
    const std::string out = dir + "/v" + version + ".dta";
    ASSERT_EQ(tmk({"export", dir + "/S", "--to", out, "--version", version}).status, 0);
    sources.push_back(out);
  }
  if (peer_present("R with foreign", r_with("foreign"))) {
    const RunResult written = run_program(
        {"/usr/bin/env", "Rscript", "-e",
         "library(foreign); write.dta(data.frame(x = factor(c('a', 'b', 'c', 'a')), "
         "y = 1:4), 'r110.dta', version = 7)"},
        dir);
    ASSERT_EQ(written.status, 0) << written.err;
    sources.push_back(dir + "/r110.dta");
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    ASSERT_EQ(tmk({"import", source, dir + "/W"}).status, 0);
    EXPECT_NE(tmk({"info", dir + "/W"}).out.find(" VALUE "), std::string::npos);
    const std::string whole = read_file(source);
    for (size_t cut : {size_t(1), size_t(9)}) {
      SCOPED_TRACE("less " + std::to_string(cut) + " bytes");
      write_file(dir + "/cut.dta", whole.substr(0, whole.size() - cut));
      RunResult r = tmk({"import", dir + "/cut.dta", dir + "/OUT.TMK"});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("is damaged: it is cut off (in its value labels)"), std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir + "/OUT.TMK"));
    }
  }
}

struct Written {
  const char* ext;
  bool labels;  // value labels kept (an SAS transport file has none)
};
void PrintTo(const Written& w, std::ostream* os) { *os << w.ext; }
class ForeignExport : public ::testing::TestWithParam<Written> {};

// Export, import what was written, export as CSV: the same values, and the
// source's names, labels and value labels come back.
TEST_P(ForeignExport, ReadsBackTheSameValuesNamesAndLabels) {
  const Written& w = GetParam();
  const std::string dir = make_temp_dir(), data = dir + "/S.TMK";
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), data}).status, 0);
  const std::string out = dir + "/out." + w.ext;
  RunResult r = tmk({"export", data, "--to", out});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(tmk({"import", out, dir + "/BACK.TMK"}).status, 0);
  const std::string original = tmk({"export", data}).out;
  const std::string back = tmk({"export", dir + "/BACK.TMK"}).out;
  expect_same_values(original, back);
  const std::string before = tmk({"info", data}).out, after = tmk({"info", dir + "/BACK.TMK"}).out;
  std::vector<std::string> kinds = {"LABEL"};
  if (w.labels) kinds.push_back("VALUE");
  if (std::string(w.ext) != "por") kinds.push_back("NAME");  // a portable file keeps 8 characters
  std::vector<std::string> expected = kept_facts(before, kinds);
  if (std::string(w.ext) == "por")  // portable names are upper case
    for (std::string& f : expected)
      for (size_t k = f.find(' ') + 1; k < f.size() && f[k] != ' '; ++k)
        f[k] = char(std::toupper(static_cast<unsigned char>(f[k])));
  if (std::string(w.ext) == "dta")  // Stata labels numbers only
    std::erase_if(expected, [](const std::string& f) { return f.find(" '") != std::string::npos; });
  EXPECT_EQ(kept_facts(after, kinds), expected) << after;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignExport,
                         ::testing::Values(Written{"sav", true}, Written{"zsav", true},
                                           Written{"por", true}, Written{"dta", true},
                                           Written{"xpt", false}),
                         [](const auto& test) { return std::string(test.param.ext); });

// Texts sized in the bytes each kind holds, read back equal; a value or a
// text that a kind cannot hold refuses the export with the variable, the
// observation and the value named, and writes nothing.
TEST(TmkExportForeign, TextsAndValuesReadBackEqualOrTheExportFails) {
  const std::string dir = make_temp_dir();
  const std::string csv =
      "name,x\nJos\xC3\xA9,1\nM\xC3\xBCllerxx,2\n\xC3\x86r\xC3\xB8sk\xC3\xB8"
      "bing,3\n,4\n";
  write_file(dir + "/u.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/u.csv", dir + "/U"}).status, 0);
  for (const char* ext : {"sav", "zsav", "dta", "xpt"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir + "/u." + ext;
    RunResult r = tmk({"export", dir + "/U", "--to", out});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tmk({"import", out, dir + "/B"}).status, 0);
    EXPECT_EQ(tmk({"export", dir + "/B"}).out, csv);
  }
  struct Refused {
    std::string csv, ext, message;
  } refused[] = {
      {"v\n1\n1e300\n", "xpt",
       "variable v, observation 2: a SAS transport file cannot hold the value 1e+300"},
      {"v\n1\n1e-300\n", "por",
       "variable v, observation 2: an SPSS portable file cannot hold the value 1e-300"},
      {"v\n1e19\n", "por",
       "variable v, observation 1: an SPSS portable file cannot hold the value 1e+19"},
      {csv, "por",
       "variable name, observation 1: the text \"Jos\xC3\xA9\" has a character outside ASCII"},
      {"v\n\xE2\x82\xAC\n", "dta", ""},  // not even imported: the CSV's text is not Latin-1
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.message);
    const std::string here = make_temp_dir();
    write_file(here + "/in.csv", c.csv);
    if (tmk({"import", here + "/in.csv", here + "/D"}).status != 0) continue;
    RunResult r = tmk({"export", here + "/D", "--to", here + "/out." + c.ext});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(files_in(here), (std::vector<std::string>{"D.TMK", "in.csv"}));
  }
}

// --unholdable missing: a number that a kind cannot hold (one the library
// refuses to write, or one that would read back changed) is written as
// missing, and how many of each variable is said, with the first.
TEST(TmkExportForeign, UnholdableNumbersAsMissingAreCounted) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "v,w\n1,1\n1e300,2\n1e-300,3\n1.7e308,4\n");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D"}).status, 0);
  struct Case {
    const char* ext;
    const char* said;  // on standard error
    const char* back;  // the file written, imported and exported as CSV
  } cases[] = {
      {"xpt",
       "tmk export: note: v: 3 values that a SAS transport file cannot hold written as missing "
       "(the first: observation 2, the value 1e+300)\n",
       "v,w\n1,1\n,2\n,3\n,4\n"},
      {"dta",  // the library refuses to write 1.7e308
       "tmk export: note: v: 1 value that a Stata file cannot hold written as missing (the "
       "first: observation 4, the value 1.7e+308)\n",
       "v,w\n1,1\n1e+300,2\n1e-300,3\n,4\n"},
      {"sav", "", "v,w\n1,1\n1e+300,2\n1e-300,3\n1.7e+308,4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string out = dir + "/out." + c.ext;
    RunResult r = tmk({"export", dir + "/D", "--to", out, "--unholdable", "missing"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.said);
    ASSERT_EQ(tmk({"import", out, dir + "/B"}).status, 0);
    EXPECT_EQ(tmk({"export", dir + "/B"}).out, c.back);
    std::filesystem::remove(out);
    // refused without the option (the default), nothing written
    r = tmk({"export", dir + "/D", "--to", out, "--unholdable", "refuse"});
    EXPECT_EQ(r.status, *c.said ? 1 : 0) << r.err;
    EXPECT_EQ(std::filesystem::exists(out), !*c.said);
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--to", dir + "/o.xpt", "--unholdable", "zero"},
        {"--to", dir + "/o.xpt", "--unholdable"},
        {"--unholdable", "missing"}}) {
    std::vector<std::string> args = {"export", dir + "/D"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(tmk(args).status, 2) << bad.back();
  }
}

// Value labels that a kind cannot hold are named on standard error.
TEST(TmkExportForeign, LabelsLeftOutAreNamed) {
  const std::string dir = make_temp_dir();
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), dir + "/S"}).status, 0);
  RunResult r = tmk({"export", dir + "/S", "--to", dir + "/out.dta"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: region_of_residence: the value label 'N' 'North, upper' is left out "
                       "(a Stata file cannot hold it)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(tmk({"export", dir + "/S", "--to", dir + "/out.xpt"})
                .err.find("note: sex: the value label 1"),
            std::string::npos);
}

// --version: the older Stata and SAS transport versions that more readers
// read (R's foreign package reads Stata 114 and SAS transport 5).
TEST(TmkExportForeign, VersionsAreWrittenAsAsked) {
  const std::string dir = make_temp_dir();
  const std::string csv = "name,x\nJos\xC3\xA9,1\nab,2.5\n,\n";
  write_file(dir + "/u.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/u.csv", dir + "/U"}).status, 0);
  const bool r_foreign = peer_present("R with foreign", r_with("foreign"));
  struct Case {
    const char* ext;
    const char* version;
    const char* head;  // the file's first bytes
    const char* r_read;
  } cases[] = {
      // (a Stata 114 file's texts are Latin-1, which R hands over as they are)
      {"dta", "114", "\x72",
       "read.dta('out.dta'); d[] <- lapply(d, function(x) if (is.character(x)) iconv(x, 'latin1', "
       "'UTF-8') else x)"},
      {"dta", "117", "<stata_dta><header><release>117", ""},
      {"dta", "119", "<stata_dta><header><release>119", ""},
      {"xpt", "5", "HEADER RECORD*******LIBRARY HEADER", "read.xport('out.xpt')"},
      {"xpt", "8", "HEADER RECORD*******LIBV8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.version);
    const std::string out = dir + "/out." + c.ext;
    RunResult r = tmk({"export", dir + "/U", "--to", out, "--version", c.version});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out).rfind(c.head, 0), 0u);
    ASSERT_EQ(tmk({"import", out, dir + "/B"}).status, 0);
    EXPECT_EQ(tmk({"export", dir + "/B"}).out, csv);
    if (!r_foreign || !*c.r_read) continue;
    RunResult back = run_program({"/usr/bin/env", "Rscript", "-e",
                                  std::string("library(foreign); d <- ") + c.r_read +
                                      "; names(d) <- tolower(names(d)); "
                                      "write.csv(d, 'back.csv', row.names = FALSE, na = '')"},
                                 dir);
    ASSERT_EQ(back.status, 0) << back.err;
    expect_same_values(csv, read_file(dir + "/back.csv"));
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--to", dir + "/o.dta", "--version", "113"},
        {"--to", dir + "/o.xpt", "--version", "6"},
        {"--to", dir + "/o.sav", "--version", "2"},
        {"--version", "118"}}) {
    std::vector<std::string> args = {"export", dir + "/U"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(tmk(args).status, 2) << bad[1];
  }
}

// A file that holds names of 8 characters at most (a portable file, SAS
// transport 5), or not a name as it is: each name written otherwise is said.
TEST(TmkExportForeign, ANameWrittenOtherwiseIsSaid) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/n.csv", "long_name_here,x y,ok\nab,1,2\n");
  ASSERT_EQ(tmk({"import", dir + "/n.csv", dir + "/N"}).status, 0);
  struct Case {
    const char* out;
    const char* version;
    std::string notes;
  } cases[] = {
      {"n.por", "",
       "tmk export: note: long_name_here: written under the name LONG_NAM (an SPSS portable "
       "file holds names of 8 characters at most)\n"
       "tmk export: note: x y: written under the name X_Y (an SPSS portable file cannot hold the "
       "name as it is)\n"},
      {"n.xpt", "5",
       "tmk export: note: long_name_here: written under the name long_nam (a SAS transport file "
       "of version 5 holds names of 8 characters at most)\n"
       "tmk export: note: x y: written under the name x_y (a SAS transport file of version 5 "
       "cannot hold the name as it is)\n"},
      {"n.sav", "",
       "tmk export: note: x y: written under the name x_y (an SPSS system file cannot hold the "
       "name as it is)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"export", dir + "/N", "--to", dir + "/" + c.out};
    if (*c.version) args.insert(args.end(), {"--version", c.version});
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.notes);
  }
}

// PSPP reads the texts of a portable file as they were (short ones, empty
// ones and ones after longer ones included).
TEST(TmkExportForeign, PsppReadsThePortableFileTextsWhereInstalled) {
  NEED_PEER("PSPP", PSPP);
  const std::string dir = make_temp_dir();
  const std::string csv = "NAME,X\nab,1\n,2\nplain,3\nkobing,4\nx y,5\n";
  write_file(dir + "/a.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/a.csv", dir + "/A"}).status, 0);
  ASSERT_EQ(tmk({"export", dir + "/A", "--to", dir + "/out.por"}).status, 0);
  write_file(dir + "/back.sps",
             "IMPORT FILE=\"out.por\".\n"
             "SAVE TRANSLATE /OUTFILE=\"back.csv\" /TYPE=CSV /FIELDNAMES /REPLACE.\n");
  RunResult r = run_program({"/usr/bin/env", "pspp", "back.sps"}, dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_same_values(csv, read_file(dir + "/back.csv"));
}

// R's foreign::read.spss reads the portable file (it stops at a document
// record, which the file therefore has none of): the values and the texts as
// they were.
TEST(TmkExportForeign, RReadsThePortableFileWhereInstalled) {
  NEED_PEER("R with foreign", r_with("foreign"));
  const std::string dir = make_temp_dir();
  write_file(dir + "/a.csv", "NAME,X\nab,1\n,2\nplain,3.5\nkobing,4\nx y,5\n");
  ASSERT_EQ(tmk({"import", dir + "/a.csv", dir + "/A"}).status, 0);
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), dir + "/S"}).status, 0);
  for (const char* data : {"A", "S"}) {
    SCOPED_TRACE(data);
    ASSERT_EQ(tmk({"export", dir + "/" + data, "--to", dir + "/out.por"}).status, 0);
    RunResult r = run_program({"/usr/bin/env", "Rscript", "-e",
                               "library(foreign); d <- read.spss('out.por', to.data.frame = TRUE, "
                               "use.value.labels = FALSE); "
                               "write.csv(d, 'back.csv', row.names = FALSE, na = '')"},
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_values(tmk({"export", dir + "/" + data}).out, read_file(dir + "/back.csv"));
  }
}

TEST(TmkExportForeign, PsppReadsTheSystemFileWhereInstalled) {
  NEED_PEER("PSPP", PSPP);
  const std::string dir = make_temp_dir(), data = dir + "/S.TMK";
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), data}).status, 0);
  ASSERT_EQ(tmk({"export", data, "--to", dir + "/out.sav"}).status, 0);
  write_file(dir + "/back.sps",
             "GET FILE=\"out.sav\".\n"
             "FORMATS interview_date (F12.0).\n"
             "SAVE TRANSLATE /OUTFILE=\"back.csv\" /TYPE=CSV /FIELDNAMES /REPLACE.\n");
  RunResult r = run_program({"/usr/bin/env", "pspp", "back.sps"}, dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_same_values(tmk({"export", data}).out, read_file(dir + "/back.csv"));
}

TEST(TmkExportForeign, RReadsTheStataFileWhereInstalled) {
  NEED_PEER("R with haven", r_with("haven"));
  const std::string dir = make_temp_dir(), data = dir + "/D.TMK";
  ASSERT_EQ(tmk({"import", foreign("survey.dta"), data}).status, 0);
  ASSERT_EQ(tmk({"export", data, "--to", dir + "/out.dta"}).status, 0);
  RunResult r = run_program(
      {"/usr/bin/env", "Rscript", "-e",
       "library(haven); d <- zap_labels(read_dta('out.dta')); d[] <- lapply(d, function(x) "
       "if (inherits(x, 'Date')) as.numeric(x) + 3653 else x); "
       "write.csv(d, 'back.csv', row.names = FALSE, na = '')"},
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_values(tmk({"export", data}).out, read_file(dir + "/back.csv"));
}

}  // namespace

namespace {

// The labels become classes that TAB reads back: every labelled value in a
// class of its own shown with its label, a value between labels apart.
TEST(TmkLabelClasses, TabShowsTheLabelsWithTheRightCounts) {
  const std::string dir = make_temp_dir();
  ASSERT_EQ(tmk({"import", foreign("survey.sav"), dir + "/SURVEY.TMK"}).status, 0);
  // by the short name or the source's
  RunResult classes =
      tmk({"classes", dir + "/SURVEY.TMK", "sex", "satisfaction", "region_of_residence"});
  ASSERT_EQ(classes.status, 0) << classes.err;
  const std::string sex = "sex=1,1(male),2(female)";
  const std::string satisfaction =
      "satisfaction=1,1(very_low),2(low),3(other),4(high),5(very_high)";
  // texts: the declared missing 'XX' left out, a text without a label in /-
  const std::string region =
      "region_of_residence=/N(North;_upper),/S(South_[lower]),/E(East),/-(other)";
  EXPECT_EQ(classes.out, " VARIABLES=sex,satisfaction,region_of_residence\n " + sex + "\n " +
                             satisfaction + "\n " + region + "\n");
  write_file(dir + "/field.txt", " TAB SURVEY,7\n VARIABLES=sex,satisfaction\n " + sex + "\n " +
                                     satisfaction + "\n\n\n");
  RunResult r = run_program({bin_path("edhost"), "run", dir + "/field.txt", "1", "--data-dir", dir},
                            dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string table = read_file(dir + "/field.txt");
  // sex 9 and satisfaction 9 are declared missing: observations 3 and 6
  for (const char* line :
       {"N=6 N(missing)=2", "sex   male female", " very_low              1      0",
        " low                   0      1", " other                 0      1",
        " high                  1      0", "very_high             0      0"})
    EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
  write_file(dir + "/field.txt",
             " TAB SURVEY,4\n VARIABLES=region_of_residence\n " + region + "\n\n");
  r = run_program({bin_path("edhost"), "run", dir + "/field.txt", "1", "--data-dir", dir}, dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string regions = read_file(dir + "/field.txt");
  // N twice, S, E, W mid in other; XX (declared missing) stored as missing
  for (const char* line :
       {"N=6 N(missing)=1", " North;_upper          2", " South_[lower]         1",
        " East                  1", "other                 1"})
    EXPECT_NE(regions.find(line), std::string::npos) << line << "\n" << regions;
}

}  // namespace

#include <chrono>
#include <thread>

#include "tests/support/data_files.h"

namespace {

// A source of more than 10 MB: a progress line on standard error when that
// is a terminal (here a tmux pane), none when it is not.
TEST(TmkImportForeign, ShowsProgressForALargeFileOnATerminalOnly) {
  NEED_PEER("tmux", "/usr/bin/env", "tmux", "-V");
  const std::string dir = make_temp_dir();
  std::vector<TmkColumn> columns;
  for (int k = 0; k < 10; ++k) columns.push_back({"v" + std::to_string(k), '8', 8});
  std::vector<std::vector<std::string>> rows(140000, std::vector<std::string>(10));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < 10; ++k) rows[r][k] = std::to_string(r * 10 + k) + ".5";
  ASSERT_EQ(tmk_write_table(columns, rows, dir + "/BIG.TMK").message, "");
  ASSERT_EQ(tmk({"export", dir + "/BIG.TMK", "--to", dir + "/big.sav"}).status, 0);
  ASSERT_GT(std::filesystem::file_size(dir + "/big.sav"), 10u * 1000 * 1000);

  RunResult piped = tmk({"import", dir + "/big.sav", dir + "/PIPED.TMK"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  const std::string socket = dir + "/tmux.sock";
  const std::string command = bin_path("tmk") + " import " + dir + "/big.sav " + dir +
                              "/TERM.TMK; echo FINISHED; sleep 60";
  ASSERT_EQ(run_program({"/usr/bin/env", "tmux", "-S", socket, "new-session", "-d", "-x", "80",
                         "-y", "10", command})
                .status,
            0);
  std::string pane;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    pane = run_program({"/usr/bin/env", "tmux", "-S", socket, "capture-pane", "-p"}).out;
    if (pane.find("FINISHED") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run_program({"/usr/bin/env", "tmux", "-S", socket, "kill-server"});
  EXPECT_NE(pane.find("FINISHED"), std::string::npos) << pane;
  EXPECT_NE(pane.find("tmk import: 100%"), std::string::npos) << pane;
  EXPECT_TRUE(std::filesystem::exists(dir + "/TERM.TMK"));
}

}  // namespace
