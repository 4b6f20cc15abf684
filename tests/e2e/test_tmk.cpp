// test_tmk.cpp - the data tool run as a program: export of the shared
// fixtures, import and export round trips, type options, refused values, info,
// and the errors (each a message, a non-zero status and no output file).
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tmk/csv/csv.h"
#include "tests/support/test_support.h"

namespace {

// Cells compared as numbers when both are numbers, else as texts.
void expect_same_table(const std::string& expected, const std::string& actual) {
  // Both texts go through the same parser, so how a cell is quoted does not count, only what it
  // holds. R's quoted "x" and a plain x are the same cell here.
  auto e = parse(expected), a = parse(actual);
  // The loops below index the actual table by the sizes of the expected one, so both size checks
  // must be ASSERTs: a shorter table would otherwise be read past its end. An ASSERT leaves this
  // helper only; the calling test goes on.
  ASSERT_EQ(a.size(), e.size());
  for (size_t r = 0; r < e.size(); ++r) {
    ASSERT_EQ(a[r].size(), e[r].size()) << "row " << r;
    for (size_t c = 0; c < e[r].size(); ++c) {
      // These stay unset when as_number refuses a cell, so they may be read only after both calls
      // have succeeded.
      double x, y;
      // Numbers are compared exactly, with no tolerance: 1.50 equals 1.5, but a value that went
      // through a 4-byte float has to be expected with its rounding. A cell that is a number on
      // one side only falls to the comparison of texts.
      if (as_number(e[r][c], &x) && as_number(a[r][c], &y))
        EXPECT_EQ(x, y) << "row " << r << " column " << c;
      else
        EXPECT_EQ(a[r][c], e[r][c]) << "row " << r << " column " << c;
    }
  }
}

// Each call is a process of its own, so an import and the export after it share nothing but the
// file on disk. The result holds the exit status and the two output streams apart, which lets
// tests check that a message goes to the error stream.
RunResult tmk(const std::vector<std::string>& args) {
  // The program's path comes first, as argv[0]; the caller passes just the command and its
  // arguments.
  std::vector<std::string> argv = {bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// Gives the bare names, without the folder. A directory iterator promises no order, so callers
// compare a list of one name or just the size; a test that expects several names would have to
// sort them first.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(TmkExport, ReproducesTheSharedFixtures) {
  for (const char* name : {"ALLTYPES", "SCRAMBLE", "PEOPLE"}) {
    // A status other than 0 ends the whole test at the first such fixture, while a differing cell
    // lets the next fixture run.
    RunResult r = tmk({"export", fixture_path(std::string("shared/") + name + ".TMK")});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    expect_same_table(read_file(fixture_path(std::string("shared/") + name + ".csv")), r.out);
  }
}

TEST(TmkExport, FindsTheFileInAnyCaseAndWithoutExtension) {
  const std::string dir = make_temp_dir();
  // The copy has a lower-case extension and is asked for without one, so the name given is not
  // that of a file: the program must add the extension and try the other case.
  std::filesystem::copy_file(fixture_path("shared/PEOPLE.TMK"), dir + "/people.tmk");
  RunResult r = tmk({"export", dir + "/people"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_table(read_file(fixture_path("shared/PEOPLE.csv")), r.out);
}

TEST(TmkImport, RoundTripWithQuotingMissingValuesAndTypes) {
  const std::string dir = make_temp_dir();
  // One cell for each hard case: a comma, doubled quotes and a line break inside quotes, leading
  // blanks in an unquoted text, empty cells in number and text columns, and a very small number.
  // The rows end in CR LF.
  const std::string csv =
      "ID,NAME,SCORE,SMALL,F,NOTE\r\n"
      "1,\"Smith, J\",12.5,3,0.5,\"say \"\"hi\"\"\"\r\n"
      "2,,,-7,,\"two\nlines\"\r\n"
      "3,  lead,-1e-300,,1e30,x\r\n";
  write_file(dir + "/in.csv", csv);
  // NAME and SCORE get no type option, so import has to choose their types from the values.
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/OUT.TMK", "--type", "ID=1", "--type",
                     "SMALL=2", "--type", "F=4", "--type", "NOTE=S12"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult e = tmk({"export", dir + "/OUT.TMK"});
  ASSERT_EQ(e.status, 0) << e.err;
  // F is stored in 4 bytes, so 1e30 comes back as the nearest float written out as a double,
  // 1.0000000150474662e+30. The leading blanks of "  lead" must survive, as expect_same_table
  // compares texts as they are.
  expect_same_table(
      "ID,NAME,SCORE,SMALL,F,NOTE\n"
      "1,\"Smith, J\",12.5,3,0.5,\"say \"\"hi\"\"\"\n"
      "2,,,-7,,\"two\nlines\"\n"
      "3,  lead,-1e-300,,1.0000000150474662e+30,x\n",
      e.out);
  // The lengths follow from the types: ID 1, NAME 8 (the width of "Smith, J"), SCORE 8, SMALL 2, F
  // 4 and NOTE 12 make 35. NOTE starts after the first five, at 1 + 8 + 8 + 2 + 4 = 23.
  RunResult i = tmk({"info", dir + "/OUT"});
  ASSERT_EQ(i.status, 0) << i.err;
  for (const char* part : {"var_count: 6", "obs_count: 3", "record_length: 35",
                           "0     ID               1A              0      1  yes",
                           "5     NOTE             SA             23     12  yes"})
    EXPECT_NE(i.out.find(part), std::string::npos) << part << "\n" << i.out;
}

// A quoted CSV large enough to be cut in chunks, some of them inside quoted
// fields (commas, doubled quotes, line breaks), with CR LF, empty fields and
// NA: one thread and eight make the same file, byte for byte.
TEST(TmkImport, EveryNumberOfThreadsMakesTheSameFileOfAQuotedCsv) {
  const std::string dir = make_temp_dir();
  std::string csv = "ID,\"NOTE, LONG\",V\r\n";
  // The texts repeat every 6 rows and the empty values every 7, so within 42 rows each text meets
  // both an empty and a filled V.
  for (int i = 0; i < 40000; ++i) {
    static const char* const notes[] = {
        "\"a, b\"", "\"say \"\"hi\"\"\"", "\"two\r\nlines\"", "", "NA", "\"\""};
    // V is empty in rows where i is a multiple of 7, else i % 9. Row 14 thus reads 14,"two CR LF
    // lines", and nothing after the last comma.
    csv += std::to_string(i) + "," + notes[i % 6] + "," +
           (i % 7 == 0 ? "" : std::to_string(i % 9)) + "\r\n";
  }
  write_file(dir + "/in.csv", csv);
  std::string files[2];
  // Numbers both the output file (T0.TMK, T1.TMK) and its slot in files; it moves on only once the
  // file has been read.
  int k = 0;
  for (const char* threads : {"TABSTAT_THREADS=1", "TABSTAT_THREADS=8"}) {
    const std::string out = dir + "/T" + std::to_string(k) + ".TMK";
    // Run through env, so the variable is set for this one child and neither the test process nor
    // the later export sees it.
    RunResult r =
        run_program({"/usr/bin/env", threads, bin_path("tmk"), "import", dir + "/in.csv", out});
    ASSERT_EQ(r.status, 0) << threads << ": " << r.err;
    files[k++] = read_file(out);
  }
  // EXPECT_TRUE on the comparison, not EXPECT_EQ: a failure would otherwise print both files,
  // 40000 rows each.
  EXPECT_TRUE(files[0] == files[1]) << "the files of 1 and 8 threads differ";
  // Equal files could still be equally wrong, so the one made by eight threads is exported and two
  // of its rows are checked.
  RunResult e = tmk({"export", dir + "/T1.TMK"});
  ASSERT_EQ(e.status, 0) << e.err;
  // Row 2: 2 % 6 picks the text with the line break and 2 % 9 gives 2. The CR LF inside the quotes
  // is kept, while the rows themselves end in LF.
  EXPECT_NE(e.out.find("\n2,\"two\r\nlines\",2\n"), std::string::npos);
  // A row near the end: 39997 % 6 = 1 picks the doubled quotes, 39997 % 7 = 6 leaves V filled, and
  // 39997 % 9 = 1 is its value.
  EXPECT_NE(e.out.find("\n39997,\"say \"\"hi\"\"\",1\n"), std::string::npos);
}

TEST(TmkImport, ImportedFileWithoutExtensionGetsTmk) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "A\n1\n\n");  // the last row holds a missing value
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/SALES"}).status, 0);
  RunResult e = tmk({"export", dir + "/SALES"});
  ASSERT_EQ(e.status, 0) << e.err;
  // The missing value is written as "" because a bare empty line is easily taken for no row at
  // all.
  EXPECT_EQ(e.out, "A\n1\n\"\"\n");
  // Export finds a data file without its extension, so its success does not show what the file is
  // called; this looks at the name on disk.
  EXPECT_TRUE(std::filesystem::exists(dir + "/SALES.TMK"));
}

TEST(TmkImport, RefusedValuesNameRowAndColumnAndWriteNothing) {
  // Rows are counted with the row of names as row 1, so 300 in the second data row is in row 3.
  // The edges matter: 255 is refused for type 1 and 32767 for type 2, although one byte and two
  // signed bytes could hold them. The message is a part to be found in the error text, not the
  // whole of it.
  struct Case {
    std::string csv;
    std::vector<std::string> types;
    std::string message;
  } cases[] = {
      {"A,B\n1,2\n3,300\n", {"B=1"}, "row 3, column B"},
      {"A,B\n1,255\n", {"B=1"}, "row 2, column B"},
      {"A,B\n1,2.5\n", {"B=2"}, "row 2, column B"},
      {"A,B\n1,32767\n", {"B=2"}, "row 2, column B"},
      {"A,B\n1,1e39\n", {"B=4"}, "row 2, column B"},
      {"A,B\n1,1e306\n", {}, "row 2, column B"},
      {"A,B\n1,abc\n", {"B=8"}, "row 2, column B"},
      {"A,B\n1,abcdef\n", {"B=S3"}, "row 2, column B"},
      {"A,B\n1,\xE2\x82\xAC\n", {}, "row 2, column B"},  // a character outside Latin-1
      {"A,B\n1,Jos\xE9\n", {}, "row 2, column B"},       // not UTF-8
      // which of the two the message says
      {"A,B\n1,x\xE2\x82\xAC\n",
       {},
       "row 2, column B: the text \"x\xE2\x82\xAC\" has a character outside Latin-1 at byte 2 "
       "(\"\xE2\x82\xAC\"), which a data file cannot hold"},
      {"A,B\n1,Jos\xE9\n",
       {},
       "row 2, column B: the text \"Jos\xE9\" is not UTF-8 at byte 4 (a Latin-1 or Windows CSV? "
       "--encoding bytes keeps the bytes as they are)"},
      {"A,\xE2\x82\xAC\n1,2\n", {}, "row 1 (the names), column 2"},
      {"A,B\n1,2,3\n", {}, "row 2"},
      {"A,B\n1,\"2\n", {}, "quoted field"},
      {"A,B\n1,2\n", {"C=1"}, "no column is named C"},
      {"A,B\n1,2\n", {"B=3"}, "B=3"},
      {"", {}, "no row of names"},
      {"A,A\n1,2\n", {}, "two columns are named A"},
      {"A,,\n1,2,x\n", {"V3=1"}, "row 2, column 3 (no name): "},
      {"\"\",A\n\"1\",\xE2\x82\xAC\n", {}, "row 2, column A"},
      // a shortened column is named as the CSV names it
      {"id,household_size\n1,300\n", {"household_size=1"}, "row 2, column household_size:"},
      {"id,household_size\n1,x\n", {"househol=8"}, "row 2, column household_size:"},
      {"id,household_size\n1," + std::string(256, 'x') + "\n", {}, "row 2, column household_size:"},
      {"id,household_size\n1,2\n", {"household_size=9"}, "type option \"household_size=9\""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a file left by one cannot hide in the check of the next.
    const std::string dir = make_temp_dir();
    write_file(dir + "/in.csv", c.csv);
    std::vector<std::string> args = {"import", dir + "/in.csv", dir + "/OUT.TMK"};
    // Each type option needs its own --type before it; an empty list leaves the choice of types to
    // import.
    for (const std::string& t : c.types) args.insert(args.end(), {"--type", t});
    RunResult r = tmk(args);
    // EXPECT, not ASSERT: one wrong case does not keep the others from running, and the CSV
    // printed tells which it was.
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.csv << " -> " << r.err;
    // The folder must hold the input alone, which rules out a temporary file left behind as well
    // as OUT.TMK.
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.csv"}) << c.csv;
  }
}

TEST(TmkImport, LongNamesAreShortenedAndTheMapKept) {
  const std::string dir = make_temp_dir();
  // The two education names share their first 8 characters, so cutting alone would give "educatio"
  // twice; they are told apart as educat_1 and educat_2, still 8 long. "household income" has no
  // rival and is simply cut to househol, and id is short enough to stay.
  write_file(dir + "/in.csv",
             "id,education_level,education_years,household income\n1,primary,6,1200\n");
  // A type option may use the name in the CSV (education_years) or the shortened one (househol);
  // both forms are tried here.
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/D", "--type", "education_years=1", "--type",
                     "househol=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "names shortened to 8 characters (kept in the file's text lines):\n"
            "  educat_1  education_level\n"
            "  educat_2  education_years\n"
            "  househol  household income\n");
  // One text line is kept for each shortened name, hence text_count 3 for four columns. Those
  // lines are what export needs to write the long names back.
  RunResult i = tmk({"info", dir + "/D"});
  ASSERT_EQ(i.status, 0) << i.err;
  for (const char* part :
       {"text_count: 3", "text 1: NAME educat_1 education_level",
        "shortened names:\n  educat_1  education_level\n", "2     educat_2         1A",
        "3     househol         2A", "househol (household income, type 2): 1 values, 0 missing"})
    EXPECT_NE(i.out.find(part), std::string::npos) << part << "\n" << i.out;
  RunResult e = tmk({"export", dir + "/D"});
  ASSERT_EQ(e.status, 0) << e.err;
  // Compared as a whole text, so the row of names must come back exactly, blank in "household
  // income" included.
  EXPECT_EQ(e.out, "id,education_level,education_years,household income\n1,primary,6,1200\n");
}

// As R's write.csv writes a data frame (its row names under an empty name),
// and other blank names: each gets a name of its own, the map shows it, and
// export writes the name back as the CSV had it.
TEST(TmkImport, BlankColumnNamesGetNamesAndAreWrittenBack) {
  // A made name is V and the column's position, counted from 1: the empty third column of "a,b,"
  // becomes V3. Where a column already has that name a number is added, so V2 beside a real V2
  // becomes V2_2.
  struct Case {
    const char* name;
    std::string csv;
    std::string map;  // the lines of the map that import prints
  } cases[] = {
      {"R's write.csv", "\"\",\"x\",\"g\"\n\"1\",1.5,\"a\"\n\"2\",2,\"b\"\n", "  V1        \"\"\n"},
      {"a trailing comma", "a,b,\n1,2,\n", "  V3        \"\"\n"},
      {"two empty", "a,,b,\n1,2,3,4\n", "  V2        \"\"\n  V4        \"\"\n"},
      {"quoted empty", "a,\"\"\n1,2\n", "  V2        \"\"\n"},
      {"blanks only", "a,\"  \"\n1,2\n", "  V2        \"  \"\n"},
      {"a name taken", "V2,,b\n1,2,3\n", "  V2_2      \"\"\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/in.csv", c.csv);
    RunResult r = tmk({"import", dir + "/in.csv", dir + "/D"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // The heading mentions made names here, unlike the one printed when names were only shortened.
    // The comparison is exact, so a column that needs no entry in the map must not appear in it.
    EXPECT_EQ(r.out,
              "names shortened to 8 characters, or made for blank ones (kept in the file's text "
              "lines):\n" +
                  c.map)
        << c.name;
    EXPECT_EQ(files_in(dir).size(), 2u) << c.name;  // in.csv and D.TMK, nothing else
    RunResult e = tmk({"export", dir + "/D"});
    ASSERT_EQ(e.status, 0) << c.name << ": " << e.err;
    // Parsed before comparing, as R quotes each text and export does not; the cells and the blank
    // names, even one of two blanks, must be the same.
    EXPECT_EQ(parse(e.out), parse(c.csv)) << c.name;
  }
  // the name made is the one a command and a type option use
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "a,\n1,2\n");
  // The second column has no name in the CSV, so V2 is the only name by which a type option can
  // reach it.
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D", "--type", "V2=1"}).status, 0);
  EXPECT_NE(tmk({"info", dir + "/D"}).out.find("1     V2               1A"), std::string::npos);
}

TEST(TmkImport, ACsvWithCrLineEndsReadsAsWithLf) {
  const std::string dir = make_temp_dir();
  // A CR outside quotes ends a row, while the one inside "New CR York" is part of the text. A
  // reader that splits at each CR before looking at quotes would cut that row in two.
  write_file(dir + "/in.csv", "id,town\r1,\"New\rYork\"\r2,Bonn\r");
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/D"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No name was shortened or made, so import has no map to print and stays silent.
  EXPECT_EQ(r.out, "");
  // The quoted CR is kept as it was, while the ends of the rows become LF.
  EXPECT_EQ(tmk({"export", dir + "/D"}).out, "id,town\n1,\"New\rYork\"\n2,Bonn\n");
}

// --codes: texts stored as codes 1, 2, ... (in natural order) with the texts as
// value labels; export writes the texts back, to CSV and to other programs'
// files.
TEST(TmkImport, CodesKeepTheTextsAsLabelsAndExportWritesThemBack) {
  const std::string dir = make_temp_dir();
  // The last row has no educ, which checks that a missing text gets no code and comes back empty.
  // The comma in "Paris, TX" checks a label that needs quotes in a CSV.
  const std::string csv =
      "educ,town,n\n12+ yrs,New York,1\n<12 yrs,Bonn,2\n12+ yrs,\"Paris, TX\",3\n,Bonn,4\n";
  write_file(dir + "/in.csv", csv);
  // --codes alone takes the text columns and leaves the numeric n as type 8. With names, just
  // those columns are coded: n then is too, its value 4 getting code 4, while educ stays a text.
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> rows;  // of tmk info
  } cases[] = {
      {{"--codes"},
       {"0     educ             1A", "1     town             1A", "2     n                8A",
        "text 1: CODES educ", "text 2: VALUE educ 1 12+ yrs", "text 3: VALUE educ 2 <12 yrs",
        "VALUE town 3 Paris, TX", "educ: 2 value labels; codes of the texts"}},
      {{"--codes", "town", "--codes=n"},
       {"0     educ             SA", "1     town             1A", "2     n                1A",
        "VALUE n 4 4"}},
  };
  for (const Case& c : cases) {
    // Both cases write to the same D, so the second import also replaces an existing file.
    std::vector<std::string> args = {"import", dir + "/in.csv", dir + "/D"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tmk(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = tmk({"info", dir + "/D"}).out;
    for (const std::string& row : c.rows)
      EXPECT_NE(info.find(row), std::string::npos) << row << "\n" << info;
    // Compared byte for byte with the input, so no code may show in place of its text.
    EXPECT_EQ(tmk({"export", dir + "/D"}).out, csv);
    // A longer way round: D is exported to another program's format, that file is imported as B,
    // and B's CSV must still be the first one. This fails if a format loses either the labels or
    // the missing value.
    for (const char* ext : {"sav", "dta", "xpt"}) {
      const std::string out = dir + "/out." + ext;
      ASSERT_EQ(tmk({"export", dir + "/D", "--to", out}).status, 0) << ext;
      ASSERT_EQ(tmk({"import", out, dir + "/B"}).status, 0) << ext;
      EXPECT_EQ(tmk({"export", dir + "/B"}).out, csv) << ext;
    }
  }
  // Both are refused with status 1, not the 2 of a wrong usage: the options are well formed but do
  // not suit this CSV or each other.
  struct Refused {
    std::vector<std::string> options;
    int status;
    std::string message;
  } refused[] = {
      {{"--codes", "nope"}, 1, "--codes nope: no column is named nope"},
      {{"--codes", "town", "--type", "town=S"}, 1, "--codes and --type both choose"},
  };
  for (const Refused& c : refused) {
    // The outputs go to a folder of their own, since dir already holds in.csv and earlier data
    // files and could not be checked for being empty.
    const std::string empty = make_temp_dir();
    std::vector<std::string> args = {"import", dir + "/in.csv", empty + "/D"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(empty).empty());
  }
  // a column that --codes alone chose, with a type of its own: the type wins
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/T", "--type", "town=S", "--codes"}).status, 0);
  // SA shows that town stayed a text. Naming town in --codes as well is the conflict refused
  // above; without a name there is none.
  EXPECT_NE(tmk({"info", dir + "/T"}).out.find("1     town             SA"), std::string::npos);
}

// The order of the codes: natural by default (numbers within the texts as
// numbers), as the texts first appear, or byte by byte; the value labels
// follow the codes.
TEST(TmkImport, CodesComeInTheOrderAskedFor) {
  const std::string dir = make_temp_dir();
  // b10 comes twice and must get one code, and the empty row gets none, so seven texts share the
  // codes 1 to 7. x7 and x07 are equal as numbers but differ as texts, so they must keep separate
  // codes.
  write_file(dir + "/in.csv", "g\nb10\na2\nb9\n\na10\nB\nx7\nx07\nb10\n");
  // a2 and a10 tell the orders apart: natural compares 2 with 10 and puts a2 first, bytes compares
  // "2" with "1" and puts a10 first. The first two cases expect the same list, as natural is the
  // default.
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> texts;  // for codes 1, 2, ...
  } cases[] = {
      {{}, {"B", "a2", "a10", "b9", "b10", "x07", "x7"}},
      {{"--codes-order", "natural"}, {"B", "a2", "a10", "b9", "b10", "x07", "x7"}},
      {{"--codes-order=first"}, {"b10", "a2", "b9", "a10", "B", "x7", "x07"}},
      {{"--codes-order", "bytes"}, {"B", "a10", "a2", "b10", "b9", "x07", "x7"}},
  };
  for (const Case& c : cases) {
    // The options name the case in a failure, as the CSV is the same for each.
    const std::string shown = ::testing::PrintToString(c.options);
    std::vector<std::string> args = {"import", dir + "/in.csv", dir + "/D", "--codes", "g"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tmk(args);
    ASSERT_EQ(r.status, 0) << shown << r.err;
    const std::string info = tmk({"info", dir + "/D"}).out;
    for (size_t k = 0; k < c.texts.size(); ++k) {
      // Codes start at 1, so the text at index k has code k + 1. The line end closes the text, so
      // a longer label that merely begins with it does not match.
      const std::string line = "VALUE g " + std::to_string(k + 1) + " " + c.texts[k] + "\n";
      EXPECT_NE(info.find(line), std::string::npos) << shown << line << info;
    }
    // the codes stand for the texts they label (a lone missing cell written as "")
    EXPECT_EQ(tmk({"export", dir + "/D"}).out,
              "g\nb10\na2\nb9\n\"\"\na10\nB\nx7\nx07\nb10\n")
        << shown;
  }
  // Wrong uses of the option itself: a word that is no order, and an order with nothing to be
  // ordered. They give status 2, not the 1 of data that cannot be imported.
  for (const auto& [options, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--codes", "--codes-order", "size"}, "--codes-order is natural, first or bytes"},
           {{"--codes-order", "first"}, "--codes-order orders the texts of --codes"}}) {
    std::vector<std::string> args = {"import", dir + "/in.csv", dir + "/E"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/E.TMK"));
  }
}

// R's esoph, as R's write.csv writes it: --codes numbers its groups in their
// natural order, the order of R's own factor levels.
TEST(TmkImport, EsophsGroupsAreCodedInTheirNaturalOrder) {
  NEED_PEER("R", "/usr/bin/env", "Rscript", "-e", "1");
  const std::string dir = make_temp_dir();
  // R writes to a bare file name, so it is run in dir, where the import below looks for it.
  // Without row.names = FALSE there would be a first column with an empty name.
  RunResult w = run_program({"/usr/bin/env", "Rscript", "-e",
                             "write.csv(datasets::esoph, 'esoph.csv', row.names = FALSE)"},
                            dir);
  ASSERT_EQ(w.status, 0) << w.err;
  RunResult r = tmk({"import", dir + "/esoph.csv", dir + "/E", "--codes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = tmk({"info", dir + "/E"}).out;
  // Each list is in the order of the codes. alcgp is the group that tells natural order from byte
  // order: byte by byte, "120+" would come before "40-79" and get code 2 instead of 4.
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"agegp", {"25-34", "35-44", "45-54", "55-64", "65-74", "75+"}},
      {"alcgp", {"0-39g/day", "40-79", "80-119", "120+"}},
      {"tobgp", {"0-9g/day", "10-19", "20-29", "30+"}}};
  for (const auto& [name, levels] : groups)
    for (size_t k = 0; k < levels.size(); ++k) {
      const std::string line = "VALUE " + name + " " + std::to_string(k + 1) + " " + levels[k];
      EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
  // each code labels the text R wrote in its row
  std::ifstream in(dir + "/esoph.csv");
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // R quotes its texts and export need not, so the tables are compared by cells.
  expect_same_table(written, tmk({"export", dir + "/E"}).out);
}

TEST(TmkImport, MissingTextsAndTheColumnsTheyLeaveNumeric) {
  // NA in capitals counts as missing by default, na does not. Giving --na replaces that default,
  // so with --na -99 the cell NA is a text and makes column B type S; repeated --na options add
  // up. A column left with just numbers and missing cells is numeric, and blanks around a number
  // are dropped.
  struct Case {
    std::string csv;
    std::vector<std::string> options;
    std::string exported, type_b;
  } cases[] = {
      {"A,B\n1,NA\n2,3\n", {}, "A,B\n1,\n2,3\n", "8A"},
      {"A,B\nNA,x\n,NA\n", {}, "A,B\n,x\n,\n", "SA"},
      {"A,B\n1,NA\n2,3\n", {"--na", "-99"}, "A,B\n1,NA\n2,3\n", "SA"},
      {"A,B\n1,-99\n2,.\n,3\n", {"--na", "-99", "--na=."}, "A,B\n1,\n2,\n,3\n", "8A"},
      {"A,B\n1,na\n2,3\n", {}, "A,B\n1,na\n2,3\n", "SA"},
      // blanks around a number, as "1, 2" is written by hand
      {"A,B\n1, 2\n2,3 \n", {}, "A,B\n1,2\n2,3\n", "8A"},
      {"A,B\n1, \n2,3\n", {}, "A,B\n1,\n2,3\n", "8A"},
  };
  for (const Case& c : cases) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/in.csv", c.csv);
    std::vector<std::string> args = {"import", dir + "/in.csv", dir + "/D.TMK"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tmk(args);
    ASSERT_EQ(r.status, 0) << c.csv << r.err;
    EXPECT_EQ(tmk({"export", dir + "/D.TMK"}).out, c.exported) << c.csv;
    RunResult i = tmk({"info", dir + "/D.TMK"});
    // B is the second column in each case, so its row starts with index 1, and the type follows at
    // a fixed place.
    EXPECT_NE(i.out.find("1     B                " + c.type_b), std::string::npos)
        << c.csv << i.out;
  }
}

TEST(TmkImport, TextsAreStoredAsLatin1AndExportedAsUtf8) {
  const std::string dir = make_temp_dir();
  // José and Köln take 5 bytes each in UTF-8 but 4 in Latin-1, which is why the width checked
  // further down is 4. The ü in the second name checks that names are converted like the values.
  const std::string csv = "CITY,N\xC3\xBCM\nJos\xC3\xA9,1\nK\xC3\xB6ln,2\n";
  write_file(dir + "/in.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  const std::string file = read_file(dir + "/D.TMK");
  // The file is searched as raw bytes: é must be there as the single byte E9, not as the pair C3
  // A9 of the CSV.
  EXPECT_NE(file.find("Jos\xE9"), std::string::npos);
  EXPECT_NE(file.find("N\xFCM"), std::string::npos);
  EXPECT_EQ(tmk({"export", dir + "/D.TMK"}).out, csv);
  // UTF-8 spelled as edhost takes it
  for (const char* spelling : {"utf-8", "utf8", "UTF-8"})
    EXPECT_EQ(tmk({"export", dir + "/D.TMK", "--encoding", spelling}).out, csv) << spelling;
  // info takes the option as export does, before or after the name
  const std::string info = tmk({"info", dir + "/D.TMK", "--encoding", "bytes"}).out;
  // With bytes the text is passed on unconverted, so the lone E9 appears in the output, which is
  // then not valid UTF-8.
  EXPECT_NE(info.find("Jos\xE9 "), std::string::npos) << info;
  EXPECT_EQ(tmk({"info", "--encoding=bytes", dir + "/D.TMK"}).out, info);
  EXPECT_EQ(tmk({"export", dir + "/D.TMK", "--encoding", "bytes"}).out,
            "CITY,N\xFCM\nJos\xE9,1\nK\xF6ln,2\n");
  // the field's width is that of the Latin-1 text
  EXPECT_NE(
      tmk({"info", dir + "/D.TMK"}).out.find("0     CITY             SA              0      4"),
      std::string::npos);
  // bytes as they are, when asked
  write_file(dir + "/raw.csv", "T\nJos\xE9\n\xE2\x82\xAC\n");
  // This CSV could not be imported otherwise: its first value is not UTF-8 and its second is a
  // character outside Latin-1. As bytes both are kept, the second as three separate ones.
  ASSERT_EQ(tmk({"import", dir + "/raw.csv", dir + "/R.TMK", "--encoding", "bytes"}).status, 0);
  EXPECT_EQ(tmk({"export", dir + "/R.TMK", "--encoding=bytes"}).out, "T\nJos\xE9\n\xE2\x82\xAC\n");
  // An encoding the program does not know is a wrong usage, status 2, even though the same CSV was
  // imported just before.
  EXPECT_EQ(tmk({"import", dir + "/raw.csv", dir + "/R.TMK", "--encoding", "latin9"}).status, 2);
}

TEST(TmkExport, AMissingValueOfOneColumnIsQuotedAndBothFormsReadBack) {
  const std::string dir = make_temp_dir();
  // Three spellings of one table: an empty line, a quoted empty cell, and an empty line ended by
  // CR LF. The second is also the form export writes, so its output can be imported again
  // unchanged.
  for (const char* csv : {"A\n1\n\n2\n", "A\n1\n\"\"\n2\n", "A\r\n1\r\n\r\n2\r\n"}) {
    write_file(dir + "/in.csv", csv);
    ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
    EXPECT_EQ(tmk({"export", dir + "/D.TMK"}).out, "A\n1\n\"\"\n2\n");
  }
  // The same for a text column, where "" must be read as a missing value and written the same way.
  write_file(dir + "/in.csv", "S\nx\n\"\"\n");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  EXPECT_EQ(tmk({"export", dir + "/D.TMK"}).out, "S\nx\n\"\"\n");
}

TEST(TmkImport, AFileTheDataLibraryCannotReadIsRefused) {
  const std::string dir = make_temp_dir();
  std::string names, row;  // 3000 long names: more name lines than the reader's table holds
  for (int k = 0; k < 3000; ++k) {
    // Even the shortest of these names, variable_0, is longer than 8 characters, so each of the
    // 3000 columns needs a line to keep its full name.
    names += (k ? "," : "") + std::string("variable_") + std::to_string(k);
    row += k ? ",a" : "a";
  }
  write_file(dir + "/in.csv", names + "\n" + row + "\n");
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/D.TMK"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the data library could not read the data file made"), std::string::npos)
      << r.err;
  // The message speaks of a data file already made, so this checks that nothing of it remains.
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.csv"});
}

TEST(TmkImport, AFailedImportLeavesAnExistingFileAsItWas) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "A\n1\n");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  const std::string before = read_file(dir + "/D.TMK");
  // The text x cannot be stored as type 1, so this import fails while its target already exists.
  write_file(dir + "/bad.csv", "A\nx\n");
  EXPECT_EQ(tmk({"import", dir + "/bad.csv", dir + "/D.TMK", "--type", "A=1"}).status, 1);
  // Compared byte for byte: the old file may be neither emptied nor partly overwritten by the
  // failed import.
  EXPECT_EQ(read_file(dir + "/D.TMK"), before);
  // Just in.csv, bad.csv and D.TMK: the failed import left no temporary file beside them.
  EXPECT_EQ(files_in(dir).size(), 3u);
}

TEST(TmkErrors, MessagesAndStatus) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/JUNK.TMK", std::string(100, 'j'));
  std::string corrupt = read_file(fixture_path("shared/ALLTYPES.TMK"));
  // A valid file with one field changed: the two bytes hold the number with the low byte first, so
  // 2 and 0 make 2, where the fixture has 12. The rest of the header stays right, so the refusal
  // must come from this field.
  corrupt[28] = 2;  // descriptor_head 2
  corrupt[29] = 0;
  write_file(dir + "/CORRUPT.TMK", corrupt);
  // Status 1 stands for a file that cannot be opened or read, 2 for a wrong usage or a file of
  // another kind. The cases with none.csv and a bad output name expect 2, so the output name has
  // to be checked before the missing CSV is noticed.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"export", dir + "/NONE"}, 1, "Cannot open Tamik data file"},
      {{"export", dir + "/JUNK"}, 2, "is not a Tamik data file!"},
      {{"export", dir + "/CORRUPT"}, 2, "is not a Tamik data file!"},
      {{"info", dir + "/CORRUPT.TMK"}, 2, "is not a Tamik data file!"},
      {{"info", dir + "/NONE"}, 1, "Cannot open Tamik data file"},
      {{"import", dir + "/none.csv", dir + "/X.TMK"}, 1, "cannot read"},
      {{"import", dir, dir + "/X.TMK"}, 1, "not a regular file"},
      {{"import", dir + "/none.csv", ""}, 2, "\"\" names no data file"},
      {{"import", dir + "/none.csv", dir + "/"}, 2, "names no data file"},
      {{"matrix", dir + "/none.csv", ""}, 2, "usage"},
      {{}, 2, "usage"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"export"}, 2, "usage"},
      {{"export", dir + "/JUNK", "--to", dir + "/out.csv"},
       2,
       "/out.csv: export writes .sav, .zsav, .por, .dta, .xpt or a database; CSV is written on "
       "standard output (tmk export DATAFILE > OUT.csv)"},
  };
  for (const Case& c : cases) {
    RunResult r = tmk(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing may go to standard output on an error, as a user who redirects an export would find
    // the message in the CSV.
    EXPECT_EQ(r.out, "");
  }
}

// The data library opens tmk's files in tmk's own process, by their whole
// path: a data file made in a folder whose path is longer than the 255
// characters of the modules' names is read back and kept, and a faulty
// file's message names it whole (not cut into the rows of a screen).
TEST(TmkErrors, FilesAtALongPathAreReadAndNamedWhole) {
  std::string dir = make_temp_dir();
  // Each round adds a slash and 80 letters, 324 characters in all, which passes 255 however short
  // the temporary folder's own path is. Each single name stays well below the usual limit of a
  // file system.
  for (int k = 0; k < 4; ++k) {
    dir += "/" + std::string(80, char('p' + k));
    std::filesystem::create_directory(dir);
  }
  ASSERT_GT(dir.size(), 300u);
  write_file(dir + "/in.csv", "A,B\n1,x\n2,y\n");
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/D.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The start of the file is checked too, so that a status of 0 without a real data file does not
  // pass.
  EXPECT_EQ(read_file(dir + "/D.TMK").substr(0, 14), "TAMIK 61B DATA");
  // a message of more than a screen row (80 columns), within the 255 of a message
  const std::string shorter = dir.substr(0, dir.size() - 2 * 81);
  ASSERT_GT(shorter.size(), 100u);
  // The heading of a matrix file, 21 characters filled with blanks to 128, and then the end of the
  // file where values would follow.
  write_file(shorter + "/CUT.M", "MATRIX57K 5 5 0 8 8 0" + std::string(107, ' '));
  for (const char* command : {"info", "export"}) {
    r = tmk({command, shorter + "/CUT.M"});
    EXPECT_EQ(r.status, 1) << command;
    // The whole error text is compared, so a line break put into the path or a cut end would fail.
    EXPECT_EQ(r.err, "tmk " + std::string(command) + ": " + shorter +
                         "/CUT.M is not a (suitable) matrix file!\n");
  }
}

// A command's --help (or -h) is asked for help, not a wrong option: the usage
// of every command on standard output, status 0, as tmk --help gives it.
TEST(TmkErrors, EveryCommandsHelpIsTheUsage) {
  const std::string usage = tmk({"--help"}).out;
  // Makes sure the usage is really there; if it were empty, commands that print nothing would pass
  // the comparisons below.
  ASSERT_NE(usage.find("--version N"), std::string::npos) << usage;
  for (const char* command : {"import", "export", "info", "classes", "matrix"})
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(command) + " " + option);
      RunResult r = tmk({command, option});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, usage);
      EXPECT_EQ(r.err, "");
    }
}

