// test_tmk_book.cpp - tmk import of workbooks: .xlsx made by openpyxl (and
// .ods and .xls converted from them by Gnumeric's ssconvert), read back by
// tmk export and compared cell by cell with openpyxl's own reading
// (tests/fixtures/workbooks.py); damaged, encrypted and bomb workbooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const char PYTHON[] = "/usr/bin/python3";

class TmkBook : public TmkFolderTest {
 protected:
  // workbooks.py WHAT DIR ...: the workbooks it makes, in the test's folder.
  void make(const std::string& what, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {PYTHON, fixture_path("workbooks.py"), what, dir};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult r = run_program(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // What tmk export must print of a sheet's import, from openpyxl's reading.
  std::string expected(const std::string& file, const std::string& sheet,
                       bool dates = false) const {
    std::vector<std::string> args = {PYTHON, fixture_path("workbooks.py"), "expect",
                                     dir + "/" + file, sheet};
    if (dates) args.push_back("--dates");
    const RunResult r = run_program(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(TmkBook, OpenpyxlWorkbookReadsAsOpenpyxlReadsIt) {
  make("book");
  for (const auto& [sheet, option] : std::vector<std::pair<std::string, std::string>>{
           {"Data", ""}, {"Other", "Other"}, {"Other", "2"}}) {
    std::vector<std::string> args = {"import", "book.xlsx", "B"};
    if (!option.empty()) args.insert(args.end(), {"--sheet", option});
    const RunResult r = tmk(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tmk({"export", "B"}).out, expected("book.xlsx", sheet)) << sheet;
  }
  // the values as the sheet holds them: dates as days, the formula's saved value
  const RunResult r = tmk({"import", "book.xlsx", "B"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string csv = tmk({"export", "B"}).out;
  EXPECT_TRUE(has(csv, "id,name,income,born,seen,at,ok,mixed,total\n"
                       "1,José,1.5,25570,45351.5,0.5729166666666666,1,2,2\n"
                       "2,,,,,,0,two,4\n"))
      << csv;
  EXPECT_TRUE(has(csv, "\n6,last,,,,,,,12\n")) << csv;  // the short last row
  const std::string info = tmk({"info", "B"}).out;
  for (const char* line :
       {"text 1: SOURCE book.xlsx", "text 2: SHEET Data",
        "FORMAT born days since 1899-12-30 (a date, shown as yyyy-mm-dd)",
        "FORMAT seen days since 1899-12-30 (a date and time, shown as yyyy-mm-dd h:mm:ss)",
        "FORMAT at days since 1899-12-30 (a time, shown as h:mm:ss)", "name (type S16)",
        "mixed (type S4)", "ok (type 8)"})
    EXPECT_TRUE(has(info, line)) << line << "\n" << info;
}

TEST_F(TmkBook, DatesAsTextsWithDates) {
  make("book");
  ASSERT_EQ(tmk({"import", "book.xlsx", "D", "--dates"}).status, 0);
  const std::string csv = tmk({"export", "D"}).out;
  EXPECT_EQ(csv, expected("book.xlsx", "Data", true));
  EXPECT_TRUE(has(csv, "1,José,1.5,1970-01-02,2024-02-29 12:00:00,13:45:00,1,2,2\n")) << csv;
  EXPECT_TRUE(has(csv, "5,,1e-05,1900-03-01,,,1,3,10\n")) << csv;
}

TEST_F(TmkBook, SheetsAreListedAndChosen) {
  make("book");
  RunResult r = tmk({"info", "book.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "kind: Excel workbook\nsheets:\n  1  Data\n  2  Other\n")) << r.out;
  r = tmk({"import", "book.xlsx", "N", "--sheet", "Other", "--no-header"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tmk({"export", "N"}).out, "V1,V2,V3\na,b,c\n10,x,12\n20,,12\n,,\n30,y,\n");
  for (const char* wanted : {"Nope", "3", "0"}) {
    r = tmk({"import", "book.xlsx", "E", "--sheet", wanted});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, std::string("no sheet is named ") + wanted +
                               " (its sheets: 1 Data, 2 Other)"))
        << r.err;
  }
  EXPECT_FALSE(exists("E.TMK"));
  // the options of workbooks are refused elsewhere, and --encoding for workbooks
  write_file(dir + "/t.csv", "a\n1\n");
  r = tmk({"import", "t.csv", "E", "--sheet", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "--sheet, --no-header and --dates are for workbooks")) << r.err;
  r = tmk({"import", "book.xlsx", "E", "--encoding", "bytes"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "--encoding is for CSV files")) << r.err;
}

TEST_F(TmkBook, FormulasWithoutValuesAreMissingAndSaid) {
  make("book");
  const RunResult r = tmk({"import", "nocache.xlsx", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "tmk import: note: sheet Data: 6 formulas have no values saved with "
                         "them (the first: I2), read as missing"))
      << r.err;
  EXPECT_TRUE(has(tmk({"export", "F"}).out, "\n6,last,,,,,,,\n"));
}

TEST_F(TmkBook, CodesMissingTextsAndTypesAsForCsv) {
  make("book");
  RunResult r = tmk({"import", "book.xlsx", "C", "--codes", "mixed", "--na", "two", "--type",
                     "income=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = tmk({"info", "C"}).out;
  for (const char* line : {"CODES mixed", "VALUE mixed 1 2", "VALUE mixed 2 3", "VALUE mixed 3 17.5",
                           "VALUE mixed 4 NA", "income (type 4)", "mixed (type 1)"})
    EXPECT_TRUE(has(info, line)) << line << "\n" << info;
  // "NA" is a text once --na names others; "two" is missing
  EXPECT_TRUE(has(tmk({"export", "C"}).out, "\n2,,,,,,0,,4\n3,\"a, \"\"quoted\"\" text\",2.25"));
}

TEST_F(TmkBook, DamagedEncryptedAndBombWorkbooksAreRefused) {
  make("damaged");
  make("bomb");
  for (const auto& [file, said] : std::vector<std::pair<std::string, std::string>>{
           {"cut.xlsx", "the workbook is damaged: it is no zip archive"},
           {"badxml.xlsx", "the workbook is damaged: xl/worksheets/sheet1.xml: not well-formed"},
           {"encrypted.xlsx", "the workbook is password-protected (encrypted)"},
           {"bomb.xlsx", "the workbook is refused: xl/worksheets/sheet1.xml: it would expand to "
                         "1024 MB from 1019 KB (a part may expand to 100 times its size, or to "
                         "256 MB): refused as a likely zip bomb"},
           {"liar.xlsx", "the workbook is refused: xl/worksheets/sheet1.xml: it expands past 256 "
                         "MB"}}) {
    const RunResult r = tmk({"import", file, "X"});
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_TRUE(has(r.err, said)) << file << "\n" << r.err;
    EXPECT_FALSE(exists("X.TMK")) << file;
  }
  const RunResult r = tmk({"info", "encrypted.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "password-protected")) << r.err;
}

// The same workbook as Gnumeric saves it as .ods and as .xls reads as
// openpyxl reads the .xlsx it came from.
TEST_F(TmkBook, OdsAndXlsFromSsconvertReadAsTheXlsx) {
  NEED_PEER("Gnumeric's ssconvert", "/usr/bin/ssconvert", "--version");
  make("book");
  for (const char* to : {"book.ods", "book.xls"}) {
    const RunResult c = run_program({"/usr/bin/ssconvert", "book.xlsx", to}, dir);
    ASSERT_EQ(c.status, 0) << c.err;
  }
  for (const char* file : {"book.ods", "book.xls"})
    for (const char* sheet : {"Data", "Other"})
      for (const bool dates : {false, true}) {
        std::vector<std::string> args = {"import", file, "W", "--sheet", sheet};
        if (dates) args.push_back("--dates");
        const RunResult r = tmk(args);
        ASSERT_EQ(r.status, 0) << file << " " << sheet << "\n" << r.err;
        const std::string want = expected("book.xlsx", sheet, dates);
        EXPECT_EQ(tmk({"export", "W"}).out, want) << file << " " << sheet << " " << dates;
      }
  EXPECT_TRUE(has(tmk({"info", "book.ods"}).out, "kind: OpenDocument spreadsheet\nsheets:\n  1  Data\n"));
  EXPECT_TRUE(has(tmk({"info", "book.xls"}).out, "kind: Excel 97-2003 workbook\nsheets:\n  1  Data\n"));
}

// The values saved with formulas of every kind (texts, booleans, errors),
// in an .xls (where libfreexl leaves them out) and an .ods as ssconvert
// computes and saves them.
TEST_F(TmkBook, FormulaResultsOfEveryKindInOdsAndXls) {
  if (access("/usr/bin/ssconvert", X_OK) != 0) GTEST_SKIP() << "no ssconvert (apt-get install gnumeric)";
  make("formulas");
  for (const char* to : {"formulas.ods", "formulas.xls"}) {
    RunResult r = run_program({"/usr/bin/ssconvert", "formulas.xlsx", to}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = tmk({"import", to, "F"});
    ASSERT_EQ(r.status, 0) << to << "\n" << r.err;
    EXPECT_TRUE(has(r.err, "sheet F: 2 cells hold an error (the first: D2 (#DIV/0!)), read as "
                           "missing"))
        << to << "\n" << r.err;
    EXPECT_EQ(tmk({"export", "F"}).out, "a,t,b,e\n1,xy,1,\n2,zzz,0,\n") << to;
  }
}

// Rows and cells that an .ods repeats stand for each copy; a note's text,
// a covered cell and an error are no values; a repeat that would make
// billions of cells of one is refused.
TEST_F(TmkBook, OdsRepeatsNotesAndTheirBound) {
  make("repeats");
  RunResult r = tmk({"import", "few.ods", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "sheet S: 1 cell holds an error (the first: C5 (#DIV/0!)), read as missing"))
      << r.err;
  EXPECT_EQ(tmk({"export", "F"}).out, "a,b,V3\n7,7,\n7,7,\n7,7,\n\"two\nlines  and\ta tab\",,\n");
  r = tmk({"import", "repeats.ods", "R"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "the workbook is refused: content.xml: its repeated rows and cells stand "
                         "for more than 16777216 cells beyond the 1 written"))
      << r.err;
  EXPECT_FALSE(exists("R.TMK"));
}

TEST_F(TmkBook, EncryptedOdsIsRefused) {
  make("damaged");
  const RunResult r = tmk({"import", "encrypted.ods", "E"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "the workbook is password-protected (encrypted)")) << r.err;
  EXPECT_FALSE(exists("E.TMK"));
}

}  // namespace