TEST(TmkErrors, LostOutputIsAFailure) {
  const std::string file = fixture_path("shared/ALLTYPES.TMK");
  for (const char* command : {"export", "info", "classes"}) {
    // Each write to /dev/full fails as on a full disk. The shell is there only for the
    // redirection: the three arguments after the script become $0, $1 and $2, and exec puts tmk in
    // the shell's place, so the status is tmk's own.
    RunResult r = run_program(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" >/dev/full", bin_path("tmk"), command, file});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find(std::string("tmk ") + command + ": cannot write the output"),
              std::string::npos)
        << command << ": " << r.err;
  }
}

TEST(TmkInfo, SummarisesTheValuesOfEachVariable) {
  const std::string dir = make_temp_dir();
  std::string csv = "X,T,E\n";
  // The counts 1 to 30 add up to 465 rows. X runs from -7.5 (k = 0) to 22.5 (k = 29), 30 distinct
  // values.
  for (int k = 0; k < 30; ++k)  // X: (k - 7) followed by ".5", T: tk; k + 1 times each
    for (int n = 0; n <= k; ++n) csv += std::to_string(k - 7) + ".5,t" + std::to_string(k) + ",\n";
  // A last row with nothing in it gives X and T their one missing value and brings E, empty
  // throughout, to 466.
  csv += "NA,,\n";
  write_file(dir + "/in.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK", "--type", "E=S2"}).status, 0);
  // The values are stored as 4-byte floats, and info must show them as 0.1 and -2.7, not with the
  // digits that appear when such a float is widened to a double.
  write_file(dir + "/f.csv", "F\n0.1\n-2.7\n");
  ASSERT_EQ(tmk({"import", dir + "/f.csv", dir + "/F.TMK", "--type", "F=4"}).status, 0);
  EXPECT_NE(tmk({"info", dir + "/F.TMK"}).out.find("min -2.7, max 0.1, 2 distinct"),
            std::string::npos);
  RunResult r = tmk({"info", dir + "/D.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searches below are limited to the summary of the values. If that heading is absent, substr
  // throws and the test fails.
  const std::string values = r.out.substr(r.out.find("values:\n"));
  EXPECT_NE(values.find("X (type 8): 465 values, 1 missing; min -7.5, max 22.5, 30 distinct\n"),
            std::string::npos)
      << values;
  EXPECT_NE(values.find("T (type S3): 465 values, 1 missing; 30 distinct, the most frequent:\n"
                        "    t29                  30\n"
                        "    t28                  29\n"),
            std::string::npos)
      << values;
  // Twenty texts are listed, the most frequent first: t29 with 30 down to t10 with 11. This is the
  // last of them.
  EXPECT_NE(values.find("    t10                  11\n"), std::string::npos) << values;
  EXPECT_EQ(values.find("    t9 "), std::string::npos) << values;  // the 21st
  EXPECT_NE(values.find("E (type S2): 0 values, 466 missing\n"), std::string::npos) << values;
}

TEST(TmkInfo, ShowsHeaderTextsAndVariables) {
  RunResult r = tmk({"info", fixture_path("shared/ALLTYPES.TMK")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* part : {"record_length: 36", "slot_count: 10", "obs_count: 6",
                           "descriptor_head: 12", "text 2: Second text line", "HIDDEN"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  // HIDDEN starts at 28 and is 8 long, so it ends at 36, the record_length checked above. Its last
  // column says no, where the variables of the imported files say yes.
  EXPECT_NE(r.out.find("7     HIDDEN           8-             28      8  no"), std::string::npos)
      << r.out;
}

}  // namespace
